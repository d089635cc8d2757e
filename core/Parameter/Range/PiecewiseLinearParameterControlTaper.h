#pragma once

#include "Parameter/Range/ParameterControlTaper.h"

#include <memory>
#include <vector>

namespace Corvane
{

/** A control taper made of break points: between two points the value follows the travel in a
    straight line, and each point may hold a dead zone (a detent) around it in which the control
    keeps the point's value.

    Points are kept sorted by position and are expected to rise in value too. With fewer than two
    points every position gives 0.
*/
class PiecewiseLinearParameterControlTaper : public ParameterControlTaper
{
public:
    struct BreakPoint
    {
        float controlPosition = 0.0f;
        Value value;

        /** Width of the dead zone centred on the point, before the detent scale. */
        float detent = 0.0f;
    };

    PiecewiseLinearParameterControlTaper() = default;
    ~PiecewiseLinearParameterControlTaper() override;

    void WriteToMessage(ZelmProtocolMessage::ControlTaper& message) const override;
    void ReadFromMessage(const ZelmProtocolMessage::ControlTaper& message) override;
    Value ControlPositionToValue(float position, float detentScale, TaperSegment* segment) const override;

    /** Without break points the answer is 0. */
    float ValueToControlPosition(const Value& value) const override;

    /** Inserts the point before every point at the same or a later position. */
    void AddBreakPoint(const BreakPoint& point);
    void AddBreakPoint(float controlPosition, int32_t value, float detent = 0.0f);

    void ClearBreakPoints() { breakPoints.clear(); }

    /** Takes over another taper's shape, so that an embedded taper can be reshaped after it is built. */
    void CopyBreakPointsFrom(const PiecewiseLinearParameterControlTaper& other)
    {
        breakPoints = other.breakPoints;
    }

    const std::vector<BreakPoint>& GetBreakPoints() const { return breakPoints; }

    /** A taper read from the message when it holds a piecewise-linear one, else null. A break point
        that is not a number makes no taper (a read one has no points); positions and dead zones
        beyond the 32-bit range are held at its ends.
    */
    static std::shared_ptr<ParameterControlTaper>
    CreateFromMessage(const ZelmProtocolMessage::ControlTaper& message);

private:
    std::vector<BreakPoint> breakPoints;
};

} // namespace Corvane
