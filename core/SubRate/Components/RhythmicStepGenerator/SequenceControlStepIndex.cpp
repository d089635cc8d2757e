/*
 * Keeps a step index within its range and its siblings. The range is 0 to 63 when fixed; otherwise
 * it spans the bound list's children. Every new value, whether set normally or directly, first
 * goes through the owning control's FitStepIndex, and only the fitted copy is stored.
 */
#include "SubRate/Components/RhythmicStepGenerator/SequenceControlStepIndex.h"

#include "SubRate/Components/RhythmicStepGenerator/SequenceControl.h"

#include <algorithm>

namespace Corvane
{

SequenceControlStepIndex::SequenceControlStepIndex(const char* objectName, SequenceControl& owner,
                                                   bool fixedRange)
    : DynamicallyNullableObjectIndex(objectName, nullptr)
    , control(owner)
    , fixed(fixedRange)
{
    EnableModulation();
    SetIndex(0); // the range above is in force only now
}

int32_t SequenceControlStepIndex::GetMinInt() const
{
    return fixed ? 0 : DynamicallyNullableObjectIndex::GetMinInt();
}

int32_t SequenceControlStepIndex::GetMaxInt() const
{
    if (fixed)
        return fixedRangeMaximum;
    const int32_t minimum = GetMinInt();
    // With a target of 8 children the maximum is 7. With no target the maximum equals the minimum.
    // With an empty target, count minus one is -1, so the maximum is -1 or the minimum, whichever
    // is larger.
    return GetTarget() != nullptr ? std::max(GetTargetChildCount() - 1, minimum) : minimum;
}

void SequenceControlStepIndex::SetValue(const Value& newValue, ChangeMode changeMode)
{
    Value fitted(newValue);
    control.FitStepIndex(*this, fitted);
    DynamicallyNullableObjectIndex::SetValue(fitted, changeMode);
}

void SequenceControlStepIndex::SetValueDirect(const Value& newValue, ChangeMode changeMode)
{
    Value fitted(newValue);
    control.FitStepIndex(*this, fitted);
    DynamicallyNullableObjectIndex::SetValueDirect(fitted, changeMode);
}

} // namespace Corvane
