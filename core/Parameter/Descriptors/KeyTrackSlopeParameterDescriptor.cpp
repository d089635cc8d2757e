/*
 * Formats a key-track slope held in hundredths, stores it through the shared scaled float
 * converter and steps it by whole units.
 */
#include "Parameter/Descriptors/KeyTrackSlopeParameterDescriptor.h"

#include "Parameter/Conversion/ParameterStorageConverter.h"

#include <cstdio>

namespace Corvane
{

KeyTrackSlopeParameterDescriptor::KeyTrackSlopeParameterDescriptor(const char* descriptorName,
                                                                   float minimumValue, float maximumValue,
                                                                   bool modulatable)
    : ScaledValueParameterDescriptor<100>(descriptorName, minimumValue, maximumValue,
                                          &ScaledFloatParameterStorageConverter<100>::GetInstance(),
                                          modulatable, true)
{
}

int32_t KeyTrackSlopeParameterDescriptor::GetRelativeStepSize() const
{
    // One relative step is 100 hundredths, so each step moves the slope by 1.00.
    return 100;
}

std::string KeyTrackSlopeParameterDescriptor::ConvertValueToText(const Value& value) const
{
    const int32_t slope = value.GetInt();
    // The ends are tested with <= and >=, so values pushed past the range still read as infinite.
    if (slope <= GetMinInt())
        return "-Inf";
    if (slope >= GetMaxInt())
        return "+Inf";
    char text[32];
    // Prints two decimals in whole units and adds a sign only above 0, since snprintf prints the
    // minus itself: 150 gives "+1.50", -25 gives "-0.25" and 0 gives "0.00".
    std::snprintf(text, sizeof text, "%s%.2f", slope > 0 ? "+" : "", static_cast<double>(slope) * 0.01);
    return text;
}

} // namespace Corvane
