/*
 * Implements the converters for values that count steps of 1/scale of a real unit, and the
 * descriptor that owns one of each. The descriptor gives BasicParameterDescriptor null converters
 * and then installs its members, so its text and storage calls go through value / scale. Storage
 * writes that quotient as a float and reads it back through ScaleStoredFloatIntoRange, which
 * bounds the result by the descriptor's range.
 */
#include "Parameter/QuantizedValueParameterDescriptor.h"

#include <Poco/NumberFormatter.h>

namespace Corvane
{

QuantizedValueParameterDescriptorSupport::StorageConverter::StorageConverter(float stepsPerUnit)
    : scale(stepsPerUnit)
{
}

Value QuantizedValueParameterDescriptorSupport::StorageConverter::ConvertValueToStorage(
    const ParameterDescriptor&, const Value& value) const
{
    Value stored;
    // Example: with scale 750, the value 1500 is stored as 2.0; the division happens in float, so
    // large values can lose precision.
    stored.SetFloat(static_cast<float>(value.GetInt()) / scale);
    return stored;
}

Value QuantizedValueParameterDescriptorSupport::StorageConverter::ConvertValueFromStorage(
    const ParameterDescriptor& descriptor, const Value& storedValue) const
{
    // Example: with scale 750, a stored 2.0 reads back as 1500; NaN, infinite or out-of-range
    // floats land at the range ends as ScaleStoredFloatIntoRange describes.
    return Value(ScaleStoredFloatIntoRange(storedValue.GetFloat(), scale, descriptor));
}

//==============================================================================
QuantizedValueParameterDescriptorSupport::DefaultParameterTextConverter::DefaultParameterTextConverter(
    float stepsPerUnit, int32_t decimalCount, bool plus)
    : scale(stepsPerUnit)
    , decimals(decimalCount)
    , showPlus(plus)
{
}

std::string QuantizedValueParameterDescriptorSupport::DefaultParameterTextConverter::ConvertValueToText(
    int32_t value) const
{
    // The plus goes only on values above 0, so zero has no sign. Example: scale 750, two decimals
    // and value 1125 give "+1.50".
    std::string text = showPlus && value > 0 ? "+" : "";
    return text +
           Poco::NumberFormatter::format(static_cast<double>(static_cast<float>(value) / scale), decimals);
}

int32_t QuantizedValueParameterDescriptorSupport::DefaultParameterTextConverter::ConvertTextToValue(
    const std::string& text) const
{
    // Parses in the real unit and scales back by the same factor that was used for display.
    return ParseScaledNumber(text, scale);
}

//==============================================================================
QuantizedValueParameterDescriptor::QuantizedValueParameterDescriptor(const char* descriptorName,
                                                                     int32_t minimumValue,
                                                                     int32_t maximumValue, float stepsPerUnit,
                                                                     int32_t decimals, bool showPlus,
                                                                     bool modulatable)
    : BasicParameterDescriptor(descriptorName, minimumValue, maximumValue, nullptr, NumericInt, nullptr,
                               modulatable, true)
    , scale(stepsPerUnit)
    , quantizedTextConverter(stepsPerUnit, decimals, showPlus)
    , quantizedStorageConverter(stepsPerUnit)
{
    // The converters are members, so they exist only once the base is built.
    SetConverters(&quantizedTextConverter, &quantizedStorageConverter);
}

} // namespace Corvane
