#pragma once

#include "Parameter/BasicParameterDescriptor.h"

namespace Corvane
{

/** The group a chord trigger advances, with 0 shown as "None". */
class TriggerAdvanceGroupDescriptor : public IntegerParameterDescriptor
{
public:
    TriggerAdvanceGroupDescriptor(const char* descriptorName, int32_t minimum, int32_t maximum);

    std::string ConvertValueToText(const Value& value) const override;

    /** "None" and "Off" exactly: 0; otherwise the plain integer. */
    Value ConvertTextToValue(const std::string& text) const override;
};

} // namespace Corvane
