/*
 * Checks that a VolumeStep holds its level in tenths of a decibel, writes it as decibels, and
 * treats -850 as silence, which is written as -1000 dB and gives a gain of 0. It also checks that
 * GetGain returns the same linear gain for each lane, and that stored decibels are clipped to the
 * -850..60 range when read.
 */
#include "SubRate/Components/RhythmicStepGenerator/Steps/VolumeStep.h"

#include "StepTesting.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Corvane;
using namespace StepTesting;

TEST(VolumeStep, SilenceIsStoredAsMinus1000AndGivesNoGain)
{
    VolumeStep step("0");
    EXPECT_EQ(IntOf(step.GetVolume()), 0);
    // Volume 0 gives unity gain; lane 0 is asked for with a null first argument.
    EXPECT_FLOAT_EQ(step.GetGain(nullptr, 0), 1.0f);

    const struct
    {
        int32_t tenths;
        float storedDb;
        float gain;
    } cases[] = {
        {-850, -1000.0f, 0.0f}, {-849, -84.9f, 5.69e-5f}, {60, 6.0f, 1.9953f}, {-60, -6.0f, 0.5012f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.tenths);
        step.GetVolume().SetValue(Value(c.tenths), ServerObject::directChangeMode);
        const auto written = Written<ZelmProtocolMessage::VolumeStep>(step);
        EXPECT_FLOAT_EQ(written.volume_db().value(), c.storedDb);
        for (int32_t lane = 0; lane < 4; ++lane)
            EXPECT_NEAR(step.GetGain(nullptr, lane), c.gain, c.gain * 1e-3f + 1e-9f);

        VolumeStep copy("1");
        ASSERT_TRUE(ReadBytes(copy, written));
        EXPECT_EQ(IntOf(copy.GetVolume()), c.tenths);
    }
}

TEST(VolumeStep, StoredLevelsOutsideTheRangeAreClipped)
{
    VolumeStep step("0");
    const struct
    {
        float storedDb;
        int32_t tenths;
    } cases[] = {{-1000.0f, -850}, {-200.0f, -850},    {50.0f, 60},    {6.04f, 60},      {-0.04f, 0},
                 {-3.26f, -33},    {std::nanf(""), 0}, {INFINITY, 60}, {-INFINITY, -850}};
    for (const auto& c : cases)
    {
        ZelmProtocolMessage::VolumeStep message;
        *message.mutable_volume_db() = Float(c.storedDb);
        ASSERT_TRUE(ReadBytes(step, message));
        EXPECT_EQ(IntOf(step.GetVolume()), c.tenths) << c.storedDb;
    }
}
