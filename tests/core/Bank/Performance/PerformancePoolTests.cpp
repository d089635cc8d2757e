/*
 * Tests the performance pool created by the engine root. The pool is installed as the context's
 * pool source and gives out one shared Performance per database row, counting references. When the
 * last user lets go, it throws away edits nobody saved, and it reloads a held row when the library
 * reports a changed file. The fixture supplies Pool(), Context(), Library() and Store(), which
 * writes a row and returns its id. Each test gets performances with GetPerformance and gives every
 * reference back with PoolObject::Release(false), so the counts it checks start from what the test
 * itself took.
 */
#include "Bank/Performance/PerformancePool.h"

#include "PerformancePoolTesting.h"

#include "Object/Product/PerformancePoolSource.h"
#include "Storage/ObjectInfo.pb.h"

#include <gtest/gtest.h>

using namespace PerformancePoolTesting;

namespace
{

// The tempo Store writes into each row. It differs from editedTempo so that a test can tell a
// reload of the stored contents from a kept edit.
constexpr int32_t storedTempo = 9000;
constexpr int32_t editedTempo = 15000;

//==============================================================================
TEST_F(PerformancePoolTest, TheEngineRootMakesThePoolAndInstallsItForTheLibrarysJobs)
{
    EXPECT_STREQ(Pool().GetName(), "Performances");
    EXPECT_EQ(Context()->GetPerformancePoolSource(), &Pool());
    EXPECT_TRUE(Pool().IsListening()) << "the library started after the pool was made";

    // Store writes a performance row with this name and tempo and returns the row id used by every
    // pool lookup below.
    const int64_t row = Store("Stored", storedTempo);
    // Asking through the context's source returns the pool's own entry for the jobs, which takes a
    // reference of its own on the row's Performance.
    PerformancePoolSource::PooledPerformance* pooled =
        Context()->GetPerformancePoolSource()->GetPerformanceForRow(row, BackgroundLoader::synchronousLoad);
    ASSERT_NE(pooled, nullptr);
    EXPECT_EQ(pooled->GetNameText(), "Stored");
    // noLoad returns the already loaded object without queueing a load. It still takes a
    // reference, so the count of 2 is this call plus the jobs' entry.
    Performance* performance = Pool().GetPerformance(row, BackgroundLoader::noLoad);
    EXPECT_EQ(performance->GetPoolReferenceCount(), 2) << "the jobs' entry holds a reference";
    pooled->Release();
    EXPECT_EQ(performance->GetPoolReferenceCount(), 1);
    // Gives back the reference taken by GetPerformance above, leaving the count at zero.
    performance->PoolObject::Release(false);
}

TEST_F(PerformancePoolTest, OnePerformancePerRowIsLoadedAndShared)
{
    const int64_t row = Store("Shared", storedTempo);
    // Both synchronous requests for one row return the same object, and each takes a reference;
    // that makes the count of 2 checked below.
    Performance* first = Pool().GetPerformance(row, BackgroundLoader::synchronousLoad);
    Performance* second = Pool().GetPerformance(row, BackgroundLoader::synchronousLoad);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->GetLoadStatus(), PoolObject::Loaded);
    EXPECT_EQ(Tempo(*first), storedTempo);
    EXPECT_EQ(first->GetDatabaseRowId(), row);
    EXPECT_EQ(EngineContextOf(first->GetObjectTree()), Context());
    EXPECT_EQ(first->GetPoolReferenceCount(), 2);
    first->PoolObject::Release(false);
    second->PoolObject::Release(false);
    // Both releases bring the count to zero, yet the row's entry is kept rather than dropped.
    EXPECT_TRUE(Pool().ContainsRow(row)) << "an unused performance stays loaded";
}

//==============================================================================
TEST_F(PerformancePoolTest, EditsNobodyUsesAreDroppedAndTheRowIsLoadedAgain)
{
    // Each case has a name, an edit and an unsaved flag. This first case puts the change in the
    // undo history by marking it dirty, and it expects the stored tempo back;
    // EditsBesideTheHistory adds edits made outside that history, each carrying its own flag.
    std::vector<Edit> cases = {{"an edit in the undo history",
                                [](Performance& p)
                                {
                                    SetTempo(p, editedTempo, ServerObject::directChangeMode);
                                    p.GetUndoManager()->SetDirty();
                                },
                                true}};
    for (Edit& edit : EditsBesideTheHistory(editedTempo))
        cases.push_back(std::move(edit));
    for (const Edit& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int64_t row = Store(c.name, storedTempo);
        Performance* performance = Pool().GetPerformance(row, BackgroundLoader::synchronousLoad);
        ASSERT_NE(performance, nullptr);
        {
            // Edits are applied under the context's edit lock.
            EngineContext::EditLock lock(*Context());
            c.apply(*performance);
        }
        ASSERT_EQ(Tempo(*performance), editedTempo);

        // A user that is not the last changes nothing.
        Performance* other = Pool().GetPerformance(row, BackgroundLoader::noLoad);
        other->PoolObject::Release(false);
        EXPECT_EQ(Context()->GetBackgroundLoader()->GetRequestCount(performance), 0);
        EXPECT_EQ(Tempo(*performance), editedTempo);

        // This is the last reference. After the loader is idle, unsaved cases show the stored
        // tempo of 9000 again and the others keep 15000; in every case the undo history is clean,
        // the object counts as unmodified and it stays bound to its row.
        performance->PoolObject::Release(false);
        ASSERT_TRUE(WaitForLoader(*performance));
        EXPECT_EQ(performance->GetLoadStatus(), PoolObject::Loaded);
        EXPECT_EQ(Tempo(*performance), c.unsaved ? storedTempo : editedTempo);
        EXPECT_FALSE(performance->GetUndoManager()->IsDirty());
        EXPECT_FALSE(performance->IsModified());
        EXPECT_EQ(Pool().FindObjectForRow(row), performance) << "it stays the row's performance";
    }
}

TEST_F(PerformancePoolTest, NothingIsRevertedOnceTheEngineShutsDown)
{
    const int64_t row = Store("Late", storedTempo);
    Performance* performance = Pool().GetPerformance(row, BackgroundLoader::synchronousLoad);
    {
        EngineContext::EditLock lock(*Context());
        SetTempo(*performance, editedTempo, ServerObject::directChangeMode);
        performance->GetUndoManager()->SetDirty();
    }
    // After shutdown the last release queues nothing, so the edit survives.
    Context()->GetEngine()->Shutdown();
    performance->PoolObject::Release(false);
    EXPECT_EQ(Context()->GetBackgroundLoader()->GetRequestCount(performance), 0);
    EXPECT_EQ(Tempo(*performance), editedTempo);
}

//==============================================================================
TEST_F(PerformancePoolTest, AReplacedStoredFileReloadsThePooledPerformance)
{
    const int64_t row = Store("Before", storedTempo);
    Performance* performance = Pool().GetPerformance(row, BackgroundLoader::synchronousLoad);
    ASSERT_EQ(Tempo(*performance), storedTempo);

    // Overwrite replaces the stored contents of the row. The broadcast makes the pool reload the
    // object it holds in place, and the reference the pool took for that load is gone again
    // afterwards.
    Overwrite(row, "After", editedTempo);
    Library().BroadcastSoundFileChanged(row, false);
    ASSERT_TRUE(WaitForLoader(*performance));
    EXPECT_EQ(Tempo(*performance), editedTempo);
    EXPECT_EQ(Name(*performance), "After");
    EXPECT_EQ(performance->GetPoolReferenceCount(), 1) << "the pool's own reference went again";

    // A row the pool does not hold is not made.
    Library().BroadcastSoundFileChanged(row + 1000, false);
    EXPECT_FALSE(Pool().ContainsRow(row + 1000));
    performance->PoolObject::Release(false);
}

TEST_F(PerformancePoolTest, AnInfoOnlyChangeReloadsOnlyTheInfoAndTheName)
{
    const int64_t row = Store("Before", storedTempo);
    Performance* performance = Pool().GetPerformance(row, BackgroundLoader::synchronousLoad);
    // The stored contents change too. That way the tempo check below proves the info update did
    // not reload the contents.
    Overwrite(row, "Content changed", editedTempo);

    // The library's own operation: the new info goes to the file and the row, then the pool hears.
    ZelmProtocolMessage::ObjectInfo info = *performance->GetObjectInfo();
    info.set_name("Renamed");
    info.set_author("an author");
    int64_t updated = 0;
    ASSERT_TRUE(Library().UpdateObjectInfo(info, updated));

    EXPECT_EQ(Name(*performance), "Renamed");
    EXPECT_EQ(performance->GetObjectInfo()->author(), "an author");
    EXPECT_EQ(Tempo(*performance), storedTempo) << "the contents stay as loaded";
    // No load request is queued, and the object stays Loaded with its old tempo.
    EXPECT_EQ(Context()->GetBackgroundLoader()->GetRequestCount(performance), 0);
    EXPECT_EQ(performance->GetLoadStatus(), PoolObject::Loaded);
    performance->PoolObject::Release(false);
}

} // namespace
