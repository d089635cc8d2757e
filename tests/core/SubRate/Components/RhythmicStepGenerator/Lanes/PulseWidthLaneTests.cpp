/*
 * Checks the gate lane: each step's percent is the voice's gate, a step of 0 closes the current
 * sound source's gate, an evaluated voice picks its step before applying it, and only the steps
 * are stored. The fixture makes the steps, sets each percent and binds the lane's sequence to
 * them; At then moves sequence 0 of the voice.
 */
#include "SubRate/Components/RhythmicStepGenerator/Lanes/PulseWidthLane.h"

#include "LaneTesting.h"
#include "ObjectValueTesting.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorVoiceContext.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace LaneTesting;

namespace
{

using Slot = DynamicRhythmicStepGeneratorLane;
using ObjectTesting::direct;

/** A gate lane of the given steps in the first slot. */
struct GateLaneFixture : LaneFixture
{
    explicit GateLaneFixture(std::initializer_list<int32_t> percents)
    {
        lane.GetSteps().CreateChild(-1, static_cast<int32_t>(percents.size()), direct);
        int32_t index = 0;
        for (int32_t percent : percents)
            Set(lane.GetStep(index++)->GetStepValue(), percent);
        // Skipped for an empty list, where the last index would be -1.
        if (index > 0)
            SequenceTesting::Apply(lane.GetSequenceControl(), {0, index - 1, 0, index - 1});
    }

    void At(int32_t step) { voice.state.GetSequence(0).position = step; }

    PulseWidthLane& lane = dynamic_cast<PulseWidthLane&>(*AddSlot(Slot::gate).GetLane());
};

} // namespace

TEST(PulseWidthLane, TheGateOfEachStepIsItsPercent)
{
    GateLaneFixture f({100, 0, 40});
    const int32_t expected[] = {100, 0, 40};
    for (int32_t step = 0; step < 3; ++step)
    {
        f.At(step);
        EXPECT_EQ(f.lane.GetGatePercent(nullptr, 0, f.voice.state), expected[step]) << step;
    }

    GateLaneFixture empty({});
    // With no steps, the lane reports a full gate of 100 percent.
    EXPECT_EQ(empty.lane.GetGatePercent(nullptr, 0, empty.voice.state), 100);
    EXPECT_EQ(empty.lane.GetLaneName(), "Gate Lane ");
}

TEST(PulseWidthLane, AStepOf0SilencesTheVoiceAndOthersLeaveItSounding)
{
    GateLaneFixture f({40, 0, 100});
    f.At(0);
    f.lane.UpdateStepOutput(nullptr, 0, f.voice.state);
    f.lane.ApplyStepAtNoteOn(nullptr, 0, f.voice.state);
    // A step of 40 leaves the gate at 1.0; only a step of 0 silences.
    EXPECT_EQ(f.sources.current.gate, 1.0f);

    f.At(1);
    f.lane.UpdateStepOutput(nullptr, 0, f.voice.state);
    EXPECT_EQ(f.sources.current.gate, 0.0f);
    EXPECT_EQ(f.sources.previous.gate, 1.0f) << "only the current source";

    GateLaneFixture atNoteOn({0});
    // ApplyStepAtNoteOn alone also closes the gate, with no UpdateStepOutput before it.
    atNoteOn.lane.ApplyStepAtNoteOn(nullptr, 0, atNoteOn.voice.state);
    EXPECT_EQ(atNoteOn.sources.current.gate, 0.0f);
}

TEST(PulseWidthLane, AnEvaluatedVoiceChoosesItsStepFirst)
{
    GateLaneFixture f({100, 0});
    // Rebinding with 1 in all four places makes step 1 the one the voice chooses, as the checks
    // below show.
    SequenceTesting::Apply(f.lane.GetSequenceControl(), {1, 1, 1, 1});
    RhythmicStepGeneratorVoiceContext context;
    context.state = &f.voice.state;
    f.lane.EvaluateForVoice(context);
    EXPECT_TRUE(f.voice.state.GetSequence(0).chosen);
    EXPECT_EQ(f.voice.state.GetSequence(0).position, 1);
    EXPECT_EQ(f.sources.current.gate, 0.0f);

    GateLaneFixture empty({});
    context.state = &empty.voice.state;
    empty.lane.EvaluateForVoice(context);
    // Without steps there is nothing to choose, and the source is left as it was.
    EXPECT_TRUE(empty.sources.current.Untouched());
}

TEST(PulseWidthLane, StoresItsStepsOnly)
{
    GateLaneFixture f({30, 0});
    ZelmProtocolMessage::PulseWidthLane message;
    f.lane.WriteToMessage(message);
    ASSERT_EQ(message.steps_size(), 2);
    EXPECT_FLOAT_EQ(message.steps(0).value_unsigned_percent().value(), 30.0f);

    GateLaneFixture copy({});
    // Reading into a lane that has no steps creates both steps and rebinds the sequence to them.
    ASSERT_TRUE(copy.lane.ReadFromBuffer(message.SerializeAsString()));
    ASSERT_EQ(copy.lane.GetNumSteps(), 2);
    EXPECT_EQ(copy.lane.GetStep(0)->GetStepValue().GetValue().GetInt(), 30);
    EXPECT_EQ(copy.lane.GetSequenceControl().GetNumSteps(), 2) << "bound to the new steps";
    EXPECT_STREQ(copy.lane.GetStorageTypeName(), "PulseWidthLane");
}
