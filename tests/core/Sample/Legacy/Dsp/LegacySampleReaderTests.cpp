/*
 * Tests reading a source at fixed or variable steps, where 8192 is one frame. The interpolation
 * types are linear (0), quadratic with a curvature term (1) and polyphase (2), and any other type
 * writes nothing. Positions before the start or past the end read 0, and the polyphase type picks
 * its coefficient set from the step. Ramp filling, step ramps, 15-bit gain ramps and truncation of
 * a position to its whole frame are also checked.
 */
#include "Sample/Legacy/Dsp/LegacySampleReader.h"
#include "Sample/Legacy/FixedPoint/FixedPointMath.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace Corvane;

namespace
{

// Includes both full-scale extremes, a zero and odd values, so halving and saturation are visible.
const std::vector<int32_t> sourceSamples = {1000, 3001, -5000, 7000, 0, 0x7FFFFFFF, -0x7FFFFFFF, 12};

} // namespace

TEST(LegacySampleReaderTests, InterpolationTypes)
{
    // Empty taps, which the linear and quadratic types do not need.
    const PolyphaseTaps none{};
    const int32_t length = static_cast<int32_t>(sourceSamples.size());

    // The recorded pitch copies the source
    std::vector<int32_t> y(sourceSamples.size());
    int64_t phase = 0;
    // Arguments: source, destination, source length, output count, taps, step, phase (updated) and
    // interpolation type.
    ASSERT_EQ(ReadInterpolatedFixedStep(sourceSamples.data(), y.data(), length, length, none, 8192, phase, 0),
              0);
    EXPECT_EQ(y, sourceSamples);
    EXPECT_EQ(phase, 0);

    const struct
    {
        int32_t type;
        int64_t position;
        int32_t expected;
    } cases[] = {
        {0, 4096, 2000},         // halfway, 1000.5 toward zero
        {0, 8192 + 4096, -999},  // (−8001 / 2) toward zero
        {0, 8192 * 7 + 4096, 6}, // beyond the end reads 0
        {1, 0, 1000},            // no curvature at a frame
        {1, 8192 * 2, -5000},
        {0, -8192, 0}, // before the start reads 0
        {0, 8192 * 100, 0},
    };
    for (const auto& c : cases)
    {
        // out starts at 77, so a written 0 can be told apart from no write.
        int32_t out = 77;
        int64_t p = c.position;
        ReadInterpolatedFixedStep(sourceSamples.data(), &out, length, 1, none, 8192, p, c.type);
        EXPECT_EQ(out, c.expected) << c.type << " @" << c.position;
    }

    // Quadratic between frames: linear plus the curvature term
    int32_t out = 0;
    int64_t p = 4096;
    ReadInterpolatedFixedStep(sourceSamples.data(), &out, length, 1, none, 8192, p, 1);
    const int32_t o = ShiftRightSaturated(int64_t(4096) * (4096 - 8192), 43);
    // After the quadratic read the phase argument holds that weight o.
    EXPECT_EQ(p, o);
    // The second difference s[2] + s[0] − 2·s[1] = −5000 + 1000 − 6002 = −10002 is scaled, then
    // multiplied by the curvature weight o built from frac·(frac − 8192), which is negative
    // between frames.
    const int32_t t = ShiftRightSaturated(int64_t(-5000) + 1000 - 2 * 3001, 33);
    EXPECT_EQ(out, 2000 + ShiftRightSaturated(int64_t(o) * t, 47));

    // Other types write nothing
    out = 77;
    p = 0;
    // Type 3 leaves both out and the phase untouched.
    ReadInterpolatedFixedStep(sourceSamples.data(), &out, length, 1, none, 8192, p, 3);
    EXPECT_EQ(out, 77);
    EXPECT_EQ(p, 0);
}

TEST(LegacySampleReaderTests, PolyphaseReadersUseTheSetOfTheirStep)
{
    const int32_t length = static_cast<int32_t>(sourceSamples.size());
    const PolyphaseTaps taps = SplitPolyphaseSet(GetPolyphaseSet(8192, 0));

    // At whole frames the polyphase reader is phase 0's filter
    std::vector<int32_t> y(4);
    int64_t phase = 0;
    // At whole frames output k matches phase 0's filter at position k.
    ASSERT_EQ(ReadPolyphaseFixedStep(sourceSamples.data(), y.data(), length, 4, 8192, phase, 2, 0), 0);
    for (int32_t k = 0; k < 4; ++k)
        EXPECT_EQ(y[static_cast<size_t>(k)], FirTap7(sourceSamples.data(), length, taps[0].data(), k));

    // Fraction 2048 is phase 1 exactly
    int32_t out = 0;
    // 2048 is a quarter of a frame, so the second phase is used at position 0, and the phase is
    // expected back as 0.
    phase = 2048;
    ReadInterpolatedFixedStep(sourceSamples.data(), &out, length, 1, taps, 8192, phase, 2);
    EXPECT_EQ(out, FirTap7(sourceSamples.data(), length, taps[1].data(), 0));
    EXPECT_EQ(phase, 0);

    // Variable steps: steps[0] is not used; the frame index stops at the length, where polyphase reads 0
    const std::vector<int64_t> steps = {999999, 8192, 8192 * 3, 8192 * 100};
    std::vector<int32_t> v(4, 77);
    int64_t start = 8192;
    ASSERT_EQ(
        ReadInterpolatedVariableStep(sourceSamples.data(), v.data(), length, 4, steps.data(), start, 0, 0),
        0);
    // Positions 8192, +8192, +3·8192 and +100·8192 read frames 1, 2 and 5 (3001, −5000,
    // 0x7FFFFFFF), and the last is clamped to the length, which gives 0.
    EXPECT_EQ(v, (std::vector<int32_t>{3001, -5000, 0x7FFFFFFF, 0}));

    std::vector<int32_t> w(4, 77);
    start = 8192;
    ASSERT_EQ(
        ReadInterpolatedVariableStep(sourceSamples.data(), w.data(), length, 4, steps.data(), start, 2, 0),
        0);
    const PolyphaseTaps wide = SplitPolyphaseSet(GetPolyphaseSet(8192 * 3, 0));
    // Frame 5 was reached with step 8192·3, so it uses the set chosen for that step, phase 0.
    EXPECT_EQ(w[2], FirTap7(sourceSamples.data(), length, wide[0].data(), 5));
    EXPECT_EQ(w[3], 0);
}

TEST(LegacySampleReaderTests, RampsOfStepsAndGains)
{
    int32_t values[5] = {};
    const LegacyRamp ramp{3, 10, 0};
    // The ramp is passed by value and keeps its current of 0; only the array receives the values.
    FillLegacyRamp(ramp, values, 5);
    EXPECT_EQ(std::vector<int32_t>(values, values + 5), (std::vector<int32_t>{0, 6, 9, 10, 10}));
    EXPECT_EQ(ramp.current, 0);

    // Steps from 8192 by 4096 up to 16384: [8192 (unused), 16384, 16384], positions 0, 2 and 4 frames
    std::vector<int32_t> linear = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (auto& l : linear)
        l *= 1000;
    std::vector<int32_t> out(3);
    int64_t start = 0;
    // Arguments after the counts: step increment 4096, target step 16384, starting step 8192,
    // start position and two zeros.
    ASSERT_EQ(ReadWithStepRamp(linear.data(), out.data(), 10, 3, 4096, 16384, 8192, start, 0, 0), 0);
    EXPECT_EQ(out, (std::vector<int32_t>{0, 2000, 4000}));
    // A zero output count returns 0.
    EXPECT_EQ(ReadWithStepRamp(linear.data(), out.data(), 10, 0, 1, 1, 1, start, 0, 0), 0);

    // Gain 0.5 ramping to 1.0 in steps of 0.25 (15 fractional bits)
    std::vector<int32_t> g = {1 << 20, 1 << 20, 1 << 20, 1 << 20};
    // Gain 16384 is 0.5, so 2^20 becomes 2^19; next 24576 (0.75) gives 786432; next 32768 is held
    // at the 15-bit top 32767.
    ApplyLegacyGainRamp(g.data(), 4, 8192, 32767, 16384);
    EXPECT_EQ(g[0], 1 << 19);
    EXPECT_EQ(g[1], 786432);
    EXPECT_EQ(g[2], ShiftRightSaturated(int64_t(32767) * 65536 * (1 << 20), 63));
    // A gain beyond 15 bits is limited to full scale
    std::vector<int32_t> loud = {1 << 20};
    ApplyLegacyGainRamp(loud.data(), 1, 0, 0, 0x7FFFFFFF);
    EXPECT_EQ(loud[0], (1 << 20) - 1);

    int64_t position = 0x12345;
    // Clears the 13 fractional bits: 0x12345 becomes 0x12000, and −1 becomes −8192, since negative
    // positions truncate toward minus infinity.
    FramePart(position);
    EXPECT_EQ(position, 0x12000);
    position = -1;
    FramePart(position);
    EXPECT_EQ(position, -8192);
}
