#pragma once

#include "Parameter/BasicParameterDescriptor.h"
#include "Parameter/Conversion/ParameterTextConverter.h"

namespace Corvane
{

/** MIDI channels, 0-based and shown from 1; -1, where the range holds it, is "None". */
class MidiChannelParameterDescriptor : public BasicParameterDescriptor
{
public:
    class ParameterTextConverter : public IntegerNumberParameterTextConverter<0>
    {
    public:
        std::string ConvertValueToText(int32_t value) const override;

        /** "None" exactly: -1; otherwise the leading decimal number less one. */
        int32_t ConvertTextToValue(const std::string& text) const override;
    };

    MidiChannelParameterDescriptor(const char* descriptorName, int32_t minimum, int32_t maximum);

private:
    ParameterTextConverter channelTextConverter;
};

} // namespace Corvane
