#pragma once

#include "Parameter/BasicParameterDescriptor.h"

namespace Corvane
{

/** The most notes a voice assignment may hold: 1 to the model's maximum (at most 64), or 0,
    "Dynamic", for no fixed limit.
*/
class MaxNumNotesDescriptor : public IntegerParameterDescriptor
{
public:
    explicit MaxNumNotesDescriptor(const char* descriptorName);

    int32_t GetMaxInt() const override;
    std::string ConvertValueToText(const Value& value) const override;

    /** "Dynamic" exactly: 0; otherwise the plain integer. */
    Value ConvertTextToValue(const std::string& text) const override;
};

} // namespace Corvane
