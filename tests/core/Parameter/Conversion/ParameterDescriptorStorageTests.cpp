/*
 * Checks ParameterDescriptorStorage, the client-side copy of a descriptor filled from a
 * ParameterDescriptor message, and the digest a descriptor writes into that message. A server
 * descriptor writes its digest with WriteToMessage and the storage reads it with ReadFromMessage.
 * A later read clears the fields its message leaves out, but keeps the stored control taper. The
 * storage keeps bounds, name, unit, groups and taper, yet does no text conversion and keeps
 * control positions linear.
 */
#include "Parameter/Conversion/ParameterDescriptorStorage.h"

#include "Parameter/BasicParameterDescriptor.h"
#include "Parameter/ParameterDescriptor.pb.h"
#include "Parameter/Range/PiecewiseLinearParameterControlTaper.h"

#include "ValueTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace ValueTesting;

namespace
{

/** A list of three named groups with a unit and a taper, to carry every digest field. */
class GroupedDescriptor : public IntegerParameterDescriptor
{
public:
    // Bounds are 0..127 with both flags set, which the storage reads back as CanModulate and
    // AllowUndo true.
    GroupedDescriptor()
        : IntegerParameterDescriptor("Test Grouped", 0, 127, true, true)
    {
        // Three breakpoints and a quantization step of 5, so the digest carries a taper the
        // storage can be checked against.
        taper.AddBreakPoint(0.0f, 0);
        taper.AddBreakPoint(0.5f, 100, 0.1f);
        taper.AddBreakPoint(1.0f, 127);
        taper.AddQuantizationStep(5);
    }

    std::string GetUnitText() const override { return "Hz"; }
    int32_t GetMaxTextLength() const override { return 9; }
    int32_t GetNumValueGroups() const override { return 3; }
    const char* GetValueGroupName(int32_t index) const override
    {
        static const char* const names[] = {"Low", "Mid", "High"};
        // Indices outside 0..2 give an empty name, matching what the storage returns for them.
        return index >= 0 && index < 3 ? names[index] : "";
    }
    ParameterControlTaper* GetControlTaper() const override { return &taper; }

    // Mutable because GetControlTaper is const yet hands out a non-const pointer.
    mutable PiecewiseLinearParameterControlTaper taper;
};

} // namespace

TEST(ParameterDescriptorStorage, DefaultsBeforeAnyDigest)
{
    // A storage that has read nothing reports NumericInt, Int32 zero bounds, both flags false and
    // empty texts.
    ParameterDescriptorStorage storage;
    EXPECT_EQ(storage.GetType(), ParameterDescriptor::NumericInt);
    EXPECT_EQ(storage.GetMinValue(), Value(0));
    EXPECT_EQ(storage.GetMaxValue(), Value(0));
    EXPECT_FALSE(storage.AllowUndo());
    EXPECT_FALSE(storage.CanModulate());
    EXPECT_EQ(storage.GetUnitText(), "");
    EXPECT_STREQ(storage.GetName(), "");
    EXPECT_EQ(storage.GetNumValueGroups(), 0);
    EXPECT_EQ(storage.GetID(), 0);
}

TEST(ParameterDescriptorStorage, ReadsTheDigestWrittenByADescriptor)
{
    GroupedDescriptor server;
    ZelmProtocolMessage::ParameterDescriptor message;
    server.WriteToMessage(message);

    ParameterDescriptorStorage storage;
    storage.ReadFromMessage(message);
    EXPECT_STREQ(storage.GetName(), "Test Grouped");
    EXPECT_EQ(storage.GetMinInt(), 0);
    EXPECT_EQ(storage.GetMaxInt(), 127);
    EXPECT_TRUE(storage.CanModulate());
    EXPECT_TRUE(storage.AllowUndo());
    EXPECT_EQ(storage.GetUnitText(), "Hz");
    EXPECT_EQ(storage.GetMaxTextLength(), 9);
    ASSERT_EQ(storage.GetNumValueGroups(), 3);
    EXPECT_STREQ(storage.GetValueGroupName(2), "High");
    EXPECT_STREQ(storage.GetValueGroupName(3), "");
    EXPECT_STREQ(storage.GetValueGroupName(-1), "");
    // The storage has no text converter: any text reads as 0 and any value gives empty text.
    EXPECT_EQ(storage.ConvertTextToValue("5"), Value(0));
    EXPECT_EQ(storage.ConvertValueToText(Value(5)), "");

    // The taper is kept, but control positions stay linear.
    ASSERT_NE(storage.GetStoredControlTaper(), nullptr);
    EXPECT_EQ(storage.GetStoredControlTaper()->GetQuantizationSteps().count(5), 1u);
    // GetControlTaper reports none, so ValueToControlPosition stays linear: 127 of 0..127 is 1.0.
    EXPECT_EQ(storage.GetControlTaper(), nullptr);
    EXPECT_FLOAT_EQ(storage.ValueToControlPosition(Value(127)), 1.0f);

    // A later digest without a taper keeps the stored one; absent bounds read as Null.
    ZelmProtocolMessage::ParameterDescriptor bare;
    // Only the type is set in this message.
    bare.set_type(ZelmProtocolMessage::ParameterDescriptor::DATABASE_UUID_SELECTOR);
    storage.ReadFromMessage(bare);
    EXPECT_NE(storage.GetStoredControlTaper(), nullptr);
    EXPECT_EQ(storage.GetMinValue().GetKind(), Value::Null);
    // A Null bound reads as 0 through GetMaxInt.
    EXPECT_EQ(storage.GetMaxInt(), 0);
    EXPECT_EQ(storage.GetType(), ParameterDescriptor::DatabaseUuidSelector);
    EXPECT_EQ(storage.GetNumValueGroups(), 0);
    EXPECT_STREQ(storage.GetName(), "");
}

TEST(ParameterDescriptorStorage, FloatBoundsReadAsZeroIntegers)
{
    ZelmProtocolMessage::ParameterDescriptor message;
    // Float bounds are kept as Float values, but the integer accessors read them as 0.
    message.mutable_min_value()->set_float_value(0.0f);
    message.mutable_max_value()->set_float_value(1.0f);
    // A type number the storage does not recognise reads as NumericInt.
    message.set_type(static_cast<ZelmProtocolMessage::ParameterDescriptor::Type>(9));
    ParameterDescriptorStorage storage;
    storage.ReadFromMessage(message);
    EXPECT_EQ(storage.GetMaxValue().GetKind(), Value::Float);
    EXPECT_EQ(storage.GetMaxInt(), 0);
    EXPECT_EQ(storage.GetType(), ParameterDescriptor::NumericInt);
}

TEST(ParameterDescriptorDigest, WritesOnlyWhatIsSet)
{
    // This descriptor has no name, unit, taper or groups, so none of those fields should be
    // written.
    IntegerParameterDescriptor plain("", -3, 3, false, true);
    ZelmProtocolMessage::ParameterDescriptor message;
    plain.WriteToMessage(message);
    EXPECT_FALSE(message.has_control_taper());
    EXPECT_EQ(message.name(), "");
    EXPECT_EQ(message.unit_text(), "");
    EXPECT_EQ(message.max_text_length(), 0);
    EXPECT_EQ(message.min_value().int_value(), -3);
    EXPECT_EQ(message.value_group_name_size(), 0);
    // The last constructor flag, true here, appears as allow_undo.
    EXPECT_TRUE(message.allow_undo());

    BasicParameterDescriptor alias("Test Alias", 0, 1, nullptr, ParameterDescriptor::ObjectAlias, nullptr,
                                   false, false);
    // The same message is reused, and each write sets the type anew, mapping ObjectAlias and
    // DatabaseUuidSelector to their protocol values.
    alias.WriteToMessage(message);
    EXPECT_EQ(message.type(), ZelmProtocolMessage::ParameterDescriptor::OBJECT_ALIAS);
    BasicParameterDescriptor uuid("Test Uuid", 0, 1, nullptr, ParameterDescriptor::DatabaseUuidSelector,
                                  nullptr, false, false);
    uuid.WriteToMessage(message);
    EXPECT_EQ(message.type(), ZelmProtocolMessage::ParameterDescriptor::DATABASE_UUID_SELECTOR);
}
