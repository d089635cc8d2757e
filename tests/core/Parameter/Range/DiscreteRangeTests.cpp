#include "Parameter/Range/DiscreteRange.h"

#include "Engine/AudioThreadManager.h"
#include "Parameter/DiscreteRange.pb.h"
#include "Parameter/ParameterStorageConverter.h"
#include "ParameterTesting.h"

#include <gtest/gtest.h>

using namespace ParameterTesting;

namespace
{

IntegerParameterDescriptor& RangeDescriptor()
{
    static IntegerParameterDescriptor descriptor("Test Range Bound", 0, 127, false, true);
    return descriptor;
}

class DiscreteRangeTest : public ::testing::Test, public ParameterFixture
{
protected:
    DiscreteRangeTest()
    {
        range.Initialize("Low", "High", &RangeDescriptor());
        performance.AddChild(&range);
    }

    ~DiscreteRangeTest() override { performance.undoManager.ClearUndoHistory(); }

    DiscreteRange range{"Range"};
};

} // namespace

TEST_F(DiscreteRangeTest, FloatBoundsAndAbsentFields)
{
    // Float bounds go through the descriptor's stored form.
    static IntegerParameterDescriptor floatBounds("Test Float Bound", 0, 127, false, true, nullptr,
                                                  &ScaledFloatParameterStorageConverter<1>::GetInstance());
    DiscreteRange floatRange("Float Range");
    floatRange.Initialize("Low", "High", &floatBounds);
    performance.AddChild(&floatRange);
    ZelmProtocolMessage::FloatDiscreteRange floats;
    floats.mutable_min()->set_value(12.4f);
    floatRange.ReadFromFloatMessage(floats);
    EXPECT_EQ(floatRange.GetMinimumValue(), 12);
    EXPECT_EQ(floatRange.GetMaximumValue(), 127);

    // Stored bounds are read as they are, even crossed; linking is back on afterwards.
    ZelmProtocolMessage::DiscreteRange crossed;
    crossed.mutable_min()->set_value(90);
    crossed.mutable_max()->set_value(30);
    range.ReadFromMessage(crossed);
    EXPECT_EQ(range.GetMinimumValue(), 90);
    EXPECT_EQ(range.GetMaximumValue(), 30);
    EXPECT_TRUE(range.IsLinkingEnabled());

    range.ReadFromMessage(ZelmProtocolMessage::DiscreteRange::default_instance());
    EXPECT_EQ(range.GetMinimumValue(), 0);
    EXPECT_EQ(range.GetMaximumValue(), 127);

    ZelmProtocolMessage::DiscreteRange written;
    range.WriteToMessage(written);
    EXPECT_TRUE(written.has_min());
    EXPECT_EQ(written.max().value(), 127);
}

TEST_F(DiscreteRangeTest, UndoableChangesAreConstrainedBeforeTheyAreRecorded)
{
    AudioDriverThread driver(*context);
    driver.StartBlocks();
    performance.AddToEngineCounter(1);

    range.GetMinimum().SetValue(Value(40), ServerObject::directChangeMode);
    range.GetMaximum().SetValue(Value(60), ServerObject::directChangeMode);
    range.GetMinimum().SetValue(Value(100), ServerObject::undoableChangeMode);
    EXPECT_EQ(range.GetMinimumValue(), 60);
    ASSERT_TRUE(performance.undoManager.Undo());
    EXPECT_EQ(range.GetMinimumValue(), 40);
    EXPECT_EQ(range.GetMaximumValue(), 60);

    driver.Stop(-1);
    performance.AddToEngineCounter(-1);
}
