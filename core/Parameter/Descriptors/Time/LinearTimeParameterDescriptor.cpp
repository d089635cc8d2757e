/*
 * Formats and parses times held as integer steps of 1/Scale second. The unit is part of the value
 * text itself, so the unit text is empty and no length limit is given. Parsing reads the leading
 * number and an optional "msec" suffix, then rounds and saturates the result to steps.
 */
#include "Parameter/Descriptors/Time/LinearTimeParameterDescriptor.h"

#include <Poco/NumberParser.h>

#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

namespace Corvane
{

namespace
{

// Six significant digits without trailing zeros, whatever the process's locale.
std::string StreamText(float number)
{
    std::ostringstream stream;
    // The classic locale keeps '.' as the decimal point. The default precision of six significant
    // digits applies.
    stream.imbue(std::locale::classic());
    stream << number;
    return stream.str();
}

} // namespace

template <int Scale>
LinearTimeParameterDescriptor<Scale>::LinearTimeParameterDescriptor(
    const char* descriptorName, float minimumValue, float maximumValue,
    const ParameterStorageConverter* storageConverterToUse, bool modulatable, bool isLinear)
    : ScaledValueParameterDescriptor<Scale>(descriptorName, minimumValue, maximumValue, storageConverterToUse,
                                            modulatable, isLinear)
{
}

template <int Scale> int32_t LinearTimeParameterDescriptor<Scale>::GetRelativeStepSize() const
{
    // Scale steps are exactly one second at either scale.
    return Scale;
}

template <int Scale> std::string LinearTimeParameterDescriptor<Scale>::GetUnitText() const
{
    return {};
}

template <int Scale> int32_t LinearTimeParameterDescriptor<Scale>::GetMaxTextLength() const
{
    return 0;
}

template <int Scale>
std::string LinearTimeParameterDescriptor<Scale>::ConvertValueToText(const Value& value) const
{
    const int32_t steps = value.GetInt();
    const float seconds = static_cast<float>(steps) * (1.0f / Scale);
    // With Scale 1000, 1500 steps give 1.5, shown as "1.5 sec". With 250 steps, 0.25 is below 1,
    // so the result is "250 msec".
    if (seconds >= 1.0f)
        return StreamText(seconds) + " sec";
    // Milliseconds from the steps directly, so that whole milliseconds stay whole.
    return StreamText(static_cast<float>(steps) * (1000.0f / Scale)) + " msec";
}

template <int Scale>
bool LinearTimeParameterDescriptor<Scale>::ParseSeconds(const std::string& text, double& seconds)
{
    // A leading sign is not in this set. "-1" therefore leaves an empty number, parsing fails and
    // the value becomes 0.
    const size_t numberEnd = text.find_first_not_of("0123456789.");
    // The parser takes '.' as the decimal point and ',' as the thousands separator, so "1,500"
    // parses as 1500.
    if (!Poco::NumberParser::tryParseFloat(text.substr(0, numberEnd), seconds, '.', ','))
        return false;
    // "msec" is searched for only after the number. "250 msec" gives 0.25 s, which is 250 steps at
    // Scale 1000.
    if (numberEnd != std::string::npos && text.size() >= 4 &&
        text.find("msec", numberEnd) != std::string::npos)
        seconds *= 0.001;
    return true;
}

template <int Scale> int32_t LinearTimeParameterDescriptor<Scale>::SaturatedSteps(double steps)
{
    // The negated comparisons also send NaN to the maximum.
    if (!(steps < static_cast<double>(std::numeric_limits<int32_t>::max())))
        return std::numeric_limits<int32_t>::max();
    if (!(steps > static_cast<double>(std::numeric_limits<int32_t>::min())))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(steps);
}

template <int Scale>
Value LinearTimeParameterDescriptor<Scale>::ConvertTextToValue(const std::string& text) const
{
    double seconds = 0.0;
    if (!ParseSeconds(text, seconds))
        return Value(0);
    // std::round rounds halves away from zero. For example, 0.75 s at Scale 2 gives 1.5, which
    // becomes 2 steps.
    return Value(SaturatedSteps(std::round(seconds * Scale)));
}

// The definitions stay in this file, so only Scales 2 and 1000 can be used elsewhere.
template class LinearTimeParameterDescriptor<2>;
template class LinearTimeParameterDescriptor<1000>;

} // namespace Corvane
