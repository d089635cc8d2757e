#pragma once

#include "Parameter/ScaledValueParameterDescriptor.h"

namespace Corvane
{

/** Pan positions from -100 (full left) to 100 (full right), shown as "L50", "C0" and "R35" and
    stored as a float. Neither text conversion clips.
*/
class PanParameterDescriptor : public ScaledValueParameterDescriptor<1>
{
public:
    PanParameterDescriptor(const char* descriptorName, bool modulatable);

    int32_t GetRelativeStepSize() const override;

    /** "C0", or 'L' or 'R' and a number, or a plain signed number; 0 for a text that is none of
        these.
    */
    Value ConvertTextToValue(const std::string& text) const override;
    std::string ConvertValueToText(const Value& value) const override;
    int32_t GetMaxTextLength() const override;
};

} // namespace Corvane
