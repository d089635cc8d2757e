/*
 * Tests the base progress updater through a subclass that records every fraction passed to
 * UpdateProgress: SetProgress stores the amount in current and reports current divided by total,
 * or zero while no total is set, and must stay exact for 64-bit amounts.
 */
#include "Object/Progress/ProgressUpdater.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct RecordingUpdater : Corvane::ProgressUpdater
{
    void UpdateProgress(float fraction) override { fractions.push_back(fraction); }
    std::vector<float> fractions;
};
} // namespace

TEST(ProgressUpdater, ReportsTheFractionOfTotalAndZeroWithoutATotal)
{
    RecordingUpdater updater;
    // No total is set yet, so this reports 0 instead of dividing by zero.
    updater.SetProgress(10);
    updater.total = 200;
    updater.SetProgress(50);
    updater.SetProgress(200);
    EXPECT_EQ(updater.current, 200u);
    EXPECT_EQ(updater.fractions, (std::vector<float>{0.0f, 0.25f, 1.0f}));
}

TEST(ProgressUpdater, LargeAmountsBeyondThirtyTwoBits)
{
    RecordingUpdater updater;
    updater.total = 6ull << 30; // 6 GiB
    updater.SetProgress(3ull << 30);
    ASSERT_EQ(updater.fractions.size(), 1u);
    EXPECT_FLOAT_EQ(updater.fractions[0], 0.5f);
}
