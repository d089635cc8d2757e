/*
 * Checks ArpStep's timing: the class-wide table of step lengths in ticks per resolution, Advance's
 * report of whether a step is due, swung step ticks, and how SetResolution and Rewind move
 * currentTick and counter.
 */
#include "SubRate/Components/Arpeggiator/ArpStep.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Corvane;

TEST(ArpStep, StepLengthsForTicksPerQuarter)
{
    const ArpStep step;
    EXPECT_EQ(step.length, 120);
    EXPECT_EQ(step.nextStepTick, 120);
    // Lengths are clocks × ticksPerQuarter / 24: at 480, 6 clocks give 6 × 20 = 120.
    const std::vector<int32_t> at480{40, 60, 80, 120, 160, 240, 320, 480};
    const std::vector<int32_t> clocks{2, 3, 4, 6, 8, 12, 16, 24};
    for (int32_t i = 0; i < ArpStep::numResolutions; ++i)
    {
        EXPECT_EQ(ArpStep::GetStepLength(i), at480[static_cast<size_t>(i)]) << i;
        EXPECT_EQ(ArpStep::GetStepLengthInClocks(i), clocks[static_cast<size_t>(i)]) << i;
    }
    // Indexes outside the table read its ends.
    EXPECT_EQ(ArpStep::GetStepLength(-1), 40);
    EXPECT_EQ(ArpStep::GetStepLength(8), 480);
    EXPECT_EQ(ArpStep::GetStepLengthInClocks(99), 24);

    ArpStep::SetTicksPerQuarter(96);
    const std::vector<int32_t> at96{8, 12, 16, 24, 32, 48, 64, 96};
    for (int32_t i = 0; i < ArpStep::numResolutions; ++i)
        EXPECT_EQ(ArpStep::GetStepLength(i), at96[static_cast<size_t>(i)]) << i;
    ArpStep timed;
    // ResetTiming(480) sets the class-wide table back to 480 ticks per quarter, as the next check
    // shows, and this step's length back to 120.
    timed.ResetTiming(480);
    EXPECT_EQ(timed.length, 120);
    EXPECT_EQ(ArpStep::GetStepLength(7), 480);
}

TEST(ArpStep, AdvanceAnswersWhetherTheStepIsDue)
{
    ArpStep step;
    EXPECT_EQ(step.Advance(50, false), ArpStep::notStarted);
    EXPECT_EQ(step.currentTick, 0);
    // 119 ticks stop one short of nextStepTick 120; one more tick reaches it.
    EXPECT_EQ(step.Advance(119, true), ArpStep::stepNotDue);
    EXPECT_EQ(step.Advance(1, true), ArpStep::stepDue);
    EXPECT_EQ(step.previousTick, 119);
    EXPECT_EQ(step.currentTick, 120);
}

TEST(ArpStep, SwungStepTicks)
{
    struct Row
    {
        int32_t swing;
        std::vector<int32_t> ticks; // steps 0 to 3 at "1/16"
    };
    // Odd steps move by swing percent of the 120-tick step: 50 puts step 1 at 120 + 60 = 180, −100
    // puts it on step 0's tick; even steps stay put.
    for (const Row& row : std::vector<Row>{{0, {0, 120, 240, 360}},
                                           {50, {0, 180, 240, 420}},
                                           {-50, {0, 60, 240, 300}},
                                           {100, {0, 240, 240, 480}},
                                           {-100, {0, 0, 240, 240}}})
        for (int32_t n = 0; n < 4; ++n)
            EXPECT_EQ(ArpStep().GetStepTick(n, n % 2 == 1, row.swing), row.ticks[static_cast<size_t>(n)])
                << row.swing << " step " << n;
}

TEST(ArpStep, ANewResolutionKeepsThePlaceWithinTheStep)
{
    ArpStep step;
    step.previousTick = 245;
    step.currentTick = 250;
    step.SetResolution(5); // 240 ticks
    // Index 5 is 12 clocks, so 240 ticks; here nextStepTick is counter × length, 2 × 240 = 480.
    EXPECT_EQ(step.length, 240);
    EXPECT_EQ(step.currentTick, 245);
    EXPECT_EQ(step.counter, 2);
    EXPECT_EQ(step.nextStepTick, 480);

    // The same length changes nothing.
    step.currentTick = 7;
    step.SetResolution(5);
    EXPECT_EQ(step.currentTick, 7);
    EXPECT_EQ(step.counter, 2);

    // Rewinding: by whole periods, to 0 before any step.
    step.currentTick = 1000;
    // 1000 − 2 × 360 = 280, with counter going from 2 to 0; with counter already 0, the next call
    // goes to tick 0.
    step.Rewind(360);
    EXPECT_EQ(step.currentTick, 280);
    EXPECT_EQ(step.counter, 0);
    step.currentTick = 1000;
    step.Rewind(360);
    EXPECT_EQ(step.currentTick, 0);
    step.counter = 3;
    step.currentTick = 17;
    step.Rewind(0);
    EXPECT_EQ(step.currentTick, 0);
}
