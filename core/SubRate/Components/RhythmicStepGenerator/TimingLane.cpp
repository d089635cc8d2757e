#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"

#include "Parameter/ParameterStorageConverter.h"

#include <cstdio>

namespace Corvane
{

TimingLane::SpeedScaleParameterIntensity::SpeedScaleParameterIntensity(ParameterDescriptor* target)
    : ModulationIntensityParameterDescriptor(target, nullptr, nullptr, 100, 0)
{
    taper.AddBreakPoint(0.0f, GetMinInt());
    taper.AddBreakPoint(0.33f, 100);
    taper.AddBreakPoint(0.67f, 1000);
    taper.AddBreakPoint(1.0f, GetMaxInt());
}

int32_t TimingLane::SpeedScaleParameterIntensity::GetMinInt() const
{
    return 0;
}

int32_t TimingLane::SpeedScaleParameterIntensity::GetMaxInt() const
{
    return 10000;
}

std::string TimingLane::SpeedScaleParameterIntensity::ConvertValueToText(const Value& value) const
{
    const float factor = static_cast<float>(value.GetInt()) * 0.01f;
    char text[48];
    std::snprintf(text, sizeof text, "%.2fx%s", static_cast<double>(factor), factor == 1.0f ? " (Off)" : "");
    return text;
}

ParameterDescriptor::ValueType TimingLane::SpeedScaleParameterIntensity::GetType() const
{
    return NumericInt;
}

bool TimingLane::SpeedScaleParameterIntensity::CanModulate() const
{
    return false;
}

ModulationIntensityParameterDescriptor*
TimingLane::SpeedScaleParameterIntensity::GetModulationIntensityDescriptor() const
{
    return nullptr;
}

ParameterControlTaper* TimingLane::SpeedScaleParameterIntensity::GetControlTaper() const
{
    return &taper;
}

//==============================================================================
TimingLane::SpeedScaleParameterDescriptor::SpeedScaleParameterDescriptor()
    : ScaledValueParameterDescriptor<100>("Speed Scaling", 0.01f, 100.0f,
                                          &ScaledFloatParameterStorageConverter<100>::GetInstance(), true,
                                          true)
    , speedIntensity(this)
{
    taper.AddBreakPoint(0.0f, GetMinInt());
    taper.AddBreakPoint(0.5f, 100);
    taper.AddBreakPoint(0.75f, 1000);
    taper.AddBreakPoint(1.0f, GetMaxInt());
}

int32_t TimingLane::SpeedScaleParameterDescriptor::GetRelativeStepSize() const
{
    return 100;
}

ParameterControlTaper* TimingLane::SpeedScaleParameterDescriptor::GetControlTaper() const
{
    return &taper;
}

ModulationIntensityParameterDescriptor*
TimingLane::SpeedScaleParameterDescriptor::GetModulationIntensityDescriptor() const
{
    return &speedIntensity;
}

} // namespace Corvane
