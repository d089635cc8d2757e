/*
 * Tests the dynamic arpeggiator, whose type parameter swaps between an empty Off slot and the
 * standard ArpeggiatorSlot. TestArpeggiator stands in for the owner: it counts sent messages,
 * reports a fixed receive filter and exposes a plain ChannelValuesBase as its source. The tests
 * check which slot exists for each type and when the standard one runs. They also check what the
 * owner's filter lets Start copy, and that storage keeps only the standard kind, reading anything
 * else, or nothing, as Off.
 */
#include "Bank/Arpeggiator/DynamicArpeggiator.h"

#include "Bank/Arpeggiator/ArpeggiatorSlot.h"
#include "MIDI/Message/MidiMessage.h"

#include <gtest/gtest.h>

#include <string>

using namespace Corvane;
using StoredDynamicArpeggiator = ZelmProtocolMessage::DynamicArpeggiator;

namespace
{

/** An owner's arpeggiator that takes only the damper and counts what it is sent. */
class TestArpeggiator : public DynamicArpeggiator
{
public:
    TestArpeggiator()
        : DynamicArpeggiator("Arpeggiator")
    {
        // This runs in the constructor body, after the base is built. The tests rely on it so that
        // GetSlot is non-null from the start.
        InitialiseType();
    }

    void SendMidiMessage(const MidiMessage&) override { ++sent; }
    // The filter test reads this {1, 0} as refusing controllers: the slot's acceptControllers
    // stays 0.
    ChannelValuesBase::ReceiveFilter GetReceiveFilter() override { return {1, 0}; }
    const ChannelValuesBase& GetSourceChannelValues() override { return source; }

    ChannelValuesBase source;
    int32_t sent = 0;
};

void SetType(DynamicArpeggiator& arpeggiator, DynamicArpeggiatorType type)
{
    // The enum goes in as its int value with directChangeMode, the same way the slot tests set
    // parameters.
    arpeggiator.GetTypeParameter().SetValue(Value(static_cast<int32_t>(type)),
                                            ServerObject::directChangeMode);
}

} // namespace

TEST(DynamicArpeggiatorTest, TheTypeChoosesBetweenAnEmptySlotAndTheStandardOne)
{
    TestArpeggiator arpeggiator;
    EXPECT_EQ(arpeggiator.GetType(), DynamicArpeggiatorType::Off);
    ASSERT_NE(arpeggiator.GetSlot(), nullptr);
    EXPECT_EQ(arpeggiator.GetStandardSlot(), nullptr);
    EXPECT_EQ(arpeggiator.GetSlot()->GetNumChildren(), 0);
    // The Off slot has no children and passes every message on; it never reports idle.
    EXPECT_TRUE(arpeggiator.GetSlot()->HandleMidiMessage(MidiMessage()));
    EXPECT_FALSE(arpeggiator.GetSlot()->IsIdle());
    EXPECT_FALSE(arpeggiator.IsStandardRunning());
    EXPECT_STREQ(arpeggiator.GetTypeParameter().GetParameterDescriptor()->GetName(), "Arpeggiator Type");

    SetType(arpeggiator, DynamicArpeggiatorType::Standard);
    ArpeggiatorSlot* slot = arpeggiator.GetStandardSlot();
    ASSERT_NE(slot, nullptr);
    EXPECT_FALSE(slot->IsRunning()) << "not attached";
    EXPECT_FALSE(arpeggiator.IsStandardRunning());
    slot->GetEnableParameter().SetValue(Value(1), ServerObject::directChangeMode);
    // IsStandardRunning follows Enable even though this slot is not running, because the owner is
    // not attached.
    EXPECT_TRUE(arpeggiator.IsStandardRunning());

    // A slot made while the owner runs in the engine starts at once.
    arpeggiator.attached = 1;
    // Switching to Off and back builds a new standard slot. Because attached is now 1, that slot
    // is running from birth, but its engine has not started.
    SetType(arpeggiator, DynamicArpeggiatorType::Off);
    SetType(arpeggiator, DynamicArpeggiatorType::Standard);
    ASSERT_NE(arpeggiator.GetStandardSlot(), nullptr);
    EXPECT_TRUE(arpeggiator.GetStandardSlot()->IsRunning());
    EXPECT_FALSE(arpeggiator.GetStandardSlot()->IsEngineStarted()) << "Enable is off in a new slot";
}

TEST(DynamicArpeggiatorTest, TheOwnersFilterDecidesWhetherTheDamperAndControllersArrive)
{
    TestArpeggiator arpeggiator;
    SetType(arpeggiator, DynamicArpeggiatorType::Standard);
    // The source has controller 1 at 90, but the owner's filter refuses controllers, so Start
    // leaves the slot's copy at 0.
    arpeggiator.source.controllers[1].value = 90;
    arpeggiator.GetStandardSlot()->Start();
    ChannelValues& values = arpeggiator.GetStandardSlot()->GetSlotChannelValues();
    EXPECT_EQ(values.acceptControllers, 0);
    EXPECT_EQ(values.controllers[1].value, 0) << "a refused controller keeps its default";
}

TEST(DynamicArpeggiatorTest, OnlyTheStandardSlotIsStored)
{
    TestArpeggiator arpeggiator;
    StoredDynamicArpeggiator off;
    arpeggiator.WriteToMessage(off);
    EXPECT_EQ(off.ByteSizeLong(), 0u) << "Off stores nothing";
    EXPECT_EQ(off.arpeggiator_type_case(), StoredDynamicArpeggiator::ARPEGGIATOR_TYPE_NOT_SET);

    SetType(arpeggiator, DynamicArpeggiatorType::Standard);
    arpeggiator.GetStandardSlot()->GetGateParameter().SetValue(Value(12), ServerObject::directChangeMode);
    std::string buffer;
    // WriteToBuffer is tested through its bytes, which parse as a message whose oneof holds the
    // standard member.
    ASSERT_TRUE(arpeggiator.WriteToBuffer(buffer));
    StoredDynamicArpeggiator standard;
    ASSERT_TRUE(standard.ParseFromString(buffer));
    EXPECT_EQ(standard.arpeggiator_type_case(), StoredDynamicArpeggiator::kArpeggiatorStandard);

    TestArpeggiator copy;
    ASSERT_TRUE(copy.ReadFromBuffer(buffer));
    ASSERT_NE(copy.GetStandardSlot(), nullptr);
    EXPECT_EQ(copy.GetStandardSlot()->GetGateParameter().GetIntValue(), 12);

    // An empty buffer parses, has no type set, and so switches the copy back to Off.
    ASSERT_TRUE(copy.ReadFromBuffer(std::string()));
    EXPECT_EQ(copy.GetType(), DynamicArpeggiatorType::Off) << "an empty message is Off";
}

TEST(DynamicArpeggiatorTest, AnyOtherStoredKindReadsAsOff)
{
    TestArpeggiator arpeggiator;
    SetType(arpeggiator, DynamicArpeggiatorType::Standard);
    StoredDynamicArpeggiator noteRepeat;
    noteRepeat.mutable_arpeggiator_note_repeat();
    // A note-repeat member parses, but it is not handled, so the type becomes Off and the standard
    // slot is dropped.
    ASSERT_TRUE(arpeggiator.ReadFromBuffer(noteRepeat.SerializeAsString()));
    EXPECT_EQ(arpeggiator.GetType(), DynamicArpeggiatorType::Off);
    EXPECT_EQ(arpeggiator.GetStandardSlot(), nullptr);

    // An empty standard member reads the defaults of older data.
    StoredDynamicArpeggiator empty;
    empty.mutable_arpeggiator_standard();
    ASSERT_TRUE(arpeggiator.ReadFromBuffer(empty.SerializeAsString()));
    ASSERT_NE(arpeggiator.GetStandardSlot(), nullptr);
    EXPECT_EQ(arpeggiator.GetStandardSlot()->GetSyncNotesParameter().GetIntValue(), 1);

    // A standard member cut short does not parse, and nothing changes.
    arpeggiator.GetStandardSlot()->GetGateParameter().SetValue(Value(33), ServerObject::directChangeMode);
    StoredDynamicArpeggiator full;
    full.mutable_arpeggiator_standard()->mutable_gate_percent()->set_value(5.0f);
    const std::string bytes = full.SerializeAsString();
    // Cutting two bytes breaks the nested member. The read fails before anything changes, so gate
    // keeps 33.
    EXPECT_FALSE(arpeggiator.ReadFromBuffer(bytes.substr(0, bytes.size() - 2)));
    EXPECT_EQ(arpeggiator.GetStandardSlot()->GetGateParameter().GetIntValue(), 33);
}
