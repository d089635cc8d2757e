#pragma once

#include "Bank/Effect/EffectRackOwner.h"
#include "Bank/Mixer/AudioInputChannel.h"
#include "Bank/Mixer/AudioOutputChannel.h"
#include "Bank/Mixer/BusList.h"
#include "Bank/Mixer/MixerSignalSources.h"
#include "Bank/Performance.pb.h"
#include "Bank/Performance/AudioBusChannelList.h"
#include "Bank/Performance/LayerRotate.h"
#include "Bank/Performance/LayerRotatePerformance.h"
#include "Bank/Performance/PerformanceDynamicArpeggiator.h"
#include "Bank/Performance/PerformanceMidiRouter.h"
#include "Bank/Performance/PerformanceSignalListListener.h"
#include "Bank/Performance/ZqjStateMachine.h"
#include "Bank/Program/ChordModeSource.h"
#include "Bank/Scales/ScaleAndKeyList.h"
#include "Bank/Track/TrackList.h"
#include "Bank/Track/TrackPerformance.h"
#include "MIDI/ChordProcessor.h"
#include "Object/DatabaseObject.h"
#include "Object/Loading/PoolObject.h"
#include "Object/Product/PerformanceSource.h"
#include "Object/ServerObject.h"
#include "Object/Storable/StorableServerObject.h"
#include "Object/Undo/UndoManager.h"
#include "Parameter/ObjectIndex.h"
#include "Parameter/Objects/IntParameter.h"
#include "Parameter/Objects/ObjectIdParameter.h"
#include "Parameter/Objects/ProgressItem.h"
#include "Parameter/Objects/StringParameter.h"
#include "SubRate/Components/CommonFxLfo/CommonFxLfo.h"
#include "SubRate/Components/Modulator/OrbikPhysics/OrbikPhysics.h"
#include "SubRate/Modulation/ChannelValues/PerformanceChannelValues.h"
#include "SubRate/Modulation/Macros/AssignableMacroParameterModulationList.h"
#include "SubRate/Modulation/Modulators/CommonModulatorList.h"
#include "SubRate/Modulation/Modulators/DynamicModulatorOwner.h"
#include "SubRate/Modulation/VectorEG/ClassicVectorEG.h"
#include "SubRate/Modulation/VectorEG/VectorEGPerformance.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Corvane
{

class MixerSignalSelector;
class Program;
class SlotMixState;
class VectorEGPool;
struct PerformanceSlotBlock;

/** The root of the sound model: one complete set-up that the instrument plays.

    A performance is a server object that stores itself as one "Performance" message, lives in a row
    of the sound database (data type 5) and in the performance pool, keeps an undo history of its own
    and is the modulation context of everything below it (its modulators use the source ids 318 to
    445, its macros 259 on, and it serves the performance vector envelope and physics sources 446 to
    457). Up to two performances sound at a time, one in each transition slot of the engine.

    Its children, in the order clients and paths see them: "Name", "Loading Performance Data",
    "Tracks", "Buses", "Audio Inputs", "Audio Outputs" (one channel per port of the engine),
    "Common Effect LFO" (two LFOs "0" and "1"), "Vector EG", "Orbik Physics",
    "Chord Processor", "Arpeggiator", "Layer Rotate", "Modulators",
    "Modulation Matrix", "Tempo", "Octave Shift", "Transpose", "Random Pitch Range", "Macro
    Modifiers", "Use Performance Scale", "Scale List", "Scale", "Hold", and last the product's
    extension object when the product makes one.

    Reading and writing the stored form, the database hooks and the reactions to edits are here; the
    work of a sounding performance (attaching to a transition slot, per-block phases, the MIDI path)
    belongs to the engine side. Callers hold the engine root's edit lock while they edit.

    It follows its own track and bus lists and is what the mixer signal selectors follow of it: every
    change of either list, and of a selector's value, marks its routing dirty.
*/
class Performance
    : public StorableServerObject<ZelmProtocolMessage::Performance, DatabaseObject<ServerObject>, true>,
      public ZqjStateMachine,
      public PoolObject,
      public DynamicModulatorOwner<CommonModulatorList>,
      public PoolObject::LoadStatusListener,
      public PerformanceSignalListListener,
      public MixerSignalSources,
      public VectorEGPerformance,
      public PerformanceSource,
      public ModulationSourceData::PerformanceData,
      public OrbikPhysics::BlockHolder,
      public ChordModeSource,
      public InsertEffectPerformance,
      public LayerRotatePerformance,
      public TrackPerformance
{
public:
    template <typename Channel, typename PortList>
    using AudioBusChannelList = Corvane::AudioBusChannelList<Channel, PortList>;
    using AudioInputChannelList = AudioBusChannelList<AudioInputChannel, Mixer::AudioBusList<AudioInput, 4>>;
    using AudioOutputChannelList =
        AudioBusChannelList<AudioOutputChannel, Mixer::AudioBusList<AudioOutput, 4>>;

    /** An instrument track's program, with the track's position in the track list. The program is
        shared with the track, so that it outlives a program change while it is read or reloaded.
    */
    struct TrackProgram
    {
        int32_t trackIndex = 0;
        std::shared_ptr<Program> program;
    };

    using MacroList = AssignableMacroParameterModulationList<PerformanceAssignableMacroParameterModulation>;
    using PerformanceDynamicArpeggiator = Corvane::PerformanceDynamicArpeggiator;

    explicit Performance(EngineContext* context, const char* name = "Performance");

    /** Waits for a load of this performance to end, takes the progress entry off the engine's list,
        stops following its lists and deletes the modulation rows, the tracks and the buses while the
        context still stands.
    */
    ~Performance() override;

    //==============================================================================
    // The stored form.
    int32_t GetStorageVersion() const override;
    void WriteToMessage(ZelmProtocolMessage::Performance& message) override;

    /** Reads the message under the edit lock. Entries beyond the capacities are dropped: tracks
        beyond the track list's room, buses beyond four, LFOs beyond two, the product's blocks when
        another product wrote them. Absent vector envelope and physics fields leave those modulators
        as they are; every other absent field reads as its default.
    */
    void ReadFromMessage(const ZelmProtocolMessage::Performance& message) override;

    /** The defaults file of the type when there is one; otherwise the default performance: its
        tracks make way for one instrument track. True.
    */
    bool RecallDefaultSettings() override;

    //==============================================================================
    // The sound database.

    /** {5, 0}: stored as a performance. */
    const int32_t* GetDatabaseTypes() override;

    /** The database object's write; then the panel state kept is the product's current one. */
    int64_t WriteToDatabase(int64_t rowId, const Poco::UUID* uuid) override;

    /** Stamps the info with the product's name. */
    void PrepareObjectInfoForWrite(ZelmProtocolMessage::ObjectInfo& info) override;

    /** Edits not yet saved, or a panel state changed since it was last read or written. */
    bool IsModified() override;

    /** The pool entry follows the new row; the pool loads the old row again, so that the version
        stored there stays available.
    */
    void DatabaseRowIdChanged(int64_t oldRowId, int64_t newRowId) override;

    /** For each instrument track in order: appends the program's name to oldNames (when given); then
        reloads the program from its row (its own, else the one it was copied from) and appends its new
        name to newNames, or, without a row, appends a line that says so to newNames and leaves the
        program alone.
    */
    void ReloadProgramsFromDatabase(std::vector<std::string>* oldNames, std::vector<std::string>* newNames);

    /** The programs of the instrument tracks, in list order; the caller holds the edit lock. */
    std::vector<TrackProgram> GetInstrumentTrackPrograms();

    //==============================================================================
    // As a pool object.

    /** With a row, loads it (inside PerformEdit); without one, reads the defaults. Loaded, or Failed
        when the row could not be read.
    */
    LoadStatus Load(const std::atomic<bool>& cancel, int32_t loadType) override;

    //==============================================================================
    // As a server object.
    ObjectTree* GetObjectTree() override;
    UndoManagerBase* GetUndoManager() override;
    void ChildValueChanged(Object* child, ChangeMode changeMode) override;

    /** Runs the edit at once while the performance does not sound, while it is suspended and on the
        engine thread. Otherwise its held notes are silenced first (rounds 24 ms apart until no track
        has a note, or the engine call queue has stopped), then the edit runs on this thread with the
        performance's engine work suspended around it.
    */
    void PerformEdit(const std::function<void()>& edit) override;

    /** True while it is in a transition slot (its transition state is above idle). */
    bool IsActiveInEngine() override;
    bool CanModifyDirectly() override;
    void AddToEngineCounter(int32_t delta) override;
    ModulationContext* GetModulationScope() override;
    ServerObject* GetEnclosingPerformance() override;

    //==============================================================================
    // As a modulation context.
    ServerObject* GetOwnerObject() override;

    /** 457. */
    int32_t GetLastModulationSourceId() override;

    /** 446 to 457 the shared performance sources, then the macros, then the modulators. */
    ModulationSource* FindModulationSource(int32_t id) override;

    //==============================================================================
    // In the engine (PerformanceEngine.cpp). The transition manager installs the performance into one
    // of its two slots and runs its block phases there.

    /** Enters the engine slot: the tracks' sounding data and a new held-note table are made here,
        installed on the engine thread with everything the audio threads see, and the performance
        then follows its lists and the system preferences' transposition.
    */
    void AttachToEngine(int32_t slotIndex, bool startFlag);

    /** Leaves the engine slot; nothing while the transition state is idle. Afterwards no track has
        sounding data, the held-note table is gone and the state is idle.
    */
    void DetachFromEngine();

    /** After DetachFromEngine: a performance with edits that were never saved gets its row's version
        back (PerformancePool::RevertUnsavedEdits). A copy that no longer stands for its row hands its
        kept place in the pool to the row's own performance and may be deleted by that: the caller
        must not touch it afterwards. Nothing for a performance outside any pool.
    */
    void ReturnFromEngine();

    /** The performance was selected again while it sounds: active again, routing rebuilt. */
    void RequestReload();

    /** Every block, on the engine thread; skipped while suspended. */
    void BeginBlock();

    /** Every block while the transition state is above idle; skipped while suspended. */
    void ProcessBlock();

    /** Every block while the transition state is above idle: the tracks' and outputs' mix (unless
        suspended), then the slot's output stage.
    */
    void MixBlock();

    /** Every 20 ms while the performance sounds: released sounding data goes, and the routing is
        rebuilt when it changed.
    */
    void ProcessPendingReload();

    /** Orders the slot's mixer channel chain by the routing and publishes the selectors that close
        feedback loops.
    */
    void RebuildSignalGraph();

    /** Publishes the objects' ids as the performance's mixer feedback selectors. */
    void PublishMixerFeedback(const std::vector<ServerObject*>& objects);

    /** Clears the slot's mixer channel chain. */
    void ClearMixerChain();

    /** Resets the play state of the performance, its tracks and channels. Engine thread. */
    void ResetPlayState();

    /** Every track detaches its sounding data into the records; with resetChannelValues its channel
        values start again from the prototype. Engine thread.
    */
    void DetachTracks(Track::SoundingDataList& records, bool resetChannelValues);

    /** The notes of the tracks' current sounding data (all: every voice sounding). */
    int32_t GetNoteCount(bool all);

    /** The insert effects of the audio outputs and of every track (or only the enabled tracks). */
    int32_t CountInsertEffects();
    int32_t CountEnabledInsertEffects();

    /** One bit per instrument track, in their order: a held note targets it. */
    uint32_t GetTracksWithHeldNotes();

    /** The performance block and output stage of its slot, while the transition manager keeps them. */
    PerformanceSlotBlock* GetZqjSlotBlock();
    SlotMixState* GetZqjMixBlock();

    /** The engine's vector-envelope pool when the product has a performance vector envelope; null
        otherwise.
    */
    VectorEGPool* GetVectorEGPool();

    /** For the product: steers the physics ball of the sounding performance as a touch surface
        would, with the position 0 to 1 and the speed in field widths per second. Runs on the engine
        thread; false, and nothing changes, while the performance is not in a slot.
    */
    bool SetPhysicsState(const OrbikPhysics::TouchState& state);

    /** For the product: the held flag, the position (0 to 1) and the speed of the ball, each the
        ball's own figure x 0.01, so the speed comes back in field widths per sub-rate step, not per
        second. Runs on the engine thread; false while the performance is not in a slot.
    */
    bool GetPhysicsState(OrbikPhysics::TouchState& state);

    bool AreNotesRouted() const { return notesRouted.load(); }

    //==============================================================================
    // As a transition machine: the tracks' sounding data, the output channels and the modulators.
    void AttachVoiceVector(SoundingVoiceVector* vector) override;

    /** The voices of every sound of its instrument tracks, current and retiring. */
    void GiveUpVoices(StealRequest& request) override;
    void GetResourceUsage(CostRecord& record) override;
    int32_t IsHoldingMixerSlot() override;
    /** The insert effects in use of the audio outputs and the tracks. */
    int32_t GetNumActiveInsertEffects() override;
    int32_t GetNumActivePatches() override;

    /** Every track counts as released, or listens on the global channel while "Hold" keeps its notes. */
    bool CanEnd() override;

    /** True once a note was routed to a track while it sounded. */
    bool WantsHold() override;

    //==============================================================================
    // As the product's performance: the damper and the MIDI input feed the live channel values.
    int32_t GetDamperValue() override;

    /** The live channel values take the message; it is routed no further. */
    void HandleMidiMessage(const uint8_t* message, size_t length) override;

    // As the data of the performance-wide modulation sources.
    const ChannelValues* GetChannelValues(bool alternate) const override;
    int32_t GetVoiceCount() const override;
    float GetTempo(bool alternate) const override;

    /** Lane 0 of the slot's envelope in the vector-envelope pool while the performance sounds;
        0 otherwise.
    */
    float GetVectorEgOutput(int32_t outputIndex) const override;

    /** The physics modulator's output in the performance block while the performance sounds; 0
        otherwise.
    */
    float GetPhysicsOutput(int32_t outputIndex) const override;

    /** Its slot's clock is the one its tempo-synchronised modulators follow: the clock index is the
        engine slot, and a clock's advance is the MIDI sync manager's for that slot (0 without one).
    */
    int32_t GetClockIndex() const override { return slotNumber.load(); }
    int64_t GetClockAdvance(int32_t clockIndex) const override;

    /** The physics block lives in the engine's performance block: null unless the performance is in
        its slot.
    */
    OrbikPhysicsSubRateParams* GetPhysicsBlock() override;

    //==============================================================================
    // As what the mixer signal selectors follow.
    TrackList& GetTrackList() override { return tracks; }
    BusList& GetBusList() override { return buses; }
    Object::Listener& GetRoutingDirtyFlag() override { return routingDirty; }
    void SetRoutingDirty() override { routingDirty.Set(); }

    // As a listener of its track and bus lists: each change marks the routing dirty.
    void SignalsAdded(int32_t firstIndex, int32_t count) override;
    void SignalsRemoved(int32_t firstIndex, int32_t count) override;
    void SignalsRearranged(const std::vector<int32_t>& newPositions) override;

    // As what the insert effects count against and their selectors follow.
    int32_t GetNumEffectsInUse() override { return GetNumActiveInsertEffects(); }
    MixerSignalSources* GetSignalSources() override { return this; }

    //==============================================================================
    // As the vector-envelope pool sees it.
    ClassicVectorEG& GetVectorEG() override { return vectorEG; }
    PerformanceChannelValues& GetLiveChannelValues() override { return channelValues[0]; }
    bool IsHoldOn() const override { return hold.GetIntValue() != 0; }
    int32_t GetSlotNumber() const override { return slotNumber.load(); }
    int32_t GetTransitionState() const override { return GetState(); }

    /** The engine slot that runs the performance, as the engine attaches it: 0 or 1. */
    void SetSlotNumber(int32_t slot) { slotNumber.store(slot); }

    //==============================================================================
    // The MIDI path (PerformanceMidiRouter), on the engine thread.

    /** Every message the engine offers the performance; carriedOver as for the product's state
        messages.
    */
    void HandleMidiMessage(const MidiMessageContext& context, const MidiMessage& message, bool carriedOver);

    /** Hold went off: the note-offs and the damper release it held back go on. */
    void ReleaseLatchedNotes();

    PerformanceMidiRouter& GetMidiRouter() { return midiRouter; }

    /** The tracks that MIDI is routed to, in list order; isInstrument tells an instrument track.
        Those of the track list; virtual so that the routing can be tried with track kinds of a test's
        own.
    */
    virtual int32_t GetNumRoutedTracks();
    virtual Track* GetRoutedTrack(int32_t index, bool& isInstrument);

    //==============================================================================
    /** "Transpose" + 12 x "Octave Shift" of the performance and of the system preferences. */
    int32_t GetEffectiveTransposition() const { return effectiveTransposition.load(); }

    /** Recomputes the effective transposition. */
    void UpdateEffectiveTransposition();

    /** Follows the system preferences' "Transpose" and "Octave Shift" (while the performance sounds),
        or stops following them.
    */
    void ListenToSystemPreferences(bool shouldListen);

    /** Clears the poly pressure of both channel-value sets, on the engine thread; no note stops. */
    void ClearPolyPressure();

    /** "Random Pitch Range" in semitones: 500 (50.0 cents) gives 0.5. */
    float GetRandomPitchRange();

    /** With "Use Performance Scale" on: the offset in semitones at the key of the "Scale List" entry
        that "Scale", modulated for the voices, selects, and true; 0 where that index has no entry or
        the entry no scale. False otherwise. Read on the synthesis threads as a voice starts.
    */
    bool GetPerformanceScaleOffset(const ModulationSourceData* voices, uint8_t key, float& offset);

    /** The number of tracks of the type (1 instrument, 2 audio, 3 aux). */
    int32_t CountTracksOfType(int32_t type);

    //==============================================================================
    // As layer rotation sees it: the layers are the instrument tracks.
    int32_t GetNumLayers() override;

    /** Every instrument track; the tracks' own can-play and "Enable" join here once tracks carry them. */
    bool IsLayerPlayable(int32_t layer) override;

    /** The live channel values, which the performance-wide modulators read too. */
    const ModulationSourceData* GetLayerRotateVoices() override;

    /** The first ancestor of the object (or the object itself) that is a performance, or null. */
    static Performance* FindPerformance(Object* object);

    //==============================================================================
    const std::string& GetPanelState() const { return panelState; }
    void SetPanelState(const std::string& state);
    bool IsPanelStateModified() const { return panelStateModified.load() != 0; }

    /** Takes the routing-dirty flag (set at construction and by every change of the routing). */
    bool TakeRoutingDirty() { return routingDirty.Take(); }

    int32_t GetSuspendCount() const { return suspendCount.load(); }
    int32_t GetEngineCounter() const { return engineCounter.load(); }

    PerformanceChannelValues& GetBlockChannelValues() { return channelValues[1]; }

    StringParameter& GetNameParameter() { return name; }
    ProgressItem& GetProgressItem() { return progress; }
    ObjectIdParameter& GetProgressObjectIdParameter() { return progressObjectId; }
    AudioInputChannelList& GetAudioInputs() { return audioInputs; }
    AudioOutputChannelList& GetAudioOutputs() { return audioOutputs; }
    CommonFxLfo& GetCommonFxLfo(int32_t index) { return commonFxLfos[index == 0 ? 0 : 1]; }
    OrbikPhysics& GetOrbikPhysics() { return physics; }
    ChordProcessor& GetChordProcessor() { return chordProcessor; }
    PerformanceDynamicArpeggiator& GetArpeggiator() { return arpeggiator; }
    LayerRotate* GetLayerRotate() { return layerRotate.get(); }
    bool IsChordModeOn() override { return chordProcessor.GetChordModeParameter().GetValue().GetInt() != 0; }
    IntParameter& GetTempoParameter() { return tempo; }
    IntParameter& GetOctaveShiftParameter() { return octaveShift; }
    IntParameter& GetTransposeParameter() { return transpose; }
    IntParameter& GetRandomPitchRangeParameter() { return randomPitchRange; }
    MacroList& GetMacroModifiers() { return macros; }
    BoolParameter& GetUseScaleParameter() { return useScale; }
    ScaleAndKeyList& GetScaleList() { return scaleList; }
    ObjectIndex& GetScaleParameter() { return scale; }
    BoolParameter& GetHoldParameter() { return hold; }
    ServerObject* GetProductExtension() { return extension.get(); }

    //==============================================================================
    // As what its tracks and their sounding data ask of it.

    /** True while some track that has "Solo" as a child has it on; aux tracks have none. */
    bool IsAnyTrackSoloed() override;

    /** The held notes of the channel, from the context's source only unless it has none. */
    void ReleaseChannelNotes(const MidiMessageContext& context, int32_t channelPlusOne) override;
    void ForgetTrackNotes(DynamicTrack& slot) override;

    /** Queues the text for the client; at most maxQueuedWarnings are kept, the oldest go first. */
    void ReportResourceWarning(const std::string& text) override;

    /** The warnings queued since the last call, oldest first. */
    std::vector<std::string> TakeResourceWarnings();

    int32_t GetTransitionSlot() override { return GetSlotNumber(); }
    int32_t GetPerformanceTransitionState() override { return GetState(); }

    /** Every track lets go of the retiring sounds that have ended. The first step of the engine
        side's pending reload, every 20 ms while the performance sounds; engine thread.
    */
    void CollectReleasedSoundingData();

    static constexpr size_t maxQueuedWarnings = 64;

    static constexpr const char* progressName = "Loading Performance Data";
    static constexpr int32_t firstModulatorSourceId = 318;
    static constexpr int32_t lastSourceId = 457;
    static constexpr int32_t numCommonFxLfos = 2;
    static constexpr int32_t storageVersion = ZelmProtocolMessage::Performance::CURRENT_VERSION;
    static constexpr int32_t defaultTempo = 12000;

private:
    /** Set by the selectors' value changes and child removals and by the lists' changes; the engine
        takes it when it reloads the routing.
    */
    class DirtyFlag : public Object::Listener
    {
    public:
        void ObjectValueChanged(Object*, ChangeMode) override { Set(); }
        void ObjectChildRemoved(Object*, int32_t, int32_t) override { Set(); }

        void Set() { flag.exchange(1); }
        bool Take() { return flag.exchange(0) != 0; }

    private:
        std::atomic<uint8_t> flag{1};
    };

    /** Hears the system preferences' "Transpose" and "Octave Shift": a change recomputes the effective
        transposition; their deletion means the preferences are gone.
    */
    class PreferencesListener : public Object::Listener
    {
    public:
        explicit PreferencesListener(Performance& owner)
            : performance(owner)
        {
        }

        void ObjectValueChanged(Object*, ChangeMode) override { performance.UpdateEffectiveTransposition(); }

        // Only the preferences' settings are listened to: they go with the preferences.
        void ObjectDeleted(Object*) override { performance.listenedPreferences = nullptr; }

    private:
        Performance& performance;
    };

    /** Lists or unlists the progress entry on the engine's progress list as the progress item moves. */
    void UpdateProgressListing();
    bool IsProgressListed();

    /** The system preferences as an object, when they are installed and are one. */
    ServerObject* FindSystemPreferences();

    /** Stops every note of the tracks and output channels and empties the held-note table; the notes
        that were still counted. Engine thread.
    */
    int32_t SilenceNotes();

    /** Runs the function on every track of the list that has one. */
    template <typename Function> void ForEachTrack(Function function)
    {
        for (int32_t i = 0; i < tracks.GetNumChildren(); ++i)
            if (DynamicTrack* slot = tracks.GetEntry(i); slot != nullptr && slot->GetTrack() != nullptr)
                function(*slot, *slot->GetTrack());
    }

    UndoManager undoManager;
    DirtyFlag routingDirty;
    std::atomic<int32_t> slotNumber{0};
    std::atomic<int32_t> effectiveTransposition{0};
    std::atomic<int32_t> suspendCount{0};
    std::atomic<int32_t> engineCounter{0};
    std::atomic<bool> notesRouted{false};
    std::string panelState;
    std::atomic<uint8_t> panelStateModified{0};
    ServerObject* listenedPreferences = nullptr;
    PreferencesListener preferencesListener{*this};
    std::array<PerformanceChannelValues, 2> channelValues;
    uint8_t holdState = 0;
    LayerRotate::RotationState rotationState;

    StringParameter name;
    ProgressItem progress;
    ObjectIdParameter progressObjectId;
    TrackList tracks{"Tracks", this};
    BusList buses{"Buses", this};
    AudioInputChannelList audioInputs;
    AudioOutputChannelList audioOutputs;
    ServerObject commonFxLfoGroup{"Common Effect LFO"};
    std::array<CommonFxLfo, numCommonFxLfos> commonFxLfos;
    ClassicVectorEG vectorEG;
    OrbikPhysics physics;
    ChordProcessor chordProcessor{"Chord Processor"};
    PerformanceDynamicArpeggiator arpeggiator{"Arpeggiator", channelValues[0]};
    IntParameter tempo;
    IntParameter octaveShift;
    IntParameter transpose;
    IntParameter randomPitchRange;
    MacroList macros;
    BoolParameter useScale;
    ScaleAndKeyList scaleList{false};
    ObjectIndex scale{"Scale", &scaleList};
    BoolParameter hold;
    std::unique_ptr<LayerRotate> layerRotate;
    std::unique_ptr<ServerObject> extension;

    // Last: it reads the track list when it is built.
    PerformanceMidiRouter midiRouter{*this, notesRouted};

    std::mutex warningsMutex;
    std::vector<std::string> warnings;
};

} // namespace Corvane
