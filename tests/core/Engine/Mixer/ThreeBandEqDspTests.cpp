#include "Engine/Mixer/ThreeBandEqDsp.h"

#include "Engine/Mixer/MixerBusBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace Corvane;

namespace
{

/** An EQ whose low shelf doubles the signal and whose high shelf remembers its last input, so that
    cleared delays show in the first frame.
*/
EqCoefficientBlock Doubling(bool enabled)
{
    EqCoefficientBlock eq;
    eq.enabled = enabled ? 1 : 0;
    eq.trim = 1.0f;
    eq.low.b0 = 2.0f;
    eq.high.b0 = 0.5f;
    eq.high.b1 = 0.5f;
    return eq;
}

class ThreeBandEqDspTest : public ::testing::Test
{
protected:
    ThreeBandEqDspTest()
    {
        for (auto& frame : input.frames)
        {
            frame[0] = 0.25f;
            frame[1] = -0.5f;
        }
    }

    /** Blocks until the mix reaches the goal; returns how many ran. */
    int32_t RunUntilMix(const EqCoefficientBlock& eq, float goal)
    {
        int32_t blocks = 0;
        do
        {
            ThreeBandEqDsp::Process(eq, state, input, output);
            ++blocks;
        } while (state.mix != goal && blocks < 100);
        return blocks;
    }

    ThreeBandEqDsp::State state;
    StereoBlock input{};
    StereoBlock output{};
};

} // namespace

TEST_F(ThreeBandEqDspTest, SwitchingOnFromOffResetsItAndFadesItInOver1152Frames)
{
    // Delays and a trim that an earlier use left.
    state.highX[0] = 100.0f;
    state.trim = 8.0;
    const EqCoefficientBlock on = Doubling(true);

    ThreeBandEqDsp::Process(on, state, input, output);
    EXPECT_EQ(state.trim, 1.0);
    // Cleared delays: the high shelf averages the doubled signal with 0 first, which the first step
    // of the mix leaves at the input; then the doubled signal fades in.
    EXPECT_FLOAT_EQ(output.frames[0][0], 0.25f);
    EXPECT_FLOAT_EQ(output.frames[63][0], 0.25f + (0.5f - 0.25f) * 64.0f / 1152.0f);

    EXPECT_EQ(RunUntilMix(on, 1.0f), 17) << "18 blocks in all";
    EXPECT_EQ(output.frames[63][0], 0.5f);
    EXPECT_EQ(output.frames[63][1], -1.0f);
    EXPECT_EQ(state.inputPeak[1], 0.5f);
    EXPECT_EQ(state.outputPeak[1], 1.0f);
}

TEST_F(ThreeBandEqDspTest, SwitchingOffFadesItOutOver1152FramesThenCopiesTheInput)
{
    const EqCoefficientBlock on = Doubling(true);
    state.Initialize(on);
    ASSERT_EQ(state.mix, 1.0f);
    ThreeBandEqDsp::Process(on, state, input, output);

    const EqCoefficientBlock off = Doubling(false);
    EXPECT_EQ(RunUntilMix(off, 0.0f), 18);
    EXPECT_EQ(output.frames[63][0], 0.25f);

    input.frames[7][1] = 1e-42f; // a denormal comes through untouched
    ThreeBandEqDsp::Process(off, state, input, output);
    EXPECT_EQ(std::memcmp(&output, &input, sizeof(StereoBlock)), 0);
}

TEST_F(ThreeBandEqDspTest, TheTrimApproachesItsTargetWithA256FrameTimeConstant)
{
    EqCoefficientBlock eq;
    eq.enabled = 1;
    eq.trim = 1.0f;
    state.Initialize(eq);
    eq.trim = 0.0f;
    ThreeBandEqDsp::Process(eq, state, input, output);
    EXPECT_FLOAT_EQ(output.frames[0][0], 0.25f * 255.0f / 256.0f);
    EXPECT_NEAR(state.trim, std::pow(255.0 / 256.0, 64), 1e-12);
}

TEST(MixerBusBuffer, TheFirstWriterCopiesLaterOnesAddAndAnUnwrittenBusReadsSilence)
{
    MixerBusBuffer bus;
    for (auto& frame : bus.frames)
        frame[0] = frame[1] = 5.0f;
    EXPECT_EQ(&bus.Read(), &GetSilenceBlock());

    StereoBlock block;
    for (auto& frame : block.frames)
    {
        frame[0] = 1.0f;
        frame[1] = -2.0f;
    }
    bus.Accumulate(block);
    EXPECT_EQ(bus.written, 1);
    EXPECT_EQ(bus.frames[3][0], 1.0f);
    bus.Accumulate(block);
    EXPECT_EQ(bus.frames[63][1], -4.0f);
    EXPECT_EQ(&bus.Read(), &bus);

    bus.ClearIfNeeded();
    EXPECT_EQ(bus.frames[0][0], 2.0f) << "written this block: kept";
    bus.written = 0;
    bus.ClearIfNeeded();
    EXPECT_EQ(bus.frames[0][0], 0.0f);
    EXPECT_EQ(bus.written, 1);
}
