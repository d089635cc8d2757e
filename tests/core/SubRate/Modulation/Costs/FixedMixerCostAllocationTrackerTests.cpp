/*
 * Checks the mixer cost tracker against a test budget. A reservation charges only the mixer
 * figures, Commit moves it from reserved to allocated, and Release returns it. A reservation past
 * the free share is accepted but flagged delayed, and one past the limit is refused. When held
 * sounds are attached and the budget is short, the tracker first asks them for the excess and goes
 * ahead only if they free it; the freed amount then stays owed until the ended sound gives its
 * cost back.
 */
#include "SubRate/Modulation/Costs/FixedMixerCostAllocationTracker.h"

#include "NoTrackZqjManager.h"
#include "TestSystemCost.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using namespace Corvane;
using EngineTesting::TestSystemCost;

namespace
{

using MixerCostTracker = FixedMixerCostAllocationTracker;

/** Writes down what the budget asks of the held sounds, and frees mixer cost as told. */
class HeldSounds : public EngineTesting::NoTrackZqjManager
{
public:
    explicit HeldSounds(TestSystemCost& budget)
        : cost(budget)
    {
    }

    // Records each request as "synthesis mixer" and queues a release of freesMixer mixer cost on
    // the budget, so each test decides how much the held sounds give up.
    void ReleaseHeldFixedCosts(int32_t synthesis, int32_t mixer) override
    {
        asked.push_back(std::to_string(synthesis) + " " + std::to_string(mixer));
        cost.AddPendingRelease(CostRecord{0, 0, freesMixer});
    }

    TestSystemCost& cost;
    int32_t freesMixer = 0;
    std::vector<std::string> asked;
};

class MixerTracker : public testing::Test
{
protected:
    // Held for the whole test; it is recursive, so the same thread may lock it again inside the
    // calls below.
    std::lock_guard<std::recursive_mutex> lock{FixedCostAllocationTrackerBase::GetGlobalCostMutex()};
    TestSystemCost budget{100, 100, 5300, 4000};
    MixerCostTracker first, second;
};

TEST_F(MixerTracker, ChargesTheMixerBudgetOnly)
{
    bool delayed = false;
    ASSERT_TRUE(first.Reserve(budget, 4000, delayed));
    EXPECT_FALSE(delayed);
    EXPECT_EQ(budget.mixer.reserved, 4000);
    first.Commit(budget);
    EXPECT_EQ(budget.mixer.reserved, 0);
    EXPECT_EQ(budget.mixer.allocated, 4000);
    EXPECT_EQ(budget.synthesis.reserved + budget.synthesis.allocated, 0);

    CostRecord record{7, 7, 7};
    first.GetCost(record);
    EXPECT_EQ(record.count, 0);
    EXPECT_EQ(record.synthesisCost, 0);
    EXPECT_EQ(record.mixerCost, 4000);

    first.Release(budget);
    EXPECT_EQ(budget.mixer.allocated, 0);
    EXPECT_EQ(budget.faults, 0);
}

TEST_F(MixerTracker, DelaysRefusesAndFits)
{
    bool delayed = false;
    ASSERT_TRUE(first.Reserve(budget, 3000, delayed));
    first.Commit(budget);
    ASSERT_TRUE(second.Reserve(budget, 2000, delayed));
    EXPECT_TRUE(delayed) << "5000 fits the budget but not yet the free cycles";
    EXPECT_TRUE(second.FitsInBudget(budget));
    second.Release(budget);

    MixerCostTracker third;
    delayed = false;
    // With 3000 allocated, 2000 more (5000) was accepted but 2301 more (5301) is refused, leaving
    // the tracker in none with nothing reserved.
    EXPECT_FALSE(third.Reserve(budget, 2301, delayed));
    EXPECT_EQ(third.GetState(), MixerCostTracker::none);
    EXPECT_EQ(budget.mixer.reserved, 0);

    budget.mixer.budget = INT_MAX;
    // Budget minus allocated here lies beyond the int32 range, so a check that wraps would answer
    // no.
    budget.mixer.allocated = INT_MIN;
    EXPECT_TRUE(first.FitsInBudget(budget)) << "no wrap-around";
    budget.mixer.allocated = 3000;
}

TEST_F(MixerTracker, AShortBudgetAsksHeldSoundsForTheExcessFirst)
{
    HeldSounds held(budget);
    budget.heldSounds = &held;
    bool delayed = false;
    ASSERT_TRUE(first.Reserve(budget, 5000, delayed));
    first.Commit(budget);

    // Held sounds that free enough: the reservation goes through, and the freed cost is owed.
    held.freesMixer = 1000;
    ASSERT_TRUE(second.Reserve(budget, 1000, delayed));
    // The 5000 held plus the 1000 asked is 700 over the limit that refused 5301 above, so the held
    // sounds are asked for 700 of mixer cost and none of synthesis.
    EXPECT_EQ(held.asked, (std::vector<std::string>{"0 700"}));
    EXPECT_EQ(budget.mixer.pendingRelease, 1000);

    // The ended sound gives its cost back: the promise shrinks with it.
    budget.ReleaseMixerCost(1000);
    EXPECT_EQ(budget.mixer.pendingRelease, 0);
    EXPECT_EQ(budget.mixer.allocated, 4000);

    // Nothing more to end: refused.
    held.freesMixer = 0;
    MixerCostTracker third;
    // freesMixer is now 0, so whatever the held sounds are asked frees nothing, and the
    // reservation is refused.
    EXPECT_FALSE(third.Reserve(budget, 1000, delayed));
    EXPECT_EQ(held.asked.back(), "0 700");
}

} // namespace
