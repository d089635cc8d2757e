/*
 * Tests PoolManagerLibraryListener, which ties a dynamic object pool manager to a sound library so
 * that removing a sample collection discards every idle pooled object. The fixture fills a pool
 * with three loaded and then released objects. One test sends different library broadcasts and
 * watches the idle count; the other checks that the listener stops hearing once it is destroyed
 * and that it may outlive its library.
 */
#include "Database/SoundLibrary/PoolManagerLibraryListener.h"

#include "ModelTesting.h"
#include "PoolTesting.h"

#include "Database/SoundLibrary/SoundLibrary.h"
#include "Engine/EngineContext.h"
#include "Object/Loading/BackgroundLoader.h"
#include "Object/Pools/DynamicObjectPoolBase.h"
#include "Object/Pools/DynamicObjectPoolManager.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Corvane;
using namespace PoolTesting;

namespace
{

// Because deleteOnUnload is set, discarding an idle object destroys it, which lets the pool's
// object count fall to zero.
class IdleSound : public TestPoolObject
{
public:
    explicit IdleSound(const char* objectName)
        : TestPoolObject(objectName)
    {
        deleteOnUnload = true;
    }
};

/** An engine root without a library of its own, a pool with idle objects and a library to hear. */
class PoolManagerLibraryListenerTest : public ::testing::Test
{
protected:
    // Each row is loaded synchronously and released at once, leaving three idle objects for the
    // manager to discard.
    PoolManagerLibraryListenerTest()
    {
        for (const int64_t row : {1, 2, 3})
            pool->GetObjectForRow(row, BackgroundLoader::synchronousLoad, nullptr)->Release(false);
    }

    DynamicObjectPoolManager& Manager() { return *context->GetDynamicObjectPoolManager(); }

    // The context is declared first because the pool is built from context.get() and members are
    // set up in that order.
    std::unique_ptr<EngineContext> context = ModelTesting::MakeEngineContext();
    std::unique_ptr<DynamicObjectPool<IdleSound>> pool =
        std::make_unique<DynamicObjectPool<IdleSound>>("Sounds", context.get());
    std::unique_ptr<SoundLibrary> library = std::make_unique<SoundLibrary>();
};

} // namespace

// Adding a collection or removing sounds keeps the idle objects; only a collection's removal
// discards them, and then all three leave the pool.
TEST_F(PoolManagerLibraryListenerTest, ASampleCollectionThatGoesTakesEveryIdleObject)
{
    PoolManagerLibraryListener listener(Manager(), *library);
    ASSERT_EQ(Manager().GetNumIdle(), 3);

    library->BroadcastSampleCollectionAdded({{Poco::UUID("6ba7b810-9dad-11d1-80b4-00c04fd430c8"), "New"}});
    library->BroadcastSoundsRemoved(RowIdSet(1, 2));
    EXPECT_EQ(Manager().GetNumIdle(), 3) << "other changes leave the idle objects";

    library->BroadcastSampleCollectionRemoved({{Poco::UUID("6ba7b810-9dad-11d1-80b4-00c04fd430c8"), "New"}});
    EXPECT_EQ(Manager().GetNumIdle(), 0);
    EXPECT_EQ(pool->GetNumObjects(), 0u);
}

// The inner listener's destructor must stop it from listening, so the later broadcast leaves all
// three objects idle.
TEST_F(PoolManagerLibraryListenerTest, ItStopsListeningWhenItGoesOrTheLibraryGoes)
{
    {
        PoolManagerLibraryListener listener(Manager(), *library);
    }
    library->BroadcastSampleCollectionRemoved({});
    EXPECT_EQ(Manager().GetNumIdle(), 3) << "no longer heard";

    auto listener = std::make_unique<PoolManagerLibraryListener>(Manager(), *library);
    // The library is destroyed first and the listener afterwards; this must run without the
    // listener touching the library that is gone.
    library.reset();
    listener.reset(); // leaves no library that is gone
}
