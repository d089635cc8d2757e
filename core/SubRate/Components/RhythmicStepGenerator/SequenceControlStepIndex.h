#pragma once

#include "Parameter/ObjectIndex.h"

namespace Corvane
{

class SequenceControl;

/** One of a sequence control's four step indexes (start, end, loop start, loop end): an index over
    the steps of the bound list, modulated per voice.

    A fixed-range index (the master control's) spans 0 to 63 whatever list is bound; the others span
    the bound list's steps, -1 while the list is empty. Every new value is first fitted to its
    siblings by the control, so that start never lies behind end and the loop stays inside them.
*/
class SequenceControlStepIndex : public DynamicallyNullableObjectIndex
{
public:
    SequenceControlStepIndex(const char* name, SequenceControl& owner, bool fixedRange);

    static constexpr int32_t fixedRangeMaximum = 63;

    int32_t GetMinInt() const override;
    int32_t GetMaxInt() const override;

    void SetValue(const Value& value, ChangeMode changeMode) override;
    void SetValueDirect(const Value& value, ChangeMode changeMode) override;

private:
    SequenceControl& control;
    bool fixed;
};

} // namespace Corvane
