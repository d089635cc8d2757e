#pragma once

#include "Bank/Arpeggiator/DynamicArpeggiator.h"
#include "Bank/InstrumentTrack.pb.h"
#include "Bank/Program/ProgramContainer.h"
#include "Bank/Program/ProgramLoader.h"
#include "Bank/Program/ProgramTrack.h"
#include "Bank/Track/MultiSoundingTrack.h"
#include "Bank/Track/StoredTrackKind.h"
#include "Object/Loading/PoolObject.h"
#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Objects/IntParameter.h"
#include "Parameter/Objects/ObjectIdParameter.h"
#include "Parameter/Objects/ProgressItem.h"
#include "Parameter/Objects/ReadOnlyBoolParameter.h"

#include <Poco/Event.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace Corvane
{

/** The track kind that plays a program: its "Program" container, its own "Arpeggiator", octave
    shift and tune, the vector-EG volume routing, and "Loading Track Data", the progress of the
    current program's sample loading.

    Program changes run asynchronously. A request (a database row, a stored buffer, the defaults) is
    queued on the engine thread; only the newest one waits, and a newer one cancels the load in
    flight. The load runs on the engine's background task queue: the program is read into a new
    Program under the edit lock, its samples load while the job waits without the edit lock, and the
    engine thread swaps it in. A database load cross-fades through the retiring sounding data; any
    other load fades the old sound out first and starts once it has finished.

    The track goes safely while a job waits for its samples: the job's state is shared, the job
    reaches the track only under the edit lock, and the track leaves the shared state under that
    lock and then wakes the job, which drops its program.
*/
class InstrumentTrack
    : public StorableServerObject<ZelmProtocolMessage::InstrumentTrack, MultiSoundingTrack, false>,
      public PoolObject::LoadStatusListener,
      public ProgramTrack,
      public ProgramLoader,
      public StoredTrackKind
{
public:
    static constexpr int32_t bufferLoad = 0;
    static constexpr int32_t databaseLoad = 1;

    static constexpr int32_t vegOff = 4;

    /** The warning of a sample load that ran out of sample memory. */
    static constexpr const char* insufficientPcmMemoryWarning = "Insufficient PCM Memory";

    //==============================================================================
    /** The track's arpeggiator: its notes go on through the track, and it hears the damper and the
        other controllers as the track receives them.
    */
    class InstrumentTrackDynamicArpeggiator : public DynamicArpeggiator
    {
    public:
        InstrumentTrackDynamicArpeggiator(const char* name, InstrumentTrack& owner);

        void SendMidiMessage(const MidiMessage& message) override;
        ChannelValuesBase::ReceiveFilter GetReceiveFilter() override;
        const ChannelValuesBase& GetSourceChannelValues() override;

    private:
        InstrumentTrack& track;
    };

    /** What a load shares with the track: the track while it exists, and the event on which a job
        waits for its samples. It outlives the track as long as a job holds it. The track is read and
        cleared under the edit lock; the mutex is only ever held for that one access.
    */
    struct LoadLink
    {
        std::mutex mutex;
        InstrumentTrack* track = nullptr;
        Poco::Event loadDone{Poco::Event::EVENT_AUTORESET};
    };

    /** One load request's state. */
    struct LoadContext
    {
        EngineContext* engine = nullptr;
        std::shared_ptr<LoadLink> link;
        int32_t kind = bufferLoad;
        std::atomic<bool> cancelled{false};
    };

    using LoadJob = std::function<void(const std::shared_ptr<LoadContext>&)>;

    //==============================================================================
    explicit InstrumentTrack(DynamicTrack* slot);

    /** Wakes a job that waits for samples and leaves the shared load state; never throws. */
    ~InstrumentTrack() override;

    //==============================================================================
    // The stored form.
    int32_t GetStorageVersion() const override { return 0; }
    void WriteToMessage(ZelmProtocolMessage::InstrumentTrack& message) override;

    /** Drops the queued load and cancels the one in flight, then reads; absent parts read as their
        defaults, except that the vector-EG routing keeps its value unless the message sets it.
    */
    void ReadFromMessage(const ZelmProtocolMessage::InstrumentTrack& message) override;

    void WriteKindToMessage(ZelmProtocolMessage::Track& message) override;
    void ReadKindFromMessage(const ZelmProtocolMessage::Track& message) override;

    //==============================================================================
    // Loading programs.
    void LoadProgramFromDatabase(int64_t rowId) override;
    void LoadProgramFromBuffer(const std::string& buffer) override;
    void RecallDefaultProgram() override;

    /** Starts the sample loading of the current program with this track as listener. */
    void StartSampleLoading(bool flag);

    /** The track's new sounding data is about to be installed: its program's samples start loading. */
    void StartSampleLoading() override;

    /** Queues a load on the engine thread: it replaces a queued one and cancels the one in flight. */
    void RequestProgramLoad(std::shared_ptr<LoadContext> context, LoadJob job);

    /** Hands the queued load to the background tasks when nothing is in flight and, for a load that
        is not a database load on an active track, the old sound has finished fading.
    */
    void TryStartPendingLoad(bool active);

    bool HasPendingLoad() const { return pendingLoad != nullptr; }
    bool HasLoadInFlight() const { return inFlightLoad != nullptr; }

    //==============================================================================
    // The track's operations.
    int32_t GetTransposeSemitones() override;
    float GetFineTuneSemitones() override;
    void ProcessArpeggiatorBlock() override;
    int32_t GetNumInsertEffects() override;
    int32_t GetNumPatches() override;
    void CreateSoundingData(std::unique_ptr<SoundingTrackData>& result, int32_t mode) override;
    void SetGateLed(bool on) override;
    void SoundingDataAttached() override;
    void SoundingDataDetached() override;
    void ProcessBlockHook() override;
    void MixBlockHook() override {}
    void DispatchMidiMessage(const MidiMessageContext& context, const MidiMessage& message) override;
    void ResetPlayStateHook() override;
    bool IsReleased() override;
    void ReceiveFilterChanged() override;
    void ClearPolyPressureHook() override;
    void ChildValueChanged(Object* child, ChangeMode changeMode) override;

    // As the listener of the program's sample loads.

    /** The performance hears of the load first, then the track waits for it. */
    void WatchObject(PoolObject* object) override;
    void AllObjectsLoaded() override;
    void ObjectLoadFinished(PoolObject* object, PoolObject::LoadStatus status) override;

    // As the track of its programs.
    ServerObject* GetTrackObject() override { return this; }
    ServerObject* GetPerformance() override { return Track::GetPerformance(); }
    ModulationContext* GetPerformanceContext() override;
    int32_t CountPerformancePatches() override;
    int32_t CountPerformanceInsertEffects() override;
    float GetZoneGain(int32_t note, int32_t velocity) override;
    bool IsArpeggiatorRunning() override { return arpeggiator.IsStandardRunning(); }
    /** "Vector EG Volume Control Output": X+, X-, Y+ or Y-; -1 for "Off". */
    int32_t GetVectorEGVolumeOutput() override;
    EffectRackOwner* GetEffectRackOwner() override { return this; }
    ThreeBandEQTrack* GetEqTrack() override { return this; }
    Program* GetCurrentProgram() override { return &container.GetProgram(); }
    ServerObject* GetProgramContainer() override { return &container; }

    //==============================================================================
    ProgramContainer& GetContainer() { return container; }
    InstrumentTrackDynamicArpeggiator& GetArpeggiator() { return arpeggiator; }
    GlobalProgressItem& GetLoadingProgress() { return loadingTrackData; }

    /** "Loading Track Data" under the engine's "Progress" while the load is below 100: the id of
        the progress item. It is not one of the track's children.
    */
    ObjectIdParameter& GetLoadingProgressEntry() { return loadingTrackDataObjectId; }
    IntParameter& GetOctaveShift() { return octaveShift; }
    IntParameter& GetTune() { return tune; }
    IntParameter& GetVectorEgVolumeControlOutput() { return vectorEgVolumeControlOutput; }
    ReadOnlyBoolParameter& GetGateLed() { return gateLed; }

private:
    struct LoadRequest
    {
        std::shared_ptr<LoadContext> context;
        LoadJob job;
    };

    /** The track of the link, or null once it has gone; call with the edit lock held. */
    static InstrumentTrack* TrackOf(LoadLink& shared);

    std::shared_ptr<LoadContext> MakeLoadContext(int32_t kind);
    void DropLoads();
    void StartPendingLoadOnEngineThread();

    // The jobs and their steps, on the background task thread (InstrumentTrackLoading.cpp).
    static void RunDatabaseJob(const std::shared_ptr<LoadContext>& context, int64_t rowId);
    static void RunBufferJob(const std::shared_ptr<LoadContext>& context, const std::string& buffer);
    static void RunDefaultJob(const std::shared_ptr<LoadContext>& context);
    static void ApplyLoadedProgram(const std::shared_ptr<LoadContext>& context,
                                   const ZelmProtocolMessage::Program& message);
    static void CompleteLoad(const std::shared_ptr<LoadContext>& context, std::shared_ptr<Program>& program);
    void InstallLoadedProgram(LoadContext& context, std::shared_ptr<Program>& program);
    void RebuildSound();

    /** Lists the progress entry on the engine's "Progress" below 100 and takes it off at 100. */
    void UpdateProgressListing();
    bool IsProgressListed();

    /** The current data and the retiring ones go on the engine thread; this deletes what left. */
    static void DeleteReleased(std::unique_ptr<SoundingTrackData>& data);

    EngineContext* engineContext;
    std::shared_ptr<LoadLink> link;
    InstrumentTrackDynamicArpeggiator arpeggiator;
    ProgramContainer container;
    std::unique_ptr<LoadRequest> pendingLoad;
    std::shared_ptr<LoadContext> inFlightLoad;
    std::atomic<bool> startPosted{false};
    GlobalProgressItem loadingTrackData{nullptr, "Loading Track Data", 100};
    ObjectIdParameter loadingTrackDataObjectId;
    IntParameter octaveShift;
    IntParameter tune;
    IntParameter vectorEgVolumeControlOutput;
    ReadOnlyBoolParameter gateLed;
    // What the gate LED was last asked to show: every note asks, and only a change is queued.
    std::atomic<bool> gateLedShown{false};
};

} // namespace Corvane
