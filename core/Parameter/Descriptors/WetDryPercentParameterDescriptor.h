#pragma once

#include "Parameter/BasicParameterDescriptor.h"
#include "Parameter/Conversion/ParameterTextConverter.h"

namespace Corvane
{

/** An effect's wet/dry balance in percent of wet signal, shown as the two shares ("30:70"), with
    "Dry", "Wet" and "-Wet" (phase-inverted wet) at the ends. Always modulatable.
*/
class WetDryPercentParameterDescriptor : public BasicParameterDescriptor
{
public:
    WetDryPercentParameterDescriptor(const char* descriptorName, int32_t minimum, int32_t maximum);

    /** The balance texts; shared by every wet/dry descriptor. */
    class WetDryPercentParameterTextConverter : public ParameterTextConverter
    {
    public:
        constexpr WetDryPercentParameterTextConverter() = default;

        std::string ConvertValueToText(int32_t value) const override;

        /** "Dry", "Wet" and "-Wet" in any case and with spaces around them; otherwise the leading
            integer, or an even balance (50) when the text has none.
        */
        int32_t ConvertTextToValue(const std::string& text) const override;
    };

    static const WetDryPercentParameterTextConverter& GetTextConverterInstance();
};

} // namespace Corvane
