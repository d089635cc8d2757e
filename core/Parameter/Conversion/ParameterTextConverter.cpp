/*
 * Implements the text side of integer parameters. Both ShowPlus variants share one decimal integer
 * parser. The fixed-point converter works out its decimal count once from the divisor and parses
 * text back through ParseScaledNumber with the same divisor. ParseScaledNumber rounds and
 * saturates instead of overflowing.
 */
#include "Parameter/Conversion/ParameterTextConverter.h"

#include <Poco/NumberFormatter.h>
#include <Poco/NumberParser.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace Corvane
{

ParameterTextConverter::~ParameterTextConverter() = default;

int32_t ParameterTextConverter::GetMaxTextLength() const
{
    return 0;
}

std::string ParameterTextConverter::GetUnitText() const
{
    return {};
}

template <int ShowPlus>
int32_t IntegerNumberParameterTextConverter<ShowPlus>::ParseDecimalInteger(const std::string& text)
{
    // strtol stops at the first non-digit and gives 0 when no digits lead; the long result is then
    // pinned to the 32-bit range, so "99999999999" reads as 2147483647 where long is wider.
    const long parsed = std::strtol(text.c_str(), nullptr, 10);
    if (parsed < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    if (parsed > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(parsed);
}

//==============================================================================
DecimalNumberParameterTextConverter::DecimalNumberParameterTextConverter(int32_t divisorToUse, bool plus)
    : decimals(1)
    , divisor(divisorToUse)
    , showPlus(plus)
{
    // Counts powers of ten up to the divisor: 100 gives 2 decimals and 1000 gives 3, while 50 also
    // reaches 100 and gives 2; divisors up to 10 keep 1 decimal.
    if (divisor > 10)
    {
        int64_t power = 10;
        int32_t multiplications = 0;
        while (power < divisor)
        {
            power *= 10;
            ++multiplications;
        }
        decimals = multiplications + 1;
    }
}

std::string DecimalNumberParameterTextConverter::ConvertValueToText(int32_t value) const
{
    std::string text = showPlus && value > 0 ? "+" : "";
    if (divisor == 1)
        text += std::to_string(value);
    else
        text +=
            Poco::NumberFormatter::format(static_cast<double>(static_cast<float>(value) / divisor), decimals);
    return text;
}

int32_t DecimalNumberParameterTextConverter::ConvertTextToValue(const std::string& text) const
{
    return ParseScaledNumber(text, divisor);
}

int32_t ParseScaledNumber(const std::string& text, double scale)
{
    double number = 0.0;
    if (!Poco::NumberParser::tryParseFloat(text, number, '.', ','))
        return 0;
    const double scaled = number * scale;
    if (std::isnan(scaled))
        return 0;
    // The negated test also catches infinity, and any magnitude at or above 2147483647 saturates
    // by its sign.
    if (!(std::fabs(scaled) < static_cast<double>(std::numeric_limits<int32_t>::max())))
        return scaled < 0 ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::lround(static_cast<float>(scaled)));
}

// ParseDecimalInteger is defined only in this file, so each ShowPlus value in use needs this
// explicit instantiation to link.
template class IntegerNumberParameterTextConverter<0>;
template class IntegerNumberParameterTextConverter<1>;

} // namespace Corvane
