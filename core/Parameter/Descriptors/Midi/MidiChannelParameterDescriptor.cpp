/*
 * Shows MIDI channels one higher than they are stored, with -1 written as "None". The descriptor
 * installs its own member converter for this.
 */
#include "Parameter/Descriptors/Midi/MidiChannelParameterDescriptor.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace Corvane
{

std::string MidiChannelParameterDescriptor::ParameterTextConverter::ConvertValueToText(int32_t value) const
{
    if (value == -1)
        return "None";
    // Widened to 64 bits so that INT32_MAX + 1 cannot overflow: 0 shows as "1" and 15 as "16".
    return std::to_string(static_cast<int64_t>(value) + 1);
}

int32_t
MidiChannelParameterDescriptor::ParameterTextConverter::ConvertTextToValue(const std::string& text) const
{
    if (text == "None")
        return -1;
    // Saturated, so that a huge number clips to the top channel instead of wrapping.
    const long long number = std::strtoll(text.c_str(), nullptr, 10);
    // strtoll gives 0 when no number leads the text. So "abc", like "0", becomes -1, the "None"
    // value. The clamp bounds keep the result inside int32 after subtracting one.
    return static_cast<int32_t>(std::clamp<long long>(number, INT32_MIN + 1LL, INT32_MAX + 1LL) - 1);
}

//==============================================================================
MidiChannelParameterDescriptor::MidiChannelParameterDescriptor(const char* descriptorName,
                                                               int32_t minimumValue, int32_t maximumValue)
    : BasicParameterDescriptor(descriptorName, minimumValue, maximumValue, nullptr, NumericInt, nullptr,
                               false, false)
{
    // The converter is a member, so each descriptor points at its own instance, which lives
    // exactly as long as the descriptor does.
    SetConverters(&channelTextConverter, nullptr);
}

} // namespace Corvane
