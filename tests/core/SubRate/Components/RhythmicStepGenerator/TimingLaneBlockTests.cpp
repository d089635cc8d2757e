/*
 * Drives a TimingLane one block at a time through TimingFixture. It checks the voice's timing
 * state, such as playing step, progress, fade gains, crossfade length and master countdown, and
 * the counters of the fixture's generator. Each Blocks list holds the blocks, counted from the
 * start of that StepChanges call, at which the playing step changed. The tests cover time and
 * tempo modes, speed and ratio, swing, and the cutting of crossfades. They also cover sequence
 * length over 64 steps and at fractional speeds, gates, rests, legacy millisecond steps, and steps
 * deleted under a voice. Backward clocks, master restarts and skipped steps are covered as well.
 */
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"

#include "TimingLaneTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Corvane;
using namespace TimingLaneTesting;

namespace
{

using Blocks = std::vector<int32_t>;

// The default note duration of 9 is the one the tempo cases below treat as an eighth of 12 blocks.
void SetAllSteps(TimingLane& lane, int32_t durationTime, int32_t durationNote = 9)
{
    for (int32_t i = 0; i < lane.GetNumSteps(); ++i)
    {
        Set(lane.GetStep(i)->GetDurationTimeParameter(), durationTime);
        Set(lane.GetStep(i)->GetDurationNoteParameter(), durationNote);
    }
}

} // namespace

TEST(TimingLaneBlocks, TimeModeStepsLastTheirDurationThenThePlayedOutSequenceFades)
{
    TimingFixture f;
    f.Start();
    EXPECT_EQ(f.state.timing.playingStep, 0);
    EXPECT_EQ(f.state.timing.fadeInGain, 1.0f);
    // Default steps last 10 blocks, so the steps change at blocks 10, 20 and 30.
    EXPECT_EQ(f.StepChanges(39), (Blocks{10, 20, 30}));
    EXPECT_EQ(f.state.timing.playingStep, 3);
    EXPECT_EQ(f.generator.stepAdvances, 3);
    // Nine of the last step's ten blocks have passed, giving a progress of 0.9.
    EXPECT_FLOAT_EQ(f.state.timing.stepProgress, 0.9f);

    // The last step ends with no loops left: the fade-in gain falls 0.34 a block.
    const float expected[] = {0.66f, 0.32f, 0.0f, 0.0f};
    // The gain goes 1 → 0.66 → 0.32 → 0 and then stays at 0. The fade-out gain stays at 0 and the
    // last step stays current throughout.
    for (float gain : expected)
    {
        f.Block();
        EXPECT_NEAR(f.state.timing.fadeInGain, gain, 1e-6f);
        EXPECT_EQ(f.state.timing.fadeOutGain, 0.0f);
        EXPECT_EQ(f.state.timing.playingStep, 3);
    }
}

TEST(TimingLaneBlocks, SpeedScalesTimeAndTheSpeedRatioScalesTempo)
{
    const struct
    {
        const char* name;
        int32_t mode;
        int32_t speed;
        int32_t ratio;
        Blocks changes;
    } cases[] = {
        {"time at 1.00x", TimingLane::timeMode, 100, 5, {10, 20, 30}},
        {"time at 2.00x", TimingLane::timeMode, 200, 5, {5, 10, 15}},
        {"time at 0.50x", TimingLane::timeMode, 50, 5, {20, 40, 60}},
        {"time ignores the ratio", TimingLane::timeMode, 100, 8, {10, 20, 30}},
        {"tempo at Normal: an eighth is 12 clocks", TimingLane::tempoMode, 100, 5, {12, 24, 36}},
        {"tempo at 2x", TimingLane::tempoMode, 100, 8, {6, 12, 18}},
        {"tempo at 1/2", TimingLane::tempoMode, 100, 2, {24, 48, 72}},
        {"tempo ignores the speed", TimingLane::tempoMode, 400, 5, {12, 24, 36}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TimingFixture f(4, c.mode);
        Set(f.lane.GetSpeedParameter(), c.speed);
        Set(f.lane.GetSpeedRatioParameter(), c.ratio);
        f.Start();
        // Running one block past the last expected change would reveal any extra change.
        EXPECT_EQ(f.StepChanges(c.changes.back() + 1), c.changes);
    }
}

TEST(TimingLaneBlocks, SwingAtAnEighthDelaysEverySecondEighth)
{
    const struct
    {
        int32_t swing;
        Blocks changes;
    } cases[] = {
        {0, {12, 24, 36}},
        {100, {16, 24, 40}}, // a third of an eighth later, the next one as much shorter
        {-100, {8, 24, 32}}, // earlier
        {300, {23, 24, 47}}, // a whole eighth, but every step keeps at least one clock
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.swing);
        TimingFixture f(4, TimingLane::tempoMode);
        Set(f.lane.GetSwingParameter(), c.swing);
        f.Start();
        // 48 blocks are four eighths of 12. Swing moves only the boundary inside each pair of
        // eighths, so the changes at 24 and 48 stay where they are.
        EXPECT_EQ(f.StepChanges(48), c.changes);
    }
}

TEST(TimingLaneBlocks, ACrossfadeLongerThanTheStepsIsCut)
{
    TimingFixture f;
    Set(f.lane.GetXFadeTypeParameter(), TimingLane::xfadeTime); // 50 blocks by default
    f.Start();
    // The 50-block crossfade is cut to 8, and the first change comes at 10 − 8/2 = 6.
    EXPECT_EQ(f.StepChanges(6), (Blocks{6})) << "half of the crossfade out of it comes off the step";
    ASSERT_EQ(f.state.timing.playingStep, 1);
    EXPECT_EQ(f.state.timing.crossfadeLength, 8) << "2 x 10 - 12";
    EXPECT_TRUE(f.state.timing.crossfadeActive);
    EXPECT_EQ(f.state.timing.fadeOutGain, 1.0f);
    EXPECT_EQ(f.state.timing.fadeInGain, 0.0f);
    f.Block();
    // One block into the 8-block fade, each gain has moved by 1/8.
    EXPECT_FLOAT_EQ(f.state.timing.fadeOutGain, 0.875f) << "linear shapes";
    EXPECT_FLOAT_EQ(f.state.timing.fadeInGain, 0.125f);
    // Seven blocks after the change, the fade has ended with the gains settled at 0 and 1.
    for (int i = 0; i < 6; ++i)
        f.Block();
    EXPECT_FALSE(f.state.timing.crossfadeActive);
    EXPECT_EQ(f.state.timing.fadeOutGain, 0.0f);
    EXPECT_EQ(f.state.timing.fadeInGain, 1.0f);

    // Curved shapes: +1 quadratic on the way out.
    TimingFixture shaped;
    Set(shaped.lane.GetXFadeTypeParameter(), TimingLane::xfadeTime);
    for (int32_t i = 0; i < 4; ++i)
        Set(shaped.lane.GetStep(i)->GetFadeOutShapeParameter(), 100);
    shaped.Start();
    for (int i = 0; i < 7; ++i)
        shaped.Block();
    // With a fade-out shape of 100, the fade-out gain is the square of the linear one at the same
    // point.
    EXPECT_FLOAT_EQ(shaped.state.timing.fadeOutGain, 0.875f * 0.875f);
}

TEST(TimingLaneBlocks, StepsLastTheirDurationWhetherTheCrossfadeIsCutOrNot)
{
    // Each crossfade is centred on the end of the step before it: the first step gives up half of the
    // crossfade out of it, every later step changes one duration after the one before.
    const struct
    {
        const char* name;
        int32_t mode;
        int32_t duration;
        int32_t crossfade;
        Blocks changes;
        int32_t running;
    } cases[] = {
        {"10-block steps: a crossfade of 50 is cut to 8", TimingLane::timeMode, 10, 50, {6, 16, 26}, 8},
        {"6-block steps: it is cut to none", TimingLane::timeMode, 6, 50, {6, 12, 18}, 0},
        {"100-block steps: it is not cut", TimingLane::timeMode, 100, 50, {75, 175, 275}, 50},
        {"30-block steps: a crossfade of 10 is not cut", TimingLane::timeMode, 30, 10, {25, 55, 85}, 10},
        {"eighths of 12 blocks: it is cut to 12", TimingLane::tempoMode, 10, 50, {6, 18, 30}, 12},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TimingFixture f(4, c.mode);
        SetAllSteps(f.lane, c.duration);
        Set(f.lane.GetXFadeTypeParameter(), TimingLane::xfadeTime);
        for (int32_t i = 0; i < f.lane.GetNumSteps(); ++i)
            Set(f.lane.GetStep(i)->GetXFadeDurationTimeParameter(), c.crossfade);
        f.Start();
        // Running exactly to the last expected change checks both the change blocks and the
        // crossfade length in use at that moment.
        EXPECT_EQ(f.StepChanges(c.changes.back()), c.changes);
        EXPECT_EQ(f.state.timing.crossfadeLength, c.running);
    }
}

TEST(TimingLaneBlocks, ASequenceOf64StepsLastsTheSumOfTheirDurations)
{
    // Short steps after longer ones cut crossfades that were planned longer.
    constexpr int32_t numSteps = 64;
    // The eight durations add up to 145, so the 64 steps last 8 × 145 = 1160 blocks per pass.
    const int32_t durations[] = {10, 24, 7, 40, 16, 6, 30, 12};
    TimingFixture f(numSteps);
    SequenceTesting::Apply(f.lane.GetSequenceControl(), {0, numSteps - 1, 0, numSteps - 1, 101});
    Set(f.lane.GetXFadeTypeParameter(), TimingLane::xfadeTime); // 50 blocks by default
    int32_t total = 0;
    for (int32_t i = 0; i < numSteps; ++i)
    {
        const int32_t duration = durations[i % std::size(durations)];
        Set(f.lane.GetStep(i)->GetDurationTimeParameter(), duration);
        total += duration;
    }
    f.Start();

    // The blocks at which the sequence starts again.
    Blocks passes;
    // A pass starts on the block where step 0 has just begun, with its remaining time still equal
    // to its total. The 4 × total bound ends the loop if passes never show up.
    for (int32_t block = 1; passes.size() < 3 && block <= 4 * total; ++block)
    {
        f.Block();
        if (f.state.timing.playingStep == 0 && f.state.timing.stepRemaining == f.state.timing.stepTotal)
            passes.push_back(block);
    }
    ASSERT_EQ(passes.size(), 3u);
    EXPECT_EQ(passes[1] - passes[0], total);
    EXPECT_EQ(passes[2] - passes[1], total);
}

TEST(TimingLaneBlocks, AtAFractionalSpeedTheSequenceKeepsItsLength)
{
    // Steps of fractional lengths, crossfades of whole blocks: the fractions carry over from step to
    // step, so that no pass loses time.
    constexpr int32_t numSteps = 64;
    const int32_t durations[] = {10, 24, 7, 40, 16, 6, 30, 12};
    for (const int32_t speed : {300, 70})
    {
        SCOPED_TRACE(speed);
        TimingFixture f(numSteps);
        SequenceTesting::Apply(f.lane.GetSequenceControl(), {0, numSteps - 1, 0, numSteps - 1, 101});
        Set(f.lane.GetXFadeTypeParameter(), TimingLane::xfadeTime); // 50 blocks by default
        Set(f.lane.GetSpeedParameter(), speed);
        int32_t sum = 0;
        for (int32_t i = 0; i < numSteps; ++i)
        {
            const int32_t duration = durations[i % std::size(durations)];
            Set(f.lane.GetStep(i)->GetDurationTimeParameter(), duration);
            sum += duration;
        }
        // At speed 300 a pass is 1160 × 100 / 300 ≈ 386.67 blocks, and at 70 it is ≈ 1657.14.
        const double pass = sum * 100.0 / speed;
        f.Start();

        Blocks starts;
        for (int32_t block = 1; starts.size() < 4 && block <= 5 * static_cast<int32_t>(pass); ++block)
        {
            f.Block();
            if (f.state.timing.playingStep == 0 && f.state.timing.stepRemaining == f.state.timing.stepTotal)
                starts.push_back(block);
        }
        ASSERT_EQ(starts.size(), 4u);
        for (size_t i = 1; i < starts.size(); ++i)
            EXPECT_LT(std::abs(starts[i] - starts[i - 1] - pass), 1.0) << "pass " << i;
        // Three whole passes must also land within one block of 3 × pass, which fails if the
        // fractions pile up over the passes instead of carrying over.
        EXPECT_LT(std::abs(starts[3] - starts[0] - 3 * pass), 1.0);
    }
}

TEST(TimingLaneBlocks, StepsOfSixBlocksOrNoCrossfadeTypeChangeAtOnce)
{
    for (const bool off : {false, true})
    {
        SCOPED_TRACE(off ? "XFade Type Off" : "steps of 6 blocks");
        TimingFixture f;
        // Six-block steps cut a 50-block crossfade to 2 × 6 − 12 = 0, giving the same abrupt
        // changes as XFade Type Off with 10-block steps.
        SetAllSteps(f.lane, off ? 10 : 6);
        SequenceTesting::Apply(f.lane.GetSequenceControl(), {0, 3, 0, 3, 101});
        Set(f.lane.GetXFadeTypeParameter(), off ? TimingLane::xfadeOff : TimingLane::xfadeTime);
        f.Start();
        // 25 blocks cross several step changes in both settings.
        for (int i = 0; i < 25; ++i)
        {
            f.Block();
            ASSERT_FALSE(f.state.timing.crossfadeActive) << i;
            ASSERT_EQ(f.state.timing.fadeOutGain, 0.0f) << i;
            ASSERT_EQ(f.state.timing.fadeInGain, 1.0f) << i;
        }
    }
}

TEST(TimingLaneBlocks, AShorterGateFadesTheGainsAfterIt)
{
    TimingFixture full;
    full.Start();
    for (int i = 1; i < 10; ++i)
    {
        full.Block();
        ASSERT_EQ(full.state.timing.fadeInGain, 1.0f) << "a gate of 100 keeps the level";
    }
    // After 9 blocks of a full-length gate, gate progress is 0.9 and no gate end has been counted.
    EXPECT_FLOAT_EQ(full.state.timing.gateProgress, 0.9f);
    EXPECT_EQ(full.generator.gateEnds, 0);

    TimingFixture f;
    f.generator.gateLength = 50;
    f.Start();
    // A gate length of 50 gives a gate of 5 blocks out of the step's 10.
    EXPECT_FLOAT_EQ(f.state.timing.gateTotal, 5.0f);
    // The gain stays at 1 for four blocks and then falls to 0.67 and 0.67 × 0.33. It stays at 0
    // until block 10, where the next step's gate restores it to 1.
    const float expected[] = {1.0f, 1.0f, 1.0f, 1.0f, 0.67f, 0.67f * 0.33f, 0.0f, 0.0f, 0.0f, 1.0f};
    for (int i = 0; i < 10; ++i)
    {
        f.Block();
        EXPECT_NEAR(f.state.timing.fadeInGain, expected[i], 1e-6f) << "block " << i + 1;
    }
    EXPECT_EQ(f.generator.gateEnds, 1);
    EXPECT_EQ(f.state.timing.gateProgress, 0.0f) << "the new step's gate";
}

TEST(TimingLaneBlocks, AGateStepHoldsWhileTheNoteIsHeld)
{
    TimingFixture f;
    Set(f.lane.GetStep(1)->GetStepTypeParameter(), TimingStep::gate);
    f.Start();
    // Step 1 is a gate step and holds for the rest of the 60 blocks while the generator reports no
    // release.
    EXPECT_EQ(f.StepChanges(60), (Blocks{10}));
    EXPECT_EQ(f.state.timing.playingStep, 1);

    f.generator.released = true;
    // Once released, the step changes on the very next block.
    EXPECT_EQ(f.StepChanges(1), (Blocks{1})) << "released: the sequence goes on";
    EXPECT_EQ(f.state.timing.playingStep, 2);
}

TEST(TimingLaneBlocks, RestStepsSilenceTheFadeInGain)
{
    TimingFixture f;
    Set(f.lane.GetStep(1)->GetStepTypeParameter(), TimingStep::rest);
    f.Start();
    // Nine blocks of step 0 at full gain come first, and the tenth block enters the rest step,
    // whose gain is 0.
    f.Play(9);
    EXPECT_EQ(f.state.timing.fadeInGain, 1.0f);
    f.Block();
    EXPECT_EQ(f.state.timing.playingStep, 1);
    EXPECT_TRUE(f.lane.IsCurrentStepType1(nullptr, 0, f.state));
    EXPECT_EQ(f.state.timing.fadeInGain, 0.0f);
}

TEST(TimingLaneBlocks, ALegacyStepOf250MillisecondsLasts187Blocks)
{
    // The lane starts with zero steps; the two 250 ms steps come from the message in mode 0.
    TimingFixture f(0);
    ZelmProtocolMessage::TimingLane message;
    message.mutable_mode()->set_value(0);
    for (int i = 0; i < 2; ++i)
        message.add_steps()->mutable_step_time_duration()->set_value(250);
    message.mutable_sequence_control()->mutable_end_step()->set_value(1);
    message.mutable_sequence_control()->mutable_loop_end_step()->set_value(1);
    f.lane.ReadFromMessage(message);
    ASSERT_EQ(f.lane.GetNumSteps(), 2);
    // The stored 250 is turned into a duration of 187 blocks when read, and the step then lasts
    // that many blocks.
    EXPECT_EQ(f.lane.GetStep(0)->GetDurationTimeParameter().GetValue().GetInt(), 187);
    f.Start();
    EXPECT_EQ(f.StepChanges(200), (Blocks{187}));
}

TEST(TimingLaneBlocks, StepsRemovedUnderAVoiceStartItAfreshAndItsTimingGoesOn)
{
    TimingFixture f;
    f.Start();
    // After 35 blocks of 10-block steps, step 3 is playing when the steps are deleted.
    f.Play(35);
    ASSERT_EQ(f.state.timing.playingStep, 3);
    const double masterBefore = f.state.timing.masterRemaining;

    // The deletion runs while the voice is playing step 3.
    ASSERT_TRUE(f.lane.GetSteps().DeleteChild(2, 2, ServerObject::directChangeMode));
    f.Block();
    // The next block chooses the step again from the start step, and the timing record's position
    // is back at 0.
    EXPECT_EQ(f.state.timing.playingStep, 0) << "chosen afresh from the start step";
    EXPECT_EQ(f.state.GetTimingRecord().position, 0);

    const Blocks changes = f.StepChanges(30);
    EXPECT_FALSE(changes.empty()) << "the voice does not freeze";
    EXPECT_EQ(f.state.timing.playingStep, 1);
    // The master countdown has run through the 31 blocks since masterBefore, so it falls by more
    // than 29.
    EXPECT_LT(f.state.timing.masterRemaining, masterBefore - 29.0) << "the master countdown goes on";
}

TEST(TimingLaneBlocks, AClockThatGoesBackwardsMovesTheStepsClockBack)
{
    TimingFixture f(4, TimingLane::tempoMode);
    f.Start();
    // In tempo mode the first step ends at clock 12.
    EXPECT_EQ(f.StepChanges(12), (Blocks{12}));
    EXPECT_EQ(f.state.timing.lastClock, 12.0);

    f.clocks[0].position = int64_t{4} << 32; // the next block sees clock 5
    f.Block();
    // The step clock follows the clock back to 5 instead of holding at 12.
    EXPECT_EQ(f.state.timing.lastClock, 5.0);
    // The step started after the jump still lasts 12 clocks, 1 already counted plus these 11.
    EXPECT_EQ(f.StepChanges(11), (Blocks{11})) << "the step still lasts its 12 clocks";
}

TEST(TimingLaneBlocks, TheMasterDurationRestartsTheLanesOnlyWithUseMaster)
{
    for (const bool useMaster : {false, true})
    {
        SCOPED_TRACE(useMaster);
        TimingFixture f;
        f.generator.useMaster = useMaster;
        Set(f.generator.master.GetMasterDurationTimeParameter(), 25);
        SequenceTesting::Apply(f.lane.GetSequenceControl(), {0, 3, 0, 3, 101});
        f.Start();
        EXPECT_EQ(f.state.timing.masterTotal, 25.0);
        // 24 blocks of 10-block steps leave step 2 playing, one block before the 25-block master
        // ends.
        f.Play(24);
        EXPECT_EQ(f.state.timing.playingStep, 2);
        f.Block();
        if (useMaster)
        {
            EXPECT_EQ(f.generator.restarts, 1);
            EXPECT_EQ(f.state.timing.playingStep, 0) << "every lane back at its start";
            // With useMaster, every lane restarts at step 0 and the master count is reset to the
            // full 25, so the next 25 blocks bring a second restart.
            EXPECT_EQ(f.state.timing.masterRemaining, 25.0) << "measured from the end of the last one";
            f.Play(25);
            EXPECT_EQ(f.generator.restarts, 2);
        }
        else
        {
            EXPECT_EQ(f.generator.restarts, 0);
            // Without useMaster there is no restart, but the countdown still runs on past zero to
            // -25.
            EXPECT_EQ(f.state.timing.masterRemaining, 0.0) << "counted all the same";
            f.Play(25);
            EXPECT_EQ(f.state.timing.masterRemaining, -25.0);
        }
    }
}

TEST(TimingLaneBlocks, SkippedStepsAddTheirTimeToTheStepBefore)
{
    TimingFixture f;
    Set(f.lane.GetStep(1)->GetProbabilityParameter(), 0);
    SequenceTesting::Apply(f.lane.GetSequenceControl(), {0, 3, 0, 3, 101});
    f.Start();
    // With step 1's probability at 0, step 0 runs for 20 blocks, its own 10 and step 1's 10. The
    // later steps keep their 10 each.
    EXPECT_EQ(f.StepChanges(40), (Blocks{20, 30, 40})) << "step 0 lasts its own time and step 1's";
}
