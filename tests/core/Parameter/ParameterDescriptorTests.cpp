/*
 * Checks the base descriptor's shared machinery through a minimal RangeDescriptor. It covers
 * mapping a control position to a value and back, with optional snapping, a quantisation list or a
 * taper, and moving a value by relative steps. It also checks the listener list under concurrent
 * and nested notification, the deletion notice, the value-type wire table and the neutral dummy
 * descriptor.
 */
#include "Parameter/ParameterDescriptor.h"

#include "Parameter/BasicParameterDescriptor.h"
#include "Parameter/DummyParameterDescriptor.h"
#include "Parameter/ParameterDescriptor.pb.h"
#include "Parameter/Range/PiecewiseLinearParameterControlTaper.h"

#include "ValueTesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

using namespace Corvane;
using namespace ValueTesting;

namespace
{

/** A range with an optional taper and valid-value filter, for the control mapping. */
class RangeDescriptor : public ParameterDescriptor
{
public:
    // A test double whose range and step size are fixed by the constructor. IsValidValue accepts
    // everything until QuantizeToEvenValues restricts it to even values and rebuilds the list of
    // valid values.
    RangeDescriptor(int32_t minimumValue, int32_t maximumValue, int32_t step = 1)
        : minimum(minimumValue)
        , maximum(maximumValue)
        , stepSize(step)
    {
    }

    int32_t GetMinInt() const override { return minimum; }
    int32_t GetMaxInt() const override { return maximum; }
    int32_t GetRelativeStepSize() const override { return stepSize; }
    bool IsValidValue(const Value& value) const override { return onlyEven ? value.GetInt() % 2 == 0 : true; }
    ValueType GetType() const override { return NumericInt; }
    ParameterControlTaper* GetControlTaper() const override { return taper; }
    Value ConvertTextToValue(const std::string&) const override { return Value(0); }
    std::string ConvertValueToText(const Value&) const override { return {}; }

    void QuantizeToEvenValues()
    {
        onlyEven = true;
        BuildQuantizationList();
    }

    // Public so that a test can attach a taper; it stays null otherwise.
    ParameterControlTaper* taper = nullptr;

private:
    int32_t minimum, maximum, stepSize;
    bool onlyEven = false;
};

} // namespace

TEST(ParameterDescriptor, ControlPositionsWithSnapping)
{
    struct Row
    {
        const char* name;
        int32_t minimum, maximum;
        float position;
        bool snap;
        int32_t expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The unsnapped rows fit value = minimum + floor(position x number of values), clamped to the
    // range. For 0..3, 0.49 gives floor(1.96) = 1, and for 0..9999, 0.52035 gives 5203. With
    // snapping, positions on a wide range land on multiples of ten, so 0.5203 gives 5200 and
    // 0.4997 on -9999..0 gives -5000, while 0..299 keeps 30.
    const std::vector<Row> rows{
        {"end gives max", 0, 9999, 1.0f, true, 9999},
        {"start gives min", 0, 9999, 0.0f, true, 0},
        {"negative position gives min", -5, 5, -1.0f, false, -5},
        {"NaN gives min", -5, 5, nan, false, -5},
        {"equal shares of travel", 0, 3, 0.49f, false, 1},
        {"snaps to tens on a wide range", 0, 9999, 0.5203f, true, 5200},
        {"unsnapped on a wide range", 0, 9999, 0.52035f, false, 5203},
        {"negative values snap away from zero", -9999, 0, 0.4997f, true, -5000},
        {"narrow range never snaps", 0, 299, 0.1f, true, 30},
        {"one value", 4, 4, 0.7f, true, 4},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        RangeDescriptor descriptor(row.minimum, row.maximum);
        EXPECT_EQ(descriptor.ControlPositionToValue(row.position, row.snap, 1.0f), Value(row.expected));
    }
}

TEST(ParameterDescriptor, ValueToControlPosition)
{
    RangeDescriptor range(0, 200);
    // The position is the value's share of the range, so 50 of 0..200 is 0.25. Values outside the
    // range clamp to the ends.
    EXPECT_FLOAT_EQ(range.ValueToControlPosition(Value(50)), 0.25f);
    EXPECT_FLOAT_EQ(range.ValueToControlPosition(Value(500)), 1.0f);
    EXPECT_FLOAT_EQ(range.ValueToControlPosition(Value(-3)), 0.0f);
    EXPECT_FLOAT_EQ(range.ValueToControlPosition(FloatValue(100.0f)), 0.0f) << "a float counts as 0";
    RangeDescriptor offset(10, 20);
    EXPECT_FLOAT_EQ(offset.ValueToControlPosition(FloatValue(15.0f)), 0.0f) << "0 clamped to the minimum";
    // A range of one value maps to position 0.
    EXPECT_FLOAT_EQ(RangeDescriptor(7, 7).ValueToControlPosition(Value(7)), 0.0f);
}

TEST(ParameterDescriptor, RelativeSteps)
{
    struct Row
    {
        const char* name;
        int32_t minimum, maximum, stepSize;
        int32_t start, steps;
        bool useStepSize;
        int32_t expected;
    };
    // Ranges of 250 or more values move by 1/250 of the travel per step. On 0..299 one step is 1.2
    // values, kept as 1, and 25 steps make 30. On 0..9999, five steps from 5000 add 200. Travel
    // moves stop at the range end. Moves by the step size are not clipped, as 950 + 2 x 100 = 1150
    // shows, and without the flag 10 + 5 gives 15 on 0..12.
    const std::vector<Row> rows{
        {"249 values move by whole steps", 0, 248, 1, 100, 7, true, 107},
        {"250 values move by travel", 0, 249, 1, 100, 7, true, 107},
        {"300 values, one step is 0.004", 0, 299, 1, 0, 1, true, 1},
        {"300 values, 25 steps", 0, 299, 1, 0, 25, true, 30},
        {"10000 values snap to tens", 0, 9999, 1, 5000, 5, true, 5200},
        {"travel stops at the end", 0, 9999, 1, 9990, 5, true, 9999},
        {"without the flag no clipping", 0, 12, 1, 10, 5, false, 15},
        {"step size", 0, 1000, 10, 100, -3, true, 70},
        {"step size is not clipped", 0, 1000, 100, 950, 2, true, 1150},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        RangeDescriptor descriptor(row.minimum, row.maximum, row.stepSize);
        EXPECT_EQ(descriptor.OffsetValueByRelativeSteps(Value(row.start), row.steps, row.useStepSize),
                  Value(row.expected));
    }
    RangeDescriptor descriptor(0, 10);
    EXPECT_EQ(descriptor.OffsetValueByRelativeSteps(FloatValue(4.0f), 2, false), Value(2))
        << "a float counts as 0";
}

TEST(ParameterDescriptor, QuantisationList)
{
    RangeDescriptor even(0, 10);
    even.QuantizeToEvenValues();
    std::vector<Value> valid;
    // The valid values are 0, 2, 4, 6, 8 and 10.
    even.GetValidValues(valid);
    ASSERT_EQ(valid.size(), 6u);
    EXPECT_EQ(valid.back(), Value(10));

    struct Row
    {
        float position;
        int32_t value;
    };
    // Six entries share the travel equally; snapping is off with a list.
    for (const Row& row : std::vector<Row>{{0.0f, 0}, {0.17f, 2}, {0.5f, 6}, {0.99f, 10}, {1.0f, 10}})
        EXPECT_EQ(even.ControlPositionToValue(row.position, true, 1.0f), Value(row.value)) << row.position;

    // In the other direction the position is index / 5. Value 4 is index 2, giving 0.4, and value
    // 5 finds 6 at index 3, giving 0.6.
    EXPECT_FLOAT_EQ(even.ValueToControlPosition(Value(4)), 0.4f);
    EXPECT_FLOAT_EQ(even.ValueToControlPosition(Value(5)), 0.6f) << "the first entry not below";
    EXPECT_FLOAT_EQ(even.ValueToControlPosition(Value(99)), 1.0f);

    RangeDescriptor single(3, 3);
    // A single-entry list always gives its one value and position 0.
    single.BuildQuantizationList();
    EXPECT_EQ(single.ControlPositionToValue(0.9f, false, 1.0f), Value(3));
    EXPECT_FLOAT_EQ(single.ValueToControlPosition(Value(3)), 0.0f);
}

TEST(ParameterDescriptor, TaperDrivesTheMappingAndItsSteps)
{
    PiecewiseLinearParameterControlTaper taper;
    taper.AddBreakPoint(0.0f, 0);
    taper.AddBreakPoint(1.0f, 100000);
    RangeDescriptor descriptor(0, 100000);
    descriptor.taper = &taper;

    // Slope 100000: m = 99.9 gives a round step of 100.
    EXPECT_EQ(descriptor.ControlPositionToValue(0.12345f, true, 1.0f), Value(12300));
    // The taper also works in reverse: 25000 lies a quarter of the way along.
    EXPECT_FLOAT_EQ(descriptor.ValueToControlPosition(Value(25000)), 0.25f);

    // The taper's own steps win over the round ones.
    taper.AddQuantizationStep(250);
    taper.AddQuantizationStep(1000);
    // 12345 becomes 12250 on the 250 step, while with the factor 5.0 the result lands on the 1000
    // step at 12000.
    EXPECT_EQ(descriptor.ControlPositionToValue(0.12345f, true, 1.0f), Value(12250));
    EXPECT_EQ(descriptor.ControlPositionToValue(0.12345f, true, 5.0f), Value(12000));
}

TEST(ParameterDescriptor, ListenerLeavesWhileAnotherThreadNotifies)
{
    RangeDescriptor descriptor(0, 1);
    struct Counting : ParameterDescriptor::Listener
    {
        void DescriptorChanged(ParameterDescriptor*) override { ++calls; }
        std::atomic<int> calls{0};
    };
    // Eight listeners, each removed and re-added in turn while a second thread keeps notifying all
    // of them.
    std::vector<Counting> listeners(8);
    for (auto& listener : listeners)
        descriptor.AddListener(&listener);

    std::atomic<bool> stop{false};
    std::thread notifier(
        [&]
        {
            while (!stop)
                descriptor.NotifyListeners(
                    [](ParameterDescriptor::Listener& listener, ParameterDescriptor& which)
                    { listener.DescriptorChanged(&which); });
        });

    for (int round = 0; round < 200; ++round)
    {
        auto& listener = listeners[static_cast<size_t>(round) % listeners.size()];
        descriptor.RemoveListener(&listener);
        const int callsAfterRemoval = listener.calls;
        // A removed listener may only finish the one call already under way.
        descriptor.NotifyListeners([](ParameterDescriptor::Listener& l, ParameterDescriptor& which)
                                   { l.DescriptorChanged(&which); });
        EXPECT_LE(listener.calls - callsAfterRemoval, 1);
        descriptor.AddListener(&listener);
    }
    // The notifier is stopped and joined before the listeners are removed and then destroyed with
    // the vector.
    stop = true;
    notifier.join();
    for (auto& listener : listeners)
        descriptor.RemoveListener(&listener);
}

TEST(ParameterDescriptor, NestedNotificationCompactsOnlyAtTheEnd)
{
    RangeDescriptor descriptor(0, 1);
    struct Nesting : ParameterDescriptor::Listener
    {
        explicit Nesting(ParameterDescriptor::Listener* otherListener)
            : other(otherListener)
        {
        }
        void DescriptorChanged(ParameterDescriptor* changed) override
        {
            ++calls;
            // On its first call it removes the other listener and notifies again from inside the
            // outer notification.
            if (calls == 1)
            {
                changed->RemoveListener(other);
                changed->NotifyListeners([](ParameterDescriptor::Listener& l, ParameterDescriptor& d)
                                         { l.DescriptorChanged(&d); });
            }
        }
        ParameterDescriptor::Listener* other;
        int calls = 0;
    };
    struct Plain : ParameterDescriptor::Listener
    {
        void DescriptorChanged(ParameterDescriptor*) override { ++calls; }
        int calls = 0;
    } removed;
    Nesting nesting(&removed);
    descriptor.AddListener(&nesting);
    descriptor.AddListener(&removed);
    descriptor.NotifyListeners([](ParameterDescriptor::Listener& l, ParameterDescriptor& d)
                               { l.DescriptorChanged(&d); });
    // The nested pass calls nesting a second time. Neither pass reaches removed, because its
    // removal counts at once while the list is only compacted after the outer pass ends.
    EXPECT_EQ(nesting.calls, 2);
    EXPECT_EQ(removed.calls, 0);
    descriptor.RemoveListener(&nesting);
}

TEST(ParameterDescriptor, DeletionTellsTheListeners)
{
    struct Watching : ParameterDescriptor::Listener
    {
        void DescriptorDeleted(ParameterDescriptor* deleted) override { seen = deleted; }
        ParameterDescriptor* seen = nullptr;
    } watching;
    auto descriptor = std::make_unique<RangeDescriptor>(0, 1);
    ParameterDescriptor* address = descriptor.get();
    descriptor->AddListener(&watching);
    // Destroying the descriptor passes its own address to DescriptorDeleted.
    descriptor.reset();
    EXPECT_EQ(watching.seen, address);
}

TEST(ParameterDescriptor, WireTypeTable)
{
    // Enum values 0..5 match their wire numbers, and the last three are permuted: 6 to 8, 7 to 6
    // and 8 to 7. Wire numbers outside the table read as NumericInt.
    const int32_t expected[] = {0, 1, 2, 3, 4, 5, 8, 6, 7};
    for (int32_t index = 0; index < 9; ++index)
    {
        const auto type = static_cast<ParameterDescriptor::ValueType>(index);
        EXPECT_EQ(ParameterDescriptor::ValueTypeToWire(type), expected[index]);
        EXPECT_EQ(ParameterDescriptor::ValueTypeFromWire(expected[index]), type);
    }
    EXPECT_EQ(ParameterDescriptor::ValueTypeFromWire(9), ParameterDescriptor::NumericInt);
    EXPECT_EQ(ParameterDescriptor::ValueTypeFromWire(-1), ParameterDescriptor::NumericInt);
}

TEST(ParameterDescriptor, DummyAnswersNeutrally)
{
    // The shared dummy gives zero, empty or default answers to every query shown.
    DummyParameterDescriptor& dummy = DummyParameterDescriptor::GetInstance();
    EXPECT_STREQ(dummy.GetName(), "Dummy");
    EXPECT_EQ(dummy.GetID(), 0);
    EXPECT_EQ(dummy.GetType(), ParameterDescriptor::NumericInt);
    EXPECT_EQ(dummy.ConvertTextToValue("12"), Value(0));
    EXPECT_EQ(dummy.ConvertValueToText(Value(5)), "");
    EXPECT_TRUE(dummy.AllowUndo());
    EXPECT_EQ(dummy.GetValueGroupName(3), std::string());
}
