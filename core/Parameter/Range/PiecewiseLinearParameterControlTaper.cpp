/*
 * Stores break points sorted by control position and maps in both directions. Each direction finds
 * the first point at or past the input and interpolates from the point before it.
 * ControlPositionToValue widens each dead zone by the detent scale and reports the segment it
 * used. ValueToControlPosition uses the unscaled dead zones. Reading a message rebuilds the points
 * through AddBreakPoint, so they come out sorted in any stored order, and any NaN position or
 * detent drops them all.
 */
#include "Parameter/Range/PiecewiseLinearParameterControlTaper.h"

#include "Parameter/ControlTaper.pb.h"
#include "Parameter/HeldTo32BitRange.h"
#include "Parameter/ParameterDescriptor.h"

#include <algorithm>
#include <cmath>

namespace Corvane
{

namespace
{

// A null segment is accepted. Every return path of ControlPositionToValue calls this, so a segment
// that is given is always filled.
void FillSegment(TaperSegment* segment, const Value& low, float lowPosition, const Value& high,
                 float highPosition)
{
    if (segment == nullptr)
        return;
    segment->lowValue = low;
    segment->lowPosition = lowPosition;
    segment->highValue = high;
    segment->highPosition = highPosition;
}

/** A taper whose shape is not all numbers cannot say where its values lie. */
bool HoldsNaN(const ZelmProtocolMessage::ControlTaper& message)
{
    // Only positions and detents are checked, and a single NaN makes both CreateFromMessage and
    // ReadFromMessage reject the whole shape.
    const auto& points = message.piecewise_linear().break_point();
    return std::any_of(points.begin(), points.end(),
                       [](const auto& point)
                       { return std::isnan(point.control_position()) || std::isnan(point.detent()); });
}

} // namespace

PiecewiseLinearParameterControlTaper::~PiecewiseLinearParameterControlTaper() = default;

void PiecewiseLinearParameterControlTaper::WriteToMessage(ZelmProtocolMessage::ControlTaper& message) const
{
    auto* piecewise = message.mutable_piecewise_linear();
    piecewise->clear_break_point();
    for (const BreakPoint& point : breakPoints)
    {
        auto* written = piecewise->add_break_point();
        written->set_control_position(point.controlPosition);
        point.value.ToMessage(*written->mutable_value());
        written->set_detent(point.detent);
    }
    for (const int32_t step : quantizationSteps)
        message.add_quantization(step);
}

void PiecewiseLinearParameterControlTaper::ReadFromMessage(const ZelmProtocolMessage::ControlTaper& message)
{
    // The points are cleared first, so a message without a usable shape leaves no points, and
    // every position then maps to 0.
    breakPoints.clear();
    if (message.has_piecewise_linear() && !HoldsNaN(message))
    {
        for (const auto& read : message.piecewise_linear().break_point())
        {
            BreakPoint point;
            point.controlPosition = HoldTo32BitRange(read.control_position());
            if (read.has_value())
                point.value.FromMessage(read.value());
            point.detent = HoldTo32BitRange(read.detent());
            AddBreakPoint(point);
        }
    }
    // Steps are read even when the shape was rejected.
    quantizationSteps.clear();
    for (const int32_t step : message.quantization())
        AddQuantizationStep(step);
}

Value PiecewiseLinearParameterControlTaper::ControlPositionToValue(float p, float s,
                                                                   TaperSegment* segment) const
{
    const size_t n = breakPoints.size();
    if (n < 2)
    {
        FillSegment(segment, Value(0), 0.0f, Value(0), 0.0f);
        return Value(0);
    }

    // This finds the first point at or after p; the point before it starts the segment.
    const auto found = std::find_if(breakPoints.begin(), breakPoints.end(),
                                    [p](const BreakPoint& point) { return point.controlPosition >= p; });
    // At or before the first position the first value is given, and past the last position the
    // last value. Both cases report segment positions of 0.
    if (found == breakPoints.begin() || found == breakPoints.end())
    {
        const Value& end =
            found == breakPoints.begin() ? breakPoints.front().value : breakPoints.back().value;
        FillSegment(segment, end, 0.0f, end, 0.0f);
        return end;
    }

    const BreakPoint& a = *(found - 1);
    const BreakPoint& b = *found;
    // Dead zones shorten the sloped part from both ends: points at 0.0 and 1.0 with detents 0 and
    // 0.2 at scale 1 give e 0 and f 0.9.
    float e = a.controlPosition + s * a.detent * 0.5f;
    float f = b.controlPosition - s * b.detent * 0.5f;
    // When the zones overlap, both ends meet at their midpoint: positions 0.4 and 0.5 with detents
    // 0.2 give e 0.5 and f 0.4, so both become 0.45.
    if (e > f)
    {
        e = f = std::clamp((e + f) * 0.5f, a.controlPosition, b.controlPosition);
    }

    const float low = static_cast<float>(a.value.GetInt());
    const float high = static_cast<float>(b.value.GetInt());
    // With no sloped part left, the exact meeting point gives the value halfway between the two
    // points' values.
    if (e == f && p == e)
    {
        const Value middle(RoundToInt32((low + high) * 0.5f));
        FillSegment(segment, middle, e, middle, e);
        return middle;
    }
    if (p <= e)
    {
        FillSegment(segment, a.value, a.controlPosition, a.value, e);
        return a.value;
    }
    if (p >= f)
    {
        FillSegment(segment, b.value, f, b.value, b.controlPosition);
        return b.value;
    }

    // With the numbers above, values 0 and 100 and p 0.45 give t 0.5 and a value of 50.
    const float t = (p - e) / (f - e);
    FillSegment(segment, a.value, e, b.value, f);
    return Value(RoundToInt32(low + (high - low) * t));
}

float PiecewiseLinearParameterControlTaper::ValueToControlPosition(const Value& value) const
{
    if (breakPoints.empty())
        return 0.0f;

    const int32_t v = value.GetInt();
    const auto found = std::find_if(breakPoints.begin(), breakPoints.end(),
                                    [v](const BreakPoint& point) { return point.value.GetInt() >= v; });
    if (found == breakPoints.begin())
        return breakPoints.front().controlPosition;
    if (found == breakPoints.end())
        return breakPoints.back().controlPosition;
    if (found->value.GetInt() == v)
        return found->controlPosition;

    const BreakPoint& a = *(found - 1);
    const BreakPoint& b = *found;
    const float e = a.controlPosition + a.detent * 0.5f;
    const float f = b.controlPosition - b.detent * 0.5f;
    const float low = static_cast<float>(a.value.GetInt());
    const float high = static_cast<float>(b.value.GetInt());
    // Every point before the found one holds a value below v, so high is above low and the divisor
    // is never zero. Points (0.0, 0) and (1.0, 100, detent 0.2) map 50 to 0.45.
    return e + (static_cast<float>(v) - low) / (high - low) * (f - e);
}

void PiecewiseLinearParameterControlTaper::AddBreakPoint(const BreakPoint& point)
{
    // Reading inserts points one by one this way, so points at equal positions end up in reverse
    // of message order.
    const auto before = std::find_if(breakPoints.begin(), breakPoints.end(),
                                     [&point](const BreakPoint& existing)
                                     { return existing.controlPosition >= point.controlPosition; });
    breakPoints.insert(before, point);
}

void PiecewiseLinearParameterControlTaper::AddBreakPoint(float controlPosition, int32_t value, float detent)
{
    AddBreakPoint(BreakPoint{controlPosition, Value(value), detent});
}

std::shared_ptr<ParameterControlTaper>
PiecewiseLinearParameterControlTaper::CreateFromMessage(const ZelmProtocolMessage::ControlTaper& message)
{
    // The check runs before allocating, so a rejected message returns null rather than an empty
    // taper.
    if (!message.has_piecewise_linear() || HoldsNaN(message))
        return nullptr;
    auto taper = std::make_shared<PiecewiseLinearParameterControlTaper>();
    taper->ReadFromMessage(message);
    return taper;
}

} // namespace Corvane
