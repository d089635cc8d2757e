/*
 * Tests the life of an EngineContext root. On construction it enters the ContextManager's list and
 * builds its owned objects. It then calls the product's EngineRootCreated hook, and only after
 * that starts its engine through EngineStarting. On destruction it stops the engine, frees its
 * objects in a fixed order under the edit lock, and leaves the list last. Observe snapshots what a
 * root holds; SpyObject logs such a snapshot from its destructor, and SpyProduct records the
 * hooks, installs three spies and can throw at a hook. Each test makes its product before its
 * first root, because the root's construction is what fires the hooks.
 */
#include "Bank/ModelServices.h"
#include "Bank/Performance/ZqjTransitionManager.h"
#include "Database/SoundLibrary/SoundLibrary.h"
#include "Engine/ContextManager.h"
#include "Engine/Cost/SystemCost.h"
#include "Engine/Engine.h"
#include "Engine/EngineCallQueue.h"
#include "Engine/Meters/SystemMeters.h"
#include "Engine/ParameterSmoother.h"
#include "Engine/Sync/MidiSyncManager.h"
#include "Engine/Threads/AudioThreadManager.h"
#include "Engine/Threads/ThreadPool.h"
#include "ManualClock.h"
#include "ModelTesting.h"
#include "Object/Files/FileSystem.h"
#include "Object/Loading/BackgroundLoader.h"
#include "Parameter/Descriptors/BPMParameter/TempoLookup.h"
#include "Sample/SampleBankManager.h"
#include "Sample/SampleServices.h"
#include "Sample/Streaming/StreamingManager.h"
#include "SubRate/ComponentPools.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Corvane;

namespace
{

// Holds the manager's mutex for the whole search, so the list cannot change while it is read.
bool IsListed(const EngineContext* context)
{
    ContextManager* manager = ContextManager::GetInstance();
    std::lock_guard lock(manager->GetMutex());
    const auto& contexts = manager->GetContexts();
    return std::find(contexts.begin(), contexts.end(), context) != contexts.end();
}

// Counts the listed roots under the same mutex; the tests expect 0 once every root they made is
// gone.
size_t NumListed()
{
    ContextManager* manager = ContextManager::GetInstance();
    std::lock_guard lock(manager->GetMutex());
    return manager->GetContexts().size();
}

/** What the root holds at one moment, as a spy sees it. */
struct RootState
{
    bool listed = false;
    bool running = false;
    bool editLocked = false;
    // False when the root has no call queue, just as the engine flags are false when it has no
    // engine.
    bool callQueueStopped = false;
    bool engineShuttingDown = false;
    bool engineInitialised = false;
    // Holds the names of the owned objects that were non-null, in the order of Observe's table.
    std::vector<std::string> present;
};

// Reads everything through the root's getters and the *Of helpers, so it can run at any stage of
// construction or teardown, when any object may be null.
RootState Observe(EngineContext& context)
{
    RootState state;
    state.listed = IsListed(&context);
    state.running = context.IsRunning();
    state.editLocked = context.IsEditLockedByCurrentThread();
    state.callQueueStopped =
        context.GetEngineCallQueue() != nullptr && context.GetEngineCallQueue()->IsStopped();
    state.engineShuttingDown = context.GetEngine() != nullptr && context.GetEngine()->IsShuttingDown();
    // An engine counts as initialised once it has a parameter smoother.
    state.engineInitialised =
        context.GetEngine() != nullptr && context.GetEngine()->GetParameterSmoother() != nullptr;
    // The order of this table fixes the order of present. The tests compare present with
    // everyObject and other lists written in the same order.
    const std::pair<const char*, const void*> owned[] = {
        {"pcm pool", PcmMemoryPoolOf(&context)},
        {"bank manager", SampleBankManagerOf(&context)},
        {"arp events", ArpEventPoolOf(&context)},
        {"audio threads", context.GetAudioThreadManager()},
        {"edit transactions", context.GetEditTransactionQueueSet()},
        {"loader", context.GetBackgroundLoader()},
        {"idle list", context.GetDynamicObjectPoolManager()},
        {"scales", ScalePoolOf(&context)},
        {"mixer slots", MixerSlotsOf(&context)},
        {"performances", PerformancePoolOf(&context)},
        {"progress", context.GetProgressManager()},
        {"transitions", ZqjTransitionManagerOf(&context)},
        {"streaming", StreamingManagerOf(&context)},
        {"call queue", context.GetEngineCallQueue()},
        {"channel snapshots", context.GetMixerChannelSnapshots()},
        {"engine", context.GetEngine()},
    };
    for (const auto& [name, object] : owned)
        if (object != nullptr)
            state.present.emplace_back(name);
    return state;
}

// Lists every object a fully built root owns, in the order of Observe's table.
const std::vector<std::string> everyObject = {
    "pcm pool",  "bank manager", "arp events",        "audio threads", "edit transactions", "loader",
    "idle list", "scales",       "mixer slots",       "performances",  "progress",          "transitions",
    "streaming", "call queue",   "channel snapshots", "engine"};

/** A product object that tells, as it goes, what the root still held. */
class SpyObject : public EngineContext::ProductObject
{
public:
    // Keeps references to the root and to the product's log, so both must outlive the spy. In
    // every test the root is destroyed before the product.
    SpyObject(EngineContext& owner, std::string spyName,
              std::vector<std::pair<std::string, RootState>>& spyLog)
        : context(owner)
        , name(std::move(spyName))
        , log(spyLog)
    {
    }

    // The snapshot is taken as the object goes, so it shows which of the root's objects were
    // already freed by then.
    ~SpyObject() override { log.emplace_back(name, Observe(context)); }

private:
    EngineContext& context;
    std::string name;
    std::vector<std::pair<std::string, RootState>>& log;
};

/** A product that records the root at its hooks, hands it spy objects and may throw at a hook. */
class SpyProduct : public ModelTesting::TestProduct
{
public:
    void EngineRootCreated(ObjectTree* tree) override
    {
        EngineContext* context = EngineContextOf(tree);
        atCreated = Observe(*context);
        // The spies are installed before a possible throw, so a failing construction still has
        // objects to destroy, and the rollback test counts them.
        context->SetProductObject1(std::make_unique<SpyObject>(*context, "object 1", log));
        context->SetProductObject2(std::make_unique<SpyObject>(*context, "object 2", log));
        context->SetProductObject3(std::make_unique<SpyObject>(*context, "object 3", log));
        if (throwAt == "created")
            throw std::runtime_error("created");
    }

    // Records only that the engine was about to start; a throw here comes after EngineRootCreated
    // has already run.
    void EngineStarting(Engine*) override
    {
        atStarting = true;
        if (throwAt == "starting")
            throw std::runtime_error("starting");
    }

    // Calls the base first, then lastRootGone. The tests see this happen once, when the last root
    // goes.
    void MarkDataUnloaded() override
    {
        TestProduct::MarkDataUnloaded();
        if (lastRootGone)
            lastRootGone();
    }

    // Names the hook that throws, "created" or "starting"; an empty value throws nowhere.
    std::string throwAt;
    RootState atCreated;
    bool atStarting = false;
    std::vector<std::pair<std::string, RootState>> log;
    // Runs inside the root's teardown; leaving it unset does nothing.
    std::function<void()> lastRootGone;
};

EngineContext* MakeRoot()
{
    // Passes an empty storage path and a zero fourth argument, which leaves the root without
    // system meters.
    return new EngineContext(0, "", 0, 0, 0.0, 0, false, false);
}

} // namespace

//==============================================================================
TEST(EngineContextRuntime, ARootIsListedAndCompleteBeforeTheProductHearsOfIt)
{
    SpyProduct product;
    std::unique_ptr<EngineContext> context(MakeRoot());

    // These snapshots were taken inside EngineRootCreated: the root was already listed and held
    // every object, but its engine had not yet started.
    EXPECT_TRUE(product.atCreated.listed);
    EXPECT_FALSE(product.atCreated.running);
    EXPECT_FALSE(product.atCreated.engineInitialised) << "the engine starts after the product has heard";
    EXPECT_EQ(product.atCreated.present, everyObject);
    // GetZqjManager and ZqjTransitionManagerOf must return the same object.
    EXPECT_EQ(context->GetZqjManager(), ZqjTransitionManagerOf(context.get()))
        << "the model reaches the root's own transition manager";
    // By the time construction returns, EngineStarting has run and the root is running and still
    // listed.
    EXPECT_TRUE(product.atStarting);
    EXPECT_TRUE(context->IsRunning());
    EXPECT_TRUE(IsListed(context.get()));
}

TEST(EngineContextRuntime, DestructionStopsTheEngineThenFreesTheTreeUnderTheEditLock)
{
    SpyProduct product;
    std::unique_ptr<EngineContext> context(MakeRoot());
    // Resetting destroys the root, and its teardown destroys the three spies, each of which logs a
    // snapshot.
    context.reset();

    // ASSERT rather than EXPECT, because the loop below indexes three entries.
    ASSERT_EQ(product.log.size(), 3u);
    // Only these seven of everyObject remain while the product's objects are destroyed.
    const std::vector<std::string> stillThere = {"pcm pool",  "bank manager", "audio threads", "loader",
                                                 "idle list", "call queue",   "engine"};
    for (size_t i = 0; i < 3; ++i)
    {
        const auto& [name, state] = product.log[i];
        SCOPED_TRACE(name);
        // The slots are emptied in the order 1, 2, 3.
        EXPECT_EQ(name, "object " + std::to_string(i + 1));
        EXPECT_TRUE(state.editLocked);
        EXPECT_FALSE(state.running);
        EXPECT_TRUE(state.callQueueStopped);
        EXPECT_TRUE(state.engineShuttingDown);
        EXPECT_TRUE(state.listed) << "the root leaves the context manager last";
        EXPECT_EQ(state.present, stillThere) << "the pools go before the product's objects, the banks after";
    }
    // Once the destructor returns, the root has left the manager.
    EXPECT_EQ(NumListed(), 0u);
}

TEST(EngineContextRuntime, AReplacedProductObjectGoesBeforeItsSuccessorTakesItsPlace)
{
    // A plain TestProduct, because this test needs no hooks recorded.
    ModelTesting::TestProduct product;
    std::unique_ptr<EngineContext> context(MakeRoot());
    using Setter = void (EngineContext::*)(std::unique_ptr<EngineContext::ProductObject>);
    using Getter = EngineContext::ProductObject* (EngineContext::*)() const;
    // Member-pointer pairs let one loop run the same checks on all three slots.
    const std::pair<Setter, Getter> slots[] = {
        {&EngineContext::SetProductObject1, &EngineContext::GetProductObject1},
        {&EngineContext::SetProductObject2, &EngineContext::GetProductObject2},
        {&EngineContext::SetProductObject3, &EngineContext::GetProductObject3}};

    // Tells what its slot held when it went.
    struct Watched : EngineContext::ProductObject
    {
        // Called from the destructor, so it must be set on every Watched, even as a no-op.
        std::function<void()> gone;
        ~Watched() override { gone(); }
    };
    for (size_t i = 0; i < std::size(slots); ++i)
    {
        SCOPED_TRACE(i + 1);
        const auto [set, get] = slots[i];
        EXPECT_EQ(((*context).*get)(), nullptr);
        std::vector<EngineContext::ProductObject*> heldWhenGone;
        auto first = std::make_unique<Watched>();
        // get is copied into the lambda, which reads the slot at the moment first is destroyed.
        first->gone = [&, get = get] { heldWhenGone.push_back(((*context).*get)()); };
        ((*context).*set)(std::move(first));

        auto second = std::make_unique<Watched>();
        // An empty std::function would throw bad_function_call when second is destroyed by
        // set(nullptr).
        second->gone = [] {};
        EngineContext::ProductObject* successor = second.get();
        ((*context).*set)(std::move(second));
        // Only first was destroyed here, and its slot was already empty at that moment: the old
        // object goes before its successor is stored.
        EXPECT_EQ(heldWhenGone, std::vector<EngineContext::ProductObject*>{nullptr});
        EXPECT_EQ(((*context).*get)(), successor);

        ((*context).*set)(nullptr);
        EXPECT_EQ(((*context).*get)(), nullptr);
    }
}

TEST(EngineContextRuntime, ARootWhoseConstructionThrowsRollsBackAndLeavesTheContextManager)
{
    // Runs one pass per throwing hook; each pass builds its own product so the logs do not mix.
    for (const std::string step : {"created", "starting"})
    {
        SCOPED_TRACE(step);
        SpyProduct product;
        product.throwAt = step;
        // The constructor throws, so delete never runs. The new-expression releases the memory
        // itself, so all cleanup must happen inside the constructor.
        EXPECT_THROW(delete MakeRoot(), std::runtime_error);

        EXPECT_EQ(NumListed(), 0u) << "the manager lists only live roots";
        // The three spies installed in the created hook were destroyed during rollback, under the
        // same edit lock and stopped engine as a normal teardown.
        ASSERT_EQ(product.log.size(), 3u) << "what the root made is destroyed";
        for (const auto& [name, state] : product.log)
        {
            SCOPED_TRACE(name);
            EXPECT_TRUE(state.editLocked);
            EXPECT_TRUE(state.callQueueStopped);
            EXPECT_TRUE(state.engineShuttingDown);
        }

        // The process is left as it was: the next root starts and goes normally.
        product.throwAt.clear();
        // next is declared after product, so it goes first and its new spies still find the log.
        std::unique_ptr<EngineContext> next(MakeRoot());
        EXPECT_TRUE(next->IsRunning());
        EXPECT_EQ(NumListed(), 1u);
    }
}

TEST(EngineContextRuntime, ARootGoesWhileAnEditorAndAReaderWorkOnItsTree)
{
    // Run under ThreadSanitizer: the edit thread and the reader reach the pools and the banks through
    // the root under either side of the edit lock while the root destroys them.
    SpyProduct product;
    // A raw pointer, because the root is deleted explicitly while both threads still reach it.
    EngineContext* context = MakeRoot();
    std::atomic<bool> stop{false};
    std::atomic<int> editRounds{0}, readRounds{0};
    // Counts edit rounds that ran after the root had freed its performance and scale pools.
    std::atomic<int> roundsWithoutPools{0};

    std::thread editor(
        [&]
        {
            while (!stop.load())
            {
                // The editor takes EditLock and the reader below takes EditReadLock, so both sides
                // of the lock meet the teardown.
                EngineContext::EditLock lock(*context);
                if (SampleBankManager* banks = SampleBankManagerOf(context))
                    banks->GetNumBanks();
                if (PerformancePoolOf(context) == nullptr && ScalePoolOf(context) == nullptr)
                    ++roundsWithoutPools;
                if (EngineContext::ProductObject* object = context->GetProductObject2())
                    (void)dynamic_cast<SpyObject*>(object);
                ++editRounds;
            }
        });
    std::thread reader(
        [&]
        {
            while (!stop.load())
            {
                EngineContext::EditReadLock lock(*context);
                if (SampleBankManager* banks = SampleBankManagerOf(context))
                    banks->GetNumBanks();
                if (EngineContext::ProductObject* object = context->GetProductObject3())
                    (void)dynamic_cast<SpyObject*>(object);
                (void)PerformancePoolOf(context);
                ++readRounds;
            }
        });
    // Both threads must be well into their loops before the root starts to go.
    ObjectTesting::SpinUntil([&] { return editRounds.load() > 10 && readRounds.load() > 10; });

    // The threads stop when the root has freed its objects but still holds its lock.
    product.lastRootGone = [&]
    {
        // Waits until the editor has seen the pools gone. It then stops and joins both threads
        // before the deletion finishes, so neither thread outlives the root.
        ObjectTesting::SpinUntil([&] { return roundsWithoutPools.load() > 0; });
        stop.store(true);
        editor.join();
        reader.join();
    };
    delete context;
    // Both threads were already joined inside lastRootGone, during the delete.
    EXPECT_FALSE(editor.joinable());
    EXPECT_FALSE(reader.joinable());
}

TEST(EngineContextRuntime, TheLastRootLeavesTheContextManagerOnlyAfterItsBanksLeftTheLibrary)
{
    // The bank managers hold the library's services, so the library, which the last root's leaving
    // deletes with the shutdown registry, may go only once no bank manager is left.
    ASSERT_EQ(SoundLibrary::GetExistingInstance(), nullptr);
    ObjectTesting::TempFolder folder;
    SpyProduct product;
    // A storage path inside a temporary folder makes this root create the SoundLibrary.
    auto first =
        std::make_unique<EngineContext>(0, (folder.path / "storage").string(), 0, 0, 0.0, 0, false, false);
    SoundLibrary* library = SoundLibrary::GetExistingInstance();
    ASSERT_NE(library, nullptr);
    EngineContext* second = MakeRoot();
    // The second root's bank manager uses the services of the library the first root created.
    ASSERT_EQ(SampleBankManagerOf(second)->GetContext().services, &library->GetSampleBankServices());

    // The product hears of the release before the registry goes.
    int releases = 0;
    bool banksGoneAtRelease = false;
    bool libraryThereAtRelease = false;
    product.lastRootGone = [&]
    {
        ++releases;
        // This runs while second is still being destroyed, so passing its pointer is still valid.
        banksGoneAtRelease = SampleBankManagerOf(second) == nullptr;
        libraryThereAtRelease = SoundLibrary::GetExistingInstance() == library;
    };
    first.reset();
    EXPECT_EQ(releases, 0) << "another root still runs";
    EXPECT_EQ(SoundLibrary::GetExistingInstance(), library);

    delete second;
    // Exactly one release, when second went; at that point its bank manager was gone and the
    // library still existed.
    EXPECT_EQ(releases, 1);
    EXPECT_TRUE(banksGoneAtRelease);
    EXPECT_TRUE(libraryThereAtRelease);
    EXPECT_EQ(SoundLibrary::GetExistingInstance(), nullptr) << "the shutdown registry deleted it";
}

TEST(EngineContextRuntime, EachRootHasAHighPriorityPoolThatRunsOnlyWhileItHasJobs)
{
    // A job that counts its passes and notes the thread they ran on.
    struct CountingJob : ThreadPoolJob
    {
        bool Run() override
        {
            thread.store(Thread::GetCurrentThreadId());
            ++passes;
            return false;
        }
        std::atomic<uint64_t> thread{0};
        std::atomic<int> passes{0};
    };
    std::unique_ptr<EngineContext> first(MakeRoot());
    std::unique_ptr<EngineContext> second(MakeRoot());
    ThreadPool* pool = first->GetThreadPool();
    ASSERT_NE(pool, nullptr);
    EXPECT_NE(second->GetThreadPool(), pool) << "one per root";
    EXPECT_EQ(pool->GetName(), "High Priority");
    // The pool stays idle until it is given a job.
    EXPECT_FALSE(pool->IsRunning());

    // job is declared after first, so at scope end it would go before first; the reset at the end
    // stops the pool while the job still exists.
    CountingJob job;
    pool->AddJob(&job);
    // More than two passes shows the pool keeps running the job, and the checks below show it runs
    // on the pool's own thread rather than the test's.
    EXPECT_TRUE(ModelTesting::WaitUntil([&] { return job.passes.load() > 2; }));
    EXPECT_EQ(job.thread.load(), pool->GetThreadId());
    EXPECT_NE(job.thread.load(), Thread::GetCurrentThreadId());

    // The root stops it with the engine, although the job is still listed: the job outlives neither.
    first.reset();
}

TEST(EngineContextRuntime, OnlyARootWithAServerPortHasMetersAndTheyHearTheStreamingThread)
{
    // The manual clock is installed for the test's scope, so time moves only through clock.Pass.
    EngineTesting::ManualClock clock;
    EngineTesting::InstalledClock installed{clock};
    {
        // A fourth argument of 0 gives no meters; 5000 below gives them.
        EngineContext withoutServer(0, "", 0, 0, 0.0, 0, false, false);
        EXPECT_EQ(withoutServer.GetSystemMeters(), nullptr);
    }

    EngineContext root(0, "", 0, 5000, 0.0, 0, false, false);
    SystemMeters* meters = root.GetSystemMeters();
    ASSERT_NE(meters, nullptr);
    EXPECT_STREQ(meters->GetName(), "Meters");
    EXPECT_STREQ(meters->GetChildAt(0)->GetName(), "Available Storage") << "no PCM memory";

    // What the streaming thread reads in one 250 ms interval, per second.
    StreamingManagerOf(&root)->ForEachListener(
        [](StreamingManager::Listener* listener, void*) { listener->DataRead(1000); }, nullptr);
    // Each listener heard 1000 read within 250 ms, which is 1000 × 1000 / 250 = 4000 per second.
    clock.Pass(250);
    EXPECT_EQ(meters->GetDiskThroughputMeter().GetValue().GetInt(), 4000);
}

namespace
{

/** A driver thread that runs the blocks, at a steady load of 0.5. */
void RunBlocks(AudioThreadManager& audio, int32_t blocks)
{
    // Start comes before the driver runs blocks, and Stop only after join, so no block runs on a
    // stopped manager.
    audio.Start();
    std::thread driver(
        [&audio, blocks]
        {
            // The driver registers itself as the callback thread before its first ProcessBlock.
            audio.RegisterCallbackThread();
            for (int32_t block = 0; block < blocks; ++block)
                audio.ProcessBlock(nullptr, nullptr, 0.5f, 3.0f);
        });
    driver.join();
    audio.Stop();
}

/** The values an object takes, in order, on whichever thread sets them. */
class ValueWatcher : public Object::Listener
{
public:
    // May be called on any thread, hence the mutex.
    void ObjectValueChanged(Object* object, ChangeMode) override
    {
        std::lock_guard lock(mutex);
        values.push_back(static_cast<int32_t>(object->GetValue().ToInt64()));
    }

    // Returns a copy taken under the lock.
    std::vector<int32_t> Values()
    {
        std::lock_guard lock(mutex);
        return values;
    }

private:
    std::mutex mutex;
    std::vector<int32_t> values;
};

} // namespace

TEST(EngineContextRuntime, TheMetersShowTheAudioThreadsCyclesTheEnginesLoadAndTheTempoWithItsBeat)
{
    // The meters' ticks wait for the test: their cells keep everything the blocks left in them.
    EngineTesting::ManualClock clock;
    EngineTesting::InstalledClock installed{clock};
    EngineContext root(0, "", 0, 5000, 1200.0, 0, false, true);
    SystemMeters* meters = root.GetSystemMeters();
    ASSERT_NE(meters, nullptr);
    // led is declared after root, so it is destroyed first; it is removed from the LED before that
    // happens.
    ValueWatcher led;
    meters->GetTempoLed().AddListener(&led);

    // As a performance playing in slot 0 makes its tempo the master.
    MidiSyncManager* sync = root.GetEngine()->GetMidiSyncManager();
    // Slot 0's tempo of 120 becomes the master tempo.
    sync->SetMasterTempo(0, 120.0f);
    AudioThreadManager& audio = *root.GetAudioThreadManager();
    RunBlocks(audio, 100);

    // Each audio thread raised its meter to the cycles it reported, the highest of them staying.
    for (int32_t thread = 0; thread < AudioThreadManager::numSynthesisThreads; ++thread)
    {
        SCOPED_TRACE(thread);
        const uint32_t reported = audio.GetSynthesisThread(thread).GetReportedLoad();
        EXPECT_GT(reported, 0u);
        // GE rather than EQ: the cell keeps the highest value any block reported, which may exceed
        // the last report.
        EXPECT_GE(meters->GetSynthesisThreadMeter(thread)->GetCell(), static_cast<int32_t>(reported));
    }
    const uint32_t mixerReported = audio.GetMixerThread().GetReportedLoad();
    EXPECT_GT(mixerReported, 0u);
    EXPECT_GE(meters->GetMixerThreadMeter().GetCell(), static_cast<int32_t>(mixerReported));

    // The cost tracker's load average, half of each block at a steady load of 0.5.
    const SystemCost* cost = root.GetEngine()->GetSystemCost();
    EXPECT_GT(cost->GetLoadAverage(), 0u);
    // The average CPU meter's cell equals the cost tracker's load average exactly.
    EXPECT_EQ(meters->GetAverageCpuMeter().GetCell(), static_cast<int32_t>(cost->GetLoadAverage()));

    // The tempo the sync manager shows, and its beat: the LED lights at the first tick and goes out
    // 75 blocks later, set through the edit thread.
    EXPECT_EQ(meters->GetCurrentTempoMeter().GetCell(), 12000);
    // Tempo meters hold BPM times 100, so 120 BPM is 12000.
    EXPECT_EQ(sync->GetCurrentTempoMeter(), 12000);
    // LED changes arrive through the edit thread, so the test waits for both before comparing.
    EXPECT_TRUE(ModelTesting::WaitUntil([&led] { return led.Values().size() >= 2; }));
    // Over the 100 blocks the LED goes on (1) and then off (0), with no further change.
    EXPECT_EQ(led.Values(), (std::vector<int32_t>{1, 0}));
    meters->GetTempoLed().RemoveListener(&led);
}

TEST(EngineContextRuntime, TempoLookupsReadTheTempoOfTheRootsMidiSyncManager)
{
    EngineContext root(0, "", 0, 0, 0.0, 0, false, false);
    ASSERT_NE(root.GetTempoState(), nullptr);
    const EngineTempoState& tempo = *root.GetTempoState();

    // As a performance in slot 0 plays at 90 BPM while slot 1's sounds out at 60.
    MidiSyncManager* sync = root.GetEngine()->GetMidiSyncManager();
    // Slot 0 gets the master tempo and slot 1 a plain tempo.
    sync->SetMasterTempo(0, 90.0f);
    sync->SetTempo(1, 60.0f);
    // Running blocks lets the sync manager publish the tempos that the lookups read.
    RunBlocks(*root.GetAudioThreadManager(), 10);

    // Each case expects the sync manager's delta divided by 64: the published tempo for a sync
    // lookup, the clock state for a per-track one.
    const struct
    {
        int32_t index;
        bool perTrack;
        double bpm;
        int64_t increment;
    } cases[] = {
        {0, false, 90.0, sync->GetPublishedTempo(0).delta / 64},
        {1, false, 60.0, sync->GetPublishedTempo(1).delta / 64},
        {0, true, 90.0, sync->GetClockState(0).delta / 64},
        {1, true, 60.0, sync->GetClockState(1).delta / 64},
    };
    for (const auto& expected : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "index " << expected.index << (expected.perTrack ? " track" : " sync"));
        // The lookup reads the root's tempo state, not the sync manager itself.
        const TempoLookup lookup(tempo, expected.index, expected.perTrack);
        EXPECT_NEAR(lookup.GetTempoBpm(), expected.bpm, 1e-4);
        EXPECT_NEAR(lookup.GetTempoBpmTimes100(), expected.bpm * 100.0, 1e-2);
        EXPECT_EQ(lookup.GetTempoPhaseIncrement(), expected.increment);
    }
    // The master's clock advances the song position: 90 BPM is 0.048 clocks a block, 0.048 x 2^32 / 64
    // a sample.
    EXPECT_NEAR(static_cast<double>(TempoLookup(tempo, 0, false).GetTempoPhaseIncrement()),
                0.048 * 4294967296.0 / 64.0, 2.0);

    // Once the manager is taken out, as the root does before it goes, the readers find 120 BPM.
    root.GetEngine()->SetMidiSyncManager(nullptr);
    // With no sync manager, the BPM falls back to 120 and the per-track phase increment to 0.
    EXPECT_EQ(TempoLookup(tempo, 0, false).GetTempoBpm(), 120.0);
    EXPECT_EQ(TempoLookup(tempo, 0, true).GetTempoPhaseIncrement(), 0);
}
