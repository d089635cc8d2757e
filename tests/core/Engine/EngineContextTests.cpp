/*
 * Tests the edit lock shared by EngineContext and ObjectTree: its owner may retake the exclusive
 * side, readers share it, a waiting writer goes before new readers, and each thread knows which
 * side of which tree it holds. Debug builds assert when a thread asks again for a lock it holds.
 * The later tests check what an EngineContext owns, namely the PCM pool, the sample bank manager
 * and streaming, and that the sound library starts only for a root given a folder and ends with
 * the last root.
 */
#include "../Sample/SampleBankGenerator.h"
#include "Database/SoundLibrary/SoundLibrary.h"
#include "Engine/Ports/ZqjManager.h"
#include "EngineStyleThread.h"
#include "Object/Files/FileSystem.h"
#include "Object/Storable/Uuid.h"
#include "Sample/Memory/PcmMemoryPool.h"
#include "Sample/SampleBankManager.h"
#include "Sample/SampleServices.h"
#include "Sample/Streaming/StreamingManager.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

using namespace ObjectTesting;
using Corvane::EngineContext;
using Corvane::FileSystem;
using Corvane::PcmMemoryPool;
using Corvane::SampleBankManager;

namespace
{

// Lets other threads run for a while without sleeping.
void YieldMany()
{
    // 2000 yields give other threads a chance to run, so a lock that wrongly let them in would
    // most likely show.
    for (int i = 0; i < 2000; ++i)
        std::this_thread::yield();
}

/** A root whose transition manager no longer takes the edit lock every 20 ms, so that only the
    test's own threads contend for it: a writer of its own waiting behind a held reader would keep a
    second reader out, as the lock prefers writers.
*/
std::unique_ptr<EngineContext> MakeQuietEngineContext()
{
    auto context = MakeEngineContext();
    // A root may have no such manager, hence the null check.
    if (Corvane::ZqjManager* manager = context->GetZqjManager())
        manager->StopTimer();
    return context;
}

} // namespace

TEST(EditLock, OwnerMayRetakeItAndOnlyTheLastReleaseLetsOthersIn)
{
    auto context = MakeEngineContext();
    std::atomic<bool> otherStarted{false}, otherEntered{false};
    std::thread other;
    {
        EngineContext::EditLock outer(*context);
        {
            EngineContext::EditLock middle(*context);
            EngineContext::EditLock inner(*context);
            // Three nested holds on one thread; the lock counts them.
            EXPECT_TRUE(context->IsEditLockedByCurrentThread());

            other = std::thread(
                [&]
                {
                    otherStarted = true;
                    EngineContext::EditLock lock(*context);
                    otherEntered = true;
                });
            // Waiting until the other thread has started, then yielding, makes it likely to be
            // blocked in EditLock. A wrongly free lock would then let it in before the check.
            SpinUntil([&] { return otherStarted.load(); });
            YieldMany();
            EXPECT_FALSE(otherEntered);
        }
        YieldMany();
        EXPECT_FALSE(otherEntered) << "two of three releases keep the lock";
        EXPECT_TRUE(context->IsEditLockedByCurrentThread());
    }
    other.join();
    EXPECT_TRUE(otherEntered);
    // Once nobody holds the lock, its owner reads as 0.
    EXPECT_EQ(context->GetEditLockOwner(), 0u);
}

TEST(EditLock, ReadersShareTheLock)
{
    auto context = MakeQuietEngineContext();
    EngineContext::EditReadLock first(*context);
    std::thread(
        [&]
        {
            EngineContext::EditReadLock second(*context);
            // Two threads hold the shared side at once; the count drops back to 1 when the second
            // one leaves.
            EXPECT_EQ(context->GetEditReaderCount(), 2u);
        })
        .join();
    EXPECT_EQ(context->GetEditReaderCount(), 1u);
}

TEST(EditLock, AWaitingWriterGoesBeforeNewReaders)
{
    auto context = MakeQuietEngineContext();
    std::mutex orderMutex;
    std::vector<std::string> order;
    const auto record = [&](const char* what)
    {
        std::lock_guard lock(orderMutex);
        order.push_back(what);
    };

    std::atomic<bool> readerStarted{false};
    std::thread writer, reader;
    {
        EngineContext::EditReadLock firstReader(*context);

        writer = std::thread(
            [&]
            {
                EngineContext::EditLock lock(*context);
                record("writer");
                EXPECT_EQ(context->GetEditReaderCount(), 0u);
            });
        // The writer is announced while it waits behind firstReader, so a reader arriving after
        // this point must queue behind it.
        SpinUntil([&] { return context->IsEditWriterActive(); });

        reader = std::thread(
            [&]
            {
                readerStarted = true;
                EngineContext::EditReadLock lock(*context);
                record("reader");
            });
        SpinUntil([&] { return readerStarted.load(); });
        YieldMany();
        // Only firstReader holds the shared side; the new reader is kept out even though no writer
        // holds the lock yet.
        EXPECT_EQ(context->GetEditReaderCount(), 1u) << "the new reader waits behind the announced writer";
        // Taken so that reading order does not race with record on the other threads.
        std::lock_guard lock(orderMutex);
        EXPECT_TRUE(order.empty());
    }
    writer.join();
    reader.join();
    // When firstReader leaves, the announced writer enters before the reader that was waiting.
    EXPECT_EQ(order, (std::vector<std::string>{"writer", "reader"}));
}

TEST(EditLock, WritersExcludeEachOther)
{
    auto context = MakeEngineContext();
    int shared = 0; // guarded by the edit lock alone
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back(
            [&]
            {
                for (int i = 0; i < 1000; ++i)
                {
                    EngineContext::EditLock lock(*context);
                    // Each writer also retakes its own lock, so reentry is exercised under
                    // contention. Any overlap between writers would lose increments from 4 times
                    // 1000.
                    EngineContext::EditLock again(*context);
                    ++shared;
                }
            });
    for (auto& writer : writers)
        writer.join();
    EXPECT_EQ(shared, 4000);
}

TEST(EditLock, AThreadKnowsWhichSideOfWhichTreeItHolds)
{
    using Corvane::ObjectTree;
    ObjectTree tree, other;
    // The pair is (exclusive side held, shared side held) by the calling thread.
    const auto held = [](const ObjectTree& of)
    { return std::make_pair(of.IsEditLockedByCurrentThread(), of.IsEditReadLockedByCurrentThread()); };
    const std::pair<bool, bool> none{false, false}, shared{false, true}, exclusive{true, false};
    {
        ObjectTree::EditReadLock reading(tree);
        EXPECT_EQ(held(tree), shared);
        // True for either side.
        EXPECT_TRUE(tree.IsEditLockHeldByCurrentThread());
        EXPECT_EQ(held(other), none) << "per tree";
        std::thread([&] { EXPECT_FALSE(tree.IsEditLockHeldByCurrentThread()) << "per thread"; }).join();
        // A thread holding the shared side of one tree may take the exclusive side of another.
        ObjectTree::EditLock editingTheOther(other);
        EXPECT_EQ(held(other), exclusive);
    }
    EXPECT_EQ(held(tree), none);
    {
        ObjectTree::EditLock editing(tree);
        EXPECT_EQ(held(tree), exclusive);
        EXPECT_TRUE(tree.IsEditLockHeldByCurrentThread());
    }

    // Holds kept through pointers may end in any order.
    auto first = std::make_unique<ObjectTree::EditReadLock>(tree);
    auto second = std::make_unique<ObjectTree::EditReadLock>(other);
    first.reset();
    EXPECT_EQ(held(tree), none);
    EXPECT_EQ(held(other), shared);
    second.reset();
    EXPECT_EQ(held(other), none);

    // A waiter that gave up holds nothing.
    {
        ObjectTree::EditLock editing(tree);
        std::thread(
            [&]
            {
                // The predicate returns true, so this waiter gives up on the exclusively held tree
                // and ends up owning nothing.
                ObjectTree::EditReadLock gaveUp(tree, [] { return true; });
                EXPECT_FALSE(gaveUp.IsLocked());
                EXPECT_FALSE(tree.IsEditLockHeldByCurrentThread());
            })
            .join();
    }
}

TEST(EditLock, TheOwnerMayRetakeTheExclusiveSideInsideACallThatHoldersWaitFor)
{
    Corvane::ObjectTree tree, other;
    Corvane::ObjectTree::EditLock editing(tree);
    const Corvane::ObjectTree::NoEditLockWaits call(tree);
    // NoEditLockWaits still lets the owner of the exclusive side retake it, and lets it take
    // another tree's lock.
    Corvane::ObjectTree::EditLock again(tree);
    Corvane::ObjectTree::EditReadLock readingAnotherTree(other);
    EXPECT_TRUE(tree.IsEditLockedByCurrentThread());
}

// Each would wait for itself, or for a writer announced meanwhile that waits for it.
TEST(EditLockDeathTest, AThreadNeverAsksAgainForTheLockItHolds)
{
#ifdef NDEBUG
    GTEST_SKIP() << "debug builds assert it";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    using Corvane::ObjectTree;
    // Each case asks again for a tree it already holds, or takes one inside NoEditLockWaits
    // without owning the exclusive side. The predicates return false, so even a wait that could
    // give up is rejected.
    struct Case
    {
        const char* name;
        std::function<void(ObjectTree&)> nested;
    };
    const Case cases[] = {
        {"shared, then shared",
         [](ObjectTree& tree)
         {
             ObjectTree::EditReadLock reading(tree);
             ObjectTree::EditReadLock again(tree);
         }},
        {"shared, then shared with a way to give up",
         [](ObjectTree& tree)
         {
             ObjectTree::EditReadLock reading(tree);
             ObjectTree::EditReadLock again(tree, [] { return false; });
         }},
        {"exclusive, then shared",
         [](ObjectTree& tree)
         {
             ObjectTree::EditLock editing(tree);
             ObjectTree::EditReadLock reading(tree);
         }},
        {"shared, then exclusive",
         [](ObjectTree& tree)
         {
             ObjectTree::EditReadLock reading(tree);
             ObjectTree::EditLock editing(tree, [] { return false; });
         }},
        {"shared inside a call that holders wait for",
         [](ObjectTree& tree)
         {
             const ObjectTree::NoEditLockWaits call(tree);
             ObjectTree::EditReadLock reading(tree);
         }},
        {"exclusive inside a call that holders wait for",
         [](ObjectTree& tree)
         {
             const ObjectTree::NoEditLockWaits call(tree);
             ObjectTree::EditLock editing(tree);
         }},
    };
    for (const Case& nested : cases)
    {
        SCOPED_TRACE(nested.name);
        // A fresh tree per case, so one case's held state cannot affect the next.
        ObjectTree tree;
        EXPECT_DEATH(nested.nested(tree), "edit lock");
    }
#endif
}

// The last holder may be the thread that destroys the tree: a releasing thread must be done with the
// tree's wake-up signals before the next holder can see the lock free.
TEST(EditLock, TheNextHolderMayDestroyTheTreeAsSoonAsItHasTheLock)
{
    // Repeated 200 times to widen the window in which a release and the next holder's delete
    // overlap.
    for (int round = 0; round < 200; ++round)
    {
        auto* tree = new Corvane::ObjectTree;
        // Kept in an optional so the test thread releases only after the next thread has started
        // and is waiting.
        std::optional<Corvane::ObjectTree::EditLock> held;
        held.emplace(*tree);
        std::thread next(
            [tree]
            {
                {
                    // Never gives up, so this returns only once the test thread has released.
                    Corvane::ObjectTree::EditLock lock(*tree, [] { return false; });
                }
                delete tree;
            });
        held.reset();
        next.join();
    }
}

//==============================================================================
TEST(EngineContextRuntime, OwnsThePcmPoolTheBankManagerAndStreaming)
{
    // Each case gives a pool size in mebibytes and the pool state expected for it.
    struct Case
    {
        uint32_t mebibytes;
        bool region;
        int32_t usable;
        int32_t threshold;
    };
    // A pool size of 0 yields no region and zero sizes.
    for (const Case& c : {Case{64, true, 67108848, 1048575}, Case{0, false, 0, 0}})
    {
        // The first argument is the pool size in mebibytes and the second is the root folder; an
        // empty folder starts no sound library.
        EngineContext context(c.mebibytes, "", 0, 0, 0.0, 0, false, false);
        PcmMemoryPool* pool = PcmMemoryPoolOf(&context);
        ASSERT_NE(pool, nullptr);
        EXPECT_EQ(pool->HasRegion(), c.region) << c.mebibytes;
        EXPECT_EQ(pool->GetUsableSize(), c.usable) << c.mebibytes;
        EXPECT_EQ(pool->GetReclaimThreshold(), c.threshold) << c.mebibytes;

        SampleBankManager* banks = SampleBankManagerOf(&context);
        ASSERT_NE(banks, nullptr);
        // The bank manager's context points back to this root and to the pool it owns, and the
        // root offers the manager as its preload source.
        EXPECT_EQ(banks->GetContext().engineContext, &context);
        EXPECT_EQ(banks->GetContext().pool, pool);
        EXPECT_EQ(context.GetSampleBankPreloadSource(), banks);

        ASSERT_NE(StreamingManagerOf(&context), nullptr);
        EXPECT_EQ(StreamingManagerOf(&context)->GetNumBuffers(), 97);
        EXPECT_FALSE(StreamingManagerOf(&context)->IsRunning());
    }
}

TEST(EngineContextRuntime, OpensTheBanksBelowTheCollectionsFolder)
{
    TempFolder folder;
    // The FileSystem singleton serves the temporary folder, so the root finds the bank written
    // below it.
    ASSERT_TRUE(FileSystem::GetInstance()->Initialize(folder.path, false));
    SampleTesting::BankDescription description;
    SampleTesting::WritePlainBank(folder.path / "Internal" / "Collections" / "Sample" / "bank", description,
                                  {SampleTesting::MakePattern(4096)});
    {
        EngineContext context(1, "", 0, 0, 0.0, 0, false, false);
        EXPECT_EQ(SampleBankManagerOf(&context)->GetNumBanks(), 1);
    }
    // Deleted so that later tests start without a FileSystem.
    delete FileSystem::GetInstance();
}

TEST(EngineContextRuntime, StartsTheSoundLibraryOnlyWithARootFolder)
{
    // Requires that no earlier test left a library running.
    ASSERT_EQ(Corvane::SoundLibrary::GetExistingInstance(), nullptr);
    {
        auto context = MakeEngineContext();
        EXPECT_EQ(Corvane::SoundLibrary::GetExistingInstance(), nullptr);
    }

    TempFolder folder;
    const auto root = folder.path / "storage";
    // A user bank whose multisamples carry UUIDs of their own.
    SampleTesting::BankDescription description;
    description.bankNumber = 8;
    description.origin = std::string("User");
    description.multiSamples[0].uuid = std::string("0123456789abcdef");
    description.samples[0].frames = 3000;
    description.samples[0].ranges = {{0, 0, 999}};
    // The folder name matches the bank id built from 2 and 8, and bankNumber is set to 8.
    const auto bankFolder = root / "Internal" / "Collections" / "Sample" / "02-0008";
    SampleTesting::WritePlainBank(bankFolder, description, {SampleTesting::MakePattern(6064)});
    const auto bankId = Corvane::SampleObjectId::MakeBankId(2, 8);
    Poco::UUID key;
    // The collection key is the bank id's bytes read as a UUID.
    ASSERT_TRUE(Corvane::Uuid::FromBytes(bankId.ToByteString(), key));

    // The first root starts the library over its folder; a later root, with or without a folder of its
    // own, works with the library that runs.
    auto first = std::make_unique<EngineContext>(0, root.string(), 0, 0, 0.0, 0, false, false);
    Corvane::SoundLibrary* library = nullptr;
    {
        // Built with no folder, yet it shares the library that the first root started.
        EngineContext context(0, "", 0, 0, 0.0, 0, false, false);
        library = Corvane::SoundLibrary::GetExistingInstance();
        ASSERT_NE(library, nullptr);
        ASSERT_NE(library->GetDatabase(), nullptr);
        // Compared with the weakly canonical form of root, the form the FileSystem reports for its
        // root path.
        EXPECT_EQ(FileSystem::GetInstance()->GetRootPath(), std::filesystem::weakly_canonical(root));
        EXPECT_TRUE(std::filesystem::is_directory(library->GetDataFolder() / "FF"));

        SampleBankManager& banks = *SampleBankManagerOf(&context);
        EXPECT_EQ(banks.GetContext().services, &library->GetSampleBankServices());
        ASSERT_EQ(banks.GetNumBanks(), 1);

        Corvane::SoundLibraryBase::CollectionInfo info;
        ASSERT_TRUE(library->GetSampleCollection(key, info));
        EXPECT_GT(info.storageSize, 0u);
        // The collection's RAM size equals the PCM size that the bank manager reports for the
        // bank.
        EXPECT_EQ(info.ramSize, static_cast<uint64_t>(banks.GetBankPcmSize(bankId)));

        // Removing the collection unloads its bank from this engine.
        EXPECT_TRUE(library->RemoveSampleCollection(&context, key));
        EXPECT_EQ(banks.GetNumBanks(), 0);
    }
    // The engine is gone: the library must not reach its banks or progress list any more.
    library->UpdateCollectionSizes(nullptr);
    library->RegisterCollection(key, true);

    // The last root deletes the library with the shutdown registry.
    first.reset();
    // Only the first root was given a folder, and destroying it ends the library.
    EXPECT_EQ(Corvane::SoundLibrary::GetExistingInstance(), nullptr);
}
