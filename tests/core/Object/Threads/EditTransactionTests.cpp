/*
 * Tests how edits posted to an EditTransactionQueueSet are routed to rings and drained. A post
 * goes to the audio callback thread's ring, to a ring the posting thread got from
 * GetThreadLocalFifo, or else to a shared fallback ring, and ProcessAllFifos runs them audio ring
 * first, then the per-thread rings in the order they were made, then the fallback. The fixture's
 * own set is drained only when a test calls ProcessAllFifos, so pending and dropped counts can be
 * checked first. The engine's set is drained by its edit transaction thread under the edit lock.
 * The tests cover full rings, edits whose object is gone, and draining when the engine is
 * destroyed.
 */
#include "EngineStyleThread.h"

#include "Object/ServerObject.h"
#include "Object/Threads/EditTransactionQueueSet.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <pthread.h>

using namespace ObjectTesting;
using Corvane::EditTransactionFifo;
using Corvane::EditTransactionQueueSet;

namespace
{

// Asks pthread for the calling thread's name; the 16-byte buffer holds at most 15 characters and a
// terminator, which is why the edit thread is expected as "Edit Transactio".
std::string CurrentThreadName()
{
    char name[16] = {};
    // The result is not checked; the zeroed buffer means a failed lookup yields an empty name
    // rather than garbage.
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

/** Counts edits that have run and lets a test wait for a number of them. */
class EditCounter
{
public:
    void Ran()
    {
        {
            std::lock_guard lock(mutex);
            ++count;
        }
        // Notifies after the lock is released, so woken waiters do not block on the mutex again at
        // once.
        changed.notify_all();
    }

    void WaitFor(int expected)
    {
        std::unique_lock lock(mutex);
        // The predicate covers edits that ran before the wait began as well as spurious wakeups.
        changed.wait(lock, [&] { return count >= expected; });
    }

    int Get()
    {
        std::lock_guard lock(mutex);
        return count;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
};

/** A queue set of its own next to the engine's, drained only by the test. */
class EditTransactionTest : public ::testing::Test
{
protected:
    // Members are built in declaration order, so the context exists before queueSet takes its
    // pointer; swapping these two would hand queueSet a null context.
    std::unique_ptr<Corvane::EngineContext> context = MakeEngineContext();
    EditTransactionQueueSet queueSet{context.get()};
};

} // namespace

TEST_F(EditTransactionTest, EditsRunOnTheEditTransactionThreadUnderTheEditLock)
{
    // The promise carries both observations out of the edit thread, and waiting on its future
    // keeps the test going until the edit has run.
    std::promise<std::pair<std::string, bool>> seen;
    context->GetEditTransactionQueueSet()->PostEditTransaction(
        nullptr,
        [&] {
            seen.set_value({CurrentThreadName(), context->IsEditLockedByCurrentThread()});
        });
    // Blocks until the engine's edit thread runs the edit; if it never does, the test hangs here.
    const auto [threadName, locked] = seen.get_future().get();
    EXPECT_EQ(threadName, "Edit Transactio");
    EXPECT_TRUE(locked);
}

TEST_F(EditTransactionTest, EditsOfObjectsThatWentAreSkipped)
{
    auto gone = std::make_unique<Corvane::ServerObject>("Gone");
    Corvane::ServerObject alive("Alive");

    std::vector<std::string> ran;
    queueSet.PostEditTransaction(gone.get(), [&] { ran.push_back("gone"); });
    queueSet.PostEditTransaction(&alive, [&] { ran.push_back("alive"); });
    queueSet.PostEditTransaction(nullptr, [&] { ran.push_back("no object"); });
    // The object is destroyed after its edit was posted but before the drain, so only the alive
    // and null-object edits run, in post order.
    gone.reset();

    queueSet.ProcessAllFifos();
    EXPECT_EQ(ran, (std::vector<std::string>{"alive", "no object"}));
}

TEST_F(EditTransactionTest, TheAudioThreadKeeps255EditsAndCountsTheRestAsDropped)
{
    std::vector<int> ran;
    std::thread audio(
        [&]
        {
            // Registering as the callback thread makes this thread's posts go to the audio ring,
            // which drops rather than waits: 300 posts keep 255 (the capacity) and count 300 - 255
            // = 45 as dropped.
            context->GetAudioThreadManager()->RegisterCallbackThread();
            for (int i = 0; i < 300; ++i)
                queueSet.PostEditTransaction(nullptr, [&ran, i] { ran.push_back(i); });
        });
    audio.join();

    EXPECT_EQ(queueSet.GetAudioFifo().GetNumPending(), EditTransactionFifo::capacity);
    // Overflow from the audio thread is not moved into the fallback ring.
    EXPECT_EQ(queueSet.GetFallbackFifo().GetNumPending(), 0);
    EXPECT_EQ(queueSet.GetNumDroppedEdits(), 45u);

    queueSet.ProcessAllFifos();
    ASSERT_EQ(ran.size(), 255u);
    // The kept edits are the first 255, run in the order they were posted.
    for (int i = 0; i < 255; ++i)
        EXPECT_EQ(ran[static_cast<size_t>(i)], i);
}

TEST_F(EditTransactionTest, RingsDrainInOrderAudioThreadRingsThenFallback)
{
    std::vector<std::string> ran;
    // Posted first from the test thread, which has no ring of its own, yet expected last because
    // the fallback ring drains after every other ring.
    queueSet.PostEditTransaction(nullptr, [&] { ran.push_back("fallback"); });
    std::thread(
        [&]
        {
            // The call itself gives the thread a ring in this set; the result is unused, and the
            // ring still holds its edit after the thread has ended.
            queueSet.GetThreadLocalFifo();
            queueSet.PostEditTransaction(nullptr, [&] { ran.push_back("first ring"); });
        })
        .join();
    std::thread(
        [&]
        {
            queueSet.GetThreadLocalFifo();
            queueSet.PostEditTransaction(nullptr, [&] { ran.push_back("second ring"); });
        })
        .join();
    std::thread(
        [&]
        {
            context->GetAudioThreadManager()->RegisterCallbackThread();
            queueSet.PostEditTransaction(nullptr, [&] { ran.push_back("audio"); });
        })
        .join();
    // Only the test thread's post landed in the fallback ring; the other three each went to a ring
    // of their own.
    EXPECT_EQ(queueSet.GetFallbackFifo().GetNumPending(), 1);

    queueSet.ProcessAllFifos();
    EXPECT_EQ(ran, (std::vector<std::string>{"audio", "first ring", "second ring", "fallback"}));
}

TEST_F(EditTransactionTest, ARingOfAnotherEngineIsNotUsed)
{
    // The thread registered with the engine's own set; posting to this set goes to its fallback.
    std::thread(
        [&]
        {
            // Gets a ring in the engine's set only, so the next post to the fixture's set finds no
            // ring there and uses the fallback.
            context->GetEditTransactionQueueSet()->GetThreadLocalFifo();
            queueSet.PostEditTransaction(nullptr, [] {});
        })
        .join();
    EXPECT_EQ(queueSet.GetFallbackFifo().GetNumPending(), 1);
    // Drains the one pending empty edit so the ring is empty when the fixture goes.
    queueSet.ProcessAllFifos();
}

TEST_F(EditTransactionTest, ThreadsWithoutARingShareTheFallbackRing)
{
    std::vector<std::pair<int, int>> ran;
    std::vector<std::thread> posters;
    // Two threads post 100 edits each into the shared fallback ring; 200 fits within the capacity
    // of 255, so nothing waits or drops.
    for (int t = 0; t < 2; ++t)
        posters.emplace_back(
            [&, t]
            {
                for (int i = 0; i < 100; ++i)
                    queueSet.PostEditTransaction(nullptr, [&ran, t, i] { ran.emplace_back(t, i); });
            });
    for (auto& poster : posters)
        poster.join();

    queueSet.ProcessAllFifos();
    ASSERT_EQ(ran.size(), 200u);
    // Holds each poster's next expected index; posters may interleave, but each one's edits must
    // come out as 0, 1, 2 and so on.
    int next[2] = {0, 0};
    for (const auto& [thread, index] : ran)
        EXPECT_EQ(index, next[thread]++) << "each poster's edits keep their order";
    EXPECT_EQ(queueSet.GetNumDroppedEdits(), 0u);
}

TEST_F(EditTransactionTest, APosterWaitsForRoomInsteadOfDropping)
{
    int ran = 0;
    // Fills the fallback ring to capacity, so the next post has no room.
    for (int i = 0; i < EditTransactionFifo::capacity; ++i)
        queueSet.PostEditTransaction(nullptr, [&] { ++ran; });

    // This post must wait for room. Whether it lands before or after the first drain, the second
    // drain runs it, so the count is capacity + 1 and nothing is dropped.
    std::thread poster([&] { queueSet.PostEditTransaction(nullptr, [&] { ++ran; }); });
    queueSet.ProcessAllFifos();
    poster.join();
    queueSet.ProcessAllFifos();

    EXPECT_EQ(ran, EditTransactionFifo::capacity + 1);
    EXPECT_EQ(queueSet.GetNumDroppedEdits(), 0u);
}

TEST_F(EditTransactionTest, AFullRingThatIsNotDrainedDropsAfterABoundedWait)
{
    for (int i = 0; i < EditTransactionFifo::capacity; ++i)
        queueSet.PostEditTransaction(nullptr, [] {});
    // Nothing drains the ring, so this post gives up after a bounded wait and is counted as
    // dropped instead of blocking for good.
    queueSet.PostEditTransaction(nullptr, [] {});
    EXPECT_EQ(queueSet.GetNumDroppedEdits(), 1u);
    EXPECT_EQ(queueSet.GetFallbackFifo().GetNumPending(), EditTransactionFifo::capacity);
}

TEST_F(EditTransactionTest, AnEditThatPostsIntoAFullRingDoesNotWaitForItself)
{
    int ran = 0;
    // The outer edit posts capacity + 1 edits from inside the drain; waiting there for room would
    // never end, so at least one must drop.
    queueSet.PostEditTransaction(nullptr,
                                 [&]
                                 {
                                     // Runs on the draining thread: the ring only frees when this edit is
                                     // done.
                                     for (int i = 0; i < EditTransactionFifo::capacity + 1; ++i)
                                         queueSet.PostEditTransaction(nullptr, [&] { ++ran; });
                                 });
    queueSet.ProcessAllFifos();
    EXPECT_GE(queueSet.GetNumDroppedEdits(), 1u);
    // Each of the 256 inner edits either ran or was dropped, so the two counts add up to capacity
    // + 1.
    EXPECT_EQ(ran + static_cast<int>(queueSet.GetNumDroppedEdits()), EditTransactionFifo::capacity + 1);
}

TEST_F(EditTransactionTest, EditsFromTheAudioThreadReachTheRealEditTransactionThread)
{
    EditCounter counter;
    std::vector<int> order;
    std::atomic<bool> allOnEditThread{true};
    // The EngineStyleThread stands in for the audio callback thread, so the edits posted from
    // betweenBlocks go to the engine set's audio ring.
    EngineStyleThread audio(*context);
    std::atomic<bool> posted{false};
    audio.betweenBlocks = [&]
    {
        // The exchange lets only the first betweenBlocks call post, so exactly 100 edits are sent
        // however many blocks run.
        if (posted.exchange(true))
            return;
        for (int i = 0; i < 100; ++i)
            context->GetEditTransactionQueueSet()->PostEditTransaction(nullptr,
                                                                       [&, i]
                                                                       {
                                                                           if (CurrentThreadName() !=
                                                                               "Edit Transactio")
                                                                               allOnEditThread = false;
                                                                           order.push_back(i);
                                                                           counter.Ran();
                                                                       });
    };
    audio.StartBlocks();
    // Returns once the edit thread has run all 100, before the engine is stopped.
    counter.WaitFor(100);
    audio.Stop(-1);

    EXPECT_TRUE(allOnEditThread);
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[static_cast<size_t>(i)], i);
    EXPECT_EQ(context->GetEditTransactionQueueSet()->GetNumDroppedEdits(), 0u);
}

TEST(EditTransactionShutdown, EditsStillQueuedRunBeforeTheEngineGoes)
{
    auto context = MakeEngineContext();
    std::atomic<int> ran{0};
    for (int i = 0; i < 50; ++i)
        context->GetEditTransactionQueueSet()->PostEditTransaction(nullptr, [&] { ++ran; });
    // Destroying the context is expected to run all 50 queued edits before it returns, so ran is
    // 50 right after.
    context.reset();
    EXPECT_EQ(ran, 50);
}
