/*
 * Converts wet/dry percentages between values and texts of the form wet:dry, with the three
 * endpoints named "Dry", "Wet" and "-Wet", and sets up descriptors that use that text converter.
 * Both converters are constant-initialized statics, so descriptors built during static
 * initialization can point at them.
 */
#include "Parameter/Descriptors/WetDryPercentParameterDescriptor.h"

#include "Parameter/Conversion/ParameterStorageConverter.h"

#include <Poco/String.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace Corvane
{

namespace
{

constinit const WetDryPercentParameterDescriptor::WetDryPercentParameterTextConverter wetDryTextConverter{};

// The wet/dry descriptors keep a storage converter of their own, of the same kind as the shared one.
constinit const ScaledFloatParameterStorageConverter<1> wetDryStorageConverter{};

} // namespace

WetDryPercentParameterDescriptor::WetDryPercentParameterDescriptor(const char* descriptorName,
                                                                   int32_t minimumValue, int32_t maximumValue)
    : BasicParameterDescriptor(descriptorName, minimumValue, maximumValue, &wetDryTextConverter, NumericInt,
                               &wetDryStorageConverter, true, true)
{
}

const WetDryPercentParameterDescriptor::WetDryPercentParameterTextConverter&
WetDryPercentParameterDescriptor::GetTextConverterInstance()
{
    return wetDryTextConverter;
}

std::string
WetDryPercentParameterDescriptor::WetDryPercentParameterTextConverter::ConvertValueToText(int32_t value) const
{
    if (value == 0)
        return "Dry";
    if (value == 100)
        return "Wet";
    if (value == -100)
        return "-Wet";
    // The dry share; 64-bit, as the magnitude of the lowest int does not fit an int.
    const int64_t dry = 100 - std::abs(static_cast<int64_t>(value));
    // Example: 30 reads "30:70" and -30 reads "-30:70"; a value past 100 such as 150 gives a
    // negative dry share, "150:-50".
    return std::to_string(value) + ":" + std::to_string(dry);
}

int32_t WetDryPercentParameterDescriptor::WetDryPercentParameterTextConverter::ConvertTextToValue(
    const std::string& text) const
{
    // Names are matched after trimming and upper-casing, so " wet " gives 100.
    const std::string upper = Poco::toUpper(Poco::trim(text));
    if (upper == "DRY")
        return 0;
    if (upper == "WET")
        return 100;
    if (upper == "-WET")
        return -100;

    const char* begin = upper.c_str();
    char* end = nullptr;
    errno = 0;
    // strtol stops at the first non-digit, so "30:70" gives 30.
    const long parsed = std::strtol(begin, &end, 10);
    // Text without a leading number, such as "abc", gives 50.
    if (end == begin)
        return 50;
    // Numbers beyond the int32 range saturate at its ends.
    if (parsed > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (parsed < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(parsed);
}

} // namespace Corvane
