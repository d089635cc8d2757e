/*
 * Runs shared tests over the two fixed mod sequence lanes, which write step values as fractions
 * into a FixedModulationBlock, plus a few tests for one class each. FixedSequenceFixture builds
 * two continuous steps at 0 and 100 %. UpdateStepOutput applies the current step, and Block sets
 * the progress, calls UpdateVoice and reads target 0 for voice 0. The tests cover smoothing
 * curves, where writes go, rests and triggers, random and sample-and-hold goals, missing steps or
 * block, shape, quantising and storage. The Dravo lane also writes target 3 and stores no shape
 * switch.
 */
#include "SubRate/Components/RhythmicStepGenerator/Lanes/FixedModDravoSeqLane.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/FixedModStepSeqLane.h"

#include "Steps/StepTesting.h"
#include "ValueLaneTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace LaneTesting;
using namespace StepTesting;

namespace
{

using Slot = DynamicRhythmicStepGeneratorLane;

// Values for a step's value mode, as the tests set them through GetValueMode.
constexpr int32_t continuous = 0;
constexpr int32_t randomBipolar = 1;
constexpr int32_t randomUnipolar = 2;
constexpr int32_t sampleAndHold = 3;

// Per class: the slot type, whether it is the Dravo lane (which decides the expectations for
// target 3 and the shape switch), and the message type.
template <typename Lane> struct KindOf;
template <> struct KindOf<FixedModStepSeqLane>
{
    static constexpr int32_t type = Slot::fixedModStepSequencer;
    static constexpr bool dravo = false;
    using Message = ZelmProtocolMessage::FixedModStepSeqLane;
};
template <> struct KindOf<FixedModDravoSeqLane>
{
    static constexpr int32_t type = Slot::fixedModDravoSequencer;
    static constexpr bool dravo = true;
    using Message = ZelmProtocolMessage::FixedModDravoSeqLane;
};

/** A lane of two steps, 0 and 100 %, the voice at step 0 heading for step 1. */
template <typename Lane> struct FixedSequenceFixture : ValueLaneFixture
{
    FixedSequenceFixture()
    {
        Steps(lane, 2);
        Step(0, continuous, 0);
        Step(1, continuous, 100);
    }

    // Values are in percent, so 100 reaches an output of 1.0.
    void Step(int32_t index, int32_t mode, int32_t percent)
    {
        Set(lane.GetStep(index)->GetValueMode(), mode);
        Set(lane.GetStep(index)->GetStepValue(), percent);
    }

    void Smoothing(int32_t setting, int32_t stepTransition = 0)
    {
        Set(lane.GetStepSmoothingParameter(), setting);
        Set(lane.GetStep(0)->GetStepTransitionType(), stepTransition);
    }

    /** One block at the progress; the value of target 0. */
    float Block(float progress)
    {
        Progress(progress);
        lane.UpdateVoice(&voices, 0, state);
        return Output();
    }

    // Reads voice 0 of the given target's outputs.
    float Output(int32_t target = 0) const { return targets.block.outputs[static_cast<size_t>(target)][0]; }

    Lane& lane = Add<Lane>(KindOf<Lane>::type);
};

template <typename Lane> class FixedModSequenceLanes : public testing::Test
{
};

using SequenceKinds = testing::Types<FixedModStepSeqLane, FixedModDravoSeqLane>;
TYPED_TEST_SUITE(FixedModSequenceLanes, SequenceKinds);

} // namespace

TYPED_TEST(FixedModSequenceLanes, TheGlideToTheNextStepFollowsTheSmoothingCurve)
{
    // A step's own transition of 1 behaves as linear, like smoothing 1; with smoothing 0 it is
    // ignored.
    const struct
    {
        int32_t smoothing;
        int32_t stepTransition;
        float atHalf;
    } cases[] = {
        {0, 1, 0.0f}, {1, 0, 0.5f}, {2, 0, 0.25f}, {3, 0, 0.75f}, {4, 0, 0.0f}, {4, 2, 0.25f}, {4, 1, 0.5f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.smoothing << " " << c.stepTransition);
        FixedSequenceFixture<TypeParam> f;
        f.Smoothing(c.smoothing, c.stepTransition);
        f.lane.UpdateStepOutput(&f.voices, 0, f.state);
        // Applying step 0 writes its 0 before any glide.
        EXPECT_FLOAT_EQ(f.Output(), 0.0f);
        EXPECT_FLOAT_EQ(f.Block(0.5f), c.atHalf);
    }
}

TYPED_TEST(FixedModSequenceLanes, AStepSetsTheBlockAndEveryWriteGoesToTarget0)
{
    FixedSequenceFixture<TypeParam> f;
    f.Smoothing(0);
    // Set to -1 to see a new step reset the draw.
    f.targets.block.randomDrawn[0] = -1;
    f.At(f.lane, 1);
    f.lane.UpdateStepOutput(&f.voices, 0, f.state);
    FixedModulationBlock& block = f.targets.block;
    // Applying step 1 writes its 100 % as 1.0 at once and records it as both the current step
    // value and the applied step.
    EXPECT_FLOAT_EQ(f.Output(), 1.0f);
    EXPECT_FLOAT_EQ(block.currentStepValue[0], 1.0f);
    EXPECT_EQ(block.randomDrawn[0], 0) << "a new step draws afresh";
    EXPECT_EQ(f.lane.GetAppliedStep(), 1);
    f.Block(0.3f);
    // Only target 0 carries the value, except that the Dravo lane's target 3 also holds 1.0.
    for (int32_t target = 1; target < FixedModulationBlock::numTargets; ++target)
        EXPECT_FLOAT_EQ(f.Output(target), KindOf<TypeParam>::dravo && target == 3 ? 1.0f : 0.0f) << target;
    // The other voices of target 0 stay at 0.
    for (size_t voice = 1; voice < 4; ++voice)
        EXPECT_EQ(block.outputs[0][voice], 0.0f);
}

TYPED_TEST(FixedModSequenceLanes, ARestSilencesTheOutput)
{
    FixedSequenceFixture<TypeParam> f;
    f.Smoothing(1);
    f.Step(0, continuous, 20);
    f.state.timing.stepTotal = 4.0;
    f.state.timing.stepRemaining = 3.0; // half the step's time has passed
    f.lane.UpdateStepOutput(&f.voices, 0, f.state);
    // Step 0's 20 % is written as 0.2 when the step applies.
    EXPECT_FLOAT_EQ(f.Output(), 0.2f);
    f.Resting(true);
    // A rest silences target 0.
    EXPECT_FLOAT_EQ(f.Block(0.5f), 0.0f);
    // For the Dravo lane, 0.6 is 0.2 + (1.0 - 0.2) * 0.5, halfway along the glide to step 1.
    if (KindOf<TypeParam>::dravo)
    {
        EXPECT_FLOAT_EQ(f.Output(3), 0.6f) << "the second output glides over the step time regardless";
    }

    // Without a glide both outputs are silenced.
    f.Smoothing(0);
    f.Block(0.5f);
    EXPECT_FLOAT_EQ(f.Output(3), 0.0f);

    f.Resting(false);
    // Clearing lane 0's trigger flag silences the step output as well.
    f.state.trigger.triggered[0] = 0;
    f.lane.UpdateStepOutput(&f.voices, 0, f.state);
    EXPECT_FLOAT_EQ(f.Output(), 0.0f) << "nor while the generator is not triggered";
}

TYPED_TEST(FixedModSequenceLanes, AGlideToARandomStepDrawsOncePerStep)
{
    // The seed the fixture's voice starts with, so its first draw can be predicted.
    const uint32_t seed = SequenceTesting::SequenceVoice().state.laneSeeds[0];
    // Bipolar uses the draw r as it is; unipolar maps it by (r + 1) / 2.
    const struct
    {
        int32_t mode;
        float random;
    } cases[] = {{randomBipolar, FirstDraw(seed)}, {randomUnipolar, (FirstDraw(seed) + 1.0f) * 0.5f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        FixedSequenceFixture<TypeParam> f;
        f.Smoothing(1);
        f.Step(1, c.mode, 80);
        f.lane.UpdateStepOutput(&f.voices, 0, f.state);
        // Step 1 is 80 % of the draw. Linear smoothing halfway from 0 gives 0.4 times the draw,
        // and the end gives 0.8 times the same draw, kept in heldRandom.
        EXPECT_FLOAT_EQ(f.Block(0.5f), 0.4f * c.random);
        EXPECT_FLOAT_EQ(f.Block(1.0f), 0.8f * c.random) << "the same number";
        EXPECT_FLOAT_EQ(f.targets.block.heldRandom[0], c.random);
        // Drawing advanced the lane's seed.
        EXPECT_NE(f.state.laneSeeds[0], seed);
    }
}

TYPED_TEST(FixedModSequenceLanes, AGlideToASampledStepHeadsForTheValueSampledAtTheStep)
{
    FixedSequenceFixture<TypeParam> f;
    f.Smoothing(1);
    f.Step(0, continuous, 40);
    f.Step(1, sampleAndHold, -100);
    f.lane.UpdateStepOutput(&f.voices, 0, f.state);
    // The current step follows its modulation; the goal stays the value sampled at the step.
    Set(f.lane.GetStep(0)->GetStepValue(), 20);
    // Step 0 now reads 20 %, but the goal stays the 40 % sampled when the step applied, so halfway
    // gives 0.3.
    EXPECT_FLOAT_EQ(f.Block(0.5f), 0.2f + (0.4f - 0.2f) * 0.5f);
}

TYPED_TEST(FixedModSequenceLanes, WithoutAStepOrABlockNothingSounds)
{
    ValueLaneFixture f;
    auto& lane = f.Add<TypeParam>(KindOf<TypeParam>::type);
    // The preset 0.7 shows that applying with no steps leaves the output alone, while the voice
    // update clears it to 0.
    f.targets.block.outputs[0][0] = 0.7f;
    lane.UpdateStepOutput(&f.voices, 0, f.state);
    EXPECT_FLOAT_EQ(f.targets.block.outputs[0][0], 0.7f);
    lane.UpdateVoice(&f.voices, 0, f.state);
    EXPECT_FLOAT_EQ(f.targets.block.outputs[0][0], 0.0f);

    FixedSequenceFixture<TypeParam> noBlock;
    // With hasBlock off, both calls run and the applied step stays at 0.
    noBlock.targets.hasBlock = false;
    noBlock.lane.UpdateStepOutput(&noBlock.voices, 0, noBlock.state);
    noBlock.lane.UpdateVoice(&noBlock.voices, 0, noBlock.state);
    EXPECT_EQ(noBlock.lane.GetAppliedStep(), 0);
}

TEST(FixedModStepSeqLane, UseShapeScalesTheOutput)
{
    FixedSequenceFixture<FixedModStepSeqLane> f;
    f.Smoothing(1);
    f.state.shapeValue = 0.5f;
    // A shape value of 0.5 scales step 1's 1.0 to 0.5, and the block update keeps it there.
    Set(f.lane.GetUseShapeParameter(), 1);
    f.At(f.lane, 1);
    f.lane.UpdateStepOutput(&f.voices, 0, f.state);
    EXPECT_FLOAT_EQ(f.Output(), 0.5f);
    EXPECT_FLOAT_EQ(f.Block(0.5f), 0.5f);
    EXPECT_EQ(f.lane.GetLaneName(), "Fixed Mod Step Sequence Lane ");
}

TEST(FixedModDravoSeqLane, QuantisedTargetsRoundTheStepValues)
{
    FixedSequenceFixture<FixedModDravoSeqLane> f;
    f.targets.block.quantise[0] = true;
    // Quantised target 0 scales step values by 4 and rounds them.
    f.targets.block.quantiseFactor = 4.0f;
    f.Smoothing(1);
    f.Step(0, continuous, 30); // 1.2 rounds to 1
    f.Step(1, continuous, 90); // 3.6 rounds to 4
    f.lane.UpdateStepOutput(&f.voices, 0, f.state);
    EXPECT_FLOAT_EQ(f.Output(), 1.0f);
    // The linear glide halfway between the rounded 1 and 4 gives 1 + (4 - 1) * 0.5 = 2.5.
    EXPECT_FLOAT_EQ(f.Block(0.5f), 2.5f);
    EXPECT_EQ(f.lane.GetLaneName(), "Dravo Sequence Lane ");
}

TYPED_TEST(FixedModSequenceLanes, StoresItsSettings)
{
    using Message = typename KindOf<TypeParam>::Message;
    FixedSequenceFixture<TypeParam> f;
    // A new lane starts at smoothing 4, the steps' own setting.
    EXPECT_EQ(IntOf(f.lane.GetStepSmoothingParameter()), 4);
    f.Smoothing(2);
    const Message written = Written<Message>(f.lane);
    EXPECT_EQ(written.lane_level_step_transition_type().value(), 2);
    // Only the non-Dravo lane writes a shape switch.
    EXPECT_EQ(written.has_use_shape(), !KindOf<TypeParam>::dravo);
    ASSERT_EQ(written.steps_size(), 2);

    FixedSequenceFixture<TypeParam> copy;
    ASSERT_TRUE(ReadBytes(copy.lane, written));
    EXPECT_EQ(Written<Message>(copy.lane).SerializeAsString(), written.SerializeAsString());

    // A stored shape switch changes nothing in the Dravo lane; an absent smoothing reads as "Step".
    Message bare;
    bare.mutable_use_shape()->set_value(true);
    ASSERT_TRUE(ReadBytes(copy.lane, bare));
    // Smoothing is absent from this message and reads as 0.
    EXPECT_EQ(IntOf(copy.lane.GetStepSmoothingParameter()), 0);
    EXPECT_EQ(Written<Message>(copy.lane).has_use_shape(), !KindOf<TypeParam>::dravo);
    if constexpr (!KindOf<TypeParam>::dravo)
    {
        EXPECT_EQ(IntOf(copy.lane.GetUseShapeParameter()), 1);
    }
    EXPECT_EQ(copy.lane.GetNumChildren(), KindOf<TypeParam>::dravo ? 3 : 4);
}
