/*
 * Checks two conversions: a pitch offset in 1/65536 semitone units to a frequency ratio scaled so
 * unity is 16777216, and pitch to phase increment. Offsets beyond -128 and +69 semitones clamp to
 * those ends. Fractional offsets must track the exponential within a small tolerance.
 */
#include "Parameter/Descriptors/Pitch/PitchRatio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace Corvane;

TEST(PitchRatio, NamedOffsets)
{
    struct Row
    {
        int32_t offset;
        uint32_t ratio;
    };
    // Twelve semitones doubles or halves the ratio. The int32 limits give the same ratios as +69
    // and -128 semitones.
    for (const Row& row : std::vector<Row>{{0, 16777216u},
                                           {12 * 65536, 33554432u},
                                           {-12 * 65536, 8388608u},
                                           {std::numeric_limits<int32_t>::max(), 902905650u},
                                           {69 * 65536, 902905650u},
                                           {std::numeric_limits<int32_t>::min(), 10321u},
                                           {-128 * 65536, 10321u}})
        EXPECT_EQ(PitchOffsetToRatio(row.offset), row.ratio) << row.offset;
}

TEST(PitchRatio, FractionsFollowTheExponential)
{
    // A step of 4099 is not a multiple of 65536, so the samples land at varied fractions of a
    // semitone.
    for (int32_t offset = -100 * 65536; offset <= 60 * 65536; offset += 4099)
    {
        const double expected = 16777216.0 * std::exp2(offset / 65536.0 / 12.0);
        // Tables rounded down: a little below the exact ratio, never above; small ratios lose most.
        EXPECT_LE(PitchOffsetToRatio(offset), expected + 1.0) << offset;
        EXPECT_NEAR(PitchOffsetToRatio(offset), expected, expected * 2e-5 + 2.0) << offset;
    }
}

TEST(PitchRatio, PhaseIncrementAt48Kilohertz)
{
    EXPECT_EQ(PitchToPhaseIncrement(0), 39370533u);
    EXPECT_EQ(PitchToPhaseIncrement(12 * 65536), 78741067u);
    // The highest pitch, 69 semitones above A, stays just below half the sample rate.
    EXPECT_EQ(PitchToPhaseIncrement(std::numeric_limits<int32_t>::max()), 2118818593u);
    // An octave down halves the increment, within one unit of rounding.
    EXPECT_NEAR(PitchToPhaseIncrement(-12 * 65536), 39370533 / 2, 1);
}
