/*
 * Checks that an object index keeps pointing at the same child of a dynamic group while children
 * are inserted, deleted or reordered, and that its range tracks the child count. StepList is a
 * minimal group whose helpers apply changes directly, and the fixture hangs it under a test root.
 * Nullable and dynamically nullable variants add -1 for no selection. The last fixture places an
 * index in a performance so that its modulation intensity can be checked against the range.
 */
#include "ParameterTesting.h"

#include "Parameter/ModulationIntensityParameterDescriptor.h"
#include "Parameter/ObjectIndex.h"

#include <gtest/gtest.h>

using namespace ParameterTesting;

namespace
{

/** A list of steps, named by position, that the index selects from. */
class StepList : public DynamicSizeObjectGroupBase
{
public:
    StepList()
        : DynamicSizeObjectGroupBase("Steps")
    {
    }

    // Each new child is named after its position by GetIndexName.
    ServerObject* CreateNewChild(int32_t index) override { return new ServerObject(GetIndexName(index)); }

    void Add(int32_t index, int32_t count) { CreateChild(index, count, directChangeMode); }
    void Remove(int32_t index, int32_t count) { DeleteChild(index, count, directChangeMode); }
};

struct ObjectIndexTest : ::testing::Test
{
    ObjectIndexTest() { root.AddChild(&steps); }

    // Value reads the selection as an int, Select writes a position directly, and Range returns
    // the current minimum and maximum.
    static int32_t Value(ObjectIndex& index) { return index.GetValue().ToInt(); }
    static void Select(ObjectIndex& index, int32_t position)
    {
        index.SetValue(Corvane::Value(position), ServerObject::directChangeMode);
    }
    static std::pair<int32_t, int32_t> Range(ObjectIndex& index)
    {
        return {index.GetMinInt(), index.GetMaxInt()};
    }

    // Members are destroyed in reverse order, so steps goes before the root it was added to.
    TestRoot root{nullptr};
    StepList steps;
};

} // namespace

TEST_F(ObjectIndexTest, TheIndexFollowsItsChildWhenChildrenAreAddedOrRemoved)
{
    steps.Add(0, 5);
    ObjectIndex index("Step", &steps);
    EXPECT_STREQ(index.GetName(), "Step");
    EXPECT_EQ(index.GetParameterDescriptor(), static_cast<ParameterDescriptor*>(&index));
    EXPECT_STREQ(index.GetParameterDescriptor()->GetName(), "Object Index");
    EXPECT_EQ(Value(index), 0);
    EXPECT_EQ(Range(index), std::make_pair(0, 4));
    EXPECT_FALSE(index.IsLinearNumeric());

    Select(index, 3);
    steps.Add(1, 2);
    EXPECT_EQ(Value(index), 5) << "two children added before it";
    steps.Add(6, 1);
    EXPECT_EQ(Value(index), 5) << "a child added after it";

    Select(index, 6);
    steps.Remove(2, 2);
    // There are eight children now, and removing positions 2 and 3 shifts the selected position 6
    // down to 4.
    EXPECT_EQ(Value(index), 4);
    Select(index, 1);
    steps.Remove(2, 2);
    EXPECT_EQ(Value(index), 1) << "children removed after it";

    // The selected child goes: the index stays where it was, within the new range.
    Select(index, 3);
    steps.Remove(2, 2);
    EXPECT_EQ(Range(index), std::make_pair(0, 1));
    EXPECT_EQ(Value(index), 1);
}

TEST_F(ObjectIndexTest, TheIndexFollowsItsChildWhenChildrenAreRearranged)
{
    steps.Add(0, 4);
    ObjectIndex index("Step", &steps);
    Select(index, 1);
    // The list gives the old position for each new slot, so old child 1 now sits at position 2.
    steps.RearrangeChild({3, 2, 1, 0}, ServerObject::directChangeMode);
    EXPECT_EQ(Value(index), 2);
}

TEST_F(ObjectIndexTest, TextsAreReadAsDecimalIntegers)
{
    steps.Add(0, 5);
    ObjectIndex index("Step", &steps);
    NullableObjectIndex nullable("Choice", &steps);

    // Group separators are skipped, and leading spaces and either sign are accepted.
    const std::pair<const char*, int32_t> texts[] = {{"1,234", 1234}, {"  42", 42}, {"-3", -3}, {"+7", 7}};
    for (const auto& [text, number] : texts)
        EXPECT_EQ(index.ConvertTextToValue(text).ToInt(), number) << text;
    EXPECT_EQ(index.ConvertTextToValue("abc").ToInt(), 0) << "the minimum";
    EXPECT_EQ(nullable.ConvertTextToValue("abc").ToInt(), -1) << "the minimum";

    EXPECT_EQ(index.ConvertValueToText(Corvane::Value(3)), "3");
    // GetValueAsText clips before converting, so 9 shows as the maximum 4.
    EXPECT_EQ(index.GetValueAsText(Corvane::Value(9)), "4") << "clipped to the range";
    EXPECT_EQ(nullable.GetValueAsText(Corvane::Value(-1)), "None");
    EXPECT_EQ(nullable.ConvertValueToText(Corvane::Value(2)), "2");
}

TEST_F(ObjectIndexTest, ANullableIndexStartsWithNoSelection)
{
    steps.Add(0, 3);
    NullableObjectIndex index("Choice", &steps);
    EXPECT_EQ(Value(index), -1);
    EXPECT_EQ(index.GetValueAsText(index.GetValue()), "None");
    // Three children plus the empty choice give the range -1..2.
    EXPECT_EQ(Range(index), std::make_pair(-1, 2));

    steps.Add(0, 1);
    EXPECT_EQ(Value(index), -1) << "nothing selected stays nothing";
}

TEST_F(ObjectIndexTest, ADynamicallyNullableIndexSelectsNothingExactlyWhileTheTargetIsEmpty)
{
    DynamicallyNullableObjectIndex index("Scale", &steps);
    EXPECT_TRUE(index.IsNullable());
    EXPECT_EQ(Value(index), -1);

    steps.Add(0, 1);
    EXPECT_FALSE(index.IsNullable());
    EXPECT_EQ(Value(index), 0) << "the first child is selected";
    EXPECT_EQ(Range(index), std::make_pair(0, 0));

    steps.Add(0, 2);
    // Two children inserted at 0 push the selected child from 0 to 2. Removing all three makes the
    // index nullable again at -1.
    EXPECT_EQ(Value(index), 2);
    steps.Remove(0, 3);
    EXPECT_TRUE(index.IsNullable());
    EXPECT_EQ(Value(index), -1);

    // A new target with children applies its range at once.
    StepList other;
    other.Add(0, 2);
    index.SetTarget(&other);
    EXPECT_FALSE(index.IsNullable());
    EXPECT_EQ(Value(index), 0);
}

TEST_F(ObjectIndexTest, WithoutATargetTheRangeIsTheMinimum)
{
    steps.Add(0, 3);
    NullableObjectIndex index("Choice", nullptr);
    // With no target there are no children, so both ends are the nullable minimum -1.
    EXPECT_EQ(Range(index), std::make_pair(-1, -1));
    index.SetTarget(&steps);
    EXPECT_EQ(Range(index), std::make_pair(-1, 2));

    // A deleted target is forgotten: the range collapses and nothing reaches it any more.
    {
        StepList doomed;
        doomed.Add(0, 4);
        index.SetTarget(&doomed);
        Select(index, 3);
        EXPECT_EQ(Range(index), std::make_pair(-1, 3));
    }
    EXPECT_EQ(index.GetTarget(), nullptr);
    EXPECT_EQ(Range(index), std::make_pair(-1, -1));
    // Setting nullptr again while no target is set, and then the original list, restores the range
    // -1..2.
    index.SetTarget(nullptr);
    index.SetTarget(&steps);
    EXPECT_EQ(Range(index), std::make_pair(-1, 2));
}

TEST_F(ObjectIndexTest, DescriptorListenersHearOfEveryRangeChange)
{
    struct Listener : ParameterDescriptor::Listener
    {
        void DescriptorChanged(ParameterDescriptor*) override { ++changes; }
        int changes = 0;
    } listener;

    ObjectIndex index("Step", &steps);
    ParameterDescriptor& descriptor = index;
    descriptor.AddListener(&listener);
    steps.Add(0, 2);
    steps.Remove(0, 1);
    steps.RearrangeChild({0}, ServerObject::directChangeMode);
    // One notice each for the add, the remove and the rearrange, even though reordering a single
    // child moves nothing.
    EXPECT_EQ(listener.changes, 3);
    descriptor.RemoveListener(&listener);
}

//==============================================================================
namespace
{

/** An index in a modulation scope, so that it can be modulated. */
struct ModulatedObjectIndexTest : ::testing::Test, ParameterFixture
{
    ModulatedObjectIndexTest()
    {
        // The index member is already constructed pointing at steps before this body runs. Here
        // the list gets five children, and both join the performance, which gives the index a
        // modulation scope.
        performance.AddChild(&steps);
        steps.Add(0, 5);
        performance.AddChild(&index);
    }

    StepList steps;
    ObjectIndex index{"Step", &steps};
};

} // namespace

TEST_F(ModulatedObjectIndexTest, ModulationsFollowTheRange)
{
    EXPECT_FALSE(index.CanModulate());
    // Before EnableModulation the index refuses a modulation child, and CreateChild returns 0.
    EXPECT_EQ(index.CreateChild(-1, 1, ServerObject::directChangeMode), 0);

    index.EnableModulation();
    ASSERT_TRUE(index.CanModulate());
    ModulationIntensityParameterDescriptor* intensity = index.GetModulationIntensityDescriptor();
    // The magnitude is the width of the range: five children give 0..4, so 4.
    EXPECT_EQ(intensity->GetMagnitude(), 4);

    Modulation& modulation = AddModulation(index, 4, 2);
    // The multiplier is intensity over magnitude: 2 / 4 = 0.5. After four more children it is 2 /
    // 8 = 0.25, and after removing six it is 2 / 2 = 1.
    EXPECT_FLOAT_EQ(modulation.GetIntensityMultiplier(), 0.5f);

    steps.Add(0, 4);
    EXPECT_EQ(intensity->GetMagnitude(), 8);
    EXPECT_FLOAT_EQ(modulation.GetIntensityMultiplier(), 0.25f);

    // A new intensity descriptor reaches the modulations that exist.
    index.EnableModulation();
    EXPECT_NE(index.GetModulationIntensityDescriptor(), intensity);
    steps.Remove(0, 6);
    EXPECT_EQ(index.GetModulationIntensityDescriptor()->GetMagnitude(), 2);
    EXPECT_FLOAT_EQ(modulation.GetIntensityMultiplier(), 1.0f);
}
