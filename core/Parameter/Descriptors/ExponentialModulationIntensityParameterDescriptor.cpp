/*
 * Implements a modulation intensity that multiplies its target: an integer intensity v stands for
 * the factor Base^(v/Scale), and every conversion goes through that factor. Text and storage both
 * carry the factor. Reading either back takes the logarithm in IntensityOfFactor, rounds to the
 * nearest unit and maps unusable factors to 0. Only Base 2 with Scales 100 and 1000 are
 * instantiated.
 */
#include "Parameter/Descriptors/ExponentialModulationIntensityParameterDescriptor.h"

#include <Poco/NumberFormatter.h>
#include <Poco/NumberParser.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Corvane
{

namespace
{

// Units of intensity per unit of ln(factor): Scale / ln(Base), 144.2695 for hundredths of an octave.
template <int Base, int Scale> float UnitsPerLog()
{
    // For Base 2 with Scale 1000 this is about 1442.7 units per unit of ln(factor).
    return static_cast<float>(Scale / std::log(static_cast<double>(Base)));
}

// The intensity of a factor; a factor that has no logarithm (0, negative, not a number) gives 0.
template <int Base, int Scale> int32_t IntensityOfFactor(double factor)
{
    // The negated comparison also rejects NaN, because every comparison with NaN is false.
    if (!(factor > 0.0) || !std::isfinite(factor))
        return 0;
    // With Base 2 and Scale 100, a factor of 2 gives ln 2 * 144.27, about 100 units, and 0.5 gives
    // about -100.
    const float units = std::log(static_cast<float>(factor)) * UnitsPerLog<Base, Scale>();
    // A positive finite double can still overflow to float infinity or underflow to float 0, and
    // either makes the log infinite.
    if (!std::isfinite(units))
        return 0;
    // 2147483520 is the largest float below 2^31, so clamping keeps the rounded value inside
    // int32.
    return static_cast<int32_t>(std::lroundf(std::clamp(units, -2147483520.0f, 2147483520.0f)));
}

} // namespace

int32_t DecimalsForResolution(float x)
{
    // The function returns the first index whose limit |x| reaches: 0.05 fails 1 and 0.1 but
    // passes 0.01, giving 2. NaN and 0 fall through to 9.
    static const float limits[] = {1.0f, 0.1f, 0.01f, 0.001f, 1e-4f, 1e-5f, 1e-6f, 1e-7f, 1e-8f};
    const float size = std::fabs(x);
    for (int32_t decimals = 0; decimals < 9; ++decimals)
        if (size >= limits[decimals])
            return decimals;
    return 9;
}

template <int Base, int Scale>
ExponentialModulationIntensityParameterDescriptor<
    Base, Scale>::ExponentialModulationIntensityParameterDescriptor(ParameterDescriptor* newTarget,
                                                                    float factor)
    : ModulationIntensityParameterDescriptor(newTarget, nullptr, nullptr, 0, 0)
    , factorPerUnit(factor)
{
}

template <int Base, int Scale>
int32_t ExponentialModulationIntensityParameterDescriptor<Base, Scale>::GetRelativeStepSize() const
{
    // 100 units is one doubling of the factor at Scale 100 and a tenth of one at Scale 1000.
    return 100;
}

template <int Base, int Scale>
ParameterDescriptor::ValueType ExponentialModulationIntensityParameterDescriptor<Base, Scale>::GetType() const
{
    return NumericInt;
}

template <int Base, int Scale>
std::string ExponentialModulationIntensityParameterDescriptor<Base, Scale>::GetUnitText() const
{
    return {};
}

template <int Base, int Scale>
std::string
ExponentialModulationIntensityParameterDescriptor<Base, Scale>::ConvertValueToText(const Value& value) const
{
    const int32_t v = value.GetInt();
    const float x = std::pow(static_cast<float>(Base), static_cast<float>(v) / static_cast<float>(Scale));
    // The number of decimals follows how much one unit changes this factor, plus one, and is at
    // least 1. For example, with x = 2 and factorPerUnit ln 2 / 100 ≈ 0.00693, the product ≈
    // 0.0139 gives 2, so 3 decimals are shown ("x2.000").
    const int32_t decimals = std::max(1, DecimalsForResolution(x * factorPerUnit) + 1);
    std::string text = "x";
    Poco::NumberFormatter::append(text, static_cast<double>(x), decimals);
    // Intensity 0 is the factor 1, which is labelled as off.
    if (v == 0)
        text += " (Off)";
    return text;
}

template <int Base, int Scale>
Value ExponentialModulationIntensityParameterDescriptor<Base, Scale>::ConvertTextToValue(
    const std::string& text) const
{
    // Only a lowercase leading x is stripped. The rest is parsed with '.' as the decimal point and
    // ',' as the thousands separator, and unparsable text gives 0, the off intensity.
    const std::string number = !text.empty() && text[0] == 'x' ? text.substr(1) : text;
    double factor = 0.0;
    if (!Poco::NumberParser::tryParseFloat(number, factor, '.', ','))
        return Value(0);
    return Value(IntensityOfFactor<Base, Scale>(factor));
}

template <int Base, int Scale>
Value ExponentialModulationIntensityParameterDescriptor<Base, Scale>::ConvertValueToStorage(
    const Value& value) const
{
    Value stored;
    // The factor is stored rather than the intensity: at Scale 100, intensity 100 is stored as 2.0
    // and -100 as 0.5.
    stored.SetFloat(
        std::pow(static_cast<float>(Base), static_cast<float>(value.GetInt()) / static_cast<float>(Scale)));
    return stored;
}

template <int Base, int Scale>
Value ExponentialModulationIntensityParameterDescriptor<Base, Scale>::ConvertValueFromStorage(
    const Value& storedValue) const
{
    // Anything stored as other than a float reads as 0.
    if (storedValue.GetKind() != Value::Float)
        return Value(0);
    return Value(IntensityOfFactor<Base, Scale>(storedValue.GetFloat()));
}

template class ExponentialModulationIntensityParameterDescriptor<2, 100>;
template class ExponentialModulationIntensityParameterDescriptor<2, 1000>;

} // namespace Corvane
