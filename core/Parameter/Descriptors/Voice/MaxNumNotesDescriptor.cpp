/*
 * Describes a note limit from 0 to 64 in which 0 means "Dynamic". Text conversion special-cases
 * that word and otherwise defers to the integer base class.
 */
#include "Parameter/Descriptors/Voice/MaxNumNotesDescriptor.h"

#include "Parameter/Descriptors/Voice/SynthLimits.h"

#include <algorithm>

namespace Corvane
{

MaxNumNotesDescriptor::MaxNumNotesDescriptor(const char* descriptorName)
    : IntegerParameterDescriptor(descriptorName, 0, 64, false, false)
{
}

int32_t MaxNumNotesDescriptor::GetMaxInt() const
{
    // The reported maximum follows SynthLimits, but it can never exceed 64, the constructed bound.
    return std::min(SynthLimits::GetMaxNumNotes(), 64);
}

std::string MaxNumNotesDescriptor::ConvertValueToText(const Value& value) const
{
    // A value that is not an integer also shows as "Dynamic".
    if (value.GetKind() != Value::Int32 || value.GetInt() == 0)
        return "Dynamic";
    return IntegerParameterDescriptor::ConvertValueToText(value);
}

Value MaxNumNotesDescriptor::ConvertTextToValue(const std::string& text) const
{
    // Only the exact word matches; other text goes to the integer parser.
    if (text == "Dynamic")
        return Value(0);
    return IntegerParameterDescriptor::ConvertTextToValue(text);
}

} // namespace Corvane
