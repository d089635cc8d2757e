/*
 * Tests a process that glides each lane toward its input, with separate rise and fall times
 * counted in the owning processor's updates. The fixture builds one process with an update
 * interval of 1 and builds its state in a room, as the processor keeps it. The tests run it one
 * update at a time, start lanes under a mask, copy lanes between states, and store the times in
 * seconds.
 */
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessSmooth.h"

#include "../ProcessTesting.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Corvane;
using namespace ProcessTesting;

namespace
{

class ModulationProcessSmoothTest : public ::testing::Test
{
protected:
    // Views the room as the smoothing state so the tests can read its per-lane doubles.
    ModulationProcessSmoothSubRateParams& Smoothed()
    {
        return state.As<ModulationProcessSmoothSubRateParams>();
    }

    // The 1 is the update interval; at 1 the tests below count 750 updates to the second.
    ModulationProcessSmooth smooth{1};
    ProcessState state{smooth};
};

// The part of a step that one update covers at a time of T ticks.
double Coefficient(int32_t ticks)
{
    // After T updates the part of a step still left is 2^-4.6051702, about 0.041, whatever T is.
    // At T 750 each update covers about 0.0042 of the step.
    return 1.0 - std::exp2(-4.6051702 / ticks);
}

} // namespace

TEST_F(ModulationProcessSmoothTest, TimesOfZeroFollowWithinOneUpdate)
{
    EXPECT_STREQ(smooth.GetChild(0)->GetName(), "Attack");
    EXPECT_STREQ(smooth.GetChild(1)->GetName(), "Decay");
    EXPECT_EQ(smooth.GetAttackParameter().GetParameterDescriptor(), &smooth.GetTimeDescriptor());
    // A fresh state holds zero on every lane.
    EXPECT_EQ(Smoothed().smoothed, (std::array<double, 4>{}));
    // With both times at 0, each update outputs its input exactly, also after a jump from one
    // input to the next.
    for (const FloatLanes& input :
         {FloatLanes{1.0f, -1.0f, 0.25f, 0.0f}, FloatLanes{-0.5f, 0.75f, 0.25f, 1.0f}})
        EXPECT_EQ(RunProcess(smooth, state, input), input);
}

TEST_F(ModulationProcessSmoothTest, AStartSetsTheLanesOfTheMaskToTheInput)
{
    Set(smooth.GetAttackParameter(), 7500);
    Set(smooth.GetDecayParameter(), 7500);
    // Lanes 0 and 1 are in the mask and take the input; lanes 2 and 3 keep their 0 even though
    // their input is 1.
    smooth.Start({0.5f, -0.5f, 1.0f, 1.0f}, nullptr, state.state, {-1, -1, 0, 0});
    EXPECT_EQ(Smoothed().smoothed, (std::array<double, 4>{0.5, -0.5, 0.0, 0.0}));
    const FloatLanes output = RunProcess(smooth, state, {0.5f, -0.5f, 1.0f, 1.0f});
    EXPECT_EQ(output[0], 0.5f);
    EXPECT_EQ(output[1], -0.5f);
    // At 7500 ticks one update covers only about 0.0004 of the step from 0 to 1.
    EXPECT_GT(output[2], 0.0f) << "the others glide";
    EXPECT_LT(output[2], 0.01f);
}

TEST_F(ModulationProcessSmoothTest, RisingTakesTheAttackAndFallingTheDecay)
{
    Set(smooth.GetAttackParameter(), 750); // one second
    Set(smooth.GetDecayParameter(), 75);
    smooth.Start({0.0f, 1.0f, 0.0f, 0.0f}, nullptr, state.state, allLanes);

    // Lane 0 rises, so it uses the attack of 750. Lanes 1 and 3 fall, from 1 to 0 and from 0 to
    // -1, so they use the decay of 75. Lane 2 has no step and stays at 0.
    FloatLanes output = RunProcess(smooth, state, {1.0f, 0.0f, 0.0f, -1.0f});
    EXPECT_NEAR(output[0], Coefficient(750), 2e-5);
    EXPECT_NEAR(output[1], 1.0 - Coefficient(75), 2e-5);
    EXPECT_EQ(output[2], 0.0f);
    EXPECT_NEAR(output[3], -Coefficient(75), 2e-5);

    // After T updates the lane has covered all but 2^-4.6 of the step.
    for (int i = 1; i < 750; ++i)
        output = RunProcess(smooth, state, {1.0f, 0.0f, 0.0f, -1.0f});
    EXPECT_NEAR(output[0], 1.0 - std::exp2(-4.6051702), 1e-3);
    // After 750 updates lane 3 has run ten of its decay times and sits within 1e-6 of -1.
    EXPECT_NEAR(output[3], -1.0f, 1e-6);
}

TEST_F(ModulationProcessSmoothTest, LanesOutsideTheMaskHold)
{
    Set(smooth.GetAttackParameter(), 750);
    // Only lane 1 is in the mask, so lane 0 keeps its start value 0 while lane 1 starts to rise.
    const FloatLanes first = RunProcess(smooth, state, {1.0f, 1.0f, 1.0f, 1.0f}, nullptr, {0, -1, 0, 0});
    EXPECT_EQ(first[0], 0.0f);
    EXPECT_GT(first[1], 0.0f);
    const FloatLanes second = RunProcess(smooth, state, {1.0f, 1.0f, 1.0f, 1.0f}, nullptr, {0, 0, 0, 0});
    EXPECT_EQ(second, first) << "a masked update moves nothing and outputs the held values";
}

TEST_F(ModulationProcessSmoothTest, ALaneCopyTakesTheSmoothedValue)
{
    ProcessState other(smooth);
    other.As<ModulationProcessSmoothSubRateParams>().smoothed = {0.1, 0.2, 0.3, 0.4};
    // Copies lane 1 of the other state into lane 2 of this one; the other lanes of this state stay
    // at 0.
    state.state->CopyLane(2, 1, *other.state);
    EXPECT_EQ(Smoothed().smoothed, (std::array<double, 4>{0.0, 0.0, 0.2, 0.0}));
}

TEST(ModulationProcessSmooth, TimesCountTheProcessorsUpdatesAndAreStoredInSeconds)
{
    ModulationProcessSmooth smooth(1);
    // At 750 ticks per second, 150 ticks are 0.2 s and 7500 ticks are 10 s.
    Set(smooth.GetAttackParameter(), 150);
    Set(smooth.GetDecayParameter(), 7500);
    ZelmProtocolMessage::ModulationProcessSmooth message;
    smooth.WriteToMessage(message);
    EXPECT_FLOAT_EQ(message.attack_secs(), 0.2f);
    EXPECT_FLOAT_EQ(message.decay_secs(), 10.0f);

    ModulationProcessSmooth read(1);
    ASSERT_TRUE(read.ReadFromBuffer(message.SerializeAsString()));
    EXPECT_EQ(read.GetAttackParameter().GetValue().GetInt(), 150);
    EXPECT_EQ(read.GetDecayParameter().GetValue().GetInt(), 7500);

    // A processor that updates every other block counts half the ticks for the same seconds.
    ModulationProcessSmooth slower(2);
    // Reading converts the seconds with the reader's own interval: 0.2 s at 375 updates per second
    // is 75 ticks, and the time range shrinks to 3750.
    slower.ReadFromMessage(message);
    EXPECT_EQ(slower.GetAttackParameter().GetValue().GetInt(), 75);
    EXPECT_EQ(slower.GetDecayParameter().GetValue().GetInt(), 3750);
    EXPECT_EQ(slower.GetTimeDescriptor().GetMaxInt(), 3750);
}
