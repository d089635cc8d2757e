/*
 * Tests for the master control: its six children in a fixed order with their defaults, the owner
 * flag that drops the sequence's start and end steps, and storage through messages and buffers.
 * Written helps by writing a control into a fresh message. Reads map the stored master mode onto
 * the parameter's range and fill the duration time with 1500 when the stored duration is zero or
 * absent.
 */
#include "ObjectValueTesting.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorMasterControl.h"

#include <gtest/gtest.h>

using namespace Corvane;

namespace
{

using ObjectTesting::ValueOf;

ZelmProtocolMessage::RhythmicStepGeneratorMasterControl Written(RhythmicStepGeneratorMasterControl& control)
{
    ZelmProtocolMessage::RhythmicStepGeneratorMasterControl message;
    control.WriteToMessage(message);
    return message;
}

} // namespace

// The duration time defaults to 5000 with a maximum of 90000, and the duration for a voice equals
// it. The note defaults to 9 and its multiplier to 8. Master mode starts at 0 and disabled. The
// sequence has a fixed range whose end step goes up to 63.
TEST(RhythmicStepGeneratorMasterControl, ChildrenDefaultsAndOrder)
{
    RhythmicStepGeneratorMasterControl control("Master Control", false);
    const char* names[] = {"Sequence Control",     "Name",
                           "Master Mode",          "Master Duration Time",
                           "Master Duration Note", "Master Duration Note Multiplier"};
    ASSERT_EQ(control.GetNumChildren(), 6);
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_STREQ(control.GetChild(i)->GetName(), names[i]);
    EXPECT_STREQ(control.GetNameParameter().GetValue().GetText(), "");
    EXPECT_EQ(ValueOf(control.GetMasterModeParameter()), 0);
    EXPECT_FALSE(control.GetMasterModeParameter().IsEnabled());
    EXPECT_EQ(ValueOf(control.GetMasterDurationTimeParameter()), 5000);
    EXPECT_TRUE(control.GetMasterDurationTimeParameter().IsEnabled());
    EXPECT_EQ(ValueOf(control.GetMasterDurationNoteParameter()), 9);
    EXPECT_EQ(ValueOf(control.GetMasterDurationNoteMultiplierParameter()), 8);
    EXPECT_EQ(control.GetMasterDurationTimeParameter().GetParameterDescriptor()->GetMaxInt(), 90000);
    EXPECT_EQ(control.GetMasterDurationForVoice(nullptr, 0), 5000);

    SequenceControl& sequence = control.GetSequenceControl();
    EXPECT_EQ(sequence.GetLaneIndex(), SequenceControl::masterLaneIndex);
    EXPECT_TRUE(sequence.HasFixedRange());
    ASSERT_NE(sequence.GetEndStepParameter(), nullptr);
    EXPECT_EQ(sequence.GetEndStepParameter()->GetMaxInt(), 63);

    EXPECT_STREQ(control.GetStorageTypeName(), "RhythmicStepGeneratorMasterControl");
    EXPECT_EQ(control.GetStorageVersion(), 0);
    EXPECT_EQ(control.GetDatabaseTypes()[0], 13);
    EXPECT_EQ(control.GetDatabaseTypes()[1], 0);
}

TEST(RhythmicStepGeneratorMasterControl, TheOwnersFlagLeavesOutStartAndEnd)
{
    // With the owner flag true the sequence has no start or end step parameter, but its loop start
    // and loop end are still found by name.
    RhythmicStepGeneratorMasterControl control("Master Control", true);
    SequenceControl& sequence = control.GetSequenceControl();
    EXPECT_EQ(sequence.GetStartStepParameter(), nullptr);
    EXPECT_EQ(sequence.GetEndStepParameter(), nullptr);
    EXPECT_EQ(sequence.FindChild("Loop Start Step"), &sequence.GetLoopStartStepParameter());
    EXPECT_EQ(sequence.FindChild("Loop End Step"), &sequence.GetLoopEndStepParameter());
}

// Whatever the mode, it is written as 2, with no modulations and no millisecond field.
TEST(RhythmicStepGeneratorMasterControl, MasterModeIsAlwaysStoredAsMasterDuration)
{
    RhythmicStepGeneratorMasterControl control("Master Control", false);
    const auto message = Written(control);
    EXPECT_EQ(message.master_mode().value(), 2);
    EXPECT_EQ(message.master_mode().modulation_list().modulation_size(), 0);
    EXPECT_FALSE(message.has_master_duration_ms());

    RhythmicStepGeneratorMasterControl copy("Master Control", false);
    copy.ReadFromMessage(message);
    EXPECT_EQ(ValueOf(copy.GetMasterModeParameter()), 1) << "\"Master Duration\"";

    const struct
    {
        int32_t stored;
        int32_t expected;
    } cases[] = {{1, 0}, {2, 1}, {3, 2}, {0, 0}, {4, 0}, {-1, 0}, {1000, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored);
        auto stored = message;
        stored.mutable_master_mode()->set_value(c.stored);
        // The mode is set to 2 before each read, so a 0 result comes from the read and not from
        // the previous case.
        copy.GetMasterModeParameter().SetValue(Value(2), ServerObject::directChangeMode);
        copy.ReadFromMessage(stored);
        EXPECT_EQ(ValueOf(copy.GetMasterModeParameter()), c.expected);
    }
}

// The round trip goes through a buffer, so name, time, note, multiplier and end step are all
// checked as read back.
TEST(RhythmicStepGeneratorMasterControl, DurationsRoundTripAndAMissingDurationIsTwoSeconds)
{
    RhythmicStepGeneratorMasterControl control("Master Control", false);
    control.GetNameParameter().SetValue(Value(std::string("Pulse")), ServerObject::directChangeMode);
    control.GetMasterDurationTimeParameter().SetValue(Value(3000), ServerObject::directChangeMode);
    control.GetMasterDurationNoteParameter().SetValue(Value(12), ServerObject::directChangeMode);
    control.GetMasterDurationNoteMultiplierParameter().SetValue(Value(3), ServerObject::directChangeMode);
    control.GetSequenceControl().GetEndStepParameter()->SetValue(Value(40), ServerObject::directChangeMode);
    const auto message = Written(control);
    // With these settings the written seconds field is 4.0, not the 3000 held by the time
    // parameter.
    EXPECT_FLOAT_EQ(message.master_duration_seconds().value(), 4.0f);

    RhythmicStepGeneratorMasterControl copy("Master Control", false);
    std::string buffer;
    ASSERT_TRUE(control.WriteToBuffer(buffer));
    ASSERT_TRUE(copy.ReadFromBuffer(buffer));
    EXPECT_STREQ(copy.GetNameParameter().GetValue().GetText(), "Pulse");
    EXPECT_EQ(ValueOf(copy.GetMasterDurationTimeParameter()), 3000);
    EXPECT_EQ(ValueOf(copy.GetMasterDurationNoteParameter()), 12);
    EXPECT_EQ(ValueOf(copy.GetMasterDurationNoteMultiplierParameter()), 3);
    EXPECT_EQ(ValueOf(*copy.GetSequenceControl().GetEndStepParameter()), 40) << "a fixed range needs no list";

    // A seconds value of 0 reads as a time of 1500, and a millisecond field of 999 beside it is
    // not taken.
    auto zero = message;
    zero.mutable_master_duration_seconds()->set_value(0.0f);
    zero.mutable_master_duration_ms()->set_value(999);
    copy.ReadFromMessage(zero);
    EXPECT_EQ(ValueOf(copy.GetMasterDurationTimeParameter()), 1500);

    auto absent = message;
    absent.clear_master_duration_seconds();
    // Setting 10 first shows that the 1500 comes from reading a message without a seconds field.
    copy.GetMasterDurationTimeParameter().SetValue(Value(10), ServerObject::directChangeMode);
    copy.ReadFromMessage(absent);
    EXPECT_EQ(ValueOf(copy.GetMasterDurationTimeParameter()), 1500);

    // An empty message gives a time of 1500 and a master mode of 0.
    copy.ReadFromMessage(ZelmProtocolMessage::RhythmicStepGeneratorMasterControl::default_instance());
    EXPECT_EQ(ValueOf(copy.GetMasterDurationTimeParameter()), 1500);
    EXPECT_EQ(ValueOf(copy.GetMasterModeParameter()), 0);
}
