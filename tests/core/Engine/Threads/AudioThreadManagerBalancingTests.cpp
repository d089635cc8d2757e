/*
 * Exercises how AudioThreadManager spreads synthesis voice vectors over three threads. The Threads
 * helper builds a manager, adds each vector to the thread it is listed under, reads the lists back
 * head to tail, and removes every vector again when it goes. The tests check four things: list
 * ordering, Rebalance moving vectors only when a request, the enabled flag and the forced thread
 * allow it, counting of the busiest threads, and how AssignPendingPatchCosts and an engine driven
 * by RootAudioDriver answer assignment requests through a SynthesisWorkSource.
 */
#include "Engine/Threads/AudioThreadManager.h"

#include "Engine/Cost/SystemCost.h"
#include "Engine/Engine.h"
#include "Engine/EngineContext.h"
#include "NoTrackZqjManager.h"
#include "RootAudioDriver.h"
#include "SubRate/Modulation/Costs/FixedCostAllocationTrackerBase.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Corvane;

namespace
{

class Vector : public SynthesisVoiceVector
{
public:
    // Sets the load at construction so the vector is weighed correctly as soon as AddVoiceVector
    // places it.
    explicit Vector(int32_t initialLoad) { SetLoad(initialLoad); }
};

/** A manager whose threads carry vectors of the given loads, each list built lightest first. */
class Threads
{
public:
    // Vectors are appended to the deque thread by thread, so an index into vectors follows the
    // order of the three input lists: {3, 1, 2, 1} on thread 0 gives indices 0 to 3.
    explicit Threads(const std::array<std::vector<int32_t>, 3>& loads)
    {
        for (int32_t thread = 0; thread < 3; ++thread)
            for (int32_t load : loads[static_cast<size_t>(thread)])
            {
                vectors.push_back(std::make_unique<Vector>(load));
                manager.AddVoiceVector(thread, vectors.back().get());
            }
    }

    // Removes every vector from the manager in the destructor body, which runs before the deque
    // frees the vectors, so the manager never lists a freed vector.
    ~Threads()
    {
        for (auto& vector : vectors)
            manager.RemoveVoiceVector(vector.get());
    }

    // Walks the thread's list from its head, so the result shows the order the manager keeps, not
    // the order the vectors were added.
    std::vector<int32_t> LoadsOf(int32_t thread) const
    {
        std::vector<int32_t> result;
        const SynthesisThreadList& list = manager.GetThreadList(thread);
        for (SynthesisVoiceVector* vector = list.GetHead(); vector != nullptr;
             vector = SynthesisThreadList::Next(vector))
            result.push_back(vector->GetLoad());
        return result;
    }

    std::array<int32_t, 3> Loads() const
    {
        return {manager.GetThreadLoad(0), manager.GetThreadLoad(1), manager.GetThreadLoad(2)};
    }

    AudioThreadManager manager{nullptr, true};
    // A deque of unique_ptrs keeps each vector at a fixed address while the manager's lists link
    // to it.
    std::deque<std::unique_ptr<Vector>> vectors;
};

} // namespace

TEST(AudioThreadManagerBalancingTests, ThreadListsStayLightestFirst)
{
    // Loads 3, 1, 2 and 1 are added in that order, so the list must be re-sorted on insertion, and
    // the thread's load is their sum, 7.
    Threads threads({std::vector<int32_t>{3, 1, 2, 1}, {}, {}});
    EXPECT_EQ(threads.LoadsOf(0), (std::vector<int32_t>{1, 1, 2, 3}));
    EXPECT_EQ(threads.manager.GetThreadLoad(0), 7);
    EXPECT_EQ(threads.vectors[0]->GetThread(), 0);

    // A vector as heavy as vectors already listed goes before them: the later 1 is the head.
    EXPECT_EQ(threads.manager.GetThreadList(0).GetHead(), threads.vectors[3].get());
    // The earlier 1, vectors[1], follows the later one.
    EXPECT_EQ(SynthesisThreadList::Next(threads.vectors[3].get()), threads.vectors[1].get());
}

TEST(AudioThreadManagerBalancingTests, RebalancingMovesTheLightestVectorsWithinHalfTheDeficits)
{
    struct Case
    {
        std::array<std::vector<int32_t>, 3> before;
        std::array<std::vector<int32_t>, 3> after;
    };
    // Each case gives the vector loads per thread before one Rebalance and the lists expected
    // after it.
    const std::vector<Case> cases = {
        // Loads 10, 4, 4: thread 0 gives to thread 1 within a budget of 3; then, with deficits 0, 3
        // and 3, a budget of 1 fits nothing.
        {{std::vector<int32_t>{1, 2, 7}, {4}, {4}}, {std::vector<int32_t>{7}, {1, 2, 4}, {4}}},
        // The first vector does not fit in 3: nothing moves.
        {{std::vector<int32_t>{4, 6}, {4}, {4}}, {std::vector<int32_t>{4, 6}, {4}, {4}}},
        // Loads 4, 4, 10: thread 2 gives to thread 0.
        {{std::vector<int32_t>{4}, {4}, {1, 9}}, {std::vector<int32_t>{1, 4}, {4}, {9}}},
        // Balanced already.
        {{std::vector<int32_t>{2}, {2}, {2}}, {std::vector<int32_t>{2}, {2}, {2}}},
        // Nothing at all.
        {{std::vector<int32_t>{}, {}, {}}, {std::vector<int32_t>{}, {}, {}}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(test.before));
        Threads threads(test.before);
        // Threads is built without a request being made, so this Rebalance runs only because
        // adding vectors is expected to ask for one.
        threads.manager.GetLoadBalancer().Rebalance();
        for (int32_t thread = 0; thread < 3; ++thread)
            EXPECT_EQ(threads.LoadsOf(thread), test.after[static_cast<size_t>(thread)])
                << "thread " << thread;
    }
}

TEST(AudioThreadManagerBalancingTests, MovedVectorsLearnTheirThreadAndTheLoadsFollow)
{
    Threads threads({std::vector<int32_t>{1, 2, 7}, {4}, {4}});
    threads.manager.GetLoadBalancer().Rebalance();
    EXPECT_EQ(threads.vectors[0]->GetThread(), 1);
    EXPECT_EQ(threads.vectors[1]->GetThread(), 1);
    EXPECT_EQ(threads.vectors[2]->GetThread(), 0);
    // The moved 1 and 2 raise thread 1 from 4 to 7 and leave thread 0 with 7, so the per-thread
    // totals are expected to follow each move.
    EXPECT_EQ(threads.Loads(), (std::array<int32_t, 3>{7, 7, 4}));
}

TEST(AudioThreadManagerBalancingTests, RebalancingRunsOnceAfterARequestAndNotWithAForcedThreadOrBalancingOff)
{
    {
        Threads threads({std::vector<int32_t>{1, 9}, {}, {}});
        threads.manager.GetLoadBalancer().Rebalance();
        const auto once = threads.Loads();
        // Only checks that something left thread 0, without fixing which thread received it.
        EXPECT_NE(once[0], 10);
        // No vector changed since: nothing is asked for.
        threads.manager.GetLoadBalancer().Rebalance();
        EXPECT_EQ(threads.Loads(), once);
    }
    {
        Threads threads({std::vector<int32_t>{1, 9}, {}, {}});
        // With thread 0 forced, the vectors are expected to stay where they were added even though
        // a rebalance was asked for.
        threads.manager.GetLoadBalancer().SetForcedSynthesisThread(0);
        threads.manager.GetLoadBalancer().Rebalance();
        EXPECT_EQ(threads.Loads(), (std::array<int32_t, 3>{10, 0, 0}));
    }
    {
        Threads threads({std::vector<int32_t>{1, 9}, {}, {}});
        threads.manager.GetLoadBalancer().SetEnabled(false);
        threads.manager.GetLoadBalancer().Rebalance();
        EXPECT_EQ(threads.Loads(), (std::array<int32_t, 3>{10, 0, 0}));
    }
}

TEST(AudioThreadManagerBalancingTests, CountsTheBusiestThreadsByTheirVectors)
{
    struct Case
    {
        std::array<int32_t, 3> counts;
        int32_t busiest;
    };
    // The expected number of threads tied for the most vectors: all three when counts are equal,
    // including when every count is 0.
    const std::vector<Case> cases = {
        {{2, 2, 2}, 3}, {{3, 3, 1}, 2}, {{4, 2, 2}, 1}, {{0, 0, 0}, 3}, {{1, 3, 3}, 2}};
    for (const Case& test : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(test.counts));
        std::array<std::vector<int32_t>, 3> loads;
        for (size_t thread = 0; thread < 3; ++thread)
            loads[thread].assign(static_cast<size_t>(test.counts[thread]), 1);
        Threads threads(loads);
        EXPECT_EQ(threads.manager.CountBusiestThreads(), test.busiest);
    }
}

TEST(AudioThreadManagerBalancingTests, AssignmentStaysAskedForUntilEveryPatchHadASlot)
{
    class Source : public SynthesisWorkSource
    {
    public:
        // Records the forced thread passed in and the number of calls, and reports whether every
        // patch got a thread.
        bool AssignSynthesisThreads(SynthesisThreadBalance& balance) override
        {
            forced = balance.forcedThread;
            ++calls;
            return ready;
        }
        bool ready = false;
        int32_t forced = -2;
        int32_t calls = 0;
    } source;

    AudioThreadManager manager(nullptr, true);
    manager.SetSynthesisWorkSource(&source);
    // With no request pending, the source must not be called at all.
    EXPECT_FALSE(manager.GetLoadBalancer().AssignPendingPatchCosts()) << "not asked for";
    EXPECT_EQ(source.calls, 0);

    manager.RequestThreadAssignment();
    // The forced thread is set after the request and is still expected to reach the source on the
    // next pass.
    manager.GetLoadBalancer().SetForcedSynthesisThread(2);
    EXPECT_FALSE(manager.GetLoadBalancer().AssignPendingPatchCosts());
    // A pass whose source returns false leaves the request standing, so the next call tries again.
    EXPECT_TRUE(manager.IsThreadAssignmentRequested());
    EXPECT_EQ(source.forced, 2);

    source.ready = true;
    EXPECT_TRUE(manager.GetLoadBalancer().AssignPendingPatchCosts());
    EXPECT_FALSE(manager.IsThreadAssignmentRequested());
}

TEST(AudioThreadManagerBalancingTests, AReservationOnAModelThreadWhileBlocksRunIsAlwaysFollowedByAnAssignment)
{
    /** Counts the passes, on the audio side; every patch has its thread at once. A pass lasts
        until the next request has come (or a second), so that requests come while passes run.
    */
    class Source : public SynthesisWorkSource
    {
    public:
        // Pass n waits until request n + 1 has been counted, so every request after the first is
        // made while a pass is still running.
        bool AssignSynthesisThreads(SynthesisThreadBalance&) override
        {
            const int32_t pass = passes.fetch_add(1) + 1;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            while (requests.load() <= pass && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            return true;
        }
        std::atomic<int32_t> passes{0};
        std::atomic<int32_t> requests{0};
    } source;

    // The same sequence runs with the engine's threads off and on, since a request may reach the
    // audio side through either path.
    for (const bool threaded : {false, true})
    {
        SCOPED_TRACE(threaded ? "threaded" : "unthreaded");
        EngineTesting::NoTrackZqjManager zqj;
        EngineContext root(0, "", 0, 0, 0.0, 0, false, threaded);
        root.SetZqjManager(&zqj);
        root.GetAudioThreadManager()->SetSynthesisWorkSource(&source);
        SystemCost& cost = *root.GetEngine()->GetSystemCost();
        EngineTesting::RootAudioDriver driver(root);
        driver.Start();

        // A patch's reservation asks for the threads to be assigned, from the editing thread.
        source.passes.store(0);
        source.requests.store(0);
        for (int32_t request = 0; request < 50; ++request)
        {
            const int32_t before = source.passes.load();
            {
                // The reservation and its cancellation are made while holding the global cost
                // mutex, as from the editing thread.
                std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
                bool overBudget = false;
                cost.ReserveSynthesisCost(1, true, overBudget);
                cost.CancelSynthesisReservation(1);
            }
            // Counted only after the reservation, so the running pass ends once the request it
            // must answer has been made.
            source.requests.fetch_add(1);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (source.passes.load() == before && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            // Fails on the first reservation that got no new pass within 30 seconds.
            ASSERT_GT(source.passes.load(), before) << "request " << request << " was not answered";
        }
        driver.Stop();
        // The source is detached after the driver stops, and before root, which holds it, goes
        // away.
        root.GetAudioThreadManager()->SetSynthesisWorkSource(nullptr);
    }
}
