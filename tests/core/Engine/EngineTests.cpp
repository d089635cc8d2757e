/*
 * Tests the engine's timed writing of its global settings, the edit lock held while those settings
 * are written, the order of its start and stop, its blocks and late blocks, PCM pool reclaim, MIDI
 * groups, MIDI clock and input, calls to the transition manager, preloads and cost budgets. Most
 * tests drive a TestEngine, whose timers and preferences are test doubles that count writes and
 * advance by hand. The EngineServices fixture instead builds a real EngineContext at 1200 MHz, so
 * its sync manager, cost tracker and preferences are the engine's own. Spies record steps as
 * strings under a mutex, since the engine may call them from its own threads.
 */
#include "Engine/Engine.h"

#include "Bank/ModelServices.h"
#include "Bank/System/SystemPreferences.h"
#include "Bank/Voices/VoicePool.h"
#include "Engine/Cost/SubrateEventProcessor.h"
#include "Engine/Cost/SystemCost.h"
#include "Engine/Cost/VoiceStealer.h"
#include "Engine/Midi/EngineMidiInput.h"
#include "Engine/Midi/PerformanceMidiPort.h"
#include "Engine/Sync/MidiSyncManager.h"
#include "Engine/Threads/BackgroundTaskThread.h"
#include "Engine/Timers/SharedTimerThread.h"
#include "LoopbackMidiDeviceType.h"
#include "MIDI/Devices/MidiDeviceGroup.h"
#include "MIDI/Message/MidiMessage.h"
#include "ManualClock.h"
#include "ModelTesting.h"
#include "NoTrackZqjManager.h"
#include "Parameter/Objects/ProgressItem.h"
#include "Sample/Memory/PcmMemoryPool.h"
#include "Sample/SampleServices.h"
#include "Sync/MidiClockTesting.h"
#include "TempFolder.h"
#include "TestEngine.h"
#include "WriterWaitingBehindReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace EngineTesting;

namespace
{

class ProductWithoutPreferencesFile : public ModelTesting::TestProduct
{
public:
    // The engine must skip every settings write for this product.
    bool UsesPreferencesFile() const override { return false; }
};

class SettingsWrite : public testing::Test
{
protected:
    Engine& GetEngine() { return *engine.GetContext().GetEngine(); }
    // Counts the writes made through the TestEngine's preferences double.
    int32_t Writes() { return engine.preferences.writes.load(); }

    TestEngine engine;
};

} // namespace

TEST_F(SettingsWrite, ABurstOfChangesIsWrittenOnceASecondAfterTheLast)
{
    // The first change at 0 ms, then a second at 600 ms. Another 999 ms is 1599 ms from the first
    // change but only 999 ms from the second, so nothing is written; 1 ms more makes 1000 ms after
    // the last change, and the write happens.
    GetEngine().ScheduleGlobalSettingsWrite();
    engine.timers.Advance(600);
    GetEngine().ScheduleGlobalSettingsWrite(); // postpones the write
    engine.timers.Advance(999);
    EXPECT_EQ(Writes(), 0);
    engine.timers.Advance(1);
    EXPECT_EQ(Writes(), 1);

    // One-shot: nothing more without another change.
    engine.timers.Advance(5000);
    EXPECT_EQ(Writes(), 1);
    // A new change restarts the full one-second wait, which gives the second write.
    GetEngine().ScheduleGlobalSettingsWrite();
    engine.timers.Advance(1000);
    EXPECT_EQ(Writes(), 2);
}

namespace
{

/** The root's own timer thread and task queue, on a clock the test moves. */
class SettingsWriteOnTheRootsThread : public testing::Test
{
protected:
    int32_t Writes() { return engine.preferences.writes.load(); }

    ManualClock clock;
    // Members are built in declaration order, so the manual clock is installed before the engine's
    // root threads start, and it stays installed until they are gone.
    InstalledClock installed{clock};
    TestEngine engine{"", TestEngine::Timing::rootThreads};
};

} // namespace

TEST_F(SettingsWriteOnTheRootsThread, ABurstOfChangesIsWrittenOnceASecondAfterTheLast)
{
    EngineContext& root = engine.GetContext();
    ASSERT_NE(root.GetSharedTimerThread(), nullptr);
    // The root's timer thread also serves as its timer manager, and its background task queue is
    // that of its background thread.
    EXPECT_EQ(root.GetSharedTimerThreadManager(),
              static_cast<SharedTimerThreadManager*>(root.GetSharedTimerThread()));
    EXPECT_EQ(root.GetBackgroundTaskQueue(), &root.GetBackgroundTaskThread()->GetTaskQueue());

    root.GetEngine()->ScheduleGlobalSettingsWrite();
    clock.Pass(600);
    root.GetEngine()->ScheduleGlobalSettingsWrite(); // postpones the write
    clock.Pass(999);
    EXPECT_EQ(Writes(), 0);
    clock.Pass(1);
    EXPECT_EQ(Writes(), 1);

    // One-shot: nothing more without another change.
    clock.Pass(5000);
    EXPECT_EQ(Writes(), 1);
    root.GetEngine()->ScheduleGlobalSettingsWrite();
    clock.Pass(1000);
    EXPECT_EQ(Writes(), 2);
}

TEST_F(SettingsWrite, NothingIsWrittenWhileThePreferencesAreRead)
{
    // While the preferences are being read, a due write is dropped, even 2000 ms later.
    engine.preferences.recalling = true;
    GetEngine().ScheduleGlobalSettingsWrite();
    engine.timers.Advance(2000);
    EXPECT_EQ(Writes(), 0);
}

TEST_F(SettingsWrite, NothingIsWrittenForAProductWithoutPreferencesFile)
{
    // Made after the engine started, yet its answer still stops the write.
    ProductWithoutPreferencesFile product;
    GetEngine().ScheduleGlobalSettingsWrite();
    engine.timers.Advance(1000);
    EXPECT_EQ(Writes(), 0);
}

TEST_F(SettingsWrite, WithoutATimerThreadTheWriteHappensAtOnce)
{
    // Without a timer manager the write happens during the call; the fixture's timers are put back
    // afterwards for the rest of the test.
    engine.GetContext().SetSharedTimerThreadManager(nullptr);
    GetEngine().ScheduleGlobalSettingsWrite();
    EXPECT_EQ(Writes(), 1);
    engine.GetContext().SetSharedTimerThreadManager(&engine.timers);
}

TEST(SettingsWriteAtShutdown, AWriteStillWaitingIsNotLost)
{
    TestPreferences* preferences = nullptr;
    // Starts at -1, so a value never filled in fails the check.
    int32_t writes = -1;
    {
        TestEngine engine;
        preferences = &engine.preferences;
        engine.GetContext().GetEngine()->ScheduleGlobalSettingsWrite();
        engine.timers.Advance(10);
        // The shutdown performs the pending write itself, only 10 ms into the delay.
        engine.GetContext().GetEngine()->Shutdown();
        writes = preferences->writes.load();
        engine.timers.Advance(2000);
        EXPECT_EQ(preferences->writes.load(), writes) << "the timer was stopped";
    }
    EXPECT_EQ(writes, 1);
}

namespace
{

/** How the writing thread held the edit lock while the preferences were written. */
struct HeldWhileWritten
{
    bool exclusive = false;
    bool shared = false;
    uint32_t readers = 0;

    bool operator==(const HeldWhileWritten&) const = default;
};

// Lets gtest print both sides when a comparison fails.
std::ostream& operator<<(std::ostream& stream, const HeldWhileWritten& held)
{
    return stream << "{exclusive " << held.exclusive << ", shared " << held.shared << ", readers "
                  << held.readers << "}";
}

/** The real preferences, which tell how the edit lock was held while they were written. */
class WatchedPreferences : public SystemPreferences
{
public:
    using SystemPreferences::SystemPreferences;

    void WriteToMessage(ZelmProtocolMessage::SystemPreferences& message) override
    {
        // Records the lock state of the calling thread on the root's tree at the moment the
        // message is filled in.
        ObjectTree& tree = EngineContextOf(GetObjectTree())->GetObjectTree();
        held = {tree.IsEditLockedByCurrentThread(), tree.IsEditReadLockedByCurrentThread(),
                tree.GetEditReaderCount()};
        SystemPreferences::WriteToMessage(message);
    }

    HeldWhileWritten held;
};

/** The real preferences on a temporary root, written to their file. */
class SettingsFile : public testing::Test
{
protected:
    void Change(int32_t channel)
    {
        auto* setting = dynamic_cast<ServerObject*>(preferences.FindChild("Global Channel"));
        ASSERT_NE(setting, nullptr);
        // Setting a value needs the edit lock.
        ObjectTree::EditLock lock(engine.GetContext());
        setting->SetValue(Value(channel), ServerObject::directChangeMode);
    }

    ObjectTesting::TempFolder folder;
    EngineTesting::TestEngine engine{folder.path.string()};
    ModelTesting::TestProduct product;
    // Built after the engine, on the engine's context; the members are destroyed in reverse order,
    // so the preferences go first.
    WatchedPreferences preferences{engine.GetContextPointer()};
};

} // namespace

TEST_F(SettingsFile, TwoWritersAtOnceLeaveAFileThatReads)
{
    Engine& writer = *engine.GetContext().GetEngine();
    const std::filesystem::path file = SystemPreferences::GetPreferencesFilePath();
    Change(7);

    // The timer's thread and a remote request, say, both writing over and over.
    std::atomic<int32_t> failures{0};
    auto write = [&]
    {
        // Two threads each write 40 times at once; every write must succeed, no temporary file may
        // be left beside the real one, and the file must read back channel 7.
        for (int i = 0; i < 40; ++i)
            if (!writer.WriteGlobalSettings())
                failures.fetch_add(1);
    };
    std::thread other(write);
    write();
    other.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
    SystemPreferences reloaded(engine.GetContextPointer());
    ASSERT_TRUE(reloaded.ReadPreferences());
    EXPECT_EQ(reloaded.GetGlobalMidiChannel(), 7);
}

TEST_F(SettingsFile, AWriteOnlyReadsTheTree)
{
    // The write holds the shared side, so readers go on meanwhile; a holder of either side writes
    // with what it holds, and asks for nothing more.
    enum class Holding
    {
        nothing,
        shared,
        exclusive,
    };
    struct Case
    {
        Holding holding;
        HeldWhileWritten expected;
    };
    // From nothing, the write takes the shared side as the only reader. From a shared hold it
    // reuses that hold, so there is still one reader. From an exclusive hold it writes under that
    // hold, with no readers.
    const Case cases[] = {
        {Holding::nothing, {false, true, 1}},
        {Holding::shared, {false, true, 1}},
        {Holding::exclusive, {true, false, 0}},
    };
    for (const Case& written : cases)
    {
        SCOPED_TRACE(static_cast<int>(written.holding));
        // Optionals, so each case takes only the lock it needs and releases it at the end of its
        // iteration.
        std::optional<ObjectTree::EditReadLock> reading;
        std::optional<ObjectTree::EditLock> editing;
        if (written.holding == Holding::shared)
            reading.emplace(engine.GetContext().GetObjectTree());
        if (written.holding == Holding::exclusive)
            editing.emplace(engine.GetContext().GetObjectTree());
        // Cleared so that a result left over from the previous case cannot pass.
        preferences.held = {};
        EXPECT_TRUE(engine.GetContext().GetEngine()->WriteGlobalSettings());
        EXPECT_EQ(preferences.held, written.expected);
    }
}

TEST_F(SettingsFile, AReaderWritesWhileAWriterWaitsForIt)
{
    // The file-system service writes holding the shared side. A writer announced meanwhile waits for
    // that hold, and a second hold would wait for the writer: the write asks for nothing more.
    Change(7);
    bool written = false;
    ObjectTesting::RunReadingWithAWriterWaiting(
        engine.GetContext().GetObjectTree(), "the write",
        [&] { written = engine.GetContext().GetEngine()->WriteGlobalSettings(); });
    // The write succeeded and the file holds the change.
    EXPECT_TRUE(written);
    SystemPreferences reloaded(engine.GetContextPointer());
    ASSERT_TRUE(reloaded.ReadPreferences());
    EXPECT_EQ(reloaded.GetGlobalMidiChannel(), 7);
}

TEST(EngineBlocks, EngineCallsRunInlineOrOnTheTestEngineThread)
{
    TestEngine engine;
    EngineCallQueue& queue = *engine.GetContext().GetEngineCallQueue();

    // Inline: the test's own thread is the engine's.
    std::thread::id ranOn;
    // Before the engine thread starts, a call runs on the calling thread during the call itself.
    queue.CallOnEngineThread([&ranOn] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    engine.RunBlocks(3);
    EXPECT_EQ(engine.GetCurrentBlock(), 3u);

    std::atomic<int> blocksSeen{0};
    engine.eachBlock = [&blocksSeen] { blocksSeen.fetch_add(1); };
    engine.StartEngineThread();
    queue.CallOnEngineThread([&ranOn] { ranOn = std::this_thread::get_id(); });
    // Once the engine thread runs, calls go to that thread instead.
    EXPECT_NE(ranOn, std::this_thread::get_id());
    engine.WaitForBlocks(2);
    engine.StopEngineThread();
    EXPECT_GE(blocksSeen.load(), 2);
    // The block count adds up: the 3 blocks run inline plus every block the engine thread ran.
    EXPECT_EQ(engine.GetCurrentBlock(), 3u + static_cast<uint32_t>(blocksSeen.load()));
    EXPECT_FALSE(queue.IsUnresponsive());
}

TEST(EngineShutdown, ABlockThatComesLateDoesNothing)
{
    TestEngine engine;
    Engine& core = *engine.GetContext().GetEngine();
    core.Shutdown();
    // A block that arrives after the shutdown is ignored: no blocks are counted as processed and
    // audio is not live.
    core.BeginBlock(0.0f);
    EXPECT_FALSE(core.HasProcessedBlocks()) << "the late block went on";
    EXPECT_FALSE(core.IsAudioLive());
}

TEST(EngineShutdown, NeverRacesADriverThatStillSendsBlocks)
{
    TestEngine engine;
    Engine& core = *engine.GetContext().GetEngine();
    std::atomic<bool> stop{false};
    std::atomic<int32_t> blocks{0};
    std::thread driver(
        [&]
        {
            while (!stop.load())
            {
                core.BeginBlock(0.5f);
                blocks.fetch_add(1);
            }
        });
    // Waits for 10 blocks, so the shutdown surely overlaps blocks still running on the driver.
    while (blocks.load() < 10)
        std::this_thread::yield();
    core.Shutdown();
    // The smoother is gone while the driver may still be sending blocks.
    EXPECT_EQ(core.GetParameterSmoother(), nullptr);
    stop.store(true);
    driver.join();
}

namespace
{

/** Notes what the engine had done when each step of its start and stop was reached. */
class StepSpy
{
public:
    void Note(const std::string& step, Engine* subject)
    {
        // Each note is the step, then " smoother" or " -", then " edits" or " -", telling whether
        // the smoother existed and whether the edit thread was running.
        std::string state = step;
        if (subject != nullptr)
        {
            Engine::EditTransactionThread* editThread = subject->GetEditTransactionThread();
            state += subject->GetParameterSmoother() != nullptr ? " smoother" : " -";
            state += editThread != nullptr && editThread->IsRunning() ? " edits" : " -";
        }
        // Notes may come from threads other than the test's, so the vector is guarded; Steps
        // returns a copy taken under the same lock.
        const std::lock_guard lock(mutex);
        steps.push_back(state);
    }

    std::vector<std::string> Steps()
    {
        const std::lock_guard lock(mutex);
        return steps;
    }

    Engine* engine = nullptr;

private:
    std::mutex mutex;
    std::vector<std::string> steps;
};

class OrderSpyPreferences : public TestPreferences
{
public:
    explicit OrderSpyPreferences(StepSpy& owner)
        : spy(owner)
    {
    }

    void EngineStarted() override { spy.Note("preferences told", spy.engine); }
    bool WritePreferences() override
    {
        spy.Note("preferences written", spy.engine);
        return TestPreferences::WritePreferences();
    }

private:
    StepSpy& spy;
};

/** Installs the spying preferences in place of the engine's own once the engine has made those. */
class OrderSpyProduct : public ModelTesting::TestProduct
{
public:
    void EngineRootCreated(ObjectTree* tree) override
    {
        EngineContext* context = EngineContextOf(tree);
        spy.engine = context->GetEngine();
        root = context;
    }
    void EngineStarting(Engine* engine) override
    {
        spy.Note("product told", engine);
        // Replaces the root's preferences source with the spy, so the engine's later EngineStarted
        // call reaches the spy.
        root->SetSystemPreferencesSource(&preferences);
    }

    EngineContext* root = nullptr;

    StepSpy spy;
    OrderSpyPreferences preferences{spy};
};

} // namespace

TEST(EngineOrder, StartsItsPartsThenTellsTheProductAndLastThePreferences)
{
    OrderSpyProduct product;
    TestEngine engine;
    // Both the product and the preferences are told only once the smoother exists and the edit
    // thread runs.
    EXPECT_EQ(product.spy.Steps(),
              (std::vector<std::string>{"product told smoother edits", "preferences told smoother edits"}));
}

TEST(EngineOrder, WritesThePreferencesOnceTheEditsStoppedAndTheSmootherWent)
{
    OrderSpyProduct product;
    TestEngine engine;
    Engine& core = *engine.GetContext().GetEngine();
    engine.GetContext().SetSystemPreferencesSource(&product.preferences);
    core.Shutdown();
    const std::vector<std::string> steps = product.spy.Steps();
    ASSERT_FALSE(steps.empty());
    // The last step comes after both the smoother and the edit thread are gone.
    EXPECT_EQ(steps.back(), "preferences written - -")
        << "edits still queued are applied before the preferences are written";
    EXPECT_EQ(product.preferences.writes.load(), 1) << "written at shutdown without a change pending";

    // A change after the stop writes nothing more; the last write was the shutdown's.
    core.ScheduleGlobalSettingsWrite();
    engine.timers.Advance(2000);
    EXPECT_EQ(product.preferences.writes.load(), 1);
}

TEST(PcmMemoryReclaim, APoolFilledPastTheThresholdIsFreedBackOffTheAudioPath)
{
    // Outlive the root, whose pool unloads through them.
    std::mutex mutex;
    std::vector<void*> loaded;
    std::atomic<bool> unloadedOnTheTestThread{false};
    const std::thread::id testThread = std::this_thread::get_id();

    ModelTesting::TestProduct product;
    EngineContext root(1, "", 0, 0, 0.0, 0, false, false); // a pool of 1 MiB
    PcmMemoryPool& pool = *PcmMemoryPoolOf(&root);
    ASSERT_TRUE(pool.HasRegion());
    // Unloading frees the oldest held block and returns false once none are left; a call on the
    // test's thread is flagged.
    pool.SetUnloadOne(
        [&]
        {
            if (std::this_thread::get_id() == testThread)
                unloadedOnTheTestThread.store(true);
            const std::lock_guard lock(mutex);
            if (loaded.empty())
                return false;
            pool.Release(loaded.front());
            loaded.erase(loaded.begin());
            return true;
        });

    {
        const std::lock_guard lock(mutex);
        // Allocates 16 KiB blocks until the pool refuses one. The mutex is held throughout, so any
        // unload that the filling sets off waits until the list is complete.
        while (void* block = pool.Allocate(16 << 10, 16))
            loaded.push_back(block);
        ASSERT_LT(pool.GetFreeBytes(), pool.GetReclaimThreshold());
    }

    // Polls for up to 60 s until the reclaim has freed enough; it must not have run on the test's
    // thread, and it must not have freed every block.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (pool.GetFreeBytes() < pool.GetReclaimThreshold() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(pool.GetFreeBytes(), pool.GetReclaimThreshold());
    EXPECT_FALSE(unloadedOnTheTestThread.load());
    const std::lock_guard lock(mutex);
    EXPECT_FALSE(loaded.empty()) << "only what takes the pool back over the threshold goes";
}

namespace
{

/** Keeps the status bytes sent to it. */
class RecordingOutput : public MidiOutputDevice
{
public:
    RecordingOutput()
        : MidiOutputDevice(nullptr, "Recording Out")
    {
    }

    void SendMessage(const MidiMessage& message) override
    {
        const std::lock_guard lock(mutex);
        // Only the first byte of each message is kept.
        sent.push_back(message.GetData()[0]);
    }

    std::vector<uint8_t> Sent()
    {
        const std::lock_guard lock(mutex);
        return sent;
    }

private:
    std::mutex mutex;
    std::vector<uint8_t> sent;
};

} // namespace

TEST(EngineMidiGroups, TheExternalGroupSendsActiveSensingUntilTheEngineStops)
{
    TestEngine engine;
    Engine& core = *engine.GetContext().GetEngine();
    EXPECT_EQ(core.GetInternalMidiGroup().GetName(), "Internal MIDI");
    EXPECT_EQ(core.GetExternalMidiGroup().GetName(), "External MIDI");

    RecordingOutput output;
    core.GetExternalMidiGroup().AddOutput(&output);
    const uint8_t noteOn[] = {0x90, 60, 100};
    core.GetExternalMidiGroup().SendMessage(MidiMessage(noteOn, 3));
    engine.timers.Advance(MidiDeviceGroup::sensingTransmitMs);
    // After one sensing interval, the active sensing byte 0xFE follows the note on.
    EXPECT_EQ(output.Sent(), (std::vector<uint8_t>{0x90, 0xFE}));

    // The stop lets the members go and sends nothing more.
    core.Shutdown();
    // Ten intervals after the shutdown, nothing more is sent, and a direct send no longer reaches
    // the output.
    engine.timers.Advance(10 * MidiDeviceGroup::sensingTransmitMs);
    core.GetExternalMidiGroup().SendMessage(MidiMessage(noteOn, 3));
    EXPECT_EQ(output.Sent(), (std::vector<uint8_t>{0x90, 0xFE}));
}

namespace
{

/** The performances as the engine's MIDI input reaches them: what arrives at the audio side. */
class RecordingPerformances : public PerformanceMidiPort
{
public:
    bool GetLiveTranspose(int32_t& semitones) override
    {
        // Reports no live transpose.
        semitones = 0;
        return false;
    }
    void HandleMidiMessage(const MidiMessageContext&, const MidiMessage& message) override
    {
        delivered.push_back(MidiTesting::BytesOf(message));
    }
    void HandleDeviceControlSysEx(const MidiMessage&) override {}

    std::vector<std::vector<uint8_t>> delivered;
};

/** A root of its own (no test doubles in front of its services) on a 1200 MHz processor. */
class EngineServices : public testing::Test
{
protected:
    Engine& GetEngine() { return *root->GetEngine(); }

    void SetPreference(const char* name, int32_t value)
    {
        // Cast to ServerObject because the value is set in direct change mode.
        auto* setting = dynamic_cast<ServerObject*>(GetEngine().GetSystemPreferences()->FindChild(name));
        ASSERT_NE(setting, nullptr) << name;
        EngineContext::EditLock lock(*root);
        setting->SetValue(Value(value), ServerObject::directChangeMode);
    }

    int32_t PreferenceOf(const char* name)
    {
        Object* setting = GetEngine().GetSystemPreferences()->FindChild(name);
        // -1 when the setting is missing.
        return setting != nullptr ? static_cast<int32_t>(setting->GetValue().ToInt64()) : -1;
    }

    /** One block as the audio thread manager runs it, with time to spare. */
    void RunBlock()
    {
        GetEngine().GetSystemCost()->Update(0.0f, 3.0f, 0);
        GetEngine().BeginBlock(0.0f);
    }

    void StartRoot(const std::string& rootFolder = "")
    {
        // The fifth argument is the processor speed in MHz.
        root = std::make_unique<EngineContext>(0, rootFolder, 0, 0, 1200.0, 0, false, false);
    }

    ModelTesting::TestProduct product;
    std::unique_ptr<EngineContext> root;
};

} // namespace

TEST_F(EngineServices, TheRootRunsOnTheEnginesOwnCostSyncAndPreferences)
{
    StartRoot();
    Engine& engine = GetEngine();
    ASSERT_NE(engine.GetSystemCost(), nullptr);
    EXPECT_EQ(root->GetSystemCost(), engine.GetSystemCost());
    // At 1200 MHz the cost tracker budgets 1600000 cycles per block, and the subrate processor's
    // full block matches.
    EXPECT_EQ(engine.GetSystemCost()->GetCyclesPerBlock(), 1600000);
    EXPECT_EQ(engine.GetSubrateEventProcessor()->GetFullBlock(), 1600000) << "budgets set at the start";

    ASSERT_NE(engine.GetMidiSyncManager(), nullptr);
    EXPECT_EQ(root->GetMidiSyncManager(), engine.GetMidiSyncManager());

    ServerObject* preferences = engine.GetSystemPreferences();
    ASSERT_NE(preferences, nullptr);
    EXPECT_NE(preferences->FindChild("Global Channel"), nullptr);
    EXPECT_EQ(root->GetSystemPreferencesSource(), dynamic_cast<SystemPreferencesSource*>(preferences));

    // The clock follows its preference.
    SetPreference("Midi Clock Source", MidiSyncManager::sourceInternal);
    // Setting the preference switches the sync manager's clock source at once.
    EXPECT_EQ(engine.GetMidiSyncManager()->GetClockSource(), MidiSyncManager::sourceInternal);

    // The stop lets the preferences go; the root then takes the sync manager out before it goes.
    engine.Shutdown();
    EXPECT_EQ(engine.GetSystemPreferences(), nullptr);
    EXPECT_EQ(root->GetSystemPreferencesSource(), nullptr);
}

TEST_F(EngineServices, EveryBlockAdvancesTheMidiClock)
{
    StartRoot();
    MidiSyncManager& sync = *GetEngine().GetMidiSyncManager();
    sync.SetMasterTempo(0, 120.0f);
    RunBlock();
    const int64_t first = sync.GetPosition();
    RunBlock();
    // At tempo 120 each block moves the clock's position forward.
    EXPECT_GT(first, 0);
    EXPECT_GT(sync.GetPosition(), first);
}

TEST_F(EngineServices, TheMasterClockGoesOutThroughExternalMidiOneTimingClockPerTickUnlessTheSourceSendsNone)
{
    StartRoot();
    MidiSyncManager& sync = *GetEngine().GetMidiSyncManager();
    MidiClockBroadcaster* broadcaster = sync.GetBroadcaster();
    ASSERT_NE(broadcaster, nullptr);
    // Send times count on the test's clock, which passes a block's length before each block.
    MidiClockTesting::fakeNow = 1000000000;
    broadcaster->SetClock(&MidiClockTesting::FakeNow);

    MidiTesting::LoopbackMidiDeviceType type;
    type.SetPorts({}, {"O"});
    type.RefreshDeviceLists();
    const auto output =
        std::dynamic_pointer_cast<MidiTesting::LoopbackMidiDeviceType::Output>(type.OpenOutputDevice("O"));
    GetEngine().GetExternalMidiGroup().AddOutput(output.get());
    // Counts the single-byte timing clock messages the output has received.
    const auto clocksSent = [&output]
    {
        const auto sent = output->GetSent();
        return std::count(sent.begin(), sent.end(), std::vector<uint8_t>{MidiClock::timingClock});
    };

    sync.SetMasterTempo(0, 120.0f);
    const struct
    {
        int32_t source;
        bool sends;
    } cases[] = {{MidiSyncManager::sourceOff, false},
                 {MidiSyncManager::sourceInternal, true},
                 {MidiSyncManager::sourceAuto, true},
                 {MidiSyncManager::sourceExternal, false}};
    // The off and external sources send no clock; the internal and auto sources do.
    for (const auto& expected : cases)
    {
        SCOPED_TRACE(expected.source);
        SetPreference("Midi Clock Source", expected.source);
        const uint32_t ticksBefore = sync.GetTickTotal();
        const uint64_t scheduledBefore = broadcaster->GetLastScheduled();
        auto sent = clocksSent();
        for (int32_t block = 0; block < 1000; ++block)
        {
            MidiClockTesting::fakeNow += 1334;
            const uint32_t ticks = sync.GetTickTotal();
            RunBlock();
            // Each block that advanced the tick total must add exactly one timing clock. Sending
            // is asynchronous, so the test waits until the clock arrives.
            if (expected.sends && sync.GetTickTotal() != ticks)
            {
                ++sent;
                ASSERT_TRUE(ModelTesting::WaitUntil([&] { return clocksSent() >= sent; }));
            }
        }
        // The ticks counted over the 1000 blocks of this case alone.
        const uint32_t ticks = sync.GetTickTotal() - ticksBefore;
        if (expected.sends)
        {
            EXPECT_GE(ticks, 63u);
            EXPECT_EQ(clocksSent(), sent);
        }
        else
            EXPECT_EQ(broadcaster->GetLastScheduled(), scheduledBefore) << "nothing to send";
    }
    // Taken out before the loopback output goes out of scope.
    GetEngine().GetExternalMidiGroup().RemoveOutput(output.get());
}

TEST_F(EngineServices, AnOutsideNoteReachesThePerformancesAtTheNextBlockThroughTheCurve)
{
    StartRoot();
    Engine& engine = GetEngine();
    MidiTesting::LoopbackMidiDeviceType type;
    type.SetPorts({"X"}, {});
    type.RefreshDeviceLists();
    std::shared_ptr<MidiInputDevice> outsider = type.OpenInputDevice(root.get(), "X");
    engine.GetExternalMidiGroup().AddInput(outsider.get());
    RecordingPerformances performances;
    engine.GetMidiInput()->SetPerformancePort(&performances);

    // The engine applies the curves (after conversion); the heavy curve turns 64 into 22.
    SetPreference("Convert Position", 1);
    SetPreference("Velocity Curve", 0);
    EXPECT_EQ(engine.GetMidiInput()->GetVelocityCurve(), 0);

    type.Deliver("X", MidiTesting::Message({0x90, 60, 64}));
    EXPECT_TRUE(performances.delivered.empty()) << "handed over before the block";
    RunBlock();
    // The note reaches the performances only at the next block, with velocity 64 turned into 22 by
    // the curve.
    EXPECT_EQ(performances.delivered, (std::vector<std::vector<uint8_t>>{{0x90, 60, 22}}));

    // Detached because these locals are destroyed before the fixture's root.
    engine.GetMidiInput()->SetPerformancePort(nullptr);
    engine.GetExternalMidiGroup().RemoveInput(outsider.get());
}

TEST_F(EngineServices, ThePreferencesWrittenAtTheStopAreReadAtTheNextStart)
{
    ObjectTesting::TempFolder folder;
    StartRoot(folder.path.string());
    SetPreference("Global Channel", 5);
    SetPreference("Convert Position", 1);
    SetPreference("Velocity Curve", 7);
    // Destroying the root shuts it down, which writes the preferences to the folder.
    root.reset();

    StartRoot(folder.path.string());
    EXPECT_EQ(PreferenceOf("Global Channel"), 5);
    EXPECT_EQ(root->GetSystemPreferencesSource()->GetGlobalMidiChannel(), 5);
    EXPECT_EQ(GetEngine().GetMidiInput()->GetVelocityCurve(), 7) << "the MIDI input follows what was read";
}

namespace
{

/** A transition manager that notes the engine's calls, in order, with whether the edit lock was
    held, and what the preload handed it.
*/
class SpyZqjManager : public NoTrackZqjManager
{
public:
    explicit SpyZqjManager(EngineContext* root)
        : context(root)
    {
    }

    void BeginBlock() override { Note("begin"); }
    void CollectFinishedVoices() override { Note("finished voices"); }
    void ProcessVoiceModelsBeforeEvents() override { Note("before events"); }
    void ProcessPerformances() override { Note("performances"); }
    void ProcessVoiceModelsAfterEvents() override { Note("after events"); }
    void Shutdown() override
    {
        // Notes whether the smoother still existed when the transitions were shut down.
        Note(std::string("shutdown") + (context->GetEngine()->GetParameterSmoother() ? " smoother" : ""));
    }
    void StopTimer() override
    {
        // Notes whether the edit thread still existed when the timer was stopped.
        Note(std::string("stop timer") + (context->GetEngine()->GetEditTransactionThread() ? " edits" : ""));
    }

    void RunWithSamplesDetached(const std::function<void()>& action,
                                const std::function<void()>& completion) override
    {
        // Notes whether each callable is non-empty, then calls both; calling an empty
        // std::function would throw.
        Note(std::string("samples detached") + (action ? " action" : "") + (completion ? " completion" : ""));
        action();
        completion();
    }

    void Note(const std::string& step)
    {
        const std::lock_guard lock(mutex);
        // Appends " (locked)" when the caller holds the root's edit lock.
        steps.push_back(step + (context->IsEditLockedByCurrentThread() ? " (locked)" : ""));
    }

    std::vector<std::string> Steps()
    {
        const std::lock_guard lock(mutex);
        return steps;
    }

private:
    EngineContext* context;
    std::mutex mutex;
    std::vector<std::string> steps;
};

/** Notes when the performances receive MIDI. */
class NotingPerformances : public RecordingPerformances
{
public:
    explicit NotingPerformances(SpyZqjManager& owner)
        : spy(owner)
    {
    }

    void HandleMidiMessage(const MidiMessageContext& context, const MidiMessage& message) override
    {
        spy.Note("midi");
        RecordingPerformances::HandleMidiMessage(context, message);
    }

private:
    SpyZqjManager& spy;
};

} // namespace

TEST_F(EngineServices, ABlockRunsTheTransitionsAroundTheQueuedMidi)
{
    StartRoot();
    // Locals destroyed before the fixture's root, so the root is reset while they still exist.
    SpyZqjManager zqj(root.get());
    NotingPerformances performances(zqj);
    root->SetZqjManager(&zqj);
    GetEngine().GetMidiInput()->SetPerformancePort(&performances);

    MidiMessageContext keyboard;
    keyboard.origin = MidiMessageContext::ownKeyboard;
    // Queued straight into the subrate processor as if played on the instrument's own keyboard.
    GetEngine().GetSubrateEventProcessor()->QueueMidiMessage(keyboard, MidiTesting::Message({0x90, 60, 100}));
    RunBlock();
    // The queued MIDI reaches the performances between the before-events pass and the performances
    // pass.
    EXPECT_EQ(zqj.Steps(), (std::vector<std::string>{"begin", "finished voices", "before events", "midi",
                                                     "performances", "after events"}));

    GetEngine().GetMidiInput()->SetPerformancePort(nullptr);
    root.reset();
}

TEST_F(EngineServices, TheStopEndsTheTransitionsUnderTheLockAndTheirTimerOnceTheEditsStopped)
{
    StartRoot();
    SpyZqjManager zqj(root.get());
    root->SetZqjManager(&zqj);
    Engine& engine = GetEngine();

    // What the edit thread still applies as it stops comes after the transitions' end and before
    // their timer goes.
    engine.Shutdown();
    // The transitions are shut down while the smoother still exists and the lock is held; their
    // timer stops after the edit thread has gone.
    EXPECT_EQ(zqj.Steps(), (std::vector<std::string>{"shutdown smoother (locked)", "stop timer"}));
    root.reset();
}

TEST_F(EngineServices, APreloadRunsOnceOffTheCallersThreadThenRefreshesTheSamplesWithCallablesThatDoNothing)
{
    StartRoot();
    SpyZqjManager zqj(root.get());
    root->SetZqjManager(&zqj);
    Engine& engine = GetEngine();

    // Nothing to load: no task.
    std::atomic<int32_t> preloads{0};
    // With nothing to load no task runs; preloads later counts only the second call.
    engine.PreloadSoundData(0, [&](GlobalProgressItem&, const std::atomic<bool>&) { preloads.fetch_add(1); });

    std::promise<std::pair<std::string, int32_t>> seen;
    const std::thread::id caller = std::this_thread::get_id();
    engine.PreloadSoundData(5000,
                            [&](GlobalProgressItem& progress, const std::atomic<bool>& cancel)
                            {
                                preloads.fetch_add(1);
                                EXPECT_NE(std::this_thread::get_id(), caller);
                                EXPECT_FALSE(cancel.load());
                                // A promise can be set only once, so a second run of the task
                                // would throw here; preloads confirms one run.
                                seen.set_value({progress.GetName(), progress.GetTotal()});
                            });
    std::future<std::pair<std::string, int32_t>> result = seen.get_future();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(result.get(), (std::pair<std::string, int32_t>{"Loading Sound Data", 5000}));

    // The refresh after it, under the lock, with callables that do nothing rather than empty ones.
    const std::string refresh = "samples detached action completion (locked)";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The refresh comes after the task, so the test waits for the spy's first step.
    while (zqj.Steps().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(zqj.Steps(), std::vector<std::string>{refresh});
    EXPECT_EQ(preloads.load(), 1);
    root.reset();
}

namespace
{
/** The voice pool as the cost tracker sees it: records what it is asked to steal for a reservation. */
class StealRecorder : public VoiceStealer
{
public:
    int32_t StealVoices(int32_t) override { return 0; }
    // Only steals made for a cost reservation are recorded; the other answers are neutral.
    int32_t StealVoicesForCost(int32_t amount) override
    {
        stealsForCost.push_back(amount);
        return 0;
    }
    int32_t GetQueuedStartCost(int32_t) override { return 0; }
    int32_t GetStartsPerBlock() override { return 1; }
    int32_t TakeStolenWhileSounding() override { return 0; }

    std::vector<int32_t> stealsForCost;
};
} // namespace

TEST_F(EngineServices, ARootWithoutAProcessorFigureNeitherRefusesReservationsNorStealsForThem)
{
    // At 1200 MHz in the CPU mode 0 the budgets are: fixed synthesis 1039999, mixer 1312000, voices
    // 4400000. At 0 MHz every budget is 0, which means no figure rather than no room.
    struct Case
    {
        const char* name;
        double megahertz;
        bool limited;
    };
    for (const Case test : {Case{"0 MHz", 0.0, false}, Case{"1200 MHz", 1200.0, true}})
    {
        SCOPED_TRACE(test.name);
        // A fresh root for each case, at that case's processor speed.
        root = std::make_unique<EngineContext>(0, "", 0, 0, test.megahertz, 0, false, false);
        SystemCost& cost = *GetEngine().GetSystemCost();
        StealRecorder stealer;
        cost.SetVoiceStealer(&stealer);
        // Voices sounding beyond the 1200 MHz voice budget.
        cost.GetVoiceCost().inUse = 5000000;

        bool over = false;
        // At 1200 MHz the voices use 5000000 against a budget of 4400000, so reserving 1000 more
        // asks to steal 5000000 + 1000 - 4400000 = 601000 and reports being over. At 0 MHz nothing
        // is stolen.
        EXPECT_TRUE(cost.ReserveSynthesisCost(1000, false, over));
        EXPECT_EQ(over, test.limited);
        EXPECT_EQ(stealer.stealsForCost,
                  test.limited ? std::vector<int32_t>{601000} : std::vector<int32_t>{});

        // Beyond the fixed budgets, unforced.
        over = false;
        // 1000 + 2000000 exceeds the fixed synthesis budget of 1039999, so at 1200 MHz the
        // reservation is refused and the total stays 1000; at 0 MHz it is accepted, giving
        // 2001000.
        EXPECT_EQ(cost.ReserveSynthesisCost(2000000, false, over), !test.limited);
        EXPECT_EQ(cost.GetFixedSynthesisReserved(), test.limited ? 1000 : 2001000);
        over = false;
        // 2000000 exceeds the mixer budget of 1312000, so it is refused at 1200 MHz and accepted
        // at 0 MHz; either way it is not reported as over.
        EXPECT_EQ(cost.ReserveMixerCost(2000000, false, over), !test.limited);
        EXPECT_FALSE(over);
        EXPECT_EQ(cost.GetFixedMixerReserved(), test.limited ? 0 : 2000000);

        cost.GetVoiceCost().inUse = 0;
        // The voice pool's stealer is restored before the root goes, because the local recorder
        // dies at the end of the iteration.
        cost.SetVoiceStealer(VoicePoolOf(root.get()));
        root.reset();
    }
}
