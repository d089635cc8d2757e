/*
 * A master tuning whose text converter writes the cents with the pitch of A they give and reads
 * back only the leading number. The constructor swaps that converter in after the base constructor
 * has run. The unit text is empty because the converter writes "cents" itself.
 */
#include "Parameter/Descriptors/Pitch/MasterTuneParameterDescriptor.h"

#include "Parameter/Conversion/ParameterStorageConverter.h"

#include <cmath>
#include <cstdio>

namespace Corvane
{

MasterTuneParameterDescriptor::ParameterTextConverter::ParameterTextConverter()
    : DecimalNumberParameterTextConverter(1, true)
{
}

std::string MasterTuneParameterDescriptor::ParameterTextConverter::ConvertValueToText(int32_t cents) const
{
    char pitch[64];
    // The pitch is 440 × 2^(cents/1200), so +10 cents gives 440 × 2^(1/120) ≈ 442.55 Hz.
    std::snprintf(pitch, sizeof(pitch), "%.2f", 440.0 * std::exp2(static_cast<double>(cents) / 1200.0));
    return DecimalNumberParameterTextConverter::ConvertValueToText(cents) + " cents (" + pitch + " Hz)";
}

int32_t
MasterTuneParameterDescriptor::ParameterTextConverter::ConvertTextToValue(const std::string& text) const
{
    // Cuts at the first character that is not a sign, digit or point, so "+10 cents (442.55 Hz)"
    // parses as "+10". With no such character, find returns npos and the whole text is kept.
    const size_t end = text.find_first_not_of("+-0123456789.");
    return DecimalNumberParameterTextConverter::ConvertTextToValue(text.substr(0, end));
}

//==============================================================================
MasterTuneParameterDescriptor::MasterTuneParameterDescriptor(const char* descriptorName, float minimumValue,
                                                             float maximumValue)
    : ScaledValueParameterDescriptor<1>(descriptorName, minimumValue, maximumValue,
                                        &ScaledFloatParameterStorageConverter<1>::GetInstance(), false, true)
{
    SetConverters(&tuneTextConverter, &ScaledFloatParameterStorageConverter<1>::GetInstance());
}

int32_t MasterTuneParameterDescriptor::GetRelativeStepSize() const
{
    return 10;
}

std::string MasterTuneParameterDescriptor::GetUnitText() const
{
    return {};
}

} // namespace Corvane
