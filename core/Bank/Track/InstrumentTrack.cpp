/*
 * Builds the instrument track, reads and writes its stored form, and forwards the engine's track
 * hooks to the program container and the arpeggiator slot. The constructor registers the children
 * and parameters and points the shared load link at the track. The destructor reverses this under
 * the edit lock so a background load can no longer reach the track. The "Loading Track Data"
 * progress item drives a listing of its id parameter under the engine's progress manager, kept up
 * to date from ChildValueChanged. Performance-wide counts walk every track of the slot's list.
 */
#include "Bank/Track/InstrumentTrack.h"

#include "Bank/Arpeggiator/ArpeggiatorSlotBase.h"
#include "Bank/Track/DynamicTrack.h"
#include "Bank/Track/SoundingInstrumentTrackData.h"
#include "Bank/Track/TrackList.h"
#include "Bank/Voices/TimbreVoiceAllocator.h"
#include "Engine/EngineContext.h"
#include "MIDI/Message/MidiMessage.h"
#include "Object/EditLockIfAny.h"
#include "Object/Files/FileReport.h"
#include "Object/Progress/ProgressManager.h"
#include "Parameter/Static/PerformanceDescriptors.h"
#include "Parameter/Static/SharedDescriptors.h"
#include "SubRate/Modulation/Routing/ModulationContext.h"

#include <Poco/Exception.h>

namespace Corvane
{

namespace
{

// A tune of 50 cents times this gives 0.5 semitones.
constexpr float semitonesPerCent = 0.01f;

/** Every track of the list the track's slot is in; just the track without a list. */
template <typename Function> void ForEachTrackOfList(Track& track, Function function)
{
    // A track without an owning slot, or whose slot's parent is not a TrackList, is visited alone.
    DynamicTrack* slot = track.GetOwner();
    auto* list = slot != nullptr ? dynamic_cast<TrackList*>(slot->GetParent()) : nullptr;
    if (list == nullptr)
    {
        function(track);
        return;
    }
    // Entries that are null or hold no track are skipped, so the count only covers slots that
    // currently carry a track.
    for (int32_t i = 0; i < list->GetNumChildren(); ++i)
        if (DynamicTrack* entry = list->GetEntry(i); entry != nullptr && entry->GetTrack() != nullptr)
            function(*entry->GetTrack());
}

} // namespace

//==============================================================================
InstrumentTrack::InstrumentTrackDynamicArpeggiator::InstrumentTrackDynamicArpeggiator(const char* name,
                                                                                      InstrumentTrack& owner)
    : DynamicArpeggiator(name)
    , track(owner)
{
}

void InstrumentTrack::InstrumentTrackDynamicArpeggiator::SendMidiMessage(const MidiMessage& message)
{
    // Calls the base Track dispatch directly rather than InstrumentTrack::DispatchMidiMessage, so
    // the arpeggiator's own output does not pass back through the arpeggiator slot.
    track.Track::DispatchMidiMessage(MidiMessageContext(), message);
}

ChannelValuesBase::ReceiveFilter InstrumentTrack::InstrumentTrackDynamicArpeggiator::GetReceiveFilter()
{
    // The arpeggiator filters incoming controllers the same way the track does.
    return track.GetReceiveFilter();
}

const ChannelValuesBase& InstrumentTrack::InstrumentTrackDynamicArpeggiator::GetSourceChannelValues()
{
    // The arpeggiator reads damper and controller state from the track's channel values.
    return track.GetTrackChannelValues();
}

//==============================================================================
InstrumentTrack::InstrumentTrack(DynamicTrack* slot)
    : StorableServerObject(slot)
    , engineContext(slot != nullptr ? EngineContextOf(slot->GetObjectTree()) : nullptr)
    , link(std::make_shared<LoadLink>())
    , arpeggiator("Arpeggiator", *this)
    , container(this, this)
{
    // Jobs find the track only through this pointer, which the destructor clears.
    link->track = this;
    SetProgressItem(&loadingTrackData);

    PerformanceDescriptors& descriptors = PerformanceDescriptors::Get();
    AddChild(&loadingTrackData);
    // The object-id parameter names the progress item by its ID, so that listing the parameter
    // under "Progress" exposes the item without making it a child of the progress manager.
    loadingTrackDataObjectId.Initialise(loadingTrackData.GetName(), &SharedDescriptors::Get().objectId,
                                        Value(), 1);
    {
        Value idValue;
        idValue.SetInt64(loadingTrackData.GetID());
        loadingTrackDataObjectId.SetValue(idValue, directChangeMode);
    }
    AddChild(&container);
    AddChild(&arpeggiator);
    AddParameter(octaveShift, "Octave Shift", &descriptors.trackOctaveShift, Value(0));
    AddParameter(tune, "Tune", &descriptors.trackTune, Value(0));
    AddParameter(vectorEgVolumeControlOutput, "Vector EG Volume Control Output",
                 &descriptors.vectorEGOutputSelect, Value(vegOff));
    // Runs before "Gate Led" is added below.
    InitialiseParameters(true);
    AddParameter(gateLed, "Gate Led", &SharedDescriptors::Get().boolFixed, Value(false));
    // Disabled, so the gate LED is shown but not set by edits.
    gateLed.SetEnabled(false);
    // Runs after all children and parameters exist.
    arpeggiator.InitialiseType();
}

InstrumentTrack::~InstrumentTrack()
{
    // First of all: a load that ends or reports progress meanwhile would reach a track half taken
    // apart (its entry listed again, a warning told for a track that is going).
    StopWatchingAll();
    // The id parameter may still be listed under "Progress" if a load was below 100; it must leave
    // that list before the track goes.
    if (IsProgressListed())
    {
        ServerObject* list = loadingTrackDataObjectId.GetParentObject();
        // The trailing false is passed through to RemoveChildren, which decides what it means.
        list->RemoveChildren(list->IndexOfChild(&loadingTrackDataObjectId), 1, false);
    }
    // A job reaches the track only under the edit lock: once the track has left the link under it,
    // no job touches the track again. The job never waits with the edit lock, so it is woken after.
    {
        // Taking the edit lock and then the mutex matches TrackOf, which jobs call under the edit
        // lock.
        const EditLockIfAny editLock(engineContext);
        std::lock_guard lock(link->mutex);
        link->track = nullptr;
    }
    // Signals loadDone so a job waiting in ApplyLoadedProgram wakes, finds no track, and drops its
    // program.
    AllObjectsLoaded();
    // Detaches the progress item last, after the load link is cut.
    SetProgressItem(nullptr);
}

//==============================================================================
void InstrumentTrack::WriteToMessage(ZelmProtocolMessage::InstrumentTrack& message)
{
    WriteCommonToMessage(*message.mutable_common());
    container.GetProgram().WriteToMessage(*message.mutable_program());
    arpeggiator.WriteToMessage(*message.mutable_arpeggiator());
    octaveShift.CopyToIntParameterMessage(*message.mutable_octave_shift());
    tune.CopyToFloatParameterMessage(*message.mutable_tune_cents());
    vectorEgVolumeControlOutput.CopyToIntParameterMessage(
        *message.mutable_vector_eg_volume_control_output_select());
}

void InstrumentTrack::ReadFromMessage(const ZelmProtocolMessage::InstrumentTrack& message)
{
    // Runs before the program is read so a queued or in-flight load cannot later replace the
    // program taken from the message.
    CallOnEngineThread([this] { DropLoads(); });
    ReadCommonFromMessage(message.common());
    container.GetProgram().ReadFromMessage(message.program());
    arpeggiator.ReadFromMessage(message.arpeggiator());
    octaveShift.CopyFromIntParameterMessage(message.octave_shift());
    tune.CopyFromFloatParameterMessage(message.tune_cents());
    // An absent submessage reads as the default instance; in that case, or when the field is not
    // set, the routing keeps its current value.
    if (&message != &ZelmProtocolMessage::InstrumentTrack::default_instance() &&
        message.has_vector_eg_volume_control_output_select())
    {
        // A routing this system does not know reads as "Off".
        const ZelmProtocolMessage::IntParameter& stored = message.vector_eg_volume_control_output_select();
        // For example, a stored value beyond the known enum range sets vegOff.
        if (ZelmProtocolMessage::InstrumentTrack::VectorEGOutputSelectType_IsValid(stored.value()))
            vectorEgVolumeControlOutput.CopyFromIntParameterMessage(stored);
        else
            vectorEgVolumeControlOutput.SetValue(Value(vegOff), directChangeMode);
    }
}

void InstrumentTrack::WriteKindToMessage(ZelmProtocolMessage::Track& message)
{
    WriteToMessage(*message.mutable_instrument_track());
}

void InstrumentTrack::ReadKindFromMessage(const ZelmProtocolMessage::Track& message)
{
    ReadFromMessage(message.instrument_track());
}

void InstrumentTrack::DropLoads()
{
    // A queued request is simply dropped; the in-flight job keeps running but CompleteLoad will
    // not install its result.
    pendingLoad.reset();
    if (inFlightLoad != nullptr)
        inFlightLoad->cancelled.store(true);
}

//==============================================================================
void InstrumentTrack::StartSampleLoading(bool loadFlag)
{
    container.GetProgram().StartSampleLoading(this, loadFlag);
}

void InstrumentTrack::StartSampleLoading()
{
    StartSampleLoading(false);
}

void InstrumentTrack::WatchObject(PoolObject* object)
{
    // The performance is told about the object before the track's own watch list is updated.
    if (auto* performance = dynamic_cast<PoolObject::LoadStatusListener*>(Track::GetPerformance()))
        performance->WatchObject(object);
    PoolObject::LoadStatusListener::WatchObject(object);
}

void InstrumentTrack::AllObjectsLoaded()
{
    // Signalling fails only when the system cannot; the job then ends at the track's destruction.
    try
    {
        // loadDone auto-resets, so one set wakes a single waiting job.
        link->loadDone.set();
    }
    catch (const Poco::Exception& error)
    {
        FileReport::Report("Instrument track: cannot signal the program load (" + error.displayText() + ")");
    }
}

void InstrumentTrack::ObjectLoadFinished(PoolObject*, PoolObject::LoadStatus status)
{
    // Any other status, including a successful load, is ignored here.
    if (status == PoolObject::OutOfMemory)
        ReportResourceWarning(insufficientPcmMemoryWarning);
}

//==============================================================================
int32_t InstrumentTrack::GetTransposeSemitones()
{
    return octaveShift.GetValue().GetInt() * Program::semitonesPerOctave;
}

float InstrumentTrack::GetFineTuneSemitones()
{
    // For example, a tune of -25 gives -0.25 semitones.
    return static_cast<float>(tune.GetValue().GetInt()) * semitonesPerCent;
}

void InstrumentTrack::ProcessArpeggiatorBlock()
{
    if (ArpeggiatorSlotBase* slot = arpeggiator.GetSlot())
        slot->ProcessBlock();
}

int32_t InstrumentTrack::GetNumInsertEffects()
{
    return container.GetProgram().GetEffectRack().GetInsertEffects().GetNumChildren();
}

int32_t InstrumentTrack::GetNumPatches()
{
    return container.GetProgram().GetPatches().GetNumChildren();
}

void InstrumentTrack::CreateSoundingData(std::unique_ptr<SoundingTrackData>& result, int32_t mode)
{
    // Each sounding data gets its own voice allocator but shares the container's program.
    result = std::make_unique<SoundingInstrumentTrackData>(
        *this, container.GetProgramShare(),
        std::make_unique<TimbreVoiceAllocator>(EngineContextOf(GetObjectTree())), mode);
}

void InstrumentTrack::SetGateLed(bool on)
{
    // exchange returns the previous state, so repeated calls with the same state queue nothing;
    // for example, on, on, off queues only two updates.
    if (gateLedShown.exchange(on) != on)
        gateLed.SetValueAsync(Value(on), directChangeMode);
}

void InstrumentTrack::SoundingDataAttached()
{
    MultiSoundingTrack::SoundingDataAttached();
    // Set before starting the slot, which may read it.
    arpeggiator.attached = 1;
    if (ArpeggiatorSlotBase* slot = arpeggiator.GetSlot())
        slot->Start();
}

void InstrumentTrack::SoundingDataDetached()
{
    arpeggiator.attached = 0;
    if (ArpeggiatorSlotBase* slot = arpeggiator.GetSlot())
        slot->Stop();
    // A load that waited for the old sound to fade can now start; false skips the fade check
    // because the track is no longer sounding.
    if (pendingLoad != nullptr && inFlightLoad == nullptr)
        TryStartPendingLoad(false);
    SetGateLed(false);
}

void InstrumentTrack::ProcessBlockHook()
{
    // Called every block: a non-database load waiting for the fade-out starts on the first block
    // in which the current data reports finished.
    TryStartPendingLoad(IsActiveInEngine());
}

void InstrumentTrack::DispatchMidiMessage(const MidiMessageContext& context, const MidiMessage& message)
{
    ArpeggiatorSlotBase* slot = arpeggiator.GetSlot();
    // The slot returns true for messages the track should still play directly; with no slot every
    // message goes to the track.
    if (slot == nullptr || slot->HandleMidiMessage(message))
        Track::DispatchMidiMessage(context, message);
}

void InstrumentTrack::ResetPlayStateHook()
{
    MultiSoundingTrack::ResetPlayStateHook();
    if (ArpeggiatorSlotBase* slot = arpeggiator.GetSlot())
        slot->Reset();
}

bool InstrumentTrack::IsReleased()
{
    ArpeggiatorSlotBase* slot = arpeggiator.GetSlot();
    // An idle arpeggiator counts as released without checking the sounding data.
    if (slot != nullptr && slot->IsIdle())
        return true;
    // A running arpeggiator can still produce notes, so the track is not released even if
    // currently silent.
    if (slot != nullptr && slot->IsEngineStarted())
        return false;
    return AreAllSoundingDataSilent();
}

void InstrumentTrack::ReceiveFilterChanged()
{
    MultiSoundingTrack::ReceiveFilterChanged();
    if (ArpeggiatorSlotBase* slot = arpeggiator.GetSlot())
        slot->UpdateReceiveFilter();
}

void InstrumentTrack::ClearPolyPressureHook()
{
    MultiSoundingTrack::ClearPolyPressureHook();
    if (ArpeggiatorSlotBase* slot = arpeggiator.GetSlot())
        slot->ClearPolyPressure();
}

void InstrumentTrack::ChildValueChanged(Object* child, ChangeMode changeMode)
{
    if (child == &octaveShift)
        CallOnEngineThread([this] { ClearPolyPressure(); });
    else if (child == &loadingTrackData)
        UpdateProgressListing();
    StorableServerObject::ChildValueChanged(child, changeMode);
}

bool InstrumentTrack::IsProgressListed()
{
    ProgressManager* list = engineContext != nullptr ? engineContext->GetProgressManager() : nullptr;
    // Listed means the id parameter is currently a child of the progress manager.
    return list != nullptr && loadingTrackDataObjectId.GetParent() == list;
}

void InstrumentTrack::UpdateProgressListing()
{
    ProgressManager* list = engineContext != nullptr ? engineContext->GetProgressManager() : nullptr;
    if (list == nullptr)
        return;
    const bool listed = IsProgressListed();
    // For example, a value of 40 lists the entry once and a later 100 removes it; values in
    // between change nothing further.
    if (loadingTrackData.GetValue().ToInt() == 100)
    {
        if (listed)
            list->RemoveChildren(list->IndexOfChild(&loadingTrackDataObjectId), 1, false);
    }
    else if (!listed)
        list->AddChild(&loadingTrackDataObjectId);
}

//==============================================================================
ModulationContext* InstrumentTrack::GetPerformanceContext()
{
    // Null when the performance is not a ModulationContext.
    return dynamic_cast<ModulationContext*>(Track::GetPerformance());
}

int32_t InstrumentTrack::CountPerformancePatches()
{
    int32_t patches = 0;
    // Sums the patches of every track in the same list, this one included.
    ForEachTrackOfList(*this, [&](Track& track) { patches += track.GetNumPatches(); });
    return patches;
}

int32_t InstrumentTrack::GetVectorEGVolumeOutput()
{
    const int32_t selected = vectorEgVolumeControlOutput.GetIntValue();
    // For example, 2 returns 2, while vegOff (4) or any negative value returns -1.
    return selected >= 0 && selected < vegOff ? selected : -1;
}

float InstrumentTrack::GetZoneGain(int32_t note, int32_t velocity)
{
    // The track's zones are keyed as played, before its octave shift reached the program.
    return GetKeyZone().GetZoneGain(note - 12 * octaveShift.GetValue().GetInt()) *
           GetVelocityZone().GetZoneGain(velocity);
}

int32_t InstrumentTrack::CountPerformanceInsertEffects()
{
    int32_t effects = 0;
    // Same walk as CountPerformancePatches, summing insert effects.
    ForEachTrackOfList(*this, [&](Track& track) { effects += track.GetNumInsertEffects(); });
    return effects;
}

} // namespace Corvane
