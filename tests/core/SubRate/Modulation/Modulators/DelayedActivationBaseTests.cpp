/*
 * Checks DelayedActivationBase's block-counted state machine using a subclass that logs each
 * Activate and Deactivate call. A request moves the object to a pending state. CheckActivation,
 * called once per block, acts only when the shared atomic block counter has moved far enough,
 * including across the counter's wrap.
 */
#include "SubRate/Modulation/Modulators/DelayedActivationBase.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace Corvane;

namespace
{

class LoggingActivation : public DelayedActivationBase
{
public:
    using DelayedActivationBase::DelayedActivationBase;

    void Activate() override { log.push_back("activate"); }
    // Deactivation finishes at once, so a single CheckActivation takes the object through to
    // inactive.
    void Deactivate() override
    {
        log.push_back("deactivate");
        FinishDeactivation();
    }

    std::vector<std::string> log;
};

} // namespace

TEST(DelayedActivationBase, ActivatesOnceTheCounterPassedTwoBlocks)
{
    // Requested at max-1, the checks at max-1, max and 0 do nothing and the one at 1 activates, so
    // more than two blocks must pass, counted modulo 2^32.
    std::atomic<uint32_t> blocks{std::numeric_limits<uint32_t>::max() - 1}; // wraps on the way
    LoggingActivation object(&blocks);
    object.RequestActivation();
    EXPECT_EQ(object.GetState(), DelayedActivationBase::activationPending);
    for (int i = 0; i < 2; ++i)
    {
        object.CheckActivation();
        EXPECT_TRUE(object.log.empty()) << "block " << i;
        ++blocks;
    }
    object.CheckActivation();
    EXPECT_TRUE(object.log.empty()) << "the counter has reached the target, not passed it";
    ++blocks;
    object.CheckActivation();
    EXPECT_EQ(object.log, (std::vector<std::string>{"activate"}));
    EXPECT_EQ(object.GetState(), DelayedActivationBase::active);

    object.RequestDeactivation();
    EXPECT_EQ(object.GetState(), DelayedActivationBase::deactivationPending);
    blocks += 3;
    object.CheckActivation();
    EXPECT_EQ(object.log, (std::vector<std::string>{"activate", "deactivate"}));
    EXPECT_EQ(object.GetState(), DelayedActivationBase::inactive);
}

TEST(DelayedActivationBase, ADeactivationAskedWhilePendingFollowsTheActivation)
{
    std::atomic<uint32_t> blocks{10};
    LoggingActivation object(&blocks);
    object.RequestActivation();
    // The deactivation asked for while activation is pending is kept, and it runs right after the
    // activation in the same check.
    object.RequestDeactivation();
    blocks += 3;
    object.CheckActivation();
    EXPECT_EQ(object.log, (std::vector<std::string>{"activate", "deactivate"}));
    EXPECT_EQ(object.GetState(), DelayedActivationBase::inactive);

    // A request with nothing active queues nothing, so the later check calls neither hook.
    object.RequestDeactivation(); // inactive: nothing
    object.CheckActivation();
    EXPECT_EQ(object.log.size(), 2u);
}
