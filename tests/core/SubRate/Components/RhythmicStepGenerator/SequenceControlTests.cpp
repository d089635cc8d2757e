/*
 * Exercises SequenceControl, which turns start, end, loop, repeat, loop type, note-on-advance,
 * randomisation and solo settings into the order in which a SequenceControlledStepList plays its
 * steps for a voice. Each test builds a StepLane with some number of steps and writes settings
 * into its control with Apply. It then drives a SequenceVoice through the list with Play,
 * ChooseStep or AdvanceVoice, checking the returned steps and the voice's timing record. A voice's
 * random generator decides probability draws and, with randomisation on, which shuffled row of its
 * pool is used; a follower voice points at a leader's state and pool. Later tests check that edits
 * and stored values are clipped into order and that settings survive a message or buffer round
 * trip.
 */
#include "SubRate/Components/RhythmicStepGenerator/SequenceControl.h"

#include "SequenceTesting.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

using namespace Corvane;
using namespace SequenceTesting;

namespace
{

using Steps = std::vector<int32_t>;

// Short aliases for the three loop types so each case's settings fit on one line; the storage test
// expects backwardForward to be written to the message as 1.
constexpr int32_t F = SequenceControl::forward;
constexpr int32_t BF = SequenceControl::backwardForward;
constexpr int32_t B = SequenceControl::backward;

// One table row: the number of steps in the lane, the settings handed to Apply (start, end, loop
// start, loop end, repeat count, loop type, as the child names in ChildrenAndRanges run), and the
// steps Play must return, the first being the chosen start.
struct SequenceCase
{
    const char* name;
    int32_t numSteps;
    Settings settings;
    Steps expected;
};

} // namespace

TEST(SequenceControl, StepSequencesOfOneVoice)
{
    // A repeat count of 2 gives three passes: the first arrival at loop end 5, then two runs from
    // loop start 2, after which play moves on to 6 and 7 and holds end step 7. Backward runs 5
    // down to 2 and jumps back to 5, going from the last 2 straight to 6. With start 6 above loop
    // end 4 and one repeat, play begins at 4, which counts as the first arrival, so one run 2,3,4
    // follows before 5,6,7.
    const SequenceCase cases[] = {
        {"forward loop 2..5 repeated twice",
         8,
         {0, 7, 2, 5, 2, F},
         {0, 1, 2, 3, 4, 5, 2, 3, 4, 5, 2, 3, 4, 5, 6, 7, 7, 7}},
        {"backward/forward turns at both loop points, a repeat per arrival at the loop end",
         8,
         {0, 7, 2, 5, 2, BF},
         {0, 1, 2, 3, 4, 5, 4, 3, 2, 3, 4, 5, 4, 3, 2, 3, 4, 5, 6, 7, 7}},
        {"backward runs down and jumps back to the loop end, then on past it",
         8,
         {0, 7, 2, 5, 2, B},
         {0, 1, 2, 3, 4, 5, 4, 3, 2, 5, 4, 3, 2, 6, 7, 7}},
        {"repeat count 0 plays start to end once", 8, {0, 7, 2, 5, 0, F}, {0, 1, 2, 3, 4, 5, 6, 7, 7, 7}},
        {"start and end inside the list", 8, {2, 5, 0, 0, 0, F}, {2, 3, 4, 5, 5}},
        {"a start above the loop end starts at the loop end while loops remain",
         8,
         {6, 7, 2, 4, 1, F},
         {4, 2, 3, 4, 5, 6, 7, 7}},
        {"without repeats the start above the loop end stands", 8, {6, 7, 2, 4, 0, F}, {6, 7, 7}},
        {"a single step never advances", 1, {0, 0, 0, 0, 3, F}, {0, 0, 0, 0, 0}},
        {"an empty list plays step 0", 0, {}, {0, 0, 0}},
    };
    for (const SequenceCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh lane and voice so no record state carries over between cases.
        StepLane lane(c.numSteps);
        Apply(lane.GetSequenceControl(), c.settings);
        SequenceVoice voice;
        EXPECT_EQ(Play(lane, voice, static_cast<int32_t>(c.expected.size())), c.expected);
    }
}

TEST(SequenceControl, RunningEndsAtTheEndAndLoopsCountDown)
{
    StepLane lane(8);
    Apply(lane.GetSequenceControl(), {0, 7, 2, 5, 0, F});
    SequenceVoice voice;
    const SequenceRecord& record = voice.state.GetTimingRecord();
    // Seven played steps are 0 through 6; the voice still runs because end step 7 has not been
    // reached.
    Play(lane, voice, 7);
    EXPECT_EQ(record.position, 6);
    EXPECT_TRUE(record.running);
    // Arriving at end step 7 clears running on that same advance, not one advance later.
    lane.GetStepList()->AdvanceVoice(nullptr, 0, voice.state);
    EXPECT_EQ(record.position, 7);
    EXPECT_FALSE(record.running) << "the sequence has played out at its end";

    // With a single step, loop start and loop end coincide, so every advance is a loop pass and
    // takes one off loopsLeft, from 2 down to 0, where running ends.
    StepLane single(1);
    Apply(single.GetSequenceControl(), {0, 0, 0, 0, 2, F});
    SequenceVoice other;
    const SequenceRecord& counted = other.state.GetTimingRecord();
    Play(single, other, 1);
    EXPECT_EQ(counted.loopsLeft, 2);
    EXPECT_TRUE(counted.running);
    single.GetStepList()->AdvanceVoice(nullptr, 0, other.state);
    EXPECT_EQ(counted.loopsLeft, 1);
    single.GetStepList()->AdvanceVoice(nullptr, 0, other.state);
    EXPECT_EQ(counted.loopsLeft, 0);
    EXPECT_FALSE(counted.running);
}

TEST(SequenceControl, RepeatCountAbove100LoopsWithoutEnd)
{
    StepLane lane(8);
    Apply(lane.GetSequenceControl(), {0, 7, 2, 5, 101, F});
    SequenceVoice voice;
    // A count above 100 is kept as unlimitedLoops, which still counts down per pass: 402 steps are
    // 0 and 1 then 100 passes over 2..5, so 99 returns to the loop start leave unlimitedLoops - 99
    // and the voice keeps running.
    const Steps played = Play(lane, voice, 402);
    EXPECT_EQ(voice.state.GetTimingRecord().loopsLeft, SequenceControl::unlimitedLoops - 99);
    for (size_t i = 2; i < played.size(); ++i)
        ASSERT_EQ(played[i], 2 + static_cast<int32_t>((i - 2) % 4)) << i;
    EXPECT_TRUE(voice.state.GetTimingRecord().running);

    // At exactly 100 the count is limited and kept as given.
    Apply(lane.GetSequenceControl(), {0, 7, 2, 5, 100, F});
    SequenceVoice limited;
    Play(lane, limited, 1);
    EXPECT_EQ(limited.state.GetTimingRecord().loopsLeft, 100);
}

TEST(SequenceControl, ASoloStepBeyondTheEndPlaysTheLastStep)
{
    StepLane lane(4);
    // The ninth field is the solo step index; 10 lies beyond last step 3.
    Apply(lane.GetSequenceControl(), {0, 3, 0, 3, 0, F, false, false, 10});
    SequenceVoice voice;
    SequenceControlledStepList& list = *lane.GetStepList();
    // The out-of-range solo index falls back to the last step; ChooseStep and FindPlayableStep
    // agree on 3 and the record's position is set to it.
    EXPECT_EQ(list.ChooseStep(nullptr, 0, voice.state), 3);
    EXPECT_EQ(voice.state.GetTimingRecord().position, 3);
    EXPECT_EQ(list.FindPlayableStep(nullptr, 0, voice.state), 3);

    // After a new note, an in-range solo index of 1 is chosen as it stands.
    Apply(lane.GetSequenceControl(), {0, 3, 0, 3, 0, F, false, false, 1});
    voice.NewNote();
    EXPECT_EQ(list.ChooseStep(nullptr, 0, voice.state), 1);
}

TEST(SequenceControl, NoteOnAdvanceStartsEachNoteOneStepFurtherAndWrapsAfterTheEnd)
{
    StepLane lane(4);
    SequenceControl& control = lane.GetSequenceControl();
    // The seventh field turns note-on advance on over steps 0..3.
    Apply(control, {0, 3, 0, 3, 0, F, true});
    SequenceVoice voice;
    Steps starts;
    for (int note = 0; note < 9; ++note)
    {
        // For each note the loop calls PrepareNoteOnAdvance before NewNote and ChooseStep; each
        // call moves the start one step on, so nine notes give 0,1,2,3,0,1,2,3,0.
        control.PrepareNoteOnAdvance(nullptr, 0, voice.state);
        voice.NewNote();
        starts.push_back(lane.GetStepList()->ChooseStep(nullptr, 0, voice.state));
    }
    EXPECT_EQ(starts, (Steps{0, 1, 2, 3, 0, 1, 2, 3, 0}));

    // An edit of the setting asks for a fresh start at the next note.
    control.GetLoopRepeatCountParameter().SetValue(Value(1), ServerObject::directChangeMode);
    EXPECT_TRUE(control.IsNoteOnAdvanceResetPending());
    control.PrepareNoteOnAdvance(nullptr, 0, voice.state);
    EXPECT_FALSE(control.IsNoteOnAdvanceResetPending());
    // The pending reset puts the record at 0, where the tenth note would otherwise have moved on
    // from the ninth note's 0 to 1.
    EXPECT_EQ(control.GetNoteOnAdvanceRecord().position, 0);

    // A voice that follows a leader leaves the shared record alone.
    SequenceVoice follower;
    follower.state.leader = &voice.state;
    control.PrepareNoteOnAdvance(nullptr, 0, follower.state);
    EXPECT_EQ(control.GetNoteOnAdvanceRecord().position, 0);
}

TEST(SequenceControl, ProbabilityZeroStepsArePassedOverWithinThreeAdvances)
{
    struct Case
    {
        const char* name;
        std::vector<int32_t> probabilities;
        int32_t expected;
    };
    // The search gives up after three advances: in the third and fourth cases step 3 is taken even
    // though its probability is 0, and a start that plays is never advanced past.
    const Case cases[] = {
        {"a silent start gives way to the next step", {0, 100, 100, 100, 100}, 1},
        {"two silent steps are skipped", {0, 0, 100, 100, 100}, 2},
        {"after three failed advances the third is taken", {0, 0, 0, 0, 100}, 3},
        {"every step silent: the third step after the start", {0, 0, 0, 0, 0, 0, 0, 0}, 3},
        {"a playing start stays", {100, 0, 0, 0}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        StepLane lane(static_cast<int32_t>(c.probabilities.size()));
        for (size_t i = 0; i < c.probabilities.size(); ++i)
            lane.Step(static_cast<int32_t>(i))
                .GetProbabilityParameter()
                .SetValue(Value(c.probabilities[i]), ServerObject::directChangeMode);
        // Only start and end are given, spanning every step; the other settings are left to the
        // Settings defaults.
        Apply(lane.GetSequenceControl(), {0, static_cast<int32_t>(c.probabilities.size()) - 1});
        SequenceVoice voice;
        // Choosing a step also writes it to the record's position and sets chosen.
        EXPECT_EQ(lane.GetStepList()->ChooseStep(nullptr, 0, voice.state), c.expected);
        EXPECT_EQ(voice.state.GetTimingRecord().position, c.expected);
        EXPECT_TRUE(voice.state.GetTimingRecord().chosen);
    }
}

TEST(SequenceControl, ProbabilityDrawsFollowTheVoicesGenerator)
{
    // A draw is (r + 1) x 4999.9 rounded, r from the first random lane; a step plays when its
    // probability x 100 reaches the draw.
    SequenceRandomState random{1u, 2u, 3u, 4u};
    // The copy keeps the starting seeds so the expected draw can be worked out apart from
    // DrawProbability.
    SequenceRandomState copy = random;
    const int32_t draw = DrawProbability(random);
    const uint32_t next = RandomSeed::Advance(copy[0]);
    EXPECT_EQ(random[0], next);
    EXPECT_EQ(random[1], 2u) << "only the first lane advances";
    EXPECT_EQ(draw, static_cast<int32_t>(std::lround((RandomSeed::ToBipolar(next) + 1.0f) * 4999.9f)));
    // PassesProbability takes the step's probability and the draw: probability 1 reaches a draw of
    // 100 but not 101, 100 reaches 10000, and probability 0 fails even against a draw of 0.
    EXPECT_FALSE(PassesProbability(0, 0));
    EXPECT_TRUE(PassesProbability(1, 100));
    EXPECT_FALSE(PassesProbability(1, 101));
    EXPECT_TRUE(PassesProbability(100, 10000));

    // From the copy, DrawRandom4 gives as its first value the one the probability draw used, and
    // as its fourth the fourth lane's seed 4 through ToBipolar.
    const FloatLanes four = DrawRandom4(copy);
    EXPECT_EQ(four[0], RandomSeed::ToBipolar(next));
    EXPECT_EQ(four[3], RandomSeed::ToBipolar(4u));

    // A half-likely step plays for some voices and not for others, as their generators decide.
    int plays = 0;
    // Seeds 1..200 times 7919 give each voice its own generator; step 0 is chosen only when its 50
    // passes the draw, and the bounds of 60 to 140 plays out of 200 check spread rather than
    // particular draws.
    for (uint32_t seed = 1; seed <= 200; ++seed)
    {
        StepLane lane(2);
        lane.Step(0).GetProbabilityParameter().SetValue(Value(50), ServerObject::directChangeMode);
        Apply(lane.GetSequenceControl(), {0, 1});
        SequenceVoice voice(seed * 7919u);
        plays += lane.GetStepList()->ChooseStep(nullptr, 0, voice.state) == 0 ? 1 : 0;
    }
    EXPECT_GT(plays, 60);
    EXPECT_LT(plays, 140);
}

TEST(SequenceControl, RandomisedOrdersComeFromTheVoicesRow)
{
    StepLane lane(8);
    SequenceControl& control = lane.GetSequenceControl();
    // The eighth field turns randomisation on over the full range 0..7.
    Apply(control, {0, 7, 0, 7, 0, F, false, true});

    SequenceVoice voice(777u);
    SequenceRowPool expectedPool(16);
    // The expected row comes from a separate 16-row pool and the four lanes 777 to 780, the state
    // the test takes a voice seeded with 777 to start from; the played order must equal that row's
    // order.
    SequenceRowPool::RandomState random{777u, 778u, 779u, 780u};
    const int32_t expectedRow = expectedPool.Acquire(random, 0, 7);

    const Steps played = Play(lane, voice, 8);
    EXPECT_EQ(played, expectedPool.GetRow(expectedRow).order);
    Steps sorted = played;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (Steps{0, 1, 2, 3, 4, 5, 6, 7})) << "every step once";
    const int32_t row = voice.state.GetTimingRecord().permutationRow;
    EXPECT_EQ(row, 15) << "the highest free row";

    // Another voice has its own order; a voice with a started leader follows the leader's.
    SequenceVoice other(4242u);
    EXPECT_NE(Play(lane, other, 8), played);
    SequenceVoice follower(99u);
    voice.state.started = true;
    follower.state.leader = &voice.state;
    // The follower gets the leader's pool as well as its leader, and the leader is marked started
    // before the follower plays.
    follower.state.rowPool = &voice.pool;
    EXPECT_EQ(Play(lane, follower, 8), played);

    // A changed end reshuffles the row over the new range.
    control.GetEndStepParameter()->SetValue(Value(5), ServerObject::directChangeMode);
    voice.NewNote();
    Steps shorter = Play(lane, voice, 6);
    std::sort(shorter.begin(), shorter.end());
    EXPECT_EQ(shorter, (Steps{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(voice.pool.GetRow(row).last, 5);

    // Resetting the state gives the row back.
    const int32_t freeBefore = voice.pool.GetNumFreeRows();
    voice.state.Reset(&voice.pool);
    EXPECT_EQ(voice.pool.GetNumFreeRows(), freeBefore + 1);
    EXPECT_EQ(voice.state.GetTimingRecord().permutationRow, -1);
}

TEST(SequenceControl, AnExhaustedPoolLeavesTheVoiceInLinearOrder)
{
    StepLane lane(5);
    Apply(lane.GetSequenceControl(), {0, 4, 0, 4, 0, F, false, true});
    // Built with 0 as its second argument, the voice has, as the test name says, an exhausted
    // pool; with randomisation on it then plays 0..4 in linear order and permutationRow stays -1.
    SequenceVoice voice(5u, 0);
    EXPECT_EQ(Play(lane, voice, 5), (Steps{0, 1, 2, 3, 4}));
    EXPECT_EQ(voice.state.GetTimingRecord().permutationRow, -1);
}

TEST(SequenceControl, NextStepAndStepAfterStartLeaveTheRecordAlone)
{
    StepLane lane(8);
    SequenceControl& control = lane.GetSequenceControl();
    Apply(control, {0, 7, 2, 5, 2, F});
    SequenceVoice voice;
    Play(lane, voice, 6); // at 5, the loop end
    const SequenceRecord before = voice.state.GetTimingRecord();
    // Two passes remain, so the query answers with loop start 2 without moving the record, which
    // the next checks compare against the copy.
    EXPECT_EQ(lane.QueryStepAdvance(nullptr, 0, voice.state), 2);
    // Asked about step 6, past the loop, GetNextStep answers 7 from the copied record, again
    // leaving the voice untouched.
    EXPECT_EQ(control.GetNextStep(6, nullptr, 0, voice.state, nullptr, before), 7);
    EXPECT_EQ(voice.state.GetTimingRecord().position, before.position);
    EXPECT_EQ(voice.state.GetTimingRecord().loopsLeft, before.loopsLeft);
    EXPECT_EQ(lane.GetStepList()->AdvanceVoice(nullptr, 0, voice.state), 2) << "the query foretold it";

    // GetStepAfterStart works from the start setting, not the voice's position of 2: from start 0
    // the answer is 1.
    EXPECT_EQ(control.GetStepAfterStart(nullptr, 0, voice.state, nullptr), 1);
    Apply(control, {5, 7, 2, 5, 2, F});
    EXPECT_EQ(control.GetStepAfterStart(nullptr, 0, voice.state, nullptr), 2)
        << "a start on the loop end loops";
}

TEST(SequenceControl, LaneOperationsGoThroughTheStepList)
{
    StepLane lane(4);
    // Start 1, end 3, loop 1..3; the remaining settings are defaults.
    Apply(lane.GetSequenceControl(), {1, 3, 1, 3});
    SequenceVoice voice;
    const SequenceRecord& record = voice.state.GetTimingRecord();

    lane.ChooseCurrentStep(nullptr, 0, voice.state);
    EXPECT_EQ(record.position, 1);
    // Landing on the end step clears running, as an advance onto it does.
    lane.SetStepForVoice(nullptr, 0, voice.state, 9);
    EXPECT_EQ(record.position, 3) << "within the last step";
    EXPECT_FALSE(record.running);
    lane.ResetStepForVoice(nullptr, 0, voice.state);
    EXPECT_EQ(record.position, 1);
    // After the reset to start 1, DrawAllowedStep leaves the voice one step further, on 2.
    lane.DrawAllowedStep(nullptr, 0, voice.state);
    EXPECT_EQ(record.position, 2);
    EXPECT_EQ(lane.GetStepList()->GetStepProbability(7, nullptr, 0), 100) << "a missing step always plays";
}

//==============================================================================
TEST(SequenceControl, EditsKeepTheFourStepIndexesInOrder)
{
    struct Case
    {
        const char* name;
        Settings before;
        const char* index;
        int32_t value;
        int32_t expected;
    };
    // Each edit is clipped against the others: start no higher than end, end no lower than start,
    // loop start and loop end no higher than end, loop end no lower than loop start, and every
    // index within steps 0..7.
    const Case cases[] = {
        {"a start above the end becomes the end", {0, 4, 0, 4}, "Start Step", 6, 4},
        {"an end below the start becomes the start", {3, 7, 3, 7}, "End Step", 1, 3},
        {"a loop start above the end becomes the end", {0, 4, 0, 4}, "Loop Start Step", 6, 4},
        {"a loop end above the end becomes the end", {0, 4, 0, 4}, "Loop End Step", 7, 4},
        {"a loop end below the loop start becomes the loop start", {0, 7, 3, 6}, "Loop End Step", 1, 3},
        {"values inside stay", {0, 7, 2, 5}, "Loop End Step", 4, 4},
        {"values beyond the steps are clipped", {0, 7, 0, 7}, "End Step", 20, 7},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        StepLane lane(8);
        SequenceControl& control = lane.GetSequenceControl();
        Apply(control, c.before);
        // Parameters are looked up as children of the control by their names, so each case names
        // the index it edits.
        auto* index = static_cast<ServerObject*>(control.FindChild(c.index));
        ASSERT_NE(index, nullptr);
        index->SetValue(Value(c.value), ServerObject::directChangeMode);
        EXPECT_EQ(index->GetValue().GetInt(), c.expected);
    }
}

TEST(SequenceControl, AChangedEndPullsTheLoopAlongUnlessTheChangeIsDirect)
{
    StepLane lane(8);
    SequenceControl& control = lane.GetSequenceControl();
    Apply(control, {0, 7, 4, 6});
    control.GetEndStepParameter()->SetValue(Value(3), ServerObject::directChangeMode);
    EXPECT_EQ(control.GetLoopStartStepParameter().GetValue().GetInt(), 4) << "a direct change pulls nothing";

    Apply(control, {0, 7, 4, 6});
    // An automation change of the end to 3 pulls loop 4..6 down to 3..3.
    control.GetEndStepParameter()->SetValue(Value(3), ServerObject::automationChangeMode);
    EXPECT_EQ(control.GetLoopStartStepParameter().GetValue().GetInt(), 3);
    EXPECT_EQ(control.GetLoopEndStepParameter().GetValue().GetInt(), 3);

    Apply(control, {0, 7, 2, 3});
    // Raising loop start 2 above loop end 3 to 5 lifts the loop end to 5.
    control.GetLoopStartStepParameter().SetValue(Value(5), ServerObject::automationChangeMode);
    EXPECT_EQ(control.GetLoopEndStepParameter().GetValue().GetInt(), 5) << "the loop end follows up";
}

TEST(SequenceControl, LoopOnlyControlsHaveNoStartAndEnd)
{
    // With true as the second argument, the lane's control is loop-only.
    StepLane lane(8, true);
    SequenceControl& control = lane.GetSequenceControl();
    EXPECT_EQ(control.GetStartStepParameter(), nullptr);
    EXPECT_EQ(control.FindChild("Start Step"), nullptr);
    ASSERT_EQ(control.GetNumChildren(), 7);
    EXPECT_STREQ(control.GetChild(0)->GetName(), "Loop Start Step");

    // Without an end to clip against, loop start 6 stays above loop end 4; moved back to 2, the
    // loop plays 2..4 and then holds 4.
    Apply(control, {0, -1, 2, 4, 0, F});
    control.GetLoopStartStepParameter().SetValue(Value(6), ServerObject::directChangeMode);
    EXPECT_EQ(control.GetLoopStartStepParameter().GetValue().GetInt(), 6) << "no end to fit into";
    control.GetLoopStartStepParameter().SetValue(Value(2), ServerObject::directChangeMode);
    SequenceVoice voice;
    EXPECT_EQ(Play(lane, voice, 5), (Steps{2, 3, 4, 4, 4})) << "only the loop section plays";
}

TEST(SequenceControl, ChildrenAndRanges)
{
    StepLane lane;
    SequenceControl& control = lane.GetSequenceControl();
    const char* names[] = {"Start Step",      "End Step",          "Loop Start Step",
                           "Loop End Step",   "Loop Repeat Count", "Loop Type",
                           "Note On Advance", "Randomization",     "Solo Step Index"};
    ASSERT_EQ(control.GetNumChildren(), 9);
    for (int32_t i = 0; i < 9; ++i)
        EXPECT_STREQ(control.GetChild(i)->GetName(), names[i]);
    EXPECT_EQ(control.GetSoloStepIndexParameter().GetValue().GetInt(), -1);
    EXPECT_EQ(control.GetEndStepParameter()->GetValue().GetInt(), -1) << "nothing to select yet";

    // With no steps the end reads -1; once five steps exist its range becomes 0..4.
    lane.GetSteps().CreateChild(-1, 5, ServerObject::directChangeMode);
    EXPECT_EQ(control.GetEndStepParameter()->GetMinInt(), 0);
    EXPECT_EQ(control.GetEndStepParameter()->GetMaxInt(), 4);
    EXPECT_TRUE(control.GetEndStepParameter()->CanModulate());

    // A control on masterLaneIndex has no step list and ranges 0..63; GetNumSteps then counts end
    // + 1, so 40 gives 41.
    SequenceControl master("Sequence Control", SequenceControl::masterLaneIndex, true, false);
    EXPECT_EQ(master.GetEndStepParameter()->GetMinInt(), 0);
    EXPECT_EQ(master.GetEndStepParameter()->GetMaxInt(), 63);
    master.GetEndStepParameter()->SetValue(Value(40), ServerObject::directChangeMode);
    EXPECT_EQ(master.GetEndStepParameter()->GetValue().GetInt(), 40);
    EXPECT_EQ(master.GetNumSteps(), 41) << "without a list, the plain range";

    // With five steps created, the summary's first entry is 5.
    const auto summary = control.GetRangeSummary(nullptr, nullptr);
    EXPECT_EQ(summary[0], 5);
    EXPECT_EQ(summary[1], -1);
    EXPECT_EQ(summary[7], 0);
}

TEST(SequenceControl, WithinLoopPass)
{
    // The record puts a running voice in its loop at position 4 with two passes left; setting
    // backward turns the (5, 3) case from false to true, and a record no longer running accepts
    // even (0, 2).
    SequenceRecord record;
    record.running = true;
    record.inLoop = true;
    record.position = 4;
    record.loopsLeft = 2;
    EXPECT_TRUE(SequenceControl::IsWithinLoopPass(9, 5, record)) << "three passes behind";
    EXPECT_TRUE(SequenceControl::IsWithinLoopPass(3, 3, record));
    EXPECT_FALSE(SequenceControl::IsWithinLoopPass(5, 3, record));
    EXPECT_FALSE(SequenceControl::IsWithinLoopPass(3, 2, record));
    record.backward = true;
    EXPECT_TRUE(SequenceControl::IsWithinLoopPass(5, 3, record));
    record.running = false;
    EXPECT_TRUE(SequenceControl::IsWithinLoopPass(0, 2, record));
}

//==============================================================================
TEST(SequenceControlStorage, WritesAndReadsItsSettings)
{
    StepLane lane(8);
    SequenceControl& control = lane.GetSequenceControl();
    // Every field is set, including a repeat count above 100, backward/forward and solo index 3,
    // to see what each write keeps.
    Apply(control, {1, 6, 2, 5, 101, BF, true, true, 3});
    ZelmProtocolMessage::SequenceControlParams message;
    control.WriteToMessage(message);
    EXPECT_FALSE(message.has_number_of_steps());
    EXPECT_EQ(message.start_step().value(), 1);
    EXPECT_EQ(message.end_step().value(), 6);
    EXPECT_EQ(message.loop_repeat_count().value(), 101);
    EXPECT_EQ(message.loop_type().value(), 1);
    EXPECT_TRUE(message.note_on_advance().value());

    StepLane copy(8);
    Apply(copy.GetSequenceControl(), {5, 7, 6, 7, 0, F, false, false, 2});
    std::string buffer;
    // The round trip overwrites the copy's different settings; comparing serialised messages
    // checks every written field at once, while the solo index comes back as -1 rather than 3.
    ASSERT_TRUE(control.WriteToBuffer(buffer));
    ASSERT_TRUE(copy.GetSequenceControl().ReadFromBuffer(buffer));
    ZelmProtocolMessage::SequenceControlParams reread;
    copy.GetSequenceControl().WriteToMessage(reread);
    EXPECT_EQ(reread.SerializeAsString(), message.SerializeAsString()) << "stored ranges read as stored";
    EXPECT_EQ(copy.GetSequenceControl().GetSoloStepIndexParameter().GetValue().GetInt(), -1);
}

TEST(SequenceControlStorage, AStoredLoopBeyondTheEndIsPulledIntoIt)
{
    StepLane lane(8);
    ZelmProtocolMessage::SequenceControlParams message;
    message.mutable_start_step()->set_value(0);
    message.mutable_end_step()->set_value(3);
    message.mutable_loop_start_step()->set_value(5);
    message.mutable_loop_end_step()->set_value(6);
    // The stored loop 5..6 lies beyond end 3 and is pulled to 3..3 on reading; a negative repeat
    // count is clipped to 0 and unknown loop type 9 falls back to 0.
    message.mutable_loop_repeat_count()->set_value(-4);
    message.mutable_loop_type()->set_value(9);
    lane.GetSequenceControl().ReadFromMessage(message);
    EXPECT_EQ(lane.GetSequenceControl().GetLoopStartStepParameter().GetValue().GetInt(), 3);
    EXPECT_EQ(lane.GetSequenceControl().GetLoopEndStepParameter().GetValue().GetInt(), 3);
    EXPECT_EQ(lane.GetSequenceControl().GetLoopRepeatCountParameter().GetValue().GetInt(), 0) << "clipped";
    EXPECT_EQ(lane.GetSequenceControl().GetLoopTypeParameter().GetValue().GetInt(), 0) << "unknown type";

    // A second read of the same message clips end 100 to last step 7 and raises start -7 to 0.
    message.mutable_end_step()->set_value(100);
    message.mutable_start_step()->set_value(-7);
    lane.GetSequenceControl().ReadFromMessage(message);
    EXPECT_EQ(lane.GetSequenceControl().GetEndStepParameter()->GetValue().GetInt(), 7) << "within the steps";
    EXPECT_EQ(lane.GetSequenceControl().GetStartStepParameter()->GetValue().GetInt(), 0);
}

TEST(SequenceControlStorage, ALoopOnlyControlStoresItsLoopAsTheRange)
{
    StepLane lane(8, true);
    // A loop-only control writes its loop 2..5 into the start and end fields of the message.
    Apply(lane.GetSequenceControl(), {0, -1, 2, 5});
    ZelmProtocolMessage::SequenceControlParams message;
    lane.GetSequenceControl().WriteToMessage(message);
    EXPECT_EQ(message.start_step().value(), 2);
    EXPECT_EQ(message.end_step().value(), 5);

    message.mutable_start_step()->set_value(0);
    message.mutable_end_step()->set_value(7);
    message.mutable_loop_start_step()->set_value(1);
    message.mutable_loop_end_step()->set_value(7);
    // On reading, loop start comes from the loop start field 1, not from the start field 0.
    lane.GetSequenceControl().ReadFromMessage(message);
    EXPECT_EQ(lane.GetSequenceControl().GetLoopStartStepParameter().GetValue().GetInt(), 1);
    EXPECT_EQ(lane.GetSequenceControl().GetLoopEndStepParameter().GetValue().GetInt(), 7);
}
