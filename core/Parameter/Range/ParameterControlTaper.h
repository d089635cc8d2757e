#pragma once

#include "Parameter/Value.h"

#include <cstdint>
#include <set>

namespace ZelmProtocolMessage
{
class ControlTaper;
}

namespace Corvane
{

struct TaperSegment;

/** Maps between a parameter's integer value and the position of a continuous control (0 to 1), so
    that a control can spend more of its travel on one part of the range and hold detents.

    A descriptor exposes its taper through GetControlTaper; the descriptor's control mapping goes
    through it. The taper also keeps the quantisation steps that the descriptor's snapping uses.
*/
class ParameterControlTaper
{
public:
    virtual ~ParameterControlTaper();

    virtual void WriteToMessage(ZelmProtocolMessage::ControlTaper& message) const = 0;
    virtual void ReadFromMessage(const ZelmProtocolMessage::ControlTaper& message) = 0;

    /** The value at a position; fills the segment the position fell into when one is given. */
    virtual Value ControlPositionToValue(float position, float detentScale, TaperSegment* segment) const = 0;
    virtual float ValueToControlPosition(const Value& value) const = 0;

    //==============================================================================
    /** The smallest step that is at least n; the largest step when every step is smaller; 1 when
        there are no steps.
    */
    int32_t FindQuantizationStep(int32_t n) const;

    bool HasQuantizationSteps() const { return !quantizationSteps.empty(); }

    /** Adds a step; steps of 0 or below are ignored. */
    void AddQuantizationStep(int32_t step);

    const std::set<int32_t>& GetQuantizationSteps() const { return quantizationSteps; }

protected:
    std::set<int32_t> quantizationSteps;
};

} // namespace Corvane
