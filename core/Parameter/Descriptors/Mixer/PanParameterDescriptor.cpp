/*
 * Converts pan values to and from text of the form L, C or R followed by a number. It stores them
 * through the shared ScaledFloatParameterStorageConverter<1> instance and moves 10 units per
 * relative step.
 */
#include "Parameter/Descriptors/Mixer/PanParameterDescriptor.h"

#include "Parameter/Conversion/ParameterStorageConverter.h"

#include <Poco/NumberParser.h>
#include <Poco/String.h>

#include <algorithm>
#include <cstdint>

namespace Corvane
{

PanParameterDescriptor::PanParameterDescriptor(const char* descriptorName, bool modulatable)
    : ScaledValueParameterDescriptor<1>(descriptorName, -100.0f, 100.0f,
                                        &ScaledFloatParameterStorageConverter<1>::GetInstance(), modulatable,
                                        true)
{
}

int32_t PanParameterDescriptor::GetRelativeStepSize() const
{
    return 10;
}

Value PanParameterDescriptor::ConvertTextToValue(const std::string& text) const
{
    const std::string upper = Poco::toUpper(Poco::trim(text));
    if (upper == "C0")
        return Value(0);

    const bool left = !upper.empty() && upper[0] == 'L';
    const bool right = !upper.empty() && upper[0] == 'R';
    // The leading letter is stripped before parsing. "L50" gives -50, "R35" gives 35 and "-20"
    // gives -20, while "L-20" gives 20 because the sign is applied twice. Unreadable text gives
    // the centre.
    int number = 0;
    // A text that is no pan reads as the centre rather than failing the whole edit.
    if (!Poco::NumberParser::tryParse(left || right ? upper.substr(1) : upper, number, ','))
        return Value(0);
    // Negating in 64 bits lets "L-2147483648" become 2147483648, which then clamps to INT32_MAX.
    const int64_t pan = left ? -static_cast<int64_t>(number) : number;
    return Value(static_cast<int32_t>(std::clamp<int64_t>(pan, INT32_MIN, INT32_MAX)));
}

std::string PanParameterDescriptor::ConvertValueToText(const Value& value) const
{
    const int32_t pan = value.GetInt();
    if (pan == 0)
        return "C0";
    std::string text(1, pan < 0 ? 'L' : 'R');
    // The magnitude is taken in 64 bits so that INT32_MIN can be negated without overflow.
    text += std::to_string(pan < 0 ? -static_cast<int64_t>(pan) : pan);
    return text;
}

int32_t PanParameterDescriptor::GetMaxTextLength() const
{
    // "L100" and "R100" need four characters.
    return 4;
}

} // namespace Corvane
