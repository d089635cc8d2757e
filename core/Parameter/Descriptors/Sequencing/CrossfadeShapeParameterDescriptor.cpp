/*
 * Maps crossfade shapes between integers and text. The three named points, −100, 0 and 100, show
 * as words. Every other value shows as a plain integer. Parsing looks for the names first and
 * falls back to a number.
 */
#include "Parameter/Descriptors/Sequencing/CrossfadeShapeParameterDescriptor.h"

#include "Parameter/Conversion/ParameterTextConverter.h"

namespace Corvane
{

CrossfadeShapeParameterDescriptor::CrossfadeShapeParameterDescriptor(const char* descriptorName,
                                                                     int32_t minimumValue,
                                                                     int32_t maximumValue)
    : IntegerParameterDescriptor(descriptorName, minimumValue, maximumValue, false, true,
                                 &IntegerNumberParameterTextConverter<1>::GetInstance())
{
}

std::string CrossfadeShapeParameterDescriptor::ConvertValueToText(const Value& value) const
{
    // A value that is not an integer shows as the linear shape.
    if (value.GetKind() != Value::Int32)
        return "Linear";
    switch (const int32_t shape = value.GetInt())
    {
    case -100:
        return "Log";
    case 0:
        return "Linear";
    case 100:
        return "Exp";
    default:
        // In-between shapes, such as 37, are printed with the shared integer converter, without a
        // name.
        return IntegerNumberParameterTextConverter<1>::GetInstance().ConvertValueToText(shape);
    }
}

Value CrossfadeShapeParameterDescriptor::ConvertTextToValue(const std::string& text) const
{
    // The search is case-sensitive and checks names in this order, so text containing both "Log"
    // and "Linear" gives −100.
    if (text.find("Log") != std::string::npos)
        return Value(-100);
    if (text.find("Linear") != std::string::npos)
        return Value(0);
    if (text.find("Exp") != std::string::npos)
        return Value(100);
    // Only text that contains none of the three names reaches the number parser.
    return Value(ParseScaledNumber(text, 1.0));
}

} // namespace Corvane
