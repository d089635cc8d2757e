/*
 * Checks the LFO lookup tables from LfoWaveformTables::Get() and the base parabola against fixed
 * values and against the formulas they follow. Each shape has a 128-entry cycle plus entries 128
 * and 129. For cyclic shapes those two repeat entries 0 and 1, and for the saws they hold the last
 * value. The exponential shapes are built from the parabola, so a change to it must keep all of
 * them consistent.
 */
#include "SubRate/Components/Modulator/LFO/LfoWaveformTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace Corvane;

TEST(LfoWaveformTablesTest, BaseParabolaIsQuantisedToOddSteps)
{
    const auto& p = LfoWaveformTables::GetBaseParabola();
    EXPECT_EQ(p[0], -1.0f);
    EXPECT_EQ(p[127], 1.0f);
    EXPECT_NEAR(p[1], -0.999878f, 1e-6f);
    EXPECT_NEAR(p[64], -0.492111f, 1e-6f);
    EXPECT_NEAR(p[126], 0.968627f, 1e-6f);
    for (size_t i = 0; i < p.size(); ++i)
    {
        // Scaling by 32767 gives the value in 16-bit steps, and each entry must lie within 0.01 of
        // an odd step. For example, p[0] = -1 gives -32767, and p[1] ≈ -0.999878 gives about
        // -32763.
        const float steps = p[i] * 32767.0f;
        EXPECT_EQ(std::fmod(std::fabs(std::round(steps)), 2.0f), 1.0f) << i;
        EXPECT_NEAR(steps, std::round(steps), 1e-2f) << i;
        if (i > 0)
        {
            // The parabola never decreases from entry 0 to entry 127.
            EXPECT_GE(p[i], p[i - 1]) << i;
        }
    }
}

TEST(LfoWaveformTablesTest, SineCycleAndGuards)
{
    const auto& t = LfoWaveformTables::Get().sine;
    EXPECT_EQ(t[32], 1.0f);
    EXPECT_EQ(t[64], 0.0f);
    EXPECT_EQ(t[96], -1.0f);
    EXPECT_EQ(t[128], t[0]);
    EXPECT_EQ(t[129], t[1]);
    // The cycle spans 128 entries, so entry 32 is a quarter cycle (1) and entry 96 is three
    // quarters (-1); the reference is computed in double.
    for (size_t k = 0; k < 128; ++k)
        EXPECT_NEAR(t[k], std::sin(2.0 * M_PI * static_cast<double>(k) / 128.0), 1e-6) << k;
}

TEST(LfoWaveformTablesTest, ExponentialShapesFollowTheParabola)
{
    const LfoWaveformTables& tables = LfoWaveformTables::Get();
    const auto& p = LfoWaveformTables::GetBaseParabola();

    // The falling saw runs from 1 to -1, and its extra entries hold -1 instead of wrapping back to
    // 1.
    const auto& down = tables.exponentialSawDown;
    EXPECT_EQ(down[0], 1.0f);
    EXPECT_EQ(down[127], -1.0f);
    EXPECT_EQ(down[128], -1.0f);
    EXPECT_EQ(down[129], -1.0f);
    // The rising saw is the parabola itself, and its extra entries hold 1.
    EXPECT_TRUE(std::equal(p.begin(), p.end(), tables.exponentialSawUp.begin()));
    EXPECT_EQ(tables.exponentialSawUp[128], 1.0f);
    EXPECT_EQ(tables.exponentialSawUp[129], 1.0f);

    const auto& triangle = tables.exponentialTriangle;
    // The triangle rises through every second parabola entry and falls back through them, so entry
    // 64 is p[127] = 1 and entry 127 is p[1].
    for (size_t k = 0; k < 64; ++k)
    {
        EXPECT_EQ(triangle[k], p[2 * k]) << k;
        EXPECT_EQ(triangle[64 + k], p[127 - 2 * k]) << k;
    }
    EXPECT_EQ(triangle[63], p[126]);
    EXPECT_EQ(triangle[64], 1.0f);
    EXPECT_EQ(triangle[128], triangle[0]);
    EXPECT_EQ(triangle[129], triangle[1]);
}

TEST(LfoWaveformTablesTest, GuitarKeepsItsMeasuredPoints)
{
    const auto& u = LfoWaveformTables::Get().guitar;
    struct Sample
    {
        size_t index;
        float value;
    };
    // Fixed points of the guitar shape are checked to within 1e-6.
    const Sample samples[] = {{14, 0.000207f}, {16, 0.0046f},  {32, 0.1884f},   {48, 0.4496f},
                              {64, 0.7771f},   {72, 0.9332f},  {85, 0.988447f}, {96, 0.7857f},
                              {104, 0.3959f},  {112, 0.1096f}, {123, 0.0002f}};
    for (const Sample& sample : samples)
        EXPECT_NEAR(u[sample.index], sample.value, 1e-6f) << sample.index;
    // The shape is zero at both ends, never negative, and peaks at entry 85 on a plateau of about
    // 0.988 from 80 to 86.
    for (size_t i : {0u, 5u, 13u, 124u, 127u})
        EXPECT_EQ(u[i], 0.0f) << i;
    for (size_t i = 80; i <= 86; ++i)
        EXPECT_NEAR(u[i], 0.988f, 0.001f) << i;
    EXPECT_EQ(*std::max_element(u.begin(), u.end()), u[85]);
    EXPECT_GE(*std::min_element(u.begin(), u.end()), 0.0f);
    EXPECT_EQ(u[128], u[0]);
    EXPECT_EQ(u[129], u[1]);
}

TEST(LfoWaveformTablesTest, RandomSpeedsDoubleEvery32Entries)
{
    const auto& speed = LfoWaveformTables::Get().randomSpeed;
    const std::pair<size_t, uint16_t> given[] = {
        {0, 2048}, {32, 4096}, {64, 8192}, {96, 16384}, {127, 32065}};
    for (const auto& [index, value] : given)
        EXPECT_EQ(speed[index], value) << index;
    // Each entry is 8192·2^((j−64)/32) within 2, so entry 0 is 2048 and entry 127 is
    // 8192·2^(63/32) ≈ 32065.
    for (size_t j = 0; j < speed.size(); ++j)
        EXPECT_NEAR(speed[j], 8192.0 * std::exp2((static_cast<double>(j) - 64.0) / 32.0), 2.0) << j;
}

TEST(LfoWaveformTablesTest, VoiceRandomsStartWithTheMeasuredValuesAndStayInRange)
{
    const auto& r = LfoWaveformTables::Get().voiceRandom;
    // The first five entries are exact, and every entry stays within ±0.98.
    const float measured[] = {-0.1681f, 0.0631f, -0.4306f, 0.2615f, 0.7068f};
    for (size_t i = 0; i < std::size(measured); ++i)
        EXPECT_EQ(r[i], measured[i]) << i;
    EXPECT_LE(*std::max_element(r.begin(), r.end()), 0.98f);
    EXPECT_GE(*std::min_element(r.begin(), r.end()), -0.98f);
}
