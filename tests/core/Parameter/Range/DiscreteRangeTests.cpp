/*
 * Tests a two-bound integer range whose low and high members are kept from crossing while linking
 * is on. Each test starts from a range over a 0..127 descriptor attached to the shared
 * performance. Message reads take stored bounds as they are and fill absent ones from the
 * descriptor's ends. Undo actions save the group's values at their first Perform, and refuse to
 * act once the group has gone or gained members.
 */
#include "Parameter/Range/DiscreteRange.h"

#include "Engine/Threads/AudioThreadManager.h"
#include "Parameter/Conversion/ParameterStorageConverter.h"
#include "Parameter/DiscreteRange.pb.h"
#include "ParameterTesting.h"
#include "ValueTesting.h"

#include <gtest/gtest.h>

using namespace ParameterTesting;
using ValueTesting::FloatValue;

namespace
{

// Function-local statics let every test share one descriptor whose address outlives all ranges
// that point at it.
IntegerParameterDescriptor& BoundDescriptor()
{
    static IntegerParameterDescriptor descriptor("Test Range Bound", 0, 127, false, true);
    return descriptor;
}

// This has the same bounds as BoundDescriptor with the fourth argument set; the modulation test
// uses it.
IntegerParameterDescriptor& ModulatableRangeDescriptor()
{
    static IntegerParameterDescriptor descriptor("Test Modulatable Range Bound", 0, 127, true, true);
    return descriptor;
}

class DiscreteRangeTest : public ::testing::Test, public ParameterFixture
{
protected:
    DiscreteRangeTest()
    {
        range.Initialize("Low", "High", &BoundDescriptor());
        performance.AddChild(&range);
    }

    // Undo history can hold actions that refer to this range. The destructor body runs before
    // members are destroyed, so clearing the history here leaves no action pointing at a dead
    // range.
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
    // The converter scales by 1, so the float 12.4 becomes the whole value 12, and the absent max
    // falls back to the descriptor's 127.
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

    // A message with neither field set returns both bounds to the descriptor's ends, 0 and 127.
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
    // The undoable path runs with a driver thread producing blocks and the performance counted
    // into the engine; both are taken down at the end.
    AudioDriverThread driver(*context);
    driver.StartBlocks();
    performance.AddToEngineCounter(1);

    range.GetMinimum().SetValue(Value(40), ServerObject::directChangeMode);
    range.GetMaximum().SetValue(Value(60), ServerObject::directChangeMode);
    // With max at 60, the request for 100 is constrained to 60 before it is recorded, so one Undo
    // brings back 40.
    range.GetMinimum().SetValue(Value(100), ServerObject::undoableChangeMode);
    EXPECT_EQ(range.GetMinimumValue(), 60);
    ASSERT_TRUE(performance.undoManager.Undo());
    EXPECT_EQ(range.GetMinimumValue(), 40);
    EXPECT_EQ(range.GetMaximumValue(), 60);

    driver.Stop(-1);
    performance.AddToEngineCounter(-1);
}

TEST_F(DiscreteRangeTest, ABoundNeverPassesTheOther)
{
    struct Case
    {
        const char* what;
        bool setLow;
        Value proposed;
        int32_t low;
        int32_t high;
    };
    // Each case starts from 40..60; only the bound that is set moves.
    for (const Case& row : std::vector<Case>{{"low above high", true, Value(70), 60, 60},
                                             {"high below low", false, Value(10), 40, 40},
                                             {"low inside", true, Value(50), 50, 60},
                                             {"high inside", false, Value(41), 40, 41},
                                             {"low onto high", true, Value(60), 60, 60},
                                             {"a float counts as 0", false, FloatValue(100.0f), 40, 40}})
    {
        SCOPED_TRACE(row.what);
        {
            // Linking is suspended for the reset so each row starts from exactly 40..60, whatever
            // the previous row left.
            const LinkedValueGroup::ScopedLinkingSuspension suspension(range);
            range.GetMinimum().SetValue(Value(40), ServerObject::directChangeMode);
            range.GetMaximum().SetValue(Value(60), ServerObject::directChangeMode);
        }
        (row.setLow ? range.GetMinimum() : range.GetMaximum())
            .SetValue(row.proposed, ServerObject::directChangeMode);
        // In the float row, the high bound takes 100.0f as 0. That is below the low bound of 40,
        // so it is lifted to 40, giving 40..40.
        EXPECT_EQ(range.GetMinimumValue(), row.low);
        EXPECT_EQ(range.GetMaximumValue(), row.high);
    }

    // Without linking the bounds may cross, as a stored file may have them.
    const LinkedValueGroup::ScopedLinkingSuspension suspension(range);
    range.GetMinimum().SetValue(Value(90), ServerObject::directChangeMode);
    EXPECT_EQ(range.GetMinimumValue(), 90);
}

TEST_F(DiscreteRangeTest, AnAbsentBoundReadsAsTheDescriptorsEndWithoutModulation)
{
    DiscreteRange modulated("Modulated");
    modulated.Initialize("Low", "High", &ModulatableRangeDescriptor());
    performance.AddChild(&modulated);
    // Modulation is added to the low bound before the read, so the read below must drop it along
    // with the value.
    AddModulation(modulated.GetMinimum(), 2, 10);
    modulated.GetMinimum().SetValue(Value(30), ServerObject::directChangeMode);
    ZelmProtocolMessage::DiscreteRange onlyHigh;
    onlyHigh.mutable_max()->set_value(100);
    // onlyHigh leaves min absent, so the low bound goes to the descriptor's 0 rather than staying
    // at 30, and it loses its modulation child.
    modulated.ReadFromMessage(onlyHigh);
    EXPECT_EQ(modulated.GetMinimumValue(), 0);
    EXPECT_EQ(modulated.GetMinimum().GetNumChildren(), 0);
    EXPECT_EQ(modulated.GetMaximumValue(), 100);

    // Modulations travel with a bound both ways.
    AddModulation(modulated.GetMaximum(), 2, 10);
    ZelmProtocolMessage::DiscreteRange written;
    modulated.WriteToMessage(written);
    EXPECT_EQ(written.max().modulation_list().modulation_size(), 1);
    DiscreteRange copy("Copy");
    copy.Initialize("Low", "High", &ModulatableRangeDescriptor());
    performance.AddChild(&copy);
    copy.ReadFromMessage(written);
    EXPECT_EQ(copy.GetMaximumValue(), 100);
    EXPECT_EQ(copy.GetMaximum().GetNumChildren(), 1);

    copy.ResetToDefaults();
    EXPECT_EQ(copy.GetMinimumValue(), 0);
    EXPECT_EQ(copy.GetMaximumValue(), 127);
    EXPECT_EQ(copy.GetMaximum().GetNumChildren(), 0);
    EXPECT_TRUE(copy.IsLinkingEnabled());
}

TEST_F(DiscreteRangeTest, UndoRestoresTheGroupAsTheFirstPerformFoundIt)
{
    range.GetMinimum().SetValue(Value(40), ServerObject::directChangeMode);
    range.GetMaximum().SetValue(Value(60), ServerObject::directChangeMode);
    // The action is made while the bounds are 40..60, when 70 would be refused. By Perform, max is
    // 80, so 70 is accepted.
    const std::unique_ptr<UndoableAction> raise = range.GetMinimum().CreateValueChangeAction(Value(70));

    // The values are taken at the first Perform, not when the action is made.
    range.GetMaximum().SetValue(Value(80), ServerObject::directChangeMode);
    ASSERT_TRUE(raise->Perform());
    EXPECT_EQ(range.GetMinimumValue(), 70);

    // Changed elsewhere afterwards, even into values the linking would refuse.
    {
        const LinkedValueGroup::ScopedLinkingSuspension suspension(range);
        range.GetMinimum().SetValue(Value(120), ServerObject::directChangeMode);
        range.GetMaximum().SetValue(Value(5), ServerObject::directChangeMode);
    }
    // Undo ignores the crossed 120..5 now held and writes the saved 40..80 without either bound
    // being clamped by the other.
    ASSERT_TRUE(raise->Undo());
    EXPECT_EQ(range.GetMinimumValue(), 40);
    EXPECT_EQ(range.GetMaximumValue(), 80);
    EXPECT_TRUE(range.IsLinkingEnabled());

    // Redo sets the value again, through the constraint, and keeps the first saved values.
    range.GetMaximum().SetValue(Value(65), ServerObject::directChangeMode);
    ASSERT_TRUE(raise->Perform());
    EXPECT_EQ(range.GetMinimumValue(), 65);
    ASSERT_TRUE(raise->Undo());
    // The second Undo returns to the values saved at the first Perform (40..80), not to the 40..65
    // held just before this Perform.
    EXPECT_EQ(range.GetMinimumValue(), 40);
    EXPECT_EQ(range.GetMaximumValue(), 80);
}

TEST_F(DiscreteRangeTest, UndoFailsWhenTheGroupIsGoneOrChangedItsMembers)
{
    auto owned = std::make_unique<DiscreteRange>("Owned");
    owned->Initialize("Low", "High", &BoundDescriptor());
    performance.AddChild(owned.get());
    const std::unique_ptr<UndoableAction> action = owned->GetMaximum().CreateValueChangeAction(Value(50));
    ASSERT_TRUE(action->Perform());
    EXPECT_EQ(owned->GetMaximumValue(), 50);

    // A third member joins after the values were saved: nothing is restored.
    IntParameter extra;
    // The group now has three members while the saved values cover two, so Undo returns false and
    // max stays 50.
    owned->AddParameter(extra, "Extra", &BoundDescriptor(), Value(3));
    EXPECT_FALSE(action->Undo());
    EXPECT_EQ(owned->GetMaximumValue(), 50);
    // Detaching one child at index 2, the added member, brings the count back to two. Undo then
    // restores max to 127, its value before Perform.
    owned->DetachChildren(2, 1, false);
    ASSERT_TRUE(action->Undo());
    EXPECT_EQ(owned->GetMaximumValue(), 127);

    // Once the group is destroyed, both Perform and Undo return false instead of acting on it.
    owned.reset();
    EXPECT_FALSE(action->Perform());
    EXPECT_FALSE(action->Undo());
}
