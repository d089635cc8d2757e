/*
 * Runs a slot of a track list: it holds one track object for the selected type, builds its default
 * name, stores it, and steps the track into and out of the engine. Activation is a state machine
 * on atomics. ProcessBlock posts an activation request as an edit, RunActivationRequest creates
 * sounding data and has the engine thread install it, and Deactivate takes it out again on a type
 * change, a read, or the end of a fade. pendingEngineRequest keeps a request from being posted
 * twice, and targetBlock times the fade.
 */
#include "Bank/Track/DynamicTrack.h"

#include "Bank/Track/AudioTrack.h"
#include "Bank/Track/AuxTrack.h"
#include "Bank/Track/InstrumentTrack.h"
#include "Bank/Track/OffTrack.h"
#include "Bank/Track/SoundingTrackData.h"
#include "Bank/Track/StoredTrackKind.h"
#include "Bank/Track/TrackList.h"
#include "Bank/Track/TrackPerformance.h"
#include "Engine/EngineContext.h"
#include "Object/Threads/EditTransactionQueueSet.h"
#include "Parameter/Static/PerformanceDescriptors.h"

namespace Corvane
{

DynamicTrack::DynamicTrack(const char* name, ServerObject* owningPerformance)
    : StorableServerObject(name)
    , performance(owningPerformance)
{
    // A new slot starts as "Off", so it holds an OffTrack.
    Initialise(&PerformanceDescriptors::Get().trackType, offType);
}

DynamicTrack::~DynamicTrack()
{
    // The order matters: selectors are detached, the engine is left, and the listener is removed,
    // all before the track object is deleted.
    DetachAll();
    if (IsActiveOrDeactivating())
        Deactivate(false);
    if (Track* track = GetTrack())
        track->GetEnableParameter().RemoveListener(this);
    // The track reaches its engine through the slot while it goes.
    DeleteTypedObject();
}

int32_t DynamicTrack::TypeOfStored(const ZelmProtocolMessage::Track& message)
{
    switch (message.track_type_case())
    {
    case ZelmProtocolMessage::Track::kInstrumentTrack:
        return instrumentType;
    case ZelmProtocolMessage::Track::kAudioTrack:
        return audioType;
    case ZelmProtocolMessage::Track::kAuxTrack:
        return auxType;
    // Also covers an unset kind.
    default:
        return offType;
    }
}

//==============================================================================
int32_t DynamicTrack::GetType()
{
    return typeParameter.GetValue().GetInt();
}

Track* DynamicTrack::CreateObjectForType(int32_t type)
{
    switch (type)
    {
    case instrumentType:
        return new InstrumentTrack(this);
    case audioType:
        return new AudioTrack(this);
    case auxType:
        return new AuxTrack(this);
    default:
        return new OffTrack(this);
    }
}

std::string DynamicTrack::GetDefaultName()
{
    // Example: slots Instrument, Audio, Audio; for the third slot (position 2), the loop counts
    // the two Audio slots at 1 and 2, giving "Audio Track 2".
    std::string name = typeParameter.GetValueAsText(typeParameter.GetValue()) + " Track";
    auto* list = dynamic_cast<TrackList*>(GetParent());
    // When the slot is outside a TrackList, or not found in it, there is no number.
    const int32_t position = list != nullptr ? list->IndexOfChild(this) : -1;
    if (position < 0)
        return name;

    const int32_t type = GetType();
    int32_t number = 0;
    for (int32_t i = 0; i <= position; ++i)
        if (DynamicTrack* slot = list->GetEntry(i); slot != nullptr && slot->GetType() == type)
            ++number;
    return name + " " + std::to_string(number);
}

void DynamicTrack::DetachAll()
{
    DetachAllSelectors(attachedSelectors);
}

ObjectTree* DynamicTrack::GetObjectTree()
{
    return performance != nullptr ? performance->GetObjectTree() : ServerObject::GetObjectTree();
}

int32_t DynamicTrack::GetActiveMixerChannel() const
{
    Track* track = GetTrack();
    SoundingTrackData* data = track != nullptr ? track->GetCurrentData() : nullptr;
    // This is -1 when the slot is inactive or has no data; the data's own mixer slot may also be
    // -1.
    return IsActiveOrDeactivating() && data != nullptr ? data->GetMixerSlot() : -1;
}

//==============================================================================
void DynamicTrack::WriteToMessage(ZelmProtocolMessage::Track& message)
{
    message.set_name(nameParameter.GetValue().ToText());
    // A track that is not a StoredTrackKind writes no kind member, and TypeOfStored then reads
    // that back as "Off".
    if (auto* kind = dynamic_cast<StoredTrackKind*>(GetTrack()))
        kind->WriteKindToMessage(message);
}

void DynamicTrack::ReadFromMessage(const ZelmProtocolMessage::Track& message)
{
    // The old track leaves the engine before the type read can replace it.
    Deactivate(false);
    // The type comes first, so GetTrack below is already the new kind.
    ReadTypeFromMessage(message);
    ReadTrackFromMessage(message);
}

void DynamicTrack::ReadTypeFromMessage(const ZelmProtocolMessage::Track& message)
{
    typeParameter.SetValue(Value(TypeOfStored(message)), directChangeMode);
}

void DynamicTrack::ReadTrackFromMessage(const ZelmProtocolMessage::Track& message)
{
    nameParameter.SetValue(Value(message.name()), directChangeMode);
    if (auto* kind = dynamic_cast<StoredTrackKind*>(GetTrack()))
        kind->ReadKindFromMessage(message);
}

//==============================================================================
void DynamicTrack::BeginBlock()
{
    // The block steps are skipped while the slot is paused or not in the engine.
    if (IsActiveInEngine() && !IsPaused())
        GetTrack()->BeginBlock();
}

void DynamicTrack::ProcessArpeggiatorBlock()
{
    if (IsActiveInEngine() && !IsPaused())
        GetTrack()->ProcessArpeggiatorBlock();
}

void DynamicTrack::MixBlock()
{
    if (IsActiveInEngine() && !IsPaused())
        GetTrack()->MixBlock();
}

void DynamicTrack::ProcessBlock()
{
    if (IsPaused())
        return;

    // A pending activation turns active once its target block has passed, and a disable that was
    // deferred while it was pending is requested now.
    if (activationState.load() == activationPending && BlockPassed(targetBlock.load()))
    {
        activationState.store(active);
        if (deactivateWhenActive.load() != 0)
            RequestDeactivation(false);
    }
    // Once the fade's target block has passed, the slot asks to leave; repeats on later blocks
    // stop at RequestDeactivation's guard.
    if (activationState.load() == deactivating && BlockPassed(targetBlock.load()))
        RequestDeactivation(false);

    // The request is marked before it is posted, so the following blocks do not post it again.
    if (pendingEngineRequest.load() != activationRequested && activationState.load() == inactive &&
        CanSound())
    {
        pendingEngineRequest.store(activationRequested);
        PostEdit([this] { RunActivationRequest(); });
    }

    // This check comes after the steps, so a slot that turns active here processes this same
    // block.
    if (IsActiveInEngine())
        GetTrack()->ProcessBlock();
}

void DynamicTrack::RunActivationRequest()
{
    Track* track = GetTrack();
    std::unique_ptr<SoundingTrackData> data;
    // Checked again when the edit runs: if a deactivation replaced the request, or the track
    // stopped being able to sound, no data is made.
    if (pendingEngineRequest.load() == activationRequested && CanSound())
        track->CreateSoundingData(data, 1);
    if (data == nullptr)
    {
        // Nothing to install: the next block may ask again once the track can sound.
        int32_t expected = activationRequested;
        // The request is cleared only if it is still an activation request, so a deactivation
        // request that came in meanwhile stays.
        pendingEngineRequest.compare_exchange_strong(expected, noRequest);
        return;
    }
    // The samples of an instrument track's program load while its new sound is installed.
    track->StartSampleLoading();
    CallOnEngineThread(
        [this, &data]
        {
            // Installation is skipped if a deactivation request overwrote the activation request
            // since the edit started.
            if (pendingEngineRequest.load() == activationRequested)
                InstallSoundingData(data, 0);
        });
    // Data that was not installed goes here, off the engine thread.
    if (data != nullptr)
        data->PrepareForDeletion();
}

void DynamicTrack::InstallSoundingData(std::unique_ptr<SoundingTrackData>& data, uint8_t startFlag)
{
    GetTrack()->SetSoundingData(data, startFlag);
    // The request is cleared and the state made active only after the data is set.
    pendingEngineRequest.store(noRequest);
    activationState.store(active);
    // A disable that arrived while activation was under way is handled now.
    if (deactivateWhenActive.load() != 0)
        TrackDisabled();
}

void DynamicTrack::RequestDeactivation(bool skipPerformance)
{
    // Example: the first call sees noRequest and posts; a second call before that edit runs sees
    // deactivationRequested and returns. The exchange also cancels a pending activation request.
    if (pendingEngineRequest.exchange(deactivationRequested) == deactivationRequested)
        return;
    PostEdit([this, skipPerformance] { Deactivate(skipPerformance); });
}

void DynamicTrack::Deactivate(bool skipPerformance)
{
    Track::SoundingDataList released;
    released.emplace_back();
    // The data leaves the engine on the engine thread; the released entries are prepared for
    // deletion and destroyed on the calling thread.
    CallOnEngineThread([&] { DetachFromEngine(released, skipPerformance); });
    for (auto& data : released)
        if (data != nullptr)
            data->PrepareForDeletion();
    released.clear();
}

void DynamicTrack::DetachFromEngine(Track::SoundingDataList& released, bool skipPerformance)
{
    if (Track* track = GetTrack())
    {
        track->DetachSoundingData(released);
        // The performance forgets the slot's notes unless skipPerformance is set.
        if (TrackPerformance* owner = track->GetTrackPerformance(); owner != nullptr && !skipPerformance)
            owner->ForgetTrackNotes(*this);
    }
    // With the state reset, the next ProcessBlock may ask for activation again if the track can
    // sound.
    activationState.store(inactive);
    deactivateWhenActive.store(0);
    pendingEngineRequest.store(noRequest);
}

bool DynamicTrack::IsActiveInEngine()
{
    return IsActiveOrDeactivating();
}

bool DynamicTrack::IsActiveOrDeactivating() const
{
    const int32_t state = activationState.load();
    return state == active || state == deactivating;
}

//==============================================================================
void DynamicTrack::ChildValueChanged(Object* child, ChangeMode changeMode)
{
    // The old kind leaves the engine before it is replaced.
    if (child == &typeParameter)
        Deactivate(false);
    // The type change itself happens in the base, after the old track has left the engine.
    DynamicTrackBase::ChildValueChanged(child, changeMode);
    ServerObject::ChildValueChanged(child, changeMode);
}

void DynamicTrack::ObjectValueChanged(Object* object, ChangeMode)
{
    Track* track = GetTrack();
    // Only the held track's "Enable" matters here.
    if (track == nullptr || object != &track->GetEnableParameter())
        return;
    CallOnEngineThread([this] { TrackDisabled(); });
}

void DynamicTrack::TrackDisabled()
{
    Track* track = GetTrack();
    TrackPerformance* owner = track->GetTrackPerformance();
    // Nothing happens without a performance, while its transition state is not positive, or when
    // the track can still sound.
    if (owner == nullptr || owner->GetPerformanceTransitionState() <= 0 || CanSound())
        return;
    const int32_t state = activationState.load();
    // Both an active and a deactivating track are force-released.
    if (IsActiveOrDeactivating())
        track->ForceReleaseAllSoundingData();
    // A pending activation is told to deactivate as soon as it turns active.
    if (state == activationPending)
        deactivateWhenActive.store(1);
    if (state == active)
    {
        // Example: at block 1000 the target is 1019; BlockPassed first holds at block 1020, when
        // ProcessBlock asks to deactivate.
        targetBlock.store(CurrentBlock() + disableFadeBlocks);
        activationState.store(deactivating);
    }
}

void DynamicTrack::PerformEdit(const std::function<void()>& edit)
{
    // Edits go through the performance when there is one.
    if (performance != nullptr)
        performance->PerformEdit(edit);
    else
        ServerObject::PerformEdit(edit);
}

void DynamicTrack::TypedObjectRemoving(Track* oldTrack)
{
    // The listener follows the held track across type changes.
    oldTrack->GetEnableParameter().RemoveListener(this);
}

void DynamicTrack::ConnectTypedObject(Track* newTrack)
{
    // Pairs with TypedObjectRemoving, so exactly the current track's "Enable" is listened to.
    newTrack->GetEnableParameter().AddListener(this);
}

//==============================================================================
bool DynamicTrack::CanSound()
{
    Track* track = GetTrack();
    return track != nullptr && track->CanPlay() && track->IsTrackEnabled();
}

uint32_t DynamicTrack::CurrentBlock() const
{
    EngineContext* context = EngineContextOf(const_cast<DynamicTrack*>(this)->GetObjectTree());
    // Without an engine the block count is 0.
    return context != nullptr ? context->GetCurrentBlock() : 0;
}

bool DynamicTrack::BlockPassed(uint32_t block) const
{
    // The signed difference survives wraparound: current 5 against a target of 4294967294 gives 7,
    // which counts as passed.
    return static_cast<int32_t>(CurrentBlock() - block) > 0;
}

void DynamicTrack::PostEdit(std::function<void()> edit)
{
    EngineContext* context = EngineContextOf(GetObjectTree());
    EditTransactionQueueSet* queueSet = context != nullptr ? context->GetEditTransactionQueueSet() : nullptr;
    // Without a queue set the edit runs at once on the calling thread.
    if (queueSet != nullptr)
        queueSet->PostEditTransaction(this, std::move(edit));
    else
        edit();
}

} // namespace Corvane
