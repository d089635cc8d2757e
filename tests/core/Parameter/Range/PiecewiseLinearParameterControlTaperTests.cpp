/*
 * Tests a control taper that maps a control position to an integer value through break points
 * sorted by position and joined by straight lines. Each point can hold its value over a detent
 * width that the caller scales. The reverse mapping, creation from a protobuf message and the
 * round trip, and quantization steps are covered. So is input that is not finite or is very large;
 * creation yields null when such a message cannot be applied.
 */
#include "Parameter/Range/PiecewiseLinearParameterControlTaper.h"

#include "Parameter/ControlTaper.pb.h"
#include "Parameter/ParameterDescriptor.h"

#include "ValueTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace Corvane;
using namespace ValueTesting;

namespace
{

struct PositionRow
{
    float position;
    int32_t value;
};

// Compares ControlPositionToValue at each row's position with the expected value, passing no
// segment out.
void ExpectValues(const PiecewiseLinearParameterControlTaper& taper, float detentScale,
                  const std::vector<PositionRow>& rows)
{
    for (const PositionRow& row : rows)
        EXPECT_EQ(taper.ControlPositionToValue(row.position, detentScale, nullptr), Value(row.value))
            << "position " << row.position;
}

} // namespace

TEST(PiecewiseLinearParameterControlTaper, DetentsAtTheEnds)
{
    PiecewiseLinearParameterControlTaper taper;
    // A detent of 0.1 holds a point's value for 0.05 on each side. So 0.05..0.95 spans 0..100, and
    // 0.275 gives (0.275 - 0.05) / 0.9 × 100 = 25.
    taper.AddBreakPoint(0.0f, 0, 0.1f);
    taper.AddBreakPoint(1.0f, 100, 0.1f);
    ExpectValues(taper, 1.0f,
                 {{-0.5f, 0},
                  {0.0f, 0},
                  {0.05f, 0},
                  {0.275f, 25},
                  {0.5f, 50},
                  {0.95f, 100},
                  {1.0f, 100},
                  {1.5f, 100}});
    // Without scaling the detents vanish.
    ExpectValues(taper, 0.0f, {{0.05f, 5}, {0.95f, 95}});
}

TEST(PiecewiseLinearParameterControlTaper, MiddleDetentAndInverse)
{
    PiecewiseLinearParameterControlTaper taper;
    taper.AddBreakPoint(0.0f, 0);
    taper.AddBreakPoint(1.0f, 20);
    // This point is added last but sorts between the ends. Its 0.2 detent holds 10 from 0.4 to
    // 0.6, leaving 0..0.4 for values 0..10, so 0.2 gives 5.
    taper.AddBreakPoint(0.5f, 10, 0.2f);
    ExpectValues(taper, 1.0f, {{0.4f, 10}, {0.5f, 10}, {0.6f, 10}, {0.2f, 5}, {0.8f, 15}});
    // The inverse follows the same lines: 5 maps to 0.2, a detent value maps to its point's
    // centre, and values outside 0..20 map to the nearer end.
    EXPECT_FLOAT_EQ(taper.ValueToControlPosition(Value(5)), 0.2f);
    EXPECT_FLOAT_EQ(taper.ValueToControlPosition(Value(10)), 0.5f);
    EXPECT_FLOAT_EQ(taper.ValueToControlPosition(Value(-4)), 0.0f);
    EXPECT_FLOAT_EQ(taper.ValueToControlPosition(Value(99)), 1.0f);

    TaperSegment segment;
    // The segment out-parameter reports the stretch used. 0.2 lies on the rise from value 0 to the
    // detent's start at 0.4, and 0.45 lies on the flat 10..10 stretch that starts at 0.4.
    taper.ControlPositionToValue(0.2f, 1.0f, &segment);
    EXPECT_EQ(segment.lowValue, Value(0));
    EXPECT_FLOAT_EQ(segment.highPosition, 0.4f);
    taper.ControlPositionToValue(0.45f, 1.0f, &segment);
    EXPECT_EQ(segment.lowValue, Value(10));
    EXPECT_EQ(segment.highValue, Value(10));
    EXPECT_FLOAT_EQ(segment.lowPosition, 0.5f - 0.1f);
}

TEST(PiecewiseLinearParameterControlTaper, OverlappingDeadZonesMeetInTheMiddle)
{
    PiecewiseLinearParameterControlTaper taper;
    // Each 0.8 detent would reach 0.4 past its point, so the zones overlap between 0 and 0.5. 0.2
    // and 0.3 still get their nearer point's value, and the midpoint 0.25 gives 6.
    taper.AddBreakPoint(0.0f, 0, 0.8f);
    taper.AddBreakPoint(0.5f, 11, 0.8f);
    ExpectValues(taper, 1.0f, {{0.2f, 0}, {0.25f, 6}, {0.3f, 11}});
}

TEST(PiecewiseLinearParameterControlTaper, TooFewPoints)
{
    PiecewiseLinearParameterControlTaper empty;
    // With fewer than two points a position gives 0. With one point, the inverse gives that
    // point's position.
    EXPECT_EQ(empty.ControlPositionToValue(0.5f, 1.0f, nullptr), Value(0));
    EXPECT_FLOAT_EQ(empty.ValueToControlPosition(Value(3)), 0.0f);
    PiecewiseLinearParameterControlTaper one;
    one.AddBreakPoint(0.5f, 7);
    EXPECT_EQ(one.ControlPositionToValue(0.5f, 1.0f, nullptr), Value(0));
    EXPECT_FLOAT_EQ(one.ValueToControlPosition(Value(3)), 0.5f);
}

TEST(PiecewiseLinearParameterControlTaper, MessageRoundTripAndSteps)
{
    ZelmProtocolMessage::ControlTaper message;
    // Zero and negative steps are dropped and duplicates merge, leaving {2, 10}.
    for (const int32_t step : {0, -5, 10, 10, 2})
        message.add_quantization(step);
    auto* points = message.mutable_piecewise_linear();
    // Points are given out of order and read back sorted by position, so 0.75 with no value lands
    // at index 2.
    for (const auto& [position, value] :
         std::vector<std::pair<float, int32_t>>{{1.0f, 9}, {0.0f, 1}, {0.5f, 4}})
    {
        auto* point = points->add_break_point();
        point->set_control_position(position);
        point->mutable_value()->set_int_value(value);
        point->set_detent(0.05f);
    }
    points->add_break_point()->set_control_position(0.75f); // no value: Null

    auto created = PiecewiseLinearParameterControlTaper::CreateFromMessage(message);
    ASSERT_NE(created, nullptr);
    auto& taper = static_cast<PiecewiseLinearParameterControlTaper&>(*created);
    ASSERT_EQ(taper.GetBreakPoints().size(), 4u);
    EXPECT_EQ(taper.GetBreakPoints()[0].value, Value(1));
    EXPECT_EQ(taper.GetBreakPoints()[2].value.GetKind(), Value::Null);
    EXPECT_EQ(taper.GetQuantizationSteps(), (std::set<int32_t>{2, 10}));
    // For these inputs the chosen step is 10 for 3 and for 11, and 2 for 1.
    EXPECT_EQ(taper.FindQuantizationStep(3), 10);
    EXPECT_EQ(taper.FindQuantizationStep(11), 10);
    EXPECT_EQ(taper.FindQuantizationStep(1), 2);

    ZelmProtocolMessage::ControlTaper written;
    taper.WriteToMessage(written);
    PiecewiseLinearParameterControlTaper reread;
    reread.ReadFromMessage(written);
    ASSERT_EQ(reread.GetBreakPoints().size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(reread.GetBreakPoints()[i].controlPosition, taper.GetBreakPoints()[i].controlPosition);
        EXPECT_EQ(reread.GetBreakPoints()[i].value, taper.GetBreakPoints()[i].value);
    }
    EXPECT_EQ(reread.GetQuantizationSteps(), taper.GetQuantizationSteps());

    // A message without the piecewise part gives no taper.
    EXPECT_EQ(PiecewiseLinearParameterControlTaper::CreateFromMessage(ZelmProtocolMessage::ControlTaper()),
              nullptr);
}

TEST(PiecewiseLinearParameterControlTaper, NewPointGoesBeforePointsAtTheSamePosition)
{
    PiecewiseLinearParameterControlTaper taper;
    taper.AddBreakPoint(0.5f, 1);
    taper.AddBreakPoint(0.5f, 2);
    EXPECT_EQ(taper.GetBreakPoints()[0].value, Value(2));
}

TEST(PiecewiseLinearParameterControlTaper, AHostileDigestIsNotAppliedOrIsHeldToThe32BitRange)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    // This is 2^31 as a float, the bound that every kept position and detent must stay within.
    constexpr float farthest = 2147483648.0f;
    constexpr int32_t lowest = std::numeric_limits<int32_t>::min();
    constexpr int32_t highest = std::numeric_limits<int32_t>::max();
    struct Point
    {
        float position;
        int32_t value;
        float detent;
    };
    struct Case
    {
        const char* name;
        std::vector<Point> points;
        bool applied;
        std::vector<PositionRow> values; // at a detent scale of 1
    };
    // A NaN position or detent rejects the whole message. Infinite or huge positions and detents
    // are held to within farthest. Values at both int32 ends interpolate without overflow, so
    // lowest..highest gives 0 at 0.5.
    const Case cases[] = {
        {"a position that is not a number", {{0.0f, 0, 0.0f}, {nan, 50, 0.0f}, {1.0f, 100, 0.0f}}, false, {}},
        {"a detent that is not a number", {{0.0f, 0, nan}, {1.0f, 100, 0.0f}}, false, {}},
        {"endless detents", {{0.0f, 0, infinity}, {1.0f, 100, -infinity}}, true, {{0.5f, 0}}},
        {"endless dead zones overlapping",
         {{0.0f, 0, infinity}, {1.0f, 100, infinity}},
         true,
         {{0.0f, 0}, {1.0f, 100}}},
        {"endless positions",
         {{-infinity, 0, 0.0f}, {infinity, 100, 0.0f}},
         true,
         {{-infinity, 0}, {0.0f, 50}, {infinity, 100}}},
        {"huge positions", {{-3e38f, 0, 0.0f}, {3e38f, 100, 0.0f}}, true, {{0.0f, 50}}},
        {"values at the 32-bit ends",
         {{0.0f, highest, 0.0f}, {1.0f, highest, 0.0f}},
         true,
         {{0.5f, highest}}},
        {"values across the whole range",
         {{0.0f, lowest, 0.0f}, {1.0f, highest, 0.0f}},
         true,
         {{0.0f, lowest}, {0.5f, 0}, {1.0f, highest}}},
        {"one dead zone between the ends",
         {{0.0f, highest, 2.0f}, {1.0f, highest, 2.0f}},
         true,
         {{0.5f, highest}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ZelmProtocolMessage::ControlTaper message;
        for (const Point& point : c.points)
        {
            auto* written = message.mutable_piecewise_linear()->add_break_point();
            written->set_control_position(point.position);
            written->mutable_value()->set_int_value(point.value);
            written->set_detent(point.detent);
        }
        const auto created = PiecewiseLinearParameterControlTaper::CreateFromMessage(message);
        EXPECT_EQ(created != nullptr, c.applied);
        PiecewiseLinearParameterControlTaper read;
        // ReadFromMessage is run as well, to show that a rejected message leaves no points rather
        // than a partial list.
        read.ReadFromMessage(message);
        if (!c.applied)
        {
            EXPECT_TRUE(read.GetBreakPoints().empty()) << "read as a whole or not at all";
            continue;
        }
        // This guards the dereference below when the EXPECT above has already failed.
        if (created == nullptr)
            continue;
        const auto& taper = static_cast<const PiecewiseLinearParameterControlTaper&>(*created);
        for (const auto& point : taper.GetBreakPoints())
        {
            EXPECT_LE(std::abs(point.controlPosition), farthest);
            EXPECT_LE(std::abs(point.detent), farthest);
        }
        ExpectValues(taper, 1.0f, c.values);
    }
}
