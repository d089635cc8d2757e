#include "Sample/Legacy/Dsp/LegacySoftClip.h"
#include "Sample/Legacy/FixedPoint/FixedPointMath.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace Corvane;

namespace
{

int32_t UnityTwice(int32_t f)
{
    return ShiftRightSaturated(
        int64_t(ShiftRightSaturated(int64_t(f) * legacyUnityGain, 63)) * legacyUnityGain, 63);
}

} // namespace

TEST(LegacySoftClipTests, BelowTheThresholdOnlyTheDriveActs)
{
    // Drive 0.5 without shift: x × 1.5, toward zero
    const struct
    {
        int32_t drive;
        int32_t shift;
        int32_t x;
        int32_t f;
    } cases[] = {
        {1 << 30, 0, 1001, 1501},   {1 << 30, 0, -1001, -1501},           {1 << 30, 1, 1001, 2002},
        {0, 0, 123456, 123456},     {1 << 30, 0, 0x7FFFFFFF, 0x7FFFFFFF}, // beyond full scale: saturated
        {1 << 30, 200, 1001, 1001}, // the shifted term leaves the mantissa
    };
    for (const auto& c : cases)
    {
        std::vector<int32_t> v = {c.x};
        LegacySoftClip(v.data(), 1, c.drive, 0, 0x7FFFFFFF, 0x7FFFFFFF, c.shift, 0, {});
        EXPECT_EQ(v[0], UnityTwice(c.f)) << c.x << " shift " << c.shift;
    }
}

TEST(LegacySoftClipTests, AboveTheThresholdTheExcessIsSquaredAway)
{
    // x = 0.75, threshold 0.5: E = 0.25, F = 1/16, G = F × curve; f = 0.75 − 1/16 (plus 2^−35)
    std::vector<int32_t> v = {0x60000000};
    std::vector<int32_t> w0(1), w1(1), w2(1), w3(1);
    LegacySoftClip(v.data(), 1, 0, 0, 1 << 30, 0x7FFFFFFF, 0, 9,
                   {w0.data(), w1.data(), w2.data(), w3.data()});
    EXPECT_EQ(v[0], UnityTwice(0x60000000 - (1 << 27)));
    EXPECT_EQ(w0[0], 1 << 29); // selector 9: E

    // Negative input clips symmetrically
    std::vector<int32_t> n = {-0x60000000};
    LegacySoftClip(n.data(), 1, 0, 0, 1 << 30, 0x7FFFFFFF, 0, 0, {});
    EXPECT_EQ(n[0], UnityTwice(-0x60000000 + (1 << 27)));
}

TEST(LegacySoftClipTests, FeedbackAddsTheLastOutput)
{
    // f of frame 1 is 2^29; frame 2 adds f × 0.5
    std::vector<int32_t> v = {1 << 29, 0, 0};
    LegacySoftClip(v.data(), 3, 0, 1 << 30, 0x7FFFFFFF, 0, 0, 0, {});
    EXPECT_EQ(v[1], UnityTwice(1 << 28));
    EXPECT_EQ(v[2], UnityTwice(1 << 27));
}
