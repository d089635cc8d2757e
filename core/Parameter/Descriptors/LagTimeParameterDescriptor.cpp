#include "Parameter/Descriptors/LagTimeParameterDescriptor.h"

#include "Parameter/ParameterStorageConverter.h"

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
    stream.imbue(std::locale::classic());
    stream << number;
    return stream.str();
}

} // namespace

LagTimeParameterDescriptor::LagTimeParameterDescriptor(const char* descriptorName, float minimum,
                                                       float maximum, bool modulatable)
    : ScaledValueParameterDescriptor<1000>(descriptorName, minimum, maximum,
                                           &ScaledFloatParameterStorageConverter<1000>::GetInstance(),
                                           modulatable, false)
{
    taper.AddBreakPoint(PiecewiseLinearParameterControlTaper::BreakPoint{0.0f, GetMinValue(), 0.0f});
    taper.AddBreakPoint(PiecewiseLinearParameterControlTaper::BreakPoint{1.0f, GetMaxValue(), 0.0f});
}

void LagTimeParameterDescriptor::UseExponentialTaper(float minimum, float maximum, float curve)
{
    taper.CopyBreakPointsFrom(ScaledValueParameterDescriptorSupport<1000>::ExpPiecewiseControlTaper(
        *this, minimum, maximum, curve));
}

int32_t LagTimeParameterDescriptor::GetRelativeStepSize() const
{
    return 1000;
}

std::string LagTimeParameterDescriptor::GetUnitText() const
{
    return {};
}

int32_t LagTimeParameterDescriptor::GetMaxTextLength() const
{
    return 0;
}

ParameterControlTaper* LagTimeParameterDescriptor::GetControlTaper() const
{
    return &taper;
}

std::string LagTimeParameterDescriptor::ConvertValueToText(const Value& value) const
{
    const int32_t milliseconds = value.GetInt();
    const float seconds = static_cast<float>(milliseconds) * 0.001f;
    if (seconds >= 1.0f)
        return StreamText(seconds) + " sec";
    return StreamText(static_cast<float>(milliseconds)) + " msec";
}

Value LagTimeParameterDescriptor::ConvertTextToValue(const std::string& text) const
{
    const size_t numberEnd = text.find_first_not_of("0123456789.");
    const std::string number = text.substr(0, numberEnd);

    double parsed = 0.0;
    if (!Poco::NumberParser::tryParseFloat(number, parsed, '.', ','))
        return Value(0);
    if (numberEnd != std::string::npos && text.size() >= 4 &&
        text.find("msec", numberEnd) != std::string::npos)
        parsed *= 0.001;

    const double milliseconds = std::trunc(parsed * 1000.0);
    if (!(milliseconds < static_cast<double>(std::numeric_limits<int32_t>::max())))
        return Value(std::numeric_limits<int32_t>::max());
    return Value(static_cast<int32_t>(milliseconds));
}

} // namespace Corvane
