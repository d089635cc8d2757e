/*
 * Checks the scale pool over a real sound library. The fixture stores a stepped scale, then loads
 * it from the pool synchronously. The tests check the scale's name and offsets. They also check
 * that renaming its stored info updates the pooled scale in place, and that rewriting the stored
 * scale and broadcasting the change reloads it in the background. The fixture holds the pool's
 * reference for each test and releases it in its destructor.
 */
#include "Bank/Scales/ScalePool.h"

#include "Bank/ModelServices.h"
#include "Bank/Scales/Scale.h"
#include "Bank/Scales/ScaleImplementationBase.h"
#include "Database/SoundLibrary/SoundLibrary.h"
#include "ModelTesting.h"
#include "PerformanceTesting.h"
#include "ScaleTesting.h"
#include "TempFolder.h"
#include "TestEngine.h"

#include <gtest/gtest.h>

#include <memory>

using namespace EngineTesting;

namespace
{

using ScaleTesting::Stepped;

/** An engine over a sound library in a temporary storage root, with one stored scale in its pool. */
class ScalePoolTest : public testing::Test
{
protected:
    // The folder is declared before the engine, so its path exists when the engine's storage root
    // is built from it, and the engine is destroyed before the folder and the library cleanup.
    ScalePoolTest()
        : engine(std::make_unique<TestEngine>((folder.path / "storage").string()))
    {
        Scale stored(nullptr);
        stored.ReadFromMessage(Stepped(0.1f));
        // Writing with row 0 inserts a new record. The returned row is the one the pool, the
        // updates and the checks use.
        row = stored.WriteToDatabase(0, nullptr);
        // The synchronous load means the scale is already Loaded when the constructor returns, so
        // the tests need not wait for it. The reference taken here is released in the destructor.
        pooled = static_cast<Scale*>(Pool().GetObjectForRow(row, BackgroundLoader::synchronousLoad, nullptr));
    }

    ~ScalePoolTest() override
    {
        // Released only when the pool gave an object, so a failed load does not end the test in a
        // null call.
        if (pooled != nullptr)
            pooled->PoolObject::Release(false);
    }

    ScalePool& Pool() { return *ScalePoolOf(&engine->GetContext()); }
    SoundLibrary& Library() { return *SoundLibrary::GetExistingInstance(); }

    /** The offset of pitch class 11 in C. */
    float Offset() { return pooled->GetImplementation()->GetPitchOffset(11, 0); }

    ObjectTesting::TempFolder folder;
    PerformanceTesting::LibraryCleanup cleanup;
    std::unique_ptr<TestEngine> engine;
    int64_t row = 0;
    Scale* pooled = nullptr;
};

} // namespace

TEST_F(ScalePoolTest, IsNamedScalesAndMakesScalesOfItsRoot)
{
    EXPECT_STREQ(Pool().GetName(), "Scales");
    ASSERT_NE(pooled, nullptr);
    EXPECT_EQ(EngineContextOf(pooled->GetObjectTree()), engine->GetContextPointer());
    EXPECT_STREQ(pooled->GetName(), "Pool Object");
    EXPECT_EQ(pooled->GetLoadStatus(), PoolObject::Loaded);
    // Pitch class 11 with a step of 0.1 gives 11 x 0.1 = 1.1.
    EXPECT_FLOAT_EQ(Offset(), 1.1f);
}

TEST_F(ScalePoolTest, AMetadataOnlyUpdateTakesTheNewInfoWithoutUnloadingTheScale)
{
    ASSERT_NE(pooled, nullptr);
    const ScaleImplementationBase* implementation = pooled->GetImplementation();
    ZelmProtocolMessage::ObjectInfo info = *pooled->GetObjectInfo();
    info.set_name("Renamed");
    int64_t updatedRow = 0;
    ASSERT_TRUE(Library().UpdateObjectInfo(info, updatedRow));

    EXPECT_EQ(pooled->GetObjectInfo()->name(), "Renamed");
    EXPECT_EQ(pooled->GetLoadStatus(), PoolObject::Loaded);
    // The same implementation pointer shows the scale was not read again for a change of its info
    // alone.
    EXPECT_EQ(pooled->GetImplementation(), implementation) << "not read again";
    EXPECT_TRUE(Pool().ContainsRow(row));
}

TEST_F(ScalePoolTest, AFullUpdateReloadsTheScaleInTheBackground)
{
    ASSERT_NE(pooled, nullptr);
    Scale replacement(nullptr);
    replacement.ReadFromMessage(Stepped(0.2f));
    // Writing to an existing row replaces that record and returns the same row.
    ASSERT_EQ(replacement.WriteToDatabase(row, nullptr), row);
    // The pool hears of the change through this broadcast, and it starts the reload itself.
    Library().BroadcastSoundFileChanged(row, false);

    // The status left Loaded before the broadcast returned, and the loader writes the scale until it
    // is Loaded again: only then is the scale looked at.
    EXPECT_TRUE(ModelTesting::WaitUntil([&] { return pooled->GetLoadStatus() == PoolObject::Loaded; }));
    // With the replacement's step, 11 x 0.2 = 2.2.
    EXPECT_FLOAT_EQ(Offset(), 2.2f);
    EXPECT_TRUE(Pool().ContainsRow(row));
}
