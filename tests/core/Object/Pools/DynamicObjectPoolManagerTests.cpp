/*
 * Tests the DynamicObjectPoolManager's idle list through two pools, "Drums" and "Keys", on one
 * engine context. A row is made idle by loading it synchronously and releasing it, so the order of
 * Idle calls sets the least-recently-used order the manager keeps. Each NamedSound is named from
 * its pool's first letter and its row, such as "D2", and logs its deletion, so Deleted() gives the
 * order in which the manager unloaded objects. A std::function hook lets a test run code on the
 * loader's thread in the middle of a load.
 */
#include "Object/Pools/DynamicObjectPoolManager.h"

#include "ModelTesting.h"
#include "PoolTesting.h"

#include "Engine/EngineContext.h"
#include "Object/Loading/BackgroundLoader.h"
#include "Object/Pools/DynamicObjectPoolBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Corvane;
using namespace PoolTesting;

namespace
{

// Set by the fixture before the pools make any object, since the constructor reads it.
EventLog* soundLog = nullptr;

/** What a test runs on the loader's thread while a sound loads; none when null. */
std::function<void(const std::string&)>* whileLoading = nullptr;

/** A pooled object named after its pool's first letter and its row, that logs its deletion. */
class NamedSound : public TestPoolObject
{
public:
    explicit NamedSound(const char* objectName)
        : TestPoolObject(objectName, soundLog)
    {
        deleteOnUnload = true;
        // Runs during the object's load and passes its name to the test's hook, if one is
        // installed.
        during = [this]
        {
            if (whileLoading != nullptr)
                (*whileLoading)(name);
        };
    }

    void OnCreated() override
    {
        name = std::string(GetPoolName()).substr(0, 1) + std::to_string(GetDatabaseRow());
    }
};

/** Two pools of one root, "Drums" and "Keys", with idle objects the tests make. */
class PoolManagerTest : public ::testing::Test
{
protected:
    PoolManagerTest() { soundLog = &log; }

    ~PoolManagerTest() override
    {
        // The hook points at a local of the test body, which is already out of scope here, so it
        // is cleared before the pools go.
        whileLoading = nullptr;
        drums.reset();
        keys.reset();
        context.reset();
        soundLog = nullptr;
    }

    /** Loads the row in the pool and lets go of it, so that it is idle. */
    PoolObject* Idle(DynamicObjectPool<NamedSound>& pool, int64_t row)
    {
        PoolObject* object = pool.GetObjectForRow(row, BackgroundLoader::synchronousLoad, nullptr);
        object->Release(false);
        return object;
    }

    DynamicObjectPoolManager& Manager() { return *context->GetDynamicObjectPoolManager(); }

    // Keeps only entries that start with "deleted " and strips those 8 characters, leaving names
    // such as "K1" in log order.
    std::vector<std::string> Deleted()
    {
        std::vector<std::string> deleted;
        for (const std::string& entry : log.Entries())
            if (entry.rfind("deleted ", 0) == 0)
                deleted.push_back(entry.substr(8));
        return deleted;
    }

    EventLog log;
    std::unique_ptr<EngineContext> context = ModelTesting::MakeEngineContext();
    std::unique_ptr<DynamicObjectPool<NamedSound>> drums =
        std::make_unique<DynamicObjectPool<NamedSound>>("Drums", context.get());
    std::unique_ptr<DynamicObjectPool<NamedSound>> keys =
        std::make_unique<DynamicObjectPool<NamedSound>>("Keys", context.get());
};

} // namespace

TEST_F(PoolManagerTest, MarkingAnObjectUsedTwiceLeavesOneEntryAtTheRecentEnd)
{
    PoolObject* first = Idle(*drums, 1);
    Idle(*drums, 2);
    // Marking an object that is already listed moves it to the recent end instead of adding it
    // twice, so D1 now comes after D2.
    Manager().MarkUsed(first);
    Manager().MarkUsed(first);
    EXPECT_EQ(Manager().GetNumIdle(), 2);

    Manager().UnloadAll();
    EXPECT_EQ(Deleted(), (std::vector<std::string>{"D2", "D1"}));
}

TEST_F(PoolManagerTest, UnloadOneTakesTheLeastRecentlyUsedObjectOfThePoolAsked)
{
    Idle(*keys, 1);
    Idle(*drums, 2);
    Idle(*keys, 3);
    Idle(*drums, 4);

    const struct
    {
        DynamicObjectPoolBase* pool;
        bool unloaded;
        const char* name;
    } steps[] = {
        {drums.get(), true, "D2"}, {nullptr, true, "K1"},    {drums.get(), true, "D4"},
        {drums.get(), false, ""},  {keys.get(), true, "K3"}, {nullptr, false, ""},
    };
    // Idle order is K1, D2, K3, D4. Given a pool, UnloadOne takes that pool's least recent object;
    // given nullptr, the least recent of all. Once the pool asked has nothing idle, it returns
    // false and deletes nothing.
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.name);
        log.Clear();
        EXPECT_EQ(Manager().UnloadOne(step.pool), step.unloaded);
        EXPECT_EQ(Deleted(),
                  step.unloaded ? std::vector<std::string>{step.name} : std::vector<std::string>{});
    }
}

TEST_F(PoolManagerTest, UnloadOneWithAPoolWhoseObjectsAreNotIdleUnloadsNothing)
{
    Idle(*keys, 1);
    Idle(*keys, 2);
    PoolObject* used = drums->GetObjectForRow(3, BackgroundLoader::synchronousLoad, nullptr);

    // Drums' only object is referenced and so not listed. Keys' idle objects are not taken in its
    // place.
    EXPECT_FALSE(Manager().UnloadOne(drums.get()));
    EXPECT_EQ(Manager().GetNumIdle(), 2);
    EXPECT_TRUE(Deleted().empty());
    used->Release(false);
}

TEST_F(PoolManagerTest, UnloadAllReturnsEveryIdleObjectOfEveryPoolLeastRecentlyUsedFirst)
{
    Idle(*keys, 1);
    PoolObject* used = drums->GetObjectForRow(2, BackgroundLoader::synchronousLoad, nullptr);
    Idle(*drums, 3);
    Idle(*keys, 4);

    // D2 is referenced and skipped; the idle objects go in listed order.
    Manager().UnloadAll();
    EXPECT_EQ(Deleted(), (std::vector<std::string>{"K1", "D3", "K4"}));
    EXPECT_EQ(Manager().GetNumIdle(), 0);
    EXPECT_FALSE(keys->ContainsRow(1));
    EXPECT_TRUE(drums->ContainsRow(2)) << "an object in use stays";

    // The list works on afterwards.
    used->Release(false);
    // Releasing D2 lists it again, so it is the only object UnloadOne(nullptr) can take.
    EXPECT_TRUE(Manager().IsIdle(used));
    EXPECT_TRUE(Manager().UnloadOne(nullptr));
    EXPECT_EQ(Deleted().back(), "D2");
}

TEST_F(PoolManagerTest, UnloadOneOnTheLoadersThreadPassesOverTheObjectBeingLoaded)
{
    // Preloading lists the row before its load runs; the load waits until the other row is idle
    // behind it, then asks for room as a loading pool does.
    PoolObject* keyboard = Idle(*keys, 1);
    Gate gate;
    const std::atomic<bool> never{false};
    std::atomic<bool> asked{false};
    std::atomic<bool> unloaded{false};
    std::function<void(const std::string&)> load = [&](const std::string& loading)
    {
        if (loading != "D2")
            return;
        // Waits at the gate, with a flag that is never set, until the test has marked K1 used
        // behind D2 and opened the gate.
        gate.Pass(never);
        unloaded = Manager().UnloadOne(nullptr);
        asked = true;
    };
    whileLoading = &load;
    drums->PreloadRow(2);
    PoolObject* loading = drums->FindObjectForRow(2);
    ASSERT_NE(loading, nullptr);
    Manager().MarkUsed(keyboard);
    gate.Open();

    ASSERT_TRUE(ModelTesting::WaitUntil([&] { return asked.load(); }));
    // D2 is the least recent entry but is still loading, so the manager passes over it and unloads
    // K1.
    EXPECT_TRUE(unloaded.load());
    EXPECT_EQ(Deleted(), std::vector<std::string>{"K1"}) << "the least recent entry is the one loading";
    EXPECT_TRUE(drums->ContainsRow(2));
    EXPECT_TRUE(ModelTesting::WaitUntil([&] { return loading->GetLoadStatus() == PoolObject::Loaded; }));
    EXPECT_TRUE(Manager().IsIdle(loading));
}
