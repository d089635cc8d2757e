/*
 * Tests ModulationProcessGate. Per lane, it compares a control, which is either a selected source
 * or the process input, with a threshold. Below and above the threshold it outputs a fixed value,
 * a source value or the input. The fixture serves LaneSource values from SourceOwner under source
 * ids. The gate's three selectors become rows of the owner's modulation matrix, and ProcessState
 * holds the gate's per-lane state for RunProcess. Integer parameter values use 10000 for 1.0, so
 * -2500 means -0.25.
 */
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessGate.h"

#include "../ProcessTesting.h"

#include "SubRate/Modulation/Routing/ModulationMatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace Corvane;
using namespace ProcessTesting;

namespace
{

class ModulationProcessGateTest : public ::testing::Test
{
protected:
    // The body runs after every member, the gate included, has been built, so the slot joins the
    // owner only then.
    ModulationProcessGateTest() { owner.AddChild(&slot); }

    // The sources outlive the selectors that cache them.
    LaneSource control;
    // Serves as the below and above source in the tests that need a second value.
    LaneSource other;
    SourceOwner owner;
    ScopedSlot slot{owner};
    // Building the gate on the slot registers its three selectors as rows of the owner's matrix.
    ModulationProcessGate gate{&slot};
    ProcessState state{gate};
    const FloatLanes input{-1.0f, -0.5f, 0.0f, 0.5f};
};

} // namespace

// All ten parameters default to 0. With fixed values of 0 on both sides, any input gives 0.
TEST_F(ModulationProcessGateTest, WithAllDefaultsEveryLaneIsZero)
{
    const char* names[] = {"Control Source",
                           "Control at Note-On Only",
                           "Control Source Mode",
                           "Threshold",
                           "Below Threshold Mode",
                           "Below Threshold Source",
                           "Below Threshold Fixed Value",
                           "Above Threshold Mode",
                           "Above Threshold Source",
                           "Above Threshold Fixed Value"};
    ASSERT_EQ(gate.GetNumChildren(), 10);
    for (int32_t i = 0; i < 10; ++i)
    {
        EXPECT_STREQ(gate.GetChild(i)->GetName(), names[i]);
        EXPECT_EQ(gate.GetChild(i)->GetValue().GetInt(), 0) << names[i];
    }
    EXPECT_EQ(RunProcess(gate, state, input), (FloatLanes{0.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(RunProcess(gate, state, {1.0f, 1.0f, 1.0f, 1.0f}), (FloatLanes{0.0f, 0.0f, 0.0f, 0.0f}));
}

TEST_F(ModulationProcessGateTest, TheInputAgainstThresholdZeroPassesNonNegativeValues)
{
    // The control is the input and the threshold is 0. Lanes -1 and -0.5 are below and give -0.25,
    // while 0 and 0.5 pass through, so a control equal to the threshold counts as above.
    Set(gate.GetControlSourceModeParameter(), ModulationProcessGate::controlSourceModeInput);
    Set(gate.GetAboveModeParameter(), ModulationProcessGate::outputModeInputValue);
    Set(gate.GetBelowFixedValueParameter(), -2500);
    EXPECT_EQ(RunProcess(gate, state, input), (FloatLanes{-0.25f, -0.25f, 0.0f, 0.5f}));
}

TEST_F(ModulationProcessGateTest, EachSideTakesAFixedValueASourceOrTheInput)
{
    // Id 400 serves the control and id 500 the side values.
    owner.served = {{400, &control}, {500, &other}};
    Set(gate.GetControlSource(), 400);
    Set(gate.GetThresholdParameter(), 2000); // 0.2
    control.values = {0.1f, 0.2f, 0.3f, std::numeric_limits<float>::quiet_NaN()};
    other.values = {7.0f, 8.0f, 9.0f, 10.0f};

    struct Case
    {
        int32_t belowMode;
        int32_t aboveMode;
        FloatLanes expected;
    };
    // Modes are 0 fixed, 1 source and 2 input. In the first row, 0.1 is below and gives -0.5, 0.2
    // equals the threshold and gives 0.75, 0.3 gives 0.75, and NaN counts as below and gives -0.5.
    const Case cases[] = {
        {0, 0, {-0.5f, 0.75f, 0.75f, -0.5f}}, // fixed values; a control that is no number is below
        {1, 2, {7.0f, -0.5f, 0.0f, 10.0f}},   // the source below, the input above
        {2, 1, {-1.0f, 8.0f, 9.0f, 0.5f}},    // the input below, the source above
    };
    Set(gate.GetBelowFixedValueParameter(), -5000);
    Set(gate.GetAboveFixedValueParameter(), 7500);
    Set(gate.GetBelowSource(), 500);
    Set(gate.GetAboveSource(), 500);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.belowMode << " " << c.aboveMode);
        Set(gate.GetBelowModeParameter(), c.belowMode);
        Set(gate.GetAboveModeParameter(), c.aboveMode);
        EXPECT_EQ(RunProcess(gate, state, input), c.expected);
    }

    // A side whose source does not resolve gives 0.
    SelectStored(gate.GetAboveSource(), 600);
    // With the last case still set, the above side's unserved source gives 0 in lanes 1 and 2. The
    // below lanes keep their inputs, -1 and 0.5.
    EXPECT_EQ(RunProcess(gate, state, input), (FloatLanes{-1.0f, 0.0f, 0.0f, 0.5f}));
}

TEST_F(ModulationProcessGateTest, AtNoteOnOnlyTheControlHeldAtTheLanesStartDecides)
{
    owner.served = {{400, &control}};
    Set(gate.GetControlSource(), 400);
    // Only the control stored by Start decides the side, not the current source value.
    Set(gate.GetControlAtNoteOnOnlyParameter(), 1);
    Set(gate.GetAboveFixedValueParameter(), 10000);
    Set(gate.GetBelowFixedValueParameter(), -10000);

    control.values = {1.0f, 1.0f, -1.0f, -1.0f};
    // Lanes given -1 take the control value, and lanes given 0 read 0 here.
    gate.Start(input, nullptr, state.state, {-1, 0, -1, 0});
    EXPECT_EQ(state.As<ModulationProcessGateSubRateParams>().heldControl,
              (FloatLanes{1.0f, 0.0f, -1.0f, 0.0f}));

    control.values = {-1.0f, 1.0f, 1.0f, 1.0f};
    // Held {1, 0, -1, 0} against threshold 0 gives above, above, below, above, which is {1, 1, -1,
    // 1}, even though the source has changed.
    EXPECT_EQ(RunProcess(gate, state, input), (FloatLanes{1.0f, 1.0f, -1.0f, 1.0f}))
        << "the source's changes wait";

    // In input mode the input is held; a control that does not resolve holds 0.
    Set(gate.GetControlSourceModeParameter(), ModulationProcessGate::controlSourceModeInput);
    // In input mode lane 1 holds its input, -0.5.
    gate.Start(input, nullptr, state.state, {0, -1, 0, 0});
    EXPECT_EQ(state.As<ModulationProcessGateSubRateParams>().heldControl[1], -0.5f);
    Set(gate.GetControlSourceModeParameter(), ModulationProcessGate::controlSourceModeSource);
    SelectStored(gate.GetControlSource(), 600);
    // An unserved control source holds 0 in every lane.
    gate.Start(input, nullptr, state.state, allLanes);
    EXPECT_EQ(state.As<ModulationProcessGateSubRateParams>().heldControl,
              (FloatLanes{0.0f, 0.0f, 0.0f, 0.0f}));

    // A lane copy takes the held control along.
    ProcessState copy(gate);
    // CopyLane(0, 3, source) copies lane 3 of the source state into lane 0 of the copy, and the
    // copy's other lanes stay 0.
    state.As<ModulationProcessGateSubRateParams>().heldControl = {0.1f, 0.2f, 0.3f, 0.4f};
    copy.state->CopyLane(0, 3, *state.state);
    EXPECT_EQ(copy.As<ModulationProcessGateSubRateParams>().heldControl,
              (FloatLanes{0.4f, 0.0f, 0.0f, 0.0f}));
}

TEST_F(ModulationProcessGateTest, AnyOfTheThreeSourcesCanMakeItDependOnVoices)
{
    struct Case
    {
        int32_t id;
        bool voice;
    };
    // Ids 312 to 316 and ids from 714 upward make the gate depend on voices, while 311, 317 and
    // 713 do not. Each selector is reset to 0 afterwards, so only one selector is set at a time.
    const Case cases[] = {{0, false},   {4, false},   {311, false}, {312, true}, {316, true},
                          {317, false}, {713, false}, {714, true},  {969, true}};
    ModulationSourceSelector* selectors[] = {&gate.GetControlSource(), &gate.GetBelowSource(),
                                             &gate.GetAboveSource()};
    for (ModulationSourceSelector* selector : selectors)
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << selector->GetName() << " " << c.id);
            SelectStored(*selector, c.id);
            ASSERT_EQ(selector->GetSourceId(), c.id);
            EXPECT_EQ(gate.UsesVoiceSources(), c.voice);
            Set(*selector, 0);
        }
}

// The gate adds one matrix row per selector, three in all, with row 2 for the above source. It
// removes them when destroyed. A gate without a slot has no context and adds no rows.
TEST(ModulationProcessGateRows, EverySelectorIsARowOfTheMatrixWhileTheGateLives)
{
    SourceOwner owner;
    ScopedSlot slot(owner);
    owner.AddChild(&slot);
    ModulationMatrix& matrix = owner.GetModulationMatrix();
    {
        ModulationProcessGate gate(&slot);
        ASSERT_EQ(matrix.GetNumChildren(), 3);
        EXPECT_EQ(gate.GetControlSource().GetContext(), &owner);
        auto& row = *static_cast<ModulationMatrix::Row*>(matrix.GetChild(2));
        EXPECT_EQ(row.GetTargetSelector().GetValue().GetInt64(), gate.GetAboveSource().GetID());
    }
    EXPECT_EQ(matrix.GetNumChildren(), 0);

    ModulationProcessGate alone(nullptr);
    EXPECT_EQ(alone.GetControlSource().GetContext(), nullptr);
    EXPECT_EQ(matrix.GetNumChildren(), 0);
}

// Every setting is written and read back unchanged. Threshold 2500 is stored as 25 percent and the
// below value -1250 as -12.5 percent.
TEST_F(ModulationProcessGateTest, EverySettingIsStoredAndReadBack)
{
    owner.served = {{400, &control}, {500, &other}};
    Set(gate.GetControlSource(), 400);
    Set(gate.GetControlAtNoteOnOnlyParameter(), 1);
    Set(gate.GetControlSourceModeParameter(), 1);
    Set(gate.GetThresholdParameter(), 2500);
    Set(gate.GetBelowModeParameter(), 1);
    Set(gate.GetBelowSource(), 500);
    Set(gate.GetBelowFixedValueParameter(), -1250);
    Set(gate.GetAboveModeParameter(), 2);
    Set(gate.GetAboveFixedValueParameter(), 9900);

    ZelmProtocolMessage::ModulationProcessGate message;
    gate.WriteToMessage(message);
    EXPECT_TRUE(message.control_at_note_on_only());
    EXPECT_FLOAT_EQ(message.control_threshold_signed_percent(), 25.0f);
    // Control mode 1 is stored as PROCESS_INPUT, below mode 1 as SOURCE_VALUE and above mode 2 as
    // PROCESS_INPUT_VALUE.
    EXPECT_EQ(message.control_source_mode(), ZelmProtocolMessage::ModulationProcessGate::PROCESS_INPUT);
    EXPECT_EQ(message.below_threshold().mode(),
              ZelmProtocolMessage::ModulationProcessGate::Threshold::SOURCE_VALUE);
    EXPECT_FLOAT_EQ(message.below_threshold().value_signed_percent(), -12.5f);
    EXPECT_EQ(message.above_threshold().mode(),
              ZelmProtocolMessage::ModulationProcessGate::Threshold::PROCESS_INPUT_VALUE);
    EXPECT_STREQ(gate.GetStorageTypeName(), "ModulationProcessGate");

    // The reader gets its own slot in the same owner, so its selectors add their own rows.
    ScopedSlot otherSlot(owner);
    owner.AddChild(&otherSlot);
    ModulationProcessGate read(&otherSlot);
    ASSERT_TRUE(read.ReadFromBuffer(message.SerializeAsString()));
    for (int32_t i = 0; i < gate.GetNumChildren(); ++i)
        EXPECT_EQ(read.GetChild(i)->GetValue(), gate.GetChild(i)->GetValue()) << gate.GetChild(i)->GetName();

    // An empty message reads as the defaults.
    read.ReadFromMessage(ZelmProtocolMessage::ModulationProcessGate());
    // After reading an empty message, all ten parameters are back to 0.
    for (int32_t i = 0; i < read.GetNumChildren(); ++i)
        EXPECT_EQ(read.GetChild(i)->GetValue().GetInt(), 0) << read.GetChild(i)->GetName();
}
