/*
 * Tests the reservation state machine of the fixed-cost tracker base through a subclass that
 * answers reservations as set and logs each hook the base calls. Each parameterized case runs a
 * list of steps under the global cost mutex, then checks the final state, the cost amount and the
 * log. A reservation holds the cost, commit allocates it, and release either cancels a reservation
 * or frees an allocation. Repeated commits or releases pass nothing on. The budget object fails
 * the test on any call, so every budget effect must go through the subclass hooks.
 */
#include "SubRate/Modulation/Costs/FixedCostAllocationTrackerBase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Corvane;

namespace
{

/** Answers reservations as told and logs every step the base passes on. */
class RecordingTracker : public FixedCostAllocationTrackerBase
{
public:
    explicit RecordingTracker(void* trackerOwner = nullptr)
        : FixedCostAllocationTrackerBase(trackerOwner)
    {
    }

    bool accept = true;
    bool delay = false;
    std::vector<std::string> log;

    // Reports whatever amount the base currently holds as the record's count.
    void GetCost(CostRecord& record) const override { record.count = GetCostAmount(); }

    // Logs the requested amount and the force flag. An accepted delayed step sets overBudget,
    // which the base hands back through Reserve's flag, as the cases expect.
    bool TryReserve(FixedCostBudgets&, int32_t amount, bool force, bool& overBudget) override
    {
        log.push_back("try " + std::to_string(amount) + (force ? " forced" : ""));
        if (accept && delay)
            overBudget = true;
        return accept;
    }

    bool FitsInBudget(const FixedCostBudgets&) const override { return true; }
    // Commit, cancel and free each log the amount the base still holds at the time of the call,
    // which is 1000 in every case below.
    void CommitReservation(FixedCostBudgets&) override
    {
        log.push_back("commit " + std::to_string(GetCostAmount()));
    }
    void CancelReservation(FixedCostBudgets&) override
    {
        log.push_back("cancel " + std::to_string(GetCostAmount()));
    }
    void ReleaseAllocation(FixedCostBudgets&) override
    {
        log.push_back("free " + std::to_string(GetCostAmount()));
    }
};

/** The trackers here never reach the budget: a stand-in that fails any call. */
class UnusedSystemCost : public FixedCostBudgets
{
public:
    bool ReserveSynthesisCost(int32_t, bool, bool&) override { return Unexpected(); }
    void CommitSynthesisCost(int32_t, bool) override { Unexpected(); }
    void CancelSynthesisReservation(int32_t) override { Unexpected(); }
    void ReleaseSynthesisCost(int32_t) override { Unexpected(); }
    int32_t GetFixedSynthesisBudget() const override { return Unexpected(); }
    int32_t GetFixedSynthesisAllocated() const override { return Unexpected(); }
    bool ReserveMixerCost(int32_t, bool, bool&) override { return Unexpected(); }
    void CommitMixerCost(int32_t, bool) override { Unexpected(); }
    void CancelMixerReservation(int32_t) override { Unexpected(); }
    void ReleaseMixerCost(int32_t) override { Unexpected(); }
    int32_t GetFixedMixerBudget() const override { return Unexpected(); }
    int32_t GetFixedMixerAllocated() const override { return Unexpected(); }
    void AddPendingRelease(const CostRecord&) override { Unexpected(); }
    void Update(float, float, uint32_t) override { Unexpected(); }

private:
    static bool Unexpected()
    {
        ADD_FAILURE() << "the base called the budget itself";
        return false;
    }
};

// The three reserve steps differ only in how the tracker answers: accepted, refused, or accepted
// over budget.
enum class Step
{
    reserve,
    refusedReserve,
    delayedReserve,
    commit,
    release
};

struct StateCase
{
    const char* name;
    std::vector<Step> steps;
    // state is one of the base's none, reserved or allocated values, and cost is the expected
    // GetCostAmount after the steps.
    int32_t state;
    int32_t cost;
    std::vector<std::string> log;
};

// Lets googletest print a failing case by its name instead of its bytes.
void PrintTo(const StateCase& c, std::ostream* os)
{
    *os << c.name;
}

class TrackerStateMachine : public testing::TestWithParam<StateCase>
{
};

TEST_P(TrackerStateMachine, EndsInStateWithLog)
{
    const StateCase& c = GetParam();
    UnusedSystemCost budget;
    RecordingTracker tracker;
    // The global cost mutex is held across all steps; because it is recursive, the same thread can
    // lock it again.
    std::lock_guard<std::recursive_mutex> lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());

    for (const Step step : c.steps)
    {
        bool delayed = false;
        switch (step)
        {
        case Step::reserve:
        case Step::refusedReserve:
        case Step::delayedReserve:
            // Each reserve step asks for 1000 and expects Reserve to return the tracker's answer
            // and delayed to mirror the delay setting.
            tracker.accept = step != Step::refusedReserve;
            tracker.delay = step == Step::delayedReserve;
            EXPECT_EQ(tracker.Reserve(budget, 1000, delayed), tracker.accept);
            EXPECT_EQ(delayed, tracker.delay);
            break;
        case Step::commit:
            tracker.Commit(budget);
            break;
        case Step::release:
            tracker.Release(budget);
            break;
        }
    }

    EXPECT_EQ(tracker.GetState(), c.state);
    EXPECT_EQ(tracker.GetCostAmount(), c.cost);
    EXPECT_EQ(tracker.log, c.log);
}

using S = Step;
constexpr int32_t none = FixedCostAllocationTrackerBase::none;
constexpr int32_t reserved = FixedCostAllocationTrackerBase::reserved;
constexpr int32_t allocated = FixedCostAllocationTrackerBase::allocated;

// The ReleasedTrackerReservesAgain case shows that a cancelled tracker returns to none and can
// reserve and commit again. The two Second cases show that a repeated commit or release logs
// nothing. Each case's name becomes its test name suffix.
INSTANTIATE_TEST_SUITE_P(
    Steps, TrackerStateMachine,
    testing::Values(
        StateCase{"Fresh", {}, none, 0, {}},
        StateCase{"ReservedHoldsTheCost", {S::reserve}, reserved, 1000, {"try 1000"}},
        StateCase{"DelayedReservationIsStillReserved", {S::delayedReserve}, reserved, 1000, {"try 1000"}},
        StateCase{"RefusedHoldsNothing", {S::refusedReserve}, none, 0, {"try 1000"}},
        StateCase{"CommitAllocates", {S::reserve, S::commit}, allocated, 1000, {"try 1000", "commit 1000"}},
        StateCase{
            "ReleaseCancelsAReservation", {S::reserve, S::release}, none, 0, {"try 1000", "cancel 1000"}},
        StateCase{"ReleaseFreesAnAllocation",
                  {S::reserve, S::commit, S::release},
                  none,
                  0,
                  {"try 1000", "commit 1000", "free 1000"}},
        StateCase{"ReleaseOfNothingPassesNothingOn", {S::release}, none, 0, {}},
        StateCase{"SecondCommitCountsNothingTwice",
                  {S::reserve, S::commit, S::commit, S::release},
                  none,
                  0,
                  {"try 1000", "commit 1000", "free 1000"}},
        StateCase{"SecondReleaseReturnsNothingTwice",
                  {S::reserve, S::commit, S::release, S::release},
                  none,
                  0,
                  {"try 1000", "commit 1000", "free 1000"}},
        StateCase{"ReleasedTrackerReservesAgain",
                  {S::reserve, S::release, S::delayedReserve, S::commit},
                  allocated,
                  1000,
                  {"try 1000", "cancel 1000", "try 1000", "commit 1000"}}),
    [](const testing::TestParamInfo<StateCase>& testInfo) { return std::string(testInfo.param.name); });

TEST(FixedCostAllocationTrackerBase, CarriesItsOwnerUntouched)
{
    int owner = 0;
    // The owner pointer comes back exactly as given and defaults to null.
    RecordingTracker owned(&owner);
    EXPECT_EQ(owned.GetOwner(), &owner);
    EXPECT_EQ(RecordingTracker().GetOwner(), nullptr);
}

} // namespace
