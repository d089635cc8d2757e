/*
 * Checks ClassicVectorEG's fixed type constants and four outputs, its default five-step layout,
 * how its own Loop Type, Mode and Loop Repeat Count settings are copied into the sequence controls
 * of the timing and vector lanes, its round trips through the protocol message and a byte buffer,
 * and its playback. Helpers read integer parameter values, a sequence control's loop settings and
 * the stored name. EnvelopeRun plays the envelope without a real voice: it sets step times and
 * points, resets the run state with a row pool, resets lane 0, then calls Process once per block
 * while advancing one tempo clock.
 */
#include "SubRate/Modulation/VectorEG/ClassicVectorEG.h"

#include "ModulationDataTesting.h"
#include "ObjectValueTesting.h"
#include "Parameter/Static/StepGeneratorDescriptors.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/RhythmicStepGeneratorLaneList.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/VectorEGLane.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControl.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControlStepIndex.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceRowPool.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"
#include "SubRate/Modulation/Modulators/Voice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

using namespace Corvane;

namespace
{

using ObjectTesting::direct;

// Reads the object's current value as an integer, which is how the loop, mode, count and end-step
// settings below are compared.
int32_t IntOf(ServerObject& object)
{
    return object.GetValue().GetInt();
}

SequenceControl& VectorLaneControl(ClassicVectorEG& envelope)
{
    // Finds the vector lane by its type and returns that lane's sequence control. The envelope
    // must still hold a lane of that type when this is called, which is why the test that changes
    // slot 0's type reads only the timing lane afterwards.
    return envelope.FindLaneByType(ClassicVectorEG::vectorEGLane)->GetSequenceControl();
}

/** "Loop Type", "Loop Start Step", "Loop End Step", "End Step" of a sequence control. */
std::vector<int32_t> LoopOf(SequenceControl& control)
{
    // Gives the four values in the order the tests spell them, so the default {0, 0, 3, 4} reads
    // as loop type 0, loop start step 0, loop end step 3 and end step 4. The end step parameter is
    // reached through a pointer.
    return {IntOf(control.GetLoopTypeParameter()), IntOf(control.GetLoopStartStepParameter()),
            IntOf(control.GetLoopEndStepParameter()), IntOf(*control.GetEndStepParameter())};
}

std::string NameOf(ClassicVectorEG& envelope)
{
    const Value value = envelope.GetNameParameter().GetValue();
    // GetText can return null; that case yields an empty std::string instead of building one from
    // a null pointer.
    return value.GetText() != nullptr ? value.GetText() : "";
}

} // namespace

TEST(ClassicVectorEG, TypeConstantsAndOutputs)
{
    ClassicVectorEG envelope(nullptr, 1, true);
    EXPECT_STREQ(envelope.GetName(), "Vector EG");
    EXPECT_EQ(envelope.GetTypeName(), "Classic Vector EG");
    EXPECT_EQ(envelope.GetDefaultNameStem(), "Classic Vector EG");
    EXPECT_EQ(envelope.GetCategory(), 1);
    EXPECT_EQ(envelope.GetFixedCost(), 1000);
    EXPECT_EQ(envelope.GetDataType(), 11);
    EXPECT_EQ(envelope.GetGeneratorKind(), 1);
    EXPECT_STREQ(envelope.GetStorageTypeName(), "ClassicVectorEG");
    EXPECT_EQ(envelope.GetStorageVersion(), 0);
    // The database type list starts with the same value GetDataType gives, 11, followed by 0.
    EXPECT_EQ(envelope.GetDatabaseTypes()[0], 11);
    EXPECT_EQ(envelope.GetDatabaseTypes()[1], 0);

    // Each output name begins with a space, and outputs 0 to 3 are X+, X-, Y+ and Y-. The checks
    // at -1 and 4 show nothing outside that range is valid.
    const std::vector<std::string> names{" X+", " X-", " Y+", " Y-"};
    for (int32_t output = 0; output < 4; ++output)
    {
        EXPECT_TRUE(envelope.IsValidOutput(output));
        EXPECT_EQ(envelope.GetOutputName(output), names[static_cast<size_t>(output)]);
    }
    EXPECT_FALSE(envelope.IsValidOutput(-1));
    EXPECT_FALSE(envelope.IsValidOutput(4));

    // Its own step time reaches 60 s, where other generators stop at 10 s.
    TimingStep& step = *envelope.GetTimingLane().GetStep(0);
    // The first timing step's duration parameter uses the envelope's own step-time descriptor,
    // which is the shared envelopeStepTime entry of the step generator descriptors.
    EXPECT_EQ(step.GetDurationTimeParameter().GetParameterDescriptor(), envelope.GetStepTimeDescriptor());
    EXPECT_EQ(envelope.GetStepTimeDescriptor(), &StepGeneratorDescriptors::Get().envelopeStepTime);
}

TEST(ClassicVectorEG, StartsWithFiveLoopingStepsAndOneVectorLane)
{
    ClassicVectorEG envelope(nullptr, 1, false);
    // The third constructor argument decides whether the trigger has a note-on switch: false
    // leaves it without one, and true adds it.
    EXPECT_FALSE(envelope.GetTrigger().HasNoteOnSwitch());
    EXPECT_TRUE(ClassicVectorEG(nullptr, 1, true).GetTrigger().HasNoteOnSwitch());

    ASSERT_EQ(envelope.GetNumValueLanes(), 1);
    EXPECT_EQ(envelope.GetValueLaneKind(0), ClassicVectorEG::vectorEGLane);
    // Every lane kind from 1 up is checked: only kinds 6, 8 and 9 may be added, each at most once,
    // and all others not at all.
    for (int32_t kind = 1; kind < RhythmicStepGenerator::numLaneKinds; ++kind)
    {
        const bool offered = kind == 6 || kind == 8 || kind == 9;
        EXPECT_EQ(envelope.GetValueLanes().GetMaxLaneCount(kind), offered ? 1 : 0) << "kind " << kind;
    }

    // The vector lane is visited first, then the shape lane, then the gate lane, whatever order they
    // were added in.
    envelope.AddValueLane(ClassicVectorEG::gateLane);
    envelope.AddValueLane(ClassicVectorEG::shapeLane);
    // Asking for a second vector lane adds nothing, as the count of three below shows: the initial
    // vector lane plus the gate and shape lanes.
    envelope.AddValueLane(ClassicVectorEG::vectorEGLane);
    ASSERT_EQ(envelope.GetNumValueLanes(), 3);
    const auto& order = envelope.GetValueLanes().GetLaneOrder();
    // Slots are filled in the order the lanes were added: vector in slot 0, gate in slot 1 and
    // shape in slot 2. The visiting order {0, 2, 1} thus runs vector, shape, gate.
    EXPECT_EQ(std::vector<int32_t>(order.begin(), order.begin() + 3), (std::vector<int32_t>{0, 2, 1}));

    // There are five timing steps in time mode. Both sequence controls start looping steps 0 to 3
    // with step 4 as the end step, which is the step a note-off moves to in the playback tests.
    EXPECT_EQ(envelope.GetTimingLane().GetSteps().GetNumChildren(), 5);
    EXPECT_EQ(envelope.GetTimingLane().GetMode(), TimingLane::timeMode);
    EXPECT_EQ(LoopOf(envelope.GetTimingLane().GetSequenceControl()), (std::vector<int32_t>{0, 0, 3, 4}));
    EXPECT_EQ(LoopOf(VectorLaneControl(envelope)), (std::vector<int32_t>{0, 0, 3, 4}));

    // Its own parameters follow the generator's children, in order.
    const int32_t first = envelope.GetNumChildren() - 6;
    // The last six children are the envelope's own parameters in this order, so first is the child
    // count minus six. The child just before them is the value lane list.
    const std::vector<std::string> names{
        "Name", "Time/Tempo Mode", "Loop Type", "Loop Repeat Count", "Volume Control", "Volume Mode"};
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(envelope.GetChild(first + i)->GetName(), names[static_cast<size_t>(i)]);
    EXPECT_EQ(envelope.GetChild(first - 1), &envelope.GetValueLanes());
}

TEST(ClassicVectorEG, LoopTypeSetsTheLoopOfTheTimingAndVectorLanesAlike)
{
    struct Case
    {
        int32_t loopType;
        int32_t sequenceLoopType;
        int32_t loopStart;
    };
    // Loop types 0 to 2 give sequence loop type 0, with the loop starting at that step. Loop types
    // 3 and 4 give sequence loop type 1, starting at loop type minus 3; for example, 4 gives {1,
    // 1, 3, 4}. Loop end and end step stay at 3 and 4 throughout.
    const Case cases[] = {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {3, 1, 0}, {4, 1, 1}};

    ClassicVectorEG envelope(nullptr, 1, true);
    // One envelope takes every case in turn, so each setting also has to replace the loop left by
    // the previous one.
    for (const Case& c : cases)
    {
        envelope.GetLoopTypeParameter().SetValue(Value(c.loopType), direct);
        const std::vector<int32_t> expected{c.sequenceLoopType, c.loopStart, 3, 4};
        EXPECT_EQ(LoopOf(envelope.GetTimingLane().GetSequenceControl()), expected)
            << "loop type " << c.loopType;
        EXPECT_EQ(LoopOf(VectorLaneControl(envelope)), expected) << "loop type " << c.loopType;
    }
}

TEST(ClassicVectorEG, ModeAndLoopRepeatCountReachTheLanes)
{
    ClassicVectorEG envelope(nullptr, 1, true);
    // The mode parameter takes TimingLane's own mode values, which the timing lane then reports
    // back unchanged in both directions.
    envelope.GetModeParameter().SetValue(Value(TimingLane::tempoMode), direct);
    EXPECT_EQ(envelope.GetTimingLane().GetMode(), TimingLane::tempoMode);
    envelope.GetModeParameter().SetValue(Value(TimingLane::timeMode), direct);
    EXPECT_EQ(envelope.GetTimingLane().GetMode(), TimingLane::timeMode);

    // A repeat count set once on the envelope appears in both sequence controls.
    envelope.GetLoopRepeatCountParameter().SetValue(Value(17), direct);
    EXPECT_EQ(IntOf(envelope.GetTimingLane().GetSequenceControl().GetLoopRepeatCountParameter()), 17);
    EXPECT_EQ(IntOf(VectorLaneControl(envelope).GetLoopRepeatCountParameter()), 17);

    // Volume settings leave the generator alone.
    const std::vector<int32_t> before = LoopOf(VectorLaneControl(envelope));
    // Turning volume control on and setting volume mode 1 must leave the vector lane's loop as it
    // was, while the envelope's own getters report the new values.
    envelope.GetVolumeControlParameter().SetValue(Value(1), direct);
    envelope.GetVolumeModeParameter().SetValue(Value(1), direct);
    EXPECT_EQ(LoopOf(VectorLaneControl(envelope)), before);
    EXPECT_TRUE(envelope.IsVolumeControlOn());
    EXPECT_EQ(envelope.GetVolumeMode(), 1);

    // Without a Vector EG lane the timing lane still follows.
    envelope.GetValueLanes().GetSlot(0)->GetTypeParameter().SetValue(Value(0), direct);
    // Slot 0 now holds lane type 0 instead of the vector lane, so only the timing lane can be
    // read; loop type 4 still gives it {1, 1, 3, 4}.
    envelope.GetLoopTypeParameter().SetValue(Value(4), direct);
    EXPECT_EQ(LoopOf(envelope.GetTimingLane().GetSequenceControl()), (std::vector<int32_t>{1, 1, 3, 4}));
}

TEST(ClassicVectorEG, StoresItsSettingsAndGeneratorButNeverTheUnusedTriggerFields)
{
    // Every setting of the envelope's own is moved off its default. A shape lane is added to make
    // two value lanes, and the trigger threshold is set so its storage path can be checked.
    ClassicVectorEG original(nullptr, 1, true);
    original.GetNameParameter().SetValue(Value(std::string("Sweep")), direct);
    original.GetModeParameter().SetValue(Value(1), direct);
    original.GetLoopTypeParameter().SetValue(Value(3), direct);
    original.GetLoopRepeatCountParameter().SetValue(Value(9), direct);
    original.GetVolumeControlParameter().SetValue(Value(1), direct);
    original.GetVolumeModeParameter().SetValue(Value(1), direct);
    original.AddValueLane(ClassicVectorEG::shapeLane);
    original.GetTrigger().GetThresholdParameter().SetValue(Value(30), direct);

    ZelmProtocolMessage::ClassicVectorEG message;
    original.WriteToMessage(message);
    EXPECT_EQ(message.name(), "Sweep");
    EXPECT_EQ(message.mode().value(), 1);
    EXPECT_EQ(message.loop_type().value(), 3);
    EXPECT_EQ(message.loop_repeat_count().value(), 9);
    EXPECT_TRUE(message.volume_control().value());
    EXPECT_EQ(message.volume_mode().value(), 1);
    // The step generator part carries both value lanes, the vector lane and the added shape lane.
    EXPECT_EQ(message.rhythmic_step_generator().value_lanes_size(), 2);
    // Even with a threshold of 30 set, the message's own trigger_at_note_on and
    // threshold_signed_percent fields stay unset.
    EXPECT_FALSE(message.has_trigger_at_note_on());
    EXPECT_FALSE(message.has_threshold_signed_percent());

    std::string buffer;
    ASSERT_TRUE(original.WriteToBuffer(buffer));
    ClassicVectorEG copy(nullptr, 1, true);
    // Reading the buffer brings back every setting: mode 1 is tempo mode, and loop type 3 gives
    // {1, 0, 3, 4}. The threshold of 30 also returns although the message's own threshold field
    // was unset, so it comes through another part of the message.
    ASSERT_TRUE(copy.ReadFromBuffer(buffer));
    EXPECT_EQ(NameOf(copy), "Sweep");
    EXPECT_EQ(copy.GetTimingLane().GetMode(), TimingLane::tempoMode);
    EXPECT_EQ(LoopOf(copy.GetTimingLane().GetSequenceControl()), (std::vector<int32_t>{1, 0, 3, 4}));
    EXPECT_EQ(IntOf(copy.GetLoopRepeatCountParameter()), 9);
    EXPECT_TRUE(copy.IsVolumeControlOn());
    EXPECT_EQ(copy.GetVolumeMode(), 1);
    EXPECT_EQ(copy.GetNumValueLanes(), 2);
    EXPECT_EQ(copy.GetTrigger().GetThresholdParameter().GetValue(), Value(30));

    // Written again, the copy says the same; fields 2 and 3 stay at their defaults.
    ZelmProtocolMessage::ClassicVectorEG again;
    copy.WriteToMessage(again);
    // Serializing the copy gives the same bytes as the original's message, so the read and write
    // neither lose nor add anything.
    EXPECT_EQ(again.SerializeAsString(), message.SerializeAsString());

    // A message that carries them reads as one without them.
    message.mutable_trigger_at_note_on()->set_value(true);
    // Filling the two fields changes nothing that is read: the threshold stays at the 30 carried
    // elsewhere rather than -80, and writing again leaves both fields unset.
    message.mutable_threshold_signed_percent()->set_value(-80.0f);
    ClassicVectorEG withFields(nullptr, 1, true);
    withFields.ReadFromMessage(message);
    EXPECT_EQ(withFields.GetTrigger().GetThresholdParameter().GetValue(), Value(30));
    ZelmProtocolMessage::ClassicVectorEG rewritten;
    withFields.WriteToMessage(rewritten);
    EXPECT_FALSE(rewritten.has_trigger_at_note_on());
    EXPECT_FALSE(rewritten.has_threshold_signed_percent());
}

TEST(ClassicVectorEG, HostileStoredFormsChangeNothing)
{
    ClassicVectorEG envelope(nullptr, 1, true);
    envelope.GetLoopTypeParameter().SetValue(Value(2), direct);
    std::string buffer;
    ASSERT_TRUE(envelope.WriteToBuffer(buffer));
    ClassicVectorEG target(nullptr, 1, true);
    // A buffer missing its last byte and a buffer of five arbitrary bytes both fail to read.
    EXPECT_FALSE(target.ReadFromBuffer(buffer.substr(0, buffer.size() - 1)));
    EXPECT_FALSE(target.ReadFromBuffer(std::string("\xff\xff\xff\xff\xff", 5)));
    // After the failed reads the target's loop type is still its default 0, not the 2 stored in
    // the buffer, so neither failed read applied a setting.
    EXPECT_EQ(IntOf(target.GetLoopTypeParameter()), 0);

    // Out-of-range stored settings are limited to what the lists offer.
    ZelmProtocolMessage::ClassicVectorEG message;
    envelope.WriteToMessage(message);
    // Values far outside each list are read anyway. Only the ranges are checked: loop type within
    // 0 to 4, volume mode within 0 to 1 and repeat count at most 127, not which value in range was
    // chosen.
    message.mutable_loop_type()->set_value(77);
    message.mutable_volume_mode()->set_value(-5);
    message.mutable_loop_repeat_count()->set_value(100000);
    target.ReadFromMessage(message);
    EXPECT_GE(IntOf(target.GetLoopTypeParameter()), 0);
    EXPECT_LE(IntOf(target.GetLoopTypeParameter()), 4);
    EXPECT_GE(IntOf(target.GetVolumeModeParameter()), 0);
    EXPECT_LE(IntOf(target.GetVolumeModeParameter()), 1);
    EXPECT_LE(IntOf(target.GetLoopRepeatCountParameter()), 127);
}

namespace
{

// A minimal Voice for NoteOff: it hands back the given voice data and reports lane 0.
class TestVoice : public Voice
{
public:
    explicit TestVoice(ModulationSourceData& data)
        : voices(data)
    {
    }
    ModulationSourceData* GetVoiceVector() override { return &voices; }
    int32_t GetLane() const override { return 0; }

    // This is held by reference, so the data passed in must outlive the voice; the tests build it
    // from the run's own voices.
    ModulationSourceData& voices;
};

/** An envelope whose steps last 4 blocks each (an eighth note of 12 clocks, at a clock a block, in
    Tempo mode), at X = 20 × step and Y = -10 × step.
*/
struct EnvelopeRun
{
    explicit EnvelopeRun(int32_t mode = TimingLane::timeMode)
    {
        envelope.GetModeParameter().SetValue(Value(mode), direct);
        // One tempo clock per block is given both as a double and as a fixed-point increment whose
        // low 32 bits are the fraction. That increment is added to the position once per block in
        // Run.
        clocks[0].clocksPerBlockValue = 1.0;
        clocks[0].clocksPerBlock = int64_t{1} << 32;
        // The state reads the clocks through a pointer into this struct's own array, so an
        // EnvelopeRun must not be copied or moved after construction.
        state.tempoClocks = &clocks;
        TimingLane& timing = envelope.GetTimingLane();
        auto& lane = dynamic_cast<VectorEGLane&>(*envelope.FindLaneByType(ClassicVectorEG::vectorEGLane));
        for (int32_t i = 0; i < ClassicVectorEG::numSteps; ++i)
        {
            // Every step lasts 4, and its point sits at X = 20 × i and Y = -10 × i. Step 4, the
            // release step, is therefore at (80, -40) and step 2 at (40, -20).
            timing.GetStep(i)->GetDurationTimeParameter().SetValue(Value(4), direct);
            lane.GetStep(i)->GetXPosition().SetValue(Value(20 * i), direct);
            lane.GetStep(i)->GetYPosition().SetValue(Value(-10 * i), direct);
        }
        envelope.GetLoopRepeatCountParameter().SetValue(Value(101), direct); // loops until released
        // The state is reset with the row pool before ResetLane starts lane 0; afterwards started
        // is true, as the first playback test asserts.
        state.Reset(&pool);
        envelope.ResetLane(&voices, &state, 0);
    }

    void Run(int32_t blocks)
    {
        for (int32_t block = 0; block < blocks; ++block)
        {
            // The clock moves on by one block's increment before each Process, and the playing
            // step is recorded after it, one entry per block.
            clocks[0].position += clocks[0].clocksPerBlock;
            envelope.Process(&voices, &state, IntLanes{-1, 0, 0, 0});
            played.push_back(state.timing.playingStep);
        }
    }

    // Built with true, so its trigger has a note-on switch.
    ClassicVectorEG envelope{nullptr, 1, true};
    ModulationDataTesting::FakeVoices voices;
    SequenceRowPool pool{8};
    RhythmicStepGeneratorSubRateParams state;
    std::array<RhythmicStepGeneratorSubRateParams::TempoClock, 2> clocks{};
    std::vector<int32_t> played;
};

} // namespace

TEST(ClassicVectorEG, LoopsOverStepsZeroToThreeUntilTheNoteOffMovesItToStepFour)
{
    EnvelopeRun run;
    ASSERT_TRUE(run.state.started);
    run.Run(60);
    // Sixty blocks with the key held never reach step 4, and step 3 is played at least once, so
    // the loop really spans steps 0 to 3.
    for (const int32_t step : run.played)
        EXPECT_LT(step, 4);
    EXPECT_NE(std::find(run.played.begin(), run.played.end(), 3), run.played.end());

    TestVoice voice(run.voices);
    // Outputs 0 and 2 are X+ and Y+; their values are positions divided by 127, the scale the next
    // test multiplies back.
    const float x = run.state.outputs[0].values[0];
    const float y = run.state.outputs[2].values[0];
    run.envelope.NoteOff(&voice, &run.state);
    // NoteOff moves the timing lane's playing step, its timing record and the vector lane's
    // sequence record all to the release step at once, without waiting for a block.
    EXPECT_EQ(run.state.timing.playingStep, ClassicVectorEG::releaseStep);
    EXPECT_EQ(run.state.GetTimingRecord().position, ClassicVectorEG::releaseStep);
    EXPECT_EQ(run.state.GetSequence(VectorLaneControl(run.envelope).GetLaneIndex()).position,
              ClassicVectorEG::releaseStep);
    // The point does not jump: it moves on from where it was.
    run.Run(1);
    // The tolerance is one step's spacing over 127, 20 in X and 10 in Y, so one block after the
    // note-off the point is still near where it was.
    EXPECT_NEAR(run.state.outputs[0].values[0], x, 20.0f / 127.0f);
    EXPECT_NEAR(run.state.outputs[2].values[0], y, 10.0f / 127.0f);

    run.played.clear();
    // Forty more blocks stay on the release step: it lies outside the loop, so playback rests
    // there.
    run.Run(40);
    for (const int32_t step : run.played)
        EXPECT_EQ(step, ClassicVectorEG::releaseStep);
    run.state.Reset(&run.pool);
}

TEST(ClassicVectorEG, AfterTheNoteOffThePointGlidesFromWhereItWasToStepFour)
{
    EnvelopeRun run;
    run.Run(61); // in step 3, on its way to step 0
    ASSERT_EQ(run.state.timing.playingStep, 3);
    ASSERT_GT(run.state.timing.stepProgress, 0.0f);
    // Multiplying by 127 gives positions in the same units as the step points set in EnvelopeRun.
    const float fromX = run.state.outputs[0].values[0] * 127.0f;
    const float fromY = run.state.outputs[2].values[0] * 127.0f;
    constexpr float toX = 80.0f; // step 4
    constexpr float toY = -40.0f;

    TestVoice voice(run.voices);
    run.envelope.NoteOff(&voice, &run.state);
    // The release step's total is read as a block count. It exceeds the 4 blocks of one step
    // because the unfinished part of step 3 is added to it.
    const auto blocks = static_cast<int32_t>(run.state.timing.stepTotal);
    ASSERT_GT(blocks, 4) << "the release step takes what was left of step 3 too";
    // The last block of the release step lands on step 4, and the point stays there.
    for (int32_t block = 1; block <= blocks + 3; ++block)
    {
        SCOPED_TRACE(block);
        run.Run(1);
        // The expected point moves in a straight line by the share of the release step done, held
        // at 1 once it ends. With a total of 6 blocks, block 3 expects X halfway from fromX to 80,
        // and blocks 6 to 9 expect exactly 80.
        const float share = static_cast<float>(std::min(block, blocks)) / static_cast<float>(blocks);
        EXPECT_NEAR(run.state.outputs[0].values[0] * 127.0f, fromX + (toX - fromX) * share, 1e-3f);
        EXPECT_NEAR(run.state.outputs[2].values[0] * 127.0f, fromY + (toY - fromY) * share, 1e-3f);
    }
    run.state.Reset(&run.pool);
}

TEST(ClassicVectorEG, AHeldGateStepGlidesToTheNextPointOnceAndRestsThere)
{
    // Both modes are checked; in tempo mode the step time counts clocks, and here a clock equals
    // one block.
    for (const int32_t mode : {TimingLane::timeMode, TimingLane::tempoMode})
    {
        SCOPED_TRACE(mode == TimingLane::timeMode ? "Time" : "Tempo");
        EnvelopeRun run(mode);
        // Step 1 becomes a gate step, and the run then plays at most 100 blocks to reach it.
        run.envelope.GetTimingLane().GetStep(1)->GetStepTypeParameter().SetValue(Value(TimingStep::gate),
                                                                                 direct);
        for (int32_t block = 0; block < 100 && run.state.timing.playingStep != 1; ++block)
            run.Run(1);
        ASSERT_EQ(run.state.timing.playingStep, 1);

        // On its way from step 1's point to step 2's, the point only ever moves on; once the step's
        // time has run out it is at step 2's point, and stays there for as long as the step holds.
        constexpr float toX = 40.0f;
        // Step 2's point, (40, -20), is where the held gate step glides to.
        constexpr float toY = -20.0f;
        // Blocks, or clocks at a clock a block.
        const auto blocks = static_cast<int32_t>(std::ceil(run.state.timing.stepTotal));
        // Blocks is step 1's total rounded up, so the point must sit on step 2's point from that
        // block on. The loop runs four times as long to show it stays there while the gate holds.
        float lastX = run.state.outputs[0].values[0] * 127.0f;
        for (int32_t block = 1; block <= 4 * blocks; ++block)
        {
            SCOPED_TRACE(block);
            run.Run(1);
            ASSERT_EQ(run.state.timing.playingStep, 1) << "the step holds";
            const float x = run.state.outputs[0].values[0] * 127.0f;
            const float y = run.state.outputs[2].values[0] * 127.0f;
            // X can only grow here because step 2's X of 40 lies above step 1's X of 20.
            EXPECT_GE(x, lastX - 1e-3f) << "the point never glides back";
            lastX = x;
            if (block >= blocks)
            {
                EXPECT_NEAR(x, toX, 1e-3f);
                EXPECT_NEAR(y, toY, 1e-3f);
            }
        }
        run.state.Reset(&run.pool);
    }
}

TEST(ClassicVectorEG, ANoteOffWithoutAVoiceOrBlockDoesNothing)
{
    ClassicVectorEG envelope(nullptr, 1, true);
    RhythmicStepGeneratorSubRateParams state;
    // A null voice on NoteOff and null pointers to ReleaseLane are both accepted, and a fresh
    // state's playing step stays at 0.
    envelope.NoteOff(nullptr, &state);
    envelope.ReleaseLane(nullptr, nullptr, 0);
    EXPECT_EQ(state.timing.playingStep, 0);
}
