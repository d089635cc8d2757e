/*
 * Checks the transition manager's per-block work on a real engine root, once with audio threads
 * and once on the calling thread only. Test tracks create sounding data whose program records
 * which threads ran its block and each synthesis pass and logs sample drops and refreshes, and
 * whose voice allocator counts steals into the same log. The fixture builds the context, root and
 * performance. A fake driver thread runs blocks, and Install selects the performance and calls the
 * manager's timer so the performance sits in a slot. The tests cover lane threads, event order,
 * thread assignment, round-robin job lists, suspension during edits, steals, and how detaching
 * samples meets bank removal and the locks.
 */
#include "Bank/Performance/ZqjTransitionManager.h"

#include "../../Sample/MultiSampleBankTesting.h"
#include "../Track/TrackTesting.h"
#include "Bank/ModelServices.h"
#include "Bank/PCM/MultiSampleSetVelocityZoneBase.h"
#include "Bank/Performance/Performance.h"
#include "Bank/Track/SoundingInstrumentTrackData.h"
#include "Bank/Track/TrackVoiceAllocator.h"
#include "Engine/Cost/SystemCost.h"
#include "Engine/Engine.h"
#include "Engine/EngineCallQueue.h"
#include "Engine/EngineContext.h"
#include "Engine/Threads/AudioThreadManager.h"
#include "ModelTesting.h"
#include "Object/Storable/Uuid.h"
#include "Object/Threads/Thread.h"
#include "RootAudioDriver.h"
#include "Sample/Bank/MultiSampleBase.h"
#include "Sample/Bank/SampleBankBase.h"
#include "Sample/SampleBankManager.h"
#include "Sample/SampleServices.h"
#include "TestSystemCost.h"
#include "VoiceComponents/PcmOsc/PcmOsc.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace Corvane;

namespace
{

/** What the sounds of a track were asked, in order, on any thread. */
class SoundEvents
{
public:
    // Every member takes the mutex, because the engine thread and the test thread both write and
    // read the list.
    void Add(const std::string& event)
    {
        std::lock_guard lock(mutex);
        events.push_back(event);
    }

    size_t Count()
    {
        std::lock_guard lock(mutex);
        return events.size();
    }

    std::vector<std::string> Take()
    {
        std::lock_guard lock(mutex);
        // Swaps in an empty list, so each check sees only what happened since the last Take.
        return std::exchange(events, {});
    }

private:
    std::mutex mutex;
    std::vector<std::string> events;
};

/** A program that notes on which thread each of its synthesis passes ran, by (phase, lane), and on
    which thread its block ran.
*/
class LaneRecordingProgram : public SoundingProgram
{
public:
    using Pass = std::pair<int32_t, int32_t>;

    LaneRecordingProgram()
        : control("Mixer MIDI Control", true, false)
    {
    }

    // No cost and no engaged patches, so the budgets never hold these programs back.
    void GetCost(CostRecord& record) override { record = CostRecord(); }
    int32_t CountEngagedPatches() override { return 0; }
    void ProcessBlock() override { Note({0, 0}); }
    void AttachToSoundingData(SoundingInstrumentTrackData*, uint8_t) override {}
    void DetachFromSoundingData() override {}
    void ReleaseVoiceModelResources() override {}
    SoundingDataEffectRack* GetSoundingEffectRack() override { return nullptr; }
    MixerMidiControl* GetMixerMidiControl() override { return &control; }
    int32_t GetVolumeTenths() override { return 0; }

    // Phases 1 to 3 of each lane. With three lanes and the block, a program ends up with 1 + 3 × 3
    // = 10 passes, which the first test waits for.
    void ProcessPatchBlocks(int32_t lane) override { Note({1, lane}); }
    void ProcessThreadVoices(int32_t lane) override { Note({2, lane}); }
    void ProcessPatchSlots(int32_t lane) override { Note({3, lane}); }
    bool AssignSynthesisThreads(SynthesisThreadBalance& balance) override
    {
        // Counts the call in the balance so a test can see how many programs were asked. The
        // result comes from assignable, which tests switch.
        ++balance.loads[0];
        return assignable.load();
    }
    // Kept apart from events so the order test sees only these two entries.
    void ProcessVoiceModelsBeforeEvents() override { blockEvents.Add("before events"); }
    void ProcessVoiceModelsAfterEvents() override { blockEvents.Add("after events"); }
    void DropSampleReferences() override
    {
        events.Add("drop samples");
        // Hooks let a test run real voice-model work when samples are dropped or refreshed.
        if (onDrop)
            onDrop();
    }
    void RefreshSamples(bool refresh) override
    {
        // The tests expect "take samples" after a detached action and "refresh samples" after a
        // bank goes.
        events.Add(refresh ? "refresh samples" : "take samples");
        if (onRefresh)
            onRefresh();
    }

    /** The threads each pass ran on; the block is pass (0, 0). */
    std::map<Pass, std::set<uint64_t>> Threads()
    {
        // Returns a copy under the lock, so a test can inspect it while blocks go on noting
        // passes.
        std::lock_guard lock(mutex);
        return threads;
    }

    MixerMidiControl control;
    std::atomic<bool> assignable{true};
    /** What the voice models do as they let go of their samples and take them up again. */
    std::function<void()> onDrop;
    std::function<void()> onRefresh;
    SoundEvents events;
    SoundEvents blockEvents;

private:
    void Note(Pass pass)
    {
        std::lock_guard lock(mutex);
        // A set per pass, so repeated blocks on the same thread add nothing new.
        threads[pass].insert(Thread::GetCurrentThreadId());
    }

    std::mutex mutex;
    std::map<Pass, std::set<uint64_t>> threads;
};

/** A voice allocator without voices that counts the steals of all its clusters. */
class StealCountingAllocator : public TrackVoiceAllocator
{
public:
    // Keeps references to the counter and log owned by the track and its program; the allocator
    // must not outlive them.
    StealCountingAllocator(std::atomic<int32_t>& stealCount, SoundEvents& soundEvents)
        : steals(stealCount)
        , events(soundEvents)
    {
    }

    void BindToSoundingData(SoundingInstrumentTrackData*) override {}
    void Refresh() override {}
    void RefreshControllers() override {}
    void Start() override {}
    void Stop() override {}
    void Reset() override {}
    void QuickReleaseAllVoices() override {}
    void HandleMidiMessage(const MidiMessageContext&, const MidiMessage&) override {}
    bool AreVoicesReleasing() override { return false; }
    void AttachVoiceVector(SoundingVoiceVector*) override {}
    int32_t GetVoiceCount() override { return 0; }
    int32_t GetVoiceTotal() override { return 0; }
    // Each call counts once and is logged with the program's events, so the order of steals and
    // drops can be checked.
    void StealAll(StealRequest&) override
    {
        steals.fetch_add(1);
        events.Add("steal");
    }

    std::atomic<int32_t>& steals;
    SoundEvents& events;
};

/** An instrument track kind whose sounds play its recording program through a counting allocator. */
class ProgramTestTrack : public TrackTesting::TestTrack
{
public:
    explicit ProgramTestTrack(DynamicTrack* slot)
        : TestTrack(slot, true)
    {
    }

    void CreateSoundingData(std::unique_ptr<SoundingTrackData>& result, int32_t mode) override
    {
        // Each sounding data gets a new allocator but shares the track's one program, so the
        // program sees every sounding data of the track.
        result = std::make_unique<SoundingInstrumentTrackData>(
            *this, program, std::make_unique<StealCountingAllocator>(steals, program->events), mode);
    }

    std::shared_ptr<LaneRecordingProgram> program = std::make_shared<LaneRecordingProgram>();
    std::atomic<int32_t> steals{0};
};

class ProgramTestTrackSlot : public DynamicTrack
{
public:
    using DynamicTrack::DynamicTrack;

    // Any type other than off creates a ProgramTestTrack, so setting the instrument type gives the
    // test kind.
    Track* CreateObjectForType(int32_t type) override
    {
        if (type == offType)
            return DynamicTrack::CreateObjectForType(type);
        return new ProgramTestTrack(this);
    }
};

/** Appends an instrument slot to the performance's tracks. */
ProgramTestTrack& AddProgramTrack(Performance& performance)
{
    TrackList& tracks = performance.GetTrackList();
    ServerObject* slot = new ProgramTestTrackSlot("Slot", &performance);
    // The new slot goes after the existing ones, so the index of the last entry finds it.
    tracks.InsertChildren(&slot, 1, tracks.GetNumChildren());
    DynamicTrack* dynamicTrack = tracks.GetEntry(tracks.GetNumChildren() - 1);
    // Setting the type parameter makes the slot build its track through CreateObjectForType. The
    // reference dynamic_cast throws std::bad_cast if the track is of another kind.
    ObjectTesting::Set(dynamicTrack->GetTypeParameter(), DynamicTrack::instrumentType);
    return dynamic_cast<ProgramTestTrack&>(*dynamicTrack->GetTrack());
}

/** A bank with nothing in it, for its comings and goings. */
class EmptySampleBank : public SampleBankBase
{
public:
    using SampleBankBase::SampleBankBase;

    // Available but empty: adding and removing it only exercises the bank listeners.
    std::string GetName() const override { return "Empty"; }
    int GetNumMultiSamples() const override { return 0; }
    int GetNumSamples() const override { return 0; }
    bool IsAvailable() const override { return true; }
    MultiSampleBase* GetMultiSample(int) override { return nullptr; }
    SampleBase* GetSample(int) override { return nullptr; }
};

//==============================================================================
/** An engine root with its own transition manager, with or without audio threads, whose blocks a
    fake driver thread runs one after the other until the test ends.
*/
class ZqjTransitionManagerBlockTest : public ::testing::TestWithParam<bool>
{
protected:
    // The test parameter is passed as the context's last argument and chooses between the Threaded
    // and CallerOnly runs.
    ZqjTransitionManagerBlockTest()
        : context(std::make_unique<EngineContext>(0, "", 0, 0, 0.0, 0, false, GetParam()))
        , root(context.get())
        , performance(std::make_unique<Performance>(context.get()))
    {
        // Budgets with room for every sound, whatever the machine's clock.
        context->SetSystemCost(&cost);
        // The performance must hang under the root for the tree walks and the manager to reach it.
        root.AddChild(performance.get());
    }

    ~ZqjTransitionManagerBlockTest() override
    {
        // The manager shuts down first and the driver stops next, so no timer or block touches the
        // performance while it is removed.
        Manager().Shutdown();
        StopDriver();
        {
            // As the performance pool does: the transition manager's timer may still be looking at
            // the performance it just let go of, under this lock.
            ObjectTree::EditLock editLock(*context);
            root.RemoveChildren(root.IndexOfChild(performance.get()), 1, false);
            performance.reset();
        }
    }

    // The manager is looked up per context, so each test's manager is its own.
    ZqjTransitionManager& Manager() { return *ZqjTransitionManagerOf(context.get()); }
    AudioThreadManager& Audio() { return *context->GetAudioThreadManager(); }

    void StartDriver()
    {
        driver.Start();
        // Kept once the driver has started, so the tests can tell passes run on the driver thread
        // from those run on audio threads.
        driverThread.store(driver.threadId.load());
    }

    void StopDriver() { driver.Stop(); }

    /** Waits until the condition holds; throws after a generous minute. */
    template <typename Condition> void WaitFor(Condition condition)
    {
        // Polls every millisecond; the exception ends the test instead of letting it hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!condition())
        {
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("the condition never held");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    /** Selects the loaded performance and lets the timer install it in a slot. */
    void Install()
    {
        // Marked loaded before selection, and OnTimer is called directly instead of waiting for
        // the timer.
        performance->NotifyLoadStatus(PoolObject::Loaded);
        Manager().SelectPerformance(performance.get());
        Manager().OnTimer();
        ASSERT_EQ(Manager().GetSlotPerformance(Manager().GetCurrentSlot()), performance.get());
    }

    // Budgets of a million each, so no track is refused for cost.
    EngineTesting::TestSystemCost cost{1000000, 1000000, 1000000, 1000000};
    std::unique_ptr<EngineContext> context;
    ModelTesting::TestRoot root;
    std::unique_ptr<Performance> performance;
    // Declared after context because its initializer dereferences it, and members are built in
    // declaration order.
    EngineTesting::RootAudioDriver driver{*context};
    std::atomic<uint64_t> driverThread{0};
};

TEST_P(ZqjTransitionManagerBlockTest, TheInstalledPerformancesTracksAreSynthesisedLaneByLane)
{
    StartDriver();
    const bool threaded = GetParam();
    std::vector<ProgramTestTrack*> tracks{&AddProgramTrack(*performance), &AddProgramTrack(*performance)};
    Install();

    using Pass = LaneRecordingProgram::Pass;
    // Two tracks each need their 10 distinct passes before the checks can start.
    const auto allPassesRan = [&]
    {
        for (ProgramTestTrack* track : tracks)
            if (track->program->Threads().size() != 10)
                return false;
        return true;
    };
    WaitFor(allPassesRan);
    // The driver stops before the sets are read, so no more passes arrive.
    StopDriver();

    // Each lane keeps its thread through its three phases, and the three lanes have three threads.
    std::set<uint64_t> laneThreads;
    for (ProgramTestTrack* track : tracks)
    {
        const auto threads = track->program->Threads();
        EXPECT_EQ(threads.count(Pass{0, 0}), 1u) << "the track's block ran";
        for (int32_t lane = 0; lane < 3; ++lane)
        {
            SCOPED_TRACE(lane);
            // Phase 1 of a lane ran on exactly one thread, and phases 2 and 3 must match that set.
            const std::set<uint64_t>& first = threads.at(Pass{1, lane});
            ASSERT_EQ(first.size(), 1u);
            EXPECT_EQ(threads.at(Pass{2, lane}), first);
            EXPECT_EQ(threads.at(Pass{3, lane}), first);
            laneThreads.insert(*first.begin());
        }
        // Threaded: no pass may include the driver thread. Caller-only: every pass must include
        // it.
        for (const auto& [pass, ranOn] : threads)
            EXPECT_EQ(ranOn.count(driverThread.load()) == 0, threaded)
                << "pass " << pass.first << " of lane " << pass.second;
    }
    // Three distinct lane threads when threaded, and only the driver thread otherwise.
    EXPECT_EQ(laneThreads.size(), threaded ? 3u : 1u);
}

TEST_P(ZqjTransitionManagerBlockTest, TheVoiceModelsOfTheSoundingProgramsRunBeforeAndAfterEachBlocksEvents)
{
    StartDriver();
    ProgramTestTrack& track = AddProgramTrack(*performance);
    Install();
    // Twenty entries are about ten blocks, enough to see the order repeat.
    WaitFor([&] { return track.program->blockEvents.Count() >= 20; });
    StopDriver();

    std::vector<std::string> events = track.program->blockEvents.Take();
    // The sound may have become active between the two visits of its first block.
    if (events.front() == "after events")
        events.erase(events.begin());
    // The leading half block has been dropped, so the rest must pair up as before then after.
    ASSERT_EQ(events.size() % 2, 0u) << "every block visits both";
    for (size_t i = 0; i < events.size(); ++i)
        ASSERT_EQ(events[i], i % 2 == 0 ? "before events" : "after events") << i;
}

TEST_P(ZqjTransitionManagerBlockTest, TheSynthesisThreadsAreAssignedThroughTheSoundingPrograms)
{
    StartDriver();
    ProgramTestTrack& track = AddProgramTrack(*performance);
    Install();
    WaitFor([&] { return !track.program->Threads().empty(); });
    StopDriver();

    SynthesisThreadBalance balance;
    // Asks the one sounding program once, which the count in loads[0] confirms.
    EXPECT_TRUE(Manager().AssignSynthesisThreads(balance));
    EXPECT_EQ(balance.loads[0], 1) << "the one sounding program was asked";
    track.program->assignable.store(false);
    EXPECT_FALSE(Manager().AssignSynthesisThreads(balance)) << "a patch without its slot yet";

    // After the request, the root's balancer asks the manager, and so the program. It fails while
    // the program cannot assign and succeeds once it can.
    Audio().RequestThreadAssignment();
    EXPECT_FALSE(Audio().GetLoadBalancer().AssignPendingPatchCosts())
        << "the root's balancer asks the manager";
    track.program->assignable.store(true);
    EXPECT_TRUE(Audio().GetLoadBalancer().AssignPendingPatchCosts());
}

TEST_P(ZqjTransitionManagerBlockTest, TracksAreDealtRoundRobinOverTheFourJobLists)
{
    StartDriver();
    for (int32_t i = 0; i < 5; ++i)
        AddProgramTrack(*performance);
    Install();
    StopDriver();

    std::array<std::vector<TrackJob*>, 4> jobLists;
    // Pre-filled so the check also shows that DistributeTrackJobs replaces old contents.
    for (auto& jobList : jobLists)
        jobList.assign(3, nullptr); // left over from the last block
    Manager().DistributeTrackJobs(jobLists);
    TrackList& tracks = performance->GetTrackList();
    const auto slot = [&tracks](int32_t index) { return tracks.GetEntry(index); };
    // Five tracks dealt in turn: slots 0 to 3 go to lists 0 to 3, and slot 4 wraps to list 0.
    EXPECT_EQ(jobLists,
              (std::array<std::vector<TrackJob*>, 4>{{{slot(0), slot(4)}, {slot(1)}, {slot(2)}, {slot(3)}}}));

    // Once the slot is released, no performance sounds and every list comes back empty.
    Manager().ReleaseSlot(Manager().GetCurrentSlot(), true);
    Manager().DistributeTrackJobs(jobLists);
    for (const auto& jobList : jobLists)
        EXPECT_TRUE(jobList.empty()) << "no performance sounds";
}

TEST_P(ZqjTransitionManagerBlockTest, ASuspendedPerformancesTracksAreLeftAloneUntilItsEditEnds)
{
    StartDriver();
    std::vector<ProgramTestTrack*> tracks{&AddProgramTrack(*performance), &AddProgramTrack(*performance)};
    Install();
    WaitFor([&] { return !tracks[0]->program->Threads().empty() && !tracks[1]->program->Threads().empty(); });

    // The edit may replace a slot's track, so no block walk may reach the slots meanwhile.
    std::array<std::vector<TrackJob*>, 4> jobLists;
    // Start values that fail the checks if the edit body never ran.
    size_t jobsDuringEdit = 1;
    int32_t stealsDuringEdit = -1;
    performance->PerformEdit(
        [&]
        {
            // Inside the edit the performance is suspended once. Both the job walk and the steal
            // walk must skip it.
            ASSERT_EQ(performance->GetSuspendCount(), 1);
            Manager().DistributeTrackJobs(jobLists);
            jobsDuringEdit = 0;
            for (const auto& jobList : jobLists)
                jobsDuringEdit += jobList.size();
            Manager().StealAllHeldClusters();
            stealsDuringEdit = tracks[0]->steals.load() + tracks[1]->steals.load();
        });
    StopDriver();

    EXPECT_EQ(jobsDuringEdit, 0u);
    EXPECT_EQ(stealsDuringEdit, 0);
    // Once the edit is over, the two tracks are dealt into the first two lists again.
    Manager().DistributeTrackJobs(jobLists);
    EXPECT_EQ(jobLists[0].size() + jobLists[1].size(), 2u) << "the edit over, the tracks are dealt again";
}

TEST_P(ZqjTransitionManagerBlockTest, StealingAllHeldClustersReachesTheAllocatorOfEverySoundingProgram)
{
    StartDriver();
    std::vector<ProgramTestTrack*> tracks{&AddProgramTrack(*performance), &AddProgramTrack(*performance)};
    Install();
    WaitFor([&] { return !tracks[0]->program->Threads().empty() && !tracks[1]->program->Threads().empty(); });
    StopDriver();

    // One steal reaches each track's allocator.
    Manager().StealAllHeldClusters();
    for (ProgramTestTrack* track : tracks)
        EXPECT_EQ(track->steals.load(), 1);

    // After the slot is released, a further steal reaches no allocator.
    Manager().ReleaseSlot(Manager().GetCurrentSlot(), true);
    Manager().StealAllHeldClusters();
    for (ProgramTestTrack* track : tracks)
        EXPECT_EQ(track->steals.load(), 1) << "a performance out of its slot does not sound";
}

TEST_P(ZqjTransitionManagerBlockTest, SamplesAreDetachedFromTheSoundingVoiceModelsAroundAnAction)
{
    StartDriver();
    using Events = std::vector<std::string>;
    ProgramTestTrack& track = AddProgramTrack(*performance);
    Install();
    WaitFor([&] { return !track.program->Threads().empty(); });
    SoundEvents& events = track.program->events;
    // Clears what installing logged, so each case sees only its own events.
    events.Take();

    struct Case
    {
        const char* name;
        bool action;
        bool completion;
        bool throws;
        Events expected;
    };
    // A steal and a drop always come first, and the samples are taken up again even when the
    // action throws. Completion runs only after an action that did not throw.
    const std::vector<Case> cases = {
        {"both", true, true, false, {"steal", "drop samples", "action", "take samples", "completion"}},
        {"neither: nothing to run", false, false, false, {"steal", "drop samples", "take samples"}},
        {"no completion", true, false, false, {"steal", "drop samples", "action", "take samples"}},
        {"a failing action", true, true, true, {"steal", "drop samples", "action", "take samples"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::function<void()> action = [&]
        {
            events.Add("action");
            if (c.throws)
                throw std::runtime_error("the action failed");
        };
        const std::function<void()> completion = [&] { events.Add("completion"); };
        const auto run = [&]
        {
            // An absent action or completion is passed as an empty std::function.
            Manager().RunWithSamplesDetached(c.action ? action : std::function<void()>(),
                                             c.completion ? completion : std::function<void()>());
        };
        if (c.throws)
            EXPECT_THROW(run(), std::runtime_error);
        else
            EXPECT_NO_THROW(run());
        EXPECT_EQ(events.Take(), c.expected);
    }

    // A bank that goes takes the samples away from under the voice models, which then refresh them.
    SampleBankManager& banks = *SampleBankManagerOf(context.get());
    const int32_t key = 0x70123;
    banks.AddBank(key, std::make_unique<EmptySampleBank>(banks.GetContext()));
    EXPECT_EQ(events.Take(), Events{}) << "a new bank changes nothing that sounds";
    banks.RemoveBank(key);
    EXPECT_EQ(events.Take(), (Events{"steal", "drop samples", "refresh samples"}));
}

TEST_P(ZqjTransitionManagerBlockTest, VoiceModelsLookTheirSamplesUpInTheBanksAsABankGoes)
{
    StartDriver();
    ProgramTestTrack& track = AddProgramTrack(*performance);
    Install();
    WaitFor([&] { return !track.program->Threads().empty(); });
    SampleBankManager& banks = *SampleBankManagerOf(context.get());
    const int32_t key = 0x123;
    banks.AddBank(key, std::make_unique<EmptySampleBank>(banks.GetContext()));
    // A second bank that stays, so the refresh has something to find while the first goes.
    const SampleObjectId kept = SampleObjectId::FromBankKey(0x124);
    banks.AddBank(kept.GetBankKey(), std::make_unique<EmptySampleBank>(banks.GetContext()));

    // As a voice model resolves its multisamples: in the banks, under their mutex, which the thread
    // that removes a bank holds throughout.
    std::atomic<bool> found{false};
    // Runs on whichever thread refreshes the samples, and needs the banks mutex the removing
    // thread already holds.
    track.program->onRefresh = [&]
    {
        std::lock_guard lock(banks.GetMutex());
        found.store(banks.FindBank(kept) != nullptr);
    };
    // The removal runs on its own thread so a deadlock times out. The future's destructor would
    // wait forever for a stuck task, hence the abort.
    auto removal = std::async(std::launch::async, [&] { banks.RemoveBank(key); });
    if (removal.wait_for(std::chrono::minutes(1)) != std::future_status::ready)
    {
        ADD_FAILURE() << "the removal waits for an engine thread that waits for the banks";
        std::abort();
    }
    // The refresh found the kept bank, so it saw the banks while the removal was under way.
    EXPECT_TRUE(found.load());
    track.program->onRefresh = nullptr;
    banks.RemoveBank(kept.GetBankKey());
}

TEST_P(ZqjTransitionManagerBlockTest, ASoundingVoiceModelFollowsItsBankBeingReplacedAndRemoved)
{
    using SampleTesting::EngineBank;
    StartDriver();
    ProgramTestTrack& track = AddProgramTrack(*performance);
    Install();
    WaitFor([&] { return !track.program->Threads().empty(); });

    // The program's voice model plays an oscillator whose layer plays a multisample of a bank.
    PcmOsc osc("Oscillator");
    root.AddChild(&osc);
    // The program's drop and refresh hooks forward to the oscillator, standing for its voice
    // model.
    track.program->onDrop = [&] { osc.DropSampleReferences(); };
    track.program->onRefresh = [&] { osc.RefreshSamples(); };
    EngineBank bank(*context);
    // Stored settings with one velocity zone that refers to the bank's forward multisample by its
    // uuid, at full level.
    ZelmProtocolMessage::PcmOsc stored;
    auto& layer = *stored.mutable_multi_sample_set()->add_velocity_zone();
    Uuid::ToBytes(EngineBank::Uuid(EngineBank::forward),
                  *layer.mutable_multisample_reference()->mutable_uuid());
    layer.set_level_percent(100.0f);
    ASSERT_TRUE(osc.ReadFromBuffer(stored.SerializeAsString()));
    MultiSampleSetVelocityZoneBase& zone =
        *osc.GetMultiSampleSet().GetVelocityLayers().GetLayer(0)->GetTypedObject();
    // The zone resolved the uuid to the multisample of the live bank.
    ASSERT_EQ(zone.GetMultiSample(), bank.bank->GetMultiSample(EngineBank::forward));
    track.program->events.Take();

    // A new bank with the same uuids replaces the old one, and the zone moves over to it.
    auto replacement = std::make_unique<EngineBank>(*context);
    EXPECT_EQ(zone.GetMultiSample(), replacement->bank->GetMultiSample(EngineBank::forward))
        << "the layer plays the bank that took the old one's place";
    // Removing the replacement leaves the zone with no multisample. Each bank change logged one
    // steal, drop and refresh round.
    replacement.reset();
    EXPECT_EQ(zone.GetMultiSample(), nullptr) << "the layer points into the removed bank";
    EXPECT_EQ(track.program->events.Take(),
              (std::vector<std::string>{"steal", "drop samples", "refresh samples", "steal", "drop samples",
                                        "refresh samples"}));
    track.program->onDrop = nullptr;
    track.program->onRefresh = nullptr;
}

TEST_P(ZqjTransitionManagerBlockTest, ABankGoesWhileAnEditorResolvesAMultisampleUnderTheEditLock)
{
    using SampleTesting::EngineBank;
    SampleBankManager& banks = *SampleBankManagerOf(context.get());
    // The test hears of the removal before the manager does, which waits for the editor's lock.
    struct RemovalWatcher : SampleBankManager::Listener
    {
        std::promise<void> heard;
        void SampleBankRemoving(SampleBankManager&, const SampleObjectId&) override { heard.set_value(); }
    } watcher;
    // The manager is removed and added again after the watcher, so the watcher is notified first.
    banks.RemoveListener(&Manager());
    banks.AddListener(&watcher);
    banks.AddListener(&Manager());

    PcmOsc osc("Oscillator");
    root.AddChild(&osc);
    auto bank = std::make_unique<EngineBank>(*context);
    ZelmProtocolMessage::PcmOsc stored;
    auto& layer = *stored.mutable_multi_sample_set()->add_velocity_zone();
    Uuid::ToBytes(EngineBank::Uuid(EngineBank::forward),
                  *layer.mutable_multisample_reference()->mutable_uuid());

    std::future<void> removed;
    // The editor thread takes the edit lock and starts the removal on another thread. It waits
    // until the removal is announced, with the manager then waiting for the lock, and resolves the
    // multisample while still holding the lock.
    std::future<void> edited = std::async(std::launch::async,
                                          [&]
                                          {
                                              const EngineContext::EditLock lock(*context);
                                              removed = std::async(std::launch::async, [&] { bank.reset(); });
                                              watcher.heard.get_future().wait();
                                              EXPECT_TRUE(osc.ReadFromBuffer(stored.SerializeAsString()));
                                          });
    // A deadlocked task can neither be joined nor abandoned, because its future's destructor would
    // wait, so the test aborts.
    for (std::future<void>* done : {&edited, &removed})
        if (done->wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        {
            // Both threads wait for each other's lock for good; nothing can end them.
            ADD_FAILURE() << "the bank's removal and the editor deadlocked";
            std::abort();
        }
    // Once both threads finish, the removed bank leaves the zone without a multisample.
    EXPECT_EQ(osc.GetMultiSampleSet().GetVelocityLayers().GetLayer(0)->GetTypedObject()->GetMultiSample(),
              nullptr)
        << "the layer points into the removed bank";
    banks.RemoveListener(&watcher);
}

// Runs every test with and without audio threads, named Threaded and CallerOnly.
INSTANTIATE_TEST_SUITE_P(AudioThreads, ZqjTransitionManagerBlockTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& testInfo)
                         { return testInfo.param ? "Threaded" : "CallerOnly"; });

} // namespace
