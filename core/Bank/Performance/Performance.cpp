/*
 * Holds a performance: its tracks, buses, audio channels, modulators, note processors, scale and
 * panel state, which it reads from and writes to protocol messages and the sound database. The
 * constructor appends the children in the order clients see and registers the undo manager; the
 * destructor removes those registrations before the lists and the extension go. Routed MIDI passes
 * to midiRouter, while channelValues[0] takes raw messages and serves the damper value and the
 * layer-rotation voices. The performance's transposition settings are combined with the system
 * preferences, which it listens to, into effectiveTransposition. Any change to the track or bus
 * lists marks routing dirty, and while progress is below full its id stays listed in the engine's
 * progress manager.
 */
#include "Bank/Performance/Performance.h"

#include "Bank/Mixer/MixerSlots.h"
#include "Bank/ModelServices.h"
#include "Bank/Program/Program.h"
#include "Bank/Track.pb.h"
#include "Bank/Track/InstrumentTrack.h"
#include "Bank/Track/Track.h"
#include "Database/SoundDatabase.pb.h"
#include "Engine/EngineContext.h"
#include "Engine/Sync/MidiSyncClocks.h"
#include "Engine/SystemPreferences.pb.h"
#include "MIDI/Message/MidiMessage.h"
#include "MIDI/Message/MidiNumbers.h"
#include "Object/EditLockIfAny.h"
#include "Object/Loading/BackgroundLoader.h"
#include "Object/Pools/DynamicObjectPoolBase.h"
#include "Object/Product/ProductBase.h"
#include "Object/Product/SystemPreferencesSource.h"
#include "Object/Progress/ProgressManager.h"
#include "Parameter/Static/PerformanceDescriptors.h"
#include "Parameter/Static/SharedDescriptors.h"
#include "Parameter/Static/TempoDescriptors.h"
#include "SubRate/Modulation/Routing/ModulationMatrix.h"
#include "SubRate/Modulation/Routing/ModulationSource.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace Corvane
{

namespace
{

// There may be no current product; every caller checks for null.
ProductBase* Product()
{
    return ProductBase::GetCurrentProduct();
}

bool ProductHasPhysicsModulator()
{
    return Product() != nullptr && Product()->SupportsPhysicsModulator();
}

// Built once on first use and shared by every performance.
const ModulatorTrigger::Descriptors& PhysicsTriggerDescriptors()
{
    static const ModulatorTrigger::Descriptors descriptors{&SharedDescriptors::Get().boolFixed,
                                                           &SharedDescriptors::Get().percentSigned};
    return descriptors;
}

// A missing setting counts as 0.
int32_t IntOf(Object* object)
{
    return object != nullptr ? object->GetValue().ToInt() : 0;
}

// object must not be null; without a Name child the result is empty.
std::string NameOf(Object* object)
{
    Object* nameChild = object->FindChild("Name");
    return nameChild != nullptr ? nameChild->GetValue().ToText() : std::string();
}

// The vector envelope and the physics modulator run once per block, as the performance's common
// modulators do.
constexpr int32_t perBlockUpdateInterval = 1;

// The performance's vector envelope follows the performance's notes, not a voice's note-on.
constexpr bool vectorEGTriggersAtNoteOn = false;

// FindModulationSource sends ids from here up to lastSourceId to the performance's own sources.
constexpr int32_t firstSharedSourceId = 446;
// The progress value at which loading counts as finished and the id leaves the progress manager.
constexpr int32_t fullProgress = 100;
constexpr int32_t octave = 12;
// The track type value that GetNumLayers counts and RecallDefaultSettings gives the default track.
constexpr int32_t instrumentTrackType = 1;

/** The track a slot holds; null for none. */
Track* TrackOf(DynamicTrack* slot)
{
    return slot != nullptr ? slot->GetTrack() : nullptr;
}

} // namespace

//==============================================================================
Performance::Performance(EngineContext* context, const char* objectName)
    : StorableServerObject(objectName)
    , ZqjStateMachine(context, ZqjStateMachine::idle)
    , DynamicModulatorOwner(context, nullptr, "Modulation Source Performance",
                            "Modulation Target Performance", "Performance", firstModulatorSourceId)
    , undoManager(Product() != nullptr ? Product()->GetUndoBudget() : ProductBase::defaultUndoBudget, 0)
    , channelValues{{{context, 0, this}, {context, 1, this}}}
    , progress(progressName, fullProgress)
    , audioInputs("Audio Inputs", context, this)
    , audioOutputs("Audio Outputs", context, this)
    , commonFxLfos{{{0, this}, {1, this}}}
    , vectorEG(this, perBlockUpdateInterval, vectorEGTriggersAtNoteOn)
    , physics(this, perBlockUpdateInterval, ProductHasPhysicsModulator(), PhysicsTriggerDescriptors(), this)
    , macros(this)
{
    SharedDescriptors& shared = SharedDescriptors::Get();
    PerformanceDescriptors& performance = PerformanceDescriptors::Get();

    // Each child is appended at its place in the order clients see; the children of later kinds
    // join at the places marked.
    AddParameter(name, "Name", &shared.nameString, Value(std::string()));
    AddChild(&progress);
    // The id object carries the progress object's id, so a client can find the progress through
    // the progress manager's list.
    progressObjectId.Initialise(progressName, &shared.objectId, Value(), 1);
    {
        Value idValue;
        idValue.SetInt64(progress.GetID());
        progressObjectId.SetValue(idValue, directChangeMode);
    }
    AddChild(&tracks);
    AddChild(&buses);
    // Any addition, removal or rearrangement in either list comes back as a Signals call, which
    // marks routing dirty.
    tracks.AddListener(static_cast<PerformanceSignalListListener*>(this));
    buses.AddListener(static_cast<PerformanceSignalListListener*>(this));
    {
        MixerSlots* mixer = MixerSlotsOf(context);
        // Without mixer slots the channels are created with no slot list.
        audioInputs.CreateChannels(mixer != nullptr ? &mixer->inputs : nullptr);
        audioOutputs.CreateChannels(mixer != nullptr ? &mixer->outputs : nullptr);
    }
    AddChild(&audioInputs);
    AddChild(&audioOutputs);
    for (int32_t i = 0; i < numCommonFxLfos; ++i)
    {
        commonFxLfos[static_cast<size_t>(i)].SetName(GetIndexName(i));
        commonFxLfoGroup.AddChild(&commonFxLfos[static_cast<size_t>(i)]);
    }
    AddChild(&commonFxLfoGroup);
    AddChild(&vectorEG);
    AddChild(&physics);
    AddChild(&chordProcessor);
    AddChild(&arpeggiator);
    // The performance serves both as the trigger's modulation scope and as the rotation's
    // LayerRotatePerformance.
    layerRotate = std::make_unique<LayerRotate>(this, *this, "Layer Rotate");
    AddChild(layerRotate.get());
    AddChild(&GetModulatorList());
    AddChild(&GetModulationMatrix());
    AddParameter(tempo, "Tempo", &TempoDescriptors::Get().bpm, Value(defaultTempo));
    AddParameter(octaveShift, "Octave Shift", &performance.keyboardOctaveShift, Value(0));
    AddParameter(transpose, "Transpose", &performance.keyboardTranspose, Value(0));
    AddParameter(randomPitchRange, "Random Pitch Range", &performance.performanceRandomPitch, Value(0));
    AddChild(&macros);
    AddParameter(useScale, "Use Performance Scale", &shared.boolFixed, Value(0));
    // The scale controls start disabled; ChildValueChanged enables them when Use Performance Scale
    // is switched on.
    scaleList.SetEnabled(false);
    scale.SetEnabled(false);
    AddChild(&scaleList);
    AddChild(&scale);
    // The index carries modulations like the other parameters.
    scale.EnableModulation();
    AddParameter(hold, "Hold", &shared.boolModulatable, Value(0));

    if (ProductBase* product = Product())
    {
        extension = product->CreatePerformanceExtension(this);
        if (extension != nullptr)
            AddChild(extension.get());
    }
    arpeggiator.InitialiseType();
    // The arpeggiator's output goes back through midiRouter; the destructor clears this before the
    // router goes.
    arpeggiator.SetMidiDispatch(&midiRouter);
    // Clients of a running server hear of every change of this performance's undo status, also of
    // a server started later or again.
    if (context != nullptr)
        context->AddFollowedUndoManager(undoManager);
}

Performance::~Performance()
{
    // Registrations come off first, while the context, preferences and loader can still reach this
    // object.
    if (EngineContext* context = EngineContextOf(GetObjectTree()))
        context->RemoveFollowedUndoManager(undoManager);
    // Passing false unhooks the preference listener from the Transpose and Octave Shift settings.
    ListenToSystemPreferences(false);
    arpeggiator.SetMidiDispatch(nullptr);
    if (EngineContext* context = EngineContextOf(GetObjectTree()))
        if (BackgroundLoader* loader = context->GetBackgroundLoader())
            loader->RemoveObject(this);
    StopWatchingAll();
    // The id object is taken out of the progress manager so that the list keeps no child that is
    // about to be destroyed.
    if (IsProgressListed())
        progressObjectId.GetParentObject()->RemoveChildren(
            progressObjectId.GetParentObject()->IndexOfChild(&progressObjectId), 1, false);
    ClearModulationMatrix();
    // The lists go after this body: the performance stops hearing them first, and their entries go
    // now, while the selectors that follow them still stand.
    tracks.RemoveListener(static_cast<PerformanceSignalListListener*>(this));
    buses.RemoveListener(static_cast<PerformanceSignalListListener*>(this));
    tracks.DeleteChild(0, tracks.GetNumChildren(), directChangeMode);
    buses.DeleteChild(0, buses.GetNumChildren(), directChangeMode);
    // The extension goes while the tree it hangs in still stands.
    if (extension != nullptr)
        RemoveChildren(IndexOfChild(extension.get()), 1, false);
    extension.reset();
}

//==============================================================================
int32_t Performance::GetStorageVersion() const
{
    return storageVersion;
}

void Performance::WriteToMessage(ZelmProtocolMessage::Performance& message)
{
    const Value nameValue = name.GetValue();
    const char* nameText = nameValue.GetText();
    // A name with no text is stored as an empty string.
    message.set_name(nameText != nullptr ? nameText : "");

    for (int32_t i = 0; i < tracks.GetNumChildren(); ++i)
        if (DynamicTrack* track = tracks.GetEntry(i))
            track->WriteToMessage(*message.add_track());
    for (int32_t i = 0; i < buses.GetNumChildren(); ++i)
        if (Bus* bus = buses.GetEntry(i))
            bus->WriteToMessage(*message.add_bus());
    audioInputs.WriteToMessages(*message.mutable_audio_input_channel());
    audioOutputs.WriteToMessages(*message.mutable_audio_output_channel());
    GetModulatorList().WriteToMessage(*message.mutable_modulator());
    for (CommonFxLfo& lfo : commonFxLfos)
        lfo.WriteToMessage(*message.add_common_fx_lfo());

    vectorEG.WriteToMessage(*message.mutable_vector_eg());
    physics.WriteToMessage(*message.mutable_orbik_physics());

    tempo.CopyToFloatParameterMessage(*message.mutable_tempo());
    octaveShift.CopyToIntParameterMessage(*message.mutable_octave_shift());
    transpose.CopyToIntParameterMessage(*message.mutable_transpose());
    randomPitchRange.CopyToFloatParameterMessage(*message.mutable_random_pitch_range());

    macros.WriteToMessages(*message.mutable_assignable_macro_modifier());
    useScale.CopyToBoolParameterMessage(*message.mutable_use_scale_selector());
    scale.CopyToIntParameterMessage(*message.mutable_scale_selection());
    hold.CopyToBoolParameterMessage(*message.mutable_hold_notes());

    chordProcessor.WriteToMessage(*message.mutable_chord_processor());
    arpeggiator.WriteToMessage(*message.mutable_arpeggiator());
    if (layerRotate != nullptr)
        layerRotate->WriteToMessage(*message.mutable_layer_rotate());
    for (int32_t i = 0; i < scaleList.GetNumChildren(); ++i)
        if (auto* entry = dynamic_cast<ScaleAndKey*>(scaleList.GetChild(i)))
            entry->WriteToMessage(*message.add_scale_and_key());

    ProductBase* product = Product();
    std::string state;
    // Panel state is written only when the product supplies one, and writing it clears the
    // modified flag.
    if (product != nullptr && product->GetPanelState(EngineContextOf(GetObjectTree()), state))
    {
        ZelmProtocolMessage::Performance::PanelState& panel = *message.mutable_panel_state();
        panel.set_product_id(product->GetProductName());
        panel.set_state_data(state);
        panelStateModified.store(0);
    }

    // The extension's data is tagged with the product name, so ReadFromMessage applies it only for
    // the same product.
    if (product != nullptr && extension != nullptr)
    {
        ZelmProtocolMessage::Performance::ProductSpecificParams& block =
            *message.mutable_product_specific_params();
        block.set_product_id(product->GetProductName());
        std::string data;
        extension->WriteToBuffer(data);
        block.set_data(data);
    }
}

void Performance::ReadFromMessage(const ZelmProtocolMessage::Performance& message)
{
    // The edit lock is held for the whole read.
    EditLockIfAny editLock(GetObjectTree());
    // The tracks leave the engine here first once they sound.
    const int32_t numTracks = std::min(message.track_size(), tracks.GetMaxNumChildren());

    // The matrix is cleared before the tracks change, so no routing keeps pointing into replaced
    // tracks.
    ClearModulationMatrix();
    tracks.SetNumChildren(numTracks);
    name.SetValue(Value(message.name()), directChangeMode);
    macros.ReadFromMessages(message.assignable_macro_modifier());
    GetModulatorList().ReadFromMessage(message.modulator());

    // Every track has its kind before any reads what may refer to another track.
    for (int32_t i = 0; i < numTracks; ++i)
        if (DynamicTrack* track = tracks.GetEntry(i))
            track->ReadTypeFromMessage(message.track(i));
    // The buses are sized and read between the two track passes, so they are in place before the
    // track bodies are read.
    buses.SetNumChildren(std::min(message.bus_size(), buses.GetMaxNumChildren()));
    for (int32_t i = 0; i < buses.GetNumChildren(); ++i)
        buses.GetEntry(i)->ReadFromMessage(message.bus(i));
    for (int32_t i = 0; i < numTracks; ++i)
        if (DynamicTrack* track = tracks.GetEntry(i))
            track->ReadTrackFromMessage(message.track(i));
    // A stored channel goes to the port of its name; one that names no port is dropped.
    audioInputs.ReadFromMessages(message.audio_input_channel());
    audioOutputs.ReadFromMessages(message.audio_output_channel());

    // LFOs the message lacks return to their defaults rather than keeping old settings.
    for (int32_t i = 0; i < numCommonFxLfos; ++i)
    {
        CommonFxLfo& lfo = commonFxLfos[static_cast<size_t>(i)];
        if (i < message.common_fx_lfo_size())
            lfo.ReadFromMessage(message.common_fx_lfo(i));
        else
            lfo.RecallDefaults();
    }

    // An absent vector envelope or physics modulator stays as it is.
    if (message.has_vector_eg())
        vectorEG.ReadFromMessage(message.vector_eg());
    if (message.has_orbik_physics())
        physics.ReadFromMessage(message.orbik_physics());

    tempo.CopyFromFloatParameterMessage(message.tempo());
    octaveShift.CopyFromIntParameterMessage(message.octave_shift());
    transpose.CopyFromIntParameterMessage(message.transpose());
    randomPitchRange.CopyFromFloatParameterMessage(message.random_pitch_range());
    useScale.CopyFromBoolParameterMessage(message.use_scale_selector());

    scaleList.SetNumChildren(message.scale_and_key_size());
    // The loop is bounded by both counts in case the list holds fewer children than the message
    // asks for.
    for (int32_t i = 0; i < scaleList.GetNumChildren() && i < message.scale_and_key_size(); ++i)
        if (auto* entry = dynamic_cast<ScaleAndKey*>(scaleList.GetChild(i)))
            entry->ReadFromMessage(message.scale_and_key(i));
    // The selection is read after the list is rebuilt, so its index refers to the new entries.
    scale.CopyFromIntParameterMessage(message.scale_selection());
    hold.CopyFromBoolParameterMessage(message.hold_notes());

    chordProcessor.ReadFromMessage(message.chord_processor());
    arpeggiator.ReadFromMessage(message.arpeggiator());
    if (layerRotate != nullptr)
        layerRotate->ReadFromMessage(message.layer_rotate());

    ProductBase* product = Product();
    std::string unused;
    // Panel state is kept only when the product has one and the message was stored by the same
    // product; otherwise it is cleared.
    if (product != nullptr && product->GetPanelState(EngineContextOf(GetObjectTree()), unused) &&
        message.panel_state().product_id() == product->GetProductName())
        panelState = message.panel_state().state_data();
    else
        panelState.clear();

    if (product != nullptr && extension != nullptr &&
        message.product_specific_params().product_id() == product->GetProductName())
        extension->ReadFromBuffer(message.product_specific_params().data());

    // The stored modulator ids are applied only after every modulator has been read.
    if (product != nullptr && product->UsesStoredModulatorIds())
        GetModulatorList().ApplyStoredIdOrder();

    // A freshly read performance counts as unmodified, and the product hears of it last.
    panelStateModified.store(0);
    if (product != nullptr)
        product->PerformanceLoaded(this);
}

bool Performance::RecallDefaultSettings()
{
    if (HasDefaultSettings())
    {
        // Stored defaults win; the rest builds one instrument track, and the method always returns
        // true.
        ReadDefaultSettings();
        return true;
    }
    tracks.DeleteChild(0, tracks.GetNumChildren(), directChangeMode);
    // The track's program and its one patch come with the instrument track itself.
    if (tracks.CreateChild(-1, 1, directChangeMode) == 1)
        tracks.GetEntry(0)->GetTypeParameter().SetValue(Value(instrumentTrackType), directChangeMode);
    return true;
}

//==============================================================================
const int32_t* Performance::GetDatabaseTypes()
{
    // The list ends with 0.
    static const int32_t types[] = {ZelmProtocolMessage::SoundDatabase::DATA_TYPE_PERFORMANCE, 0};
    return types;
}

int64_t Performance::WriteToDatabase(int64_t targetRowId, const Poco::UUID* uuid)
{
    // The base class writes first; after that, the product's current panel state becomes the
    // stored one and the modified flag clears.
    const int64_t written = StorableServerObject::WriteToDatabase(targetRowId, uuid);
    ProductBase* product = Product();
    std::string state;
    if (product != nullptr && product->GetPanelState(EngineContextOf(GetObjectTree()), state))
    {
        panelState = state;
        panelStateModified.store(0);
    }
    return written;
}

void Performance::PrepareObjectInfoForWrite(ZelmProtocolMessage::ObjectInfo& info)
{
    if (ProductBase* product = Product())
        info.set_product(product->GetProductName());
}

bool Performance::IsModified()
{
    // An edit left in the undo history, or a panel change since the last save or load, counts as
    // modified.
    return undoManager.IsDirty() || panelStateModified.load() != 0;
}

void Performance::DatabaseRowIdChanged(int64_t oldRowId, int64_t newRowId)
{
    SetDatabaseRow(newRowId);
    // Rows of 0 or below are not preloaded.
    if (oldRowId > 0)
        if (DynamicObjectPoolBase* objectPool = GetPool())
            objectPool->PreloadRow(oldRowId);
}

void Performance::ReloadProgramsFromDatabase(std::vector<std::string>* oldNames,
                                             std::vector<std::string>* newNames)
{
    EngineContext* context = EngineContextOf(GetObjectTree());
    std::vector<TrackProgram> programs;
    {
        // Only the walk of the tracks is locked: each program's read takes the lock for itself, and
        // the stored files are read without it.
        const EditLockIfAny editLock(context);
        // The programs are held as shared pointers, so they stay alive outside the lock even if a
        // track drops them.
        programs = GetInstrumentTrackPrograms();
    }
    ProductBase* product = Product();
    for (const TrackProgram& entry : programs)
    {
        Program* program = entry.program.get();
        // When both lists are given they stay parallel, one entry per program. A program with no
        // row of its own falls back to the row it was copied from; with neither, its new name is a
        // marker and it is not reloaded.
        if (oldNames != nullptr)
            oldNames->push_back(NameOf(program));
        int64_t row = program->GetDatabaseRowId();
        if (row == 0)
            row = program->GetCopiedFromDatabaseRowId();
        if (row == 0)
        {
            if (newNames != nullptr)
                newNames->push_back("(!!! missing in database !!! UUID: " +
                                    program->GetEffectiveDatabaseUuid().toString() + ")");
            continue;
        }
        // The product brackets each reload, with the track's position among all tracks.
        if (product != nullptr)
            product->BeginProgramUpdate(this, entry.trackIndex, program);
        program->CopyFromDatabase(row, directChangeMode);
        if (product != nullptr)
            product->EndProgramUpdate(this, entry.trackIndex, program);
        if (newNames != nullptr)
            newNames->push_back(NameOf(program));
    }

    // A program that left its track meanwhile goes here, under the lock, as it would have there.
    const EditLockIfAny editLock(context);
    // The last references are released under the lock.
    programs.clear();
}

std::vector<Performance::TrackProgram> Performance::GetInstrumentTrackPrograms()
{
    std::vector<TrackProgram> programs;
    for (int32_t i = 0; i < tracks.GetNumChildren(); ++i)
    {
        DynamicTrack* slot = tracks.GetEntry(i);
        if (slot == nullptr || slot->GetType() != DynamicTrack::instrumentType)
            continue;
        if (auto* track = dynamic_cast<InstrumentTrack*>(slot->GetTrack()))
            if (std::shared_ptr<Program> program = track->GetContainer().GetProgramShare())
                programs.push_back({i, std::move(program)});
    }
    return programs;
}

//==============================================================================
PoolObject::LoadStatus Performance::Load(const std::atomic<bool>&, int32_t)
{
    const int64_t row = GetDatabaseRow();
    bool loaded = true;
    // A positive row loads from the database; otherwise the defaults apply. Only a failed database
    // load reports Failed, and the stop flag is not read.
    PerformEdit(
        [&]
        {
            if (row > 0)
                loaded = LoadFromDatabase(row, true);
            else
                RecallDefaultSettings();
        });
    return loaded ? Loaded : Failed;
}

//==============================================================================
ObjectTree* Performance::GetObjectTree()
{
    return ModulationContext::GetObjectTree();
}

UndoManagerBase* Performance::GetUndoManager()
{
    return &undoManager;
}

void Performance::ChildValueChanged(Object* child, ChangeMode changeMode)
{
    if (child == &octaveShift || child == &transpose)
    {
        UpdateEffectiveTransposition();
        // With the conversion after the transposition, held keys now sound other notes.
        ServerObject* preferences = FindSystemPreferences();
        // With no preferences or no Convert Position setting, poly pressure is cleared as in the
        // post-conversion case.
        Object* convert = preferences != nullptr ? preferences->FindChild("Convert Position") : nullptr;
        if (convert == nullptr ||
            IntOf(convert) == ZelmProtocolMessage::SystemPreferences::MIDI_CONVERT_POSITION_POST)
            ClearPolyPressure();
    }
    else if (child == &useScale)
    {
        const bool isEnabled = useScale.GetIntValue() != 0;
        scaleList.SetEnabled(isEnabled);
        scale.SetEnabled(isEnabled);
    }
    else if (child == &progress)
        UpdateProgressListing();

    StorableServerObject::ChildValueChanged(child, changeMode);
}

bool Performance::IsActiveInEngine()
{
    // Any state above idle counts as being in the engine.
    return GetState() > ZqjStateMachine::idle;
}

bool Performance::CanModifyDirectly()
{
    // Direct changes are allowed when idle, while suspended, or from the audio thread.
    return GetState() <= ZqjStateMachine::idle || suspendCount.load() != 0 || !IsNotOnAudioThread();
}

void Performance::AddToEngineCounter(int32_t delta)
{
    engineCounter.fetch_add(delta);
}

ModulationContext* Performance::GetModulationScope()
{
    return this;
}

ServerObject* Performance::GetEnclosingPerformance()
{
    return this;
}

//==============================================================================
ServerObject* Performance::GetOwnerObject()
{
    return this;
}

int32_t Performance::GetLastModulationSourceId()
{
    return lastSourceId;
}

ModulationSource* Performance::FindModulationSource(int32_t sourceId)
{
    // Shared ids are checked first, then macros, then the dynamic modulators.
    if (sourceId >= firstSharedSourceId && sourceId <= lastSourceId)
        return GetPerformanceModulationSource(sourceId);
    if (ModulationSource* macro = macros.FindMacroSource(sourceId))
        return macro;
    return DynamicModulatorOwner::FindModulationSource(sourceId);
}

//==============================================================================
bool Performance::WantsHold()
{
    return notesRouted.load();
}

//==============================================================================
int32_t Performance::GetDamperValue()
{
    return channelValues[0].controllers[Midi::damperController].value;
}

void Performance::HandleMidiMessage(const uint8_t* message, size_t length)
{
    // The length is clamped so the cast cannot overflow; a length of 2^32 gives 2147483647.
    const int32_t count =
        static_cast<int32_t>(std::min(length, static_cast<size_t>(std::numeric_limits<int32_t>::max())));
    channelValues[0].HandleMidiMessage(MidiMessage(message, count));
}

void Performance::HandleMidiMessage(const MidiMessageContext& context, const MidiMessage& message,
                                    bool carriedOver)
{
    midiRouter.HandleMidiMessage(context, message, carriedOver);
}

void Performance::ReleaseLatchedNotes()
{
    midiRouter.ReleaseLatchedNotes();
}

int32_t Performance::GetNumRoutedTracks()
{
    return tracks.GetNumChildren();
}

Track* Performance::GetRoutedTrack(int32_t index, bool& isInstrument)
{
    DynamicTrack* slot = tracks.GetEntry(index);
    // An empty slot gives false and a null track.
    isInstrument = slot != nullptr && slot->GetType() == DynamicTrack::instrumentType;
    return TrackOf(slot);
}

const ChannelValues* Performance::GetChannelValues(bool alternate) const
{
    return &channelValues[alternate ? 1 : 0];
}

int32_t Performance::GetVoiceCount() const
{
    // Counting walks the tracks without changing them.
    return const_cast<Performance*>(this)->GetNoteCount(true);
}

float Performance::GetTempo(bool) const
{
    // The engine's tempo for the performance's slot, which an external clock sets while it is
    // followed; the performance's own without an engine clock.
    EngineContext* context = EngineContextOf(const_cast<Performance*>(this)->GetObjectTree());
    if (const MidiSyncClocks* sync = context != nullptr ? context->GetMidiSyncManager() : nullptr)
        return static_cast<float>(sync->GetTempo(slotNumber.load()));
    // The tempo parameter holds hundredths: 12000 gives 120.0.
    return static_cast<float>(tempo.GetIntValue()) * 0.01f;
}

//==============================================================================
void Performance::SignalsAdded(int32_t, int32_t)
{
    SetRoutingDirty();
}

void Performance::SignalsRemoved(int32_t, int32_t)
{
    SetRoutingDirty();
}

void Performance::SignalsRearranged(const std::vector<int32_t>&)
{
    SetRoutingDirty();
}

//==============================================================================
void Performance::UpdateEffectiveTransposition()
{
    // Each octave adds 12 semitones, and missing preference settings count as 0. For example,
    // transpose 2, octave shift -1 and a preference octave shift of 1 give 2 - 12 + 12 = 2.
    int32_t semitones = transpose.GetIntValue() + octave * octaveShift.GetIntValue();
    if (ServerObject* preferences = FindSystemPreferences())
        semitones += octave * IntOf(preferences->FindChild("Octave Shift")) +
                     IntOf(preferences->FindChild("Transpose"));
    effectiveTransposition.store(semitones);
}

void Performance::ListenToSystemPreferences(bool shouldListen)
{
    ServerObject* preferences = shouldListen ? FindSystemPreferences() : nullptr;
    // When nothing changes, listeners are neither added twice nor removed.
    if (preferences == listenedPreferences)
        return;
    // The old owner loses the listener and the new owner gets it; either may be null.
    for (ServerObject* owner : {listenedPreferences, preferences})
    {
        if (owner == nullptr)
            continue;
        for (const char* setting : {"Transpose", "Octave Shift"})
            if (Object* child = owner->FindChild(setting))
            {
                if (owner == preferences)
                    child->AddListener(&preferencesListener);
                else
                    child->RemoveListener(&preferencesListener);
            }
    }
    listenedPreferences = preferences;
    // Recomputed because the preferences that contribute may have changed.
    UpdateEffectiveTransposition();
}

void Performance::ClearPolyPressure()
{
    // Every store of poly pressure is cleared together on the engine thread, so no stale pressure
    // outlives the new note mapping.
    CallOnEngineThread(
        [this]
        {
            for (PerformanceChannelValues& values : channelValues)
                values.polyPressure.fill(0);
            audioInputs.ForEachChannel([](AudioInputChannel& channel) { channel.ClearPolyPressure(); });
            audioOutputs.ForEachChannel([](AudioOutputChannel& channel) { channel.ClearPolyPressure(); });
            if (ArpeggiatorSlotBase* slot = arpeggiator.GetSlot())
                slot->ClearPolyPressure();
            ForEachTrack([](DynamicTrack&, Track& track) { track.ClearPolyPressure(); });
        });
}

//==============================================================================
bool Performance::IsAnyTrackSoloed()
{
    for (int32_t i = 0; i < tracks.GetNumChildren(); ++i)
        if (Track* track = TrackOf(tracks.GetEntry(i));
            track != nullptr && track->HasSolo() && track->IsSoloed())
            return true;
    return false;
}

void Performance::ReleaseChannelNotes(const MidiMessageContext& context, int32_t channelPlusOne)
{
    midiRouter.ReleaseChannelNotes(context, channelPlusOne);
}

void Performance::ForgetTrackNotes(DynamicTrack& slot)
{
    midiRouter.ForgetTrackNotes(slot);
}

void Performance::ReportResourceWarning(const std::string& text)
{
    std::lock_guard lock(warningsMutex);
    // A sound that keeps failing must not grow the queue without bound.
    if (warnings.size() >= maxQueuedWarnings)
        warnings.erase(warnings.begin());
    warnings.push_back(text);
}

std::vector<std::string> Performance::TakeResourceWarnings()
{
    std::lock_guard lock(warningsMutex);
    // Returns the queue and leaves it empty in one locked step.
    return std::exchange(warnings, {});
}

void Performance::CollectReleasedSoundingData()
{
    for (int32_t i = 0; i < tracks.GetNumChildren(); ++i)
        if (Track* track = TrackOf(tracks.GetEntry(i)))
            track->CollectReleasedSoundingData();
}

float Performance::GetRandomPitchRange()
{
    // The parameter holds thousandths: 250 gives 0.25.
    return static_cast<float>(randomPitchRange.GetIntValue()) * 0.001f;
}

bool Performance::GetPerformanceScaleOffset(const ModulationSourceData* voices, uint8_t key, float& offset)
{
    // With the scale off, offset is left untouched.
    if (useScale.GetIntValue() == 0)
        return false;
    offset = scaleList.GetModulatedNoteOffset(scale, voices, key);
    return true;
}

int32_t Performance::CountTracksOfType(int32_t type)
{
    int32_t count = 0;
    for (int32_t i = 0; i < tracks.GetNumChildren(); ++i)
        if (DynamicTrack* track = tracks.GetEntry(i))
            if (track->GetType() == type)
                ++count;
    return count;
}

int32_t Performance::GetNumLayers()
{
    return CountTracksOfType(instrumentTrackType);
}

bool Performance::IsLayerPlayable(int32_t layer)
{
    // True for any index from 0 to the instrument track count minus 1.
    return layer >= 0 && layer < GetNumLayers();
}

const ModulationSourceData* Performance::GetLayerRotateVoices()
{
    return &channelValues[0];
}

Performance* Performance::FindPerformance(Object* object)
{
    // The search starts with the object itself, then goes through its ancestors.
    for (Object* current = object; current != nullptr; current = current->GetParent())
        if (auto* performance = dynamic_cast<Performance*>(current))
            return performance;
    return nullptr;
}

void Performance::SetPanelState(const std::string& state)
{
    panelState = state;
    // Setting the flag makes IsModified report true until the next save or load.
    panelStateModified.store(1);
}

//==============================================================================
bool Performance::IsProgressListed()
{
    EngineContext* context = EngineContextOf(GetObjectTree());
    ProgressManager* list = context != nullptr ? context->GetProgressManager() : nullptr;
    return list != nullptr && progressObjectId.GetParent() == list;
}

void Performance::UpdateProgressListing()
{
    EngineContext* context = EngineContextOf(GetObjectTree());
    ProgressManager* list = context != nullptr ? context->GetProgressManager() : nullptr;
    if (list == nullptr)
        return;
    const bool listed = IsProgressListed();
    // At 100 the id leaves the list; below it, the id is listed once.
    if (progress.GetValue().ToInt() == fullProgress)
    {
        if (listed)
            list->RemoveChildren(list->IndexOfChild(&progressObjectId), 1, false);
    }
    else if (!listed)
        list->AddChild(&progressObjectId);
}

ServerObject* Performance::FindSystemPreferences()
{
    EngineContext* context = EngineContextOf(GetObjectTree());
    SystemPreferencesSource* source = context != nullptr ? context->GetSystemPreferencesSource() : nullptr;
    // Null when there is no context, or when the source is not a ServerObject.
    return dynamic_cast<ServerObject*>(source);
}

} // namespace Corvane
