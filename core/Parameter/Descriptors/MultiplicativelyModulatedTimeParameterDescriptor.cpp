#include "Parameter/Descriptors/MultiplicativelyModulatedTimeParameterDescriptor.h"

#include "Parameter/Descriptors/ExponentialModulationIntensityParameterDescriptor.h"
#include "Parameter/ModulatableIntParameterBase.h"

#include <algorithm>
#include <cmath>

namespace Corvane
{

namespace
{

// 100 units per doubling of the time.
constexpr float unitsPerLog = 144.2695f;

int32_t ToInt(float number)
{
    if (std::isnan(number))
        return 0;
    return static_cast<int32_t>(std::clamp(number, -2147483520.0f, 2147483520.0f));
}

// The decimals that show every step of u units per displayed unit: one more than a step needs when
// the steps do not fall on a decimal grid (750 per second shows 4 decimals, 1000 per second 3).
int32_t DecimalsForScale(float stepsPerUnit)
{
    if (stepsPerUnit <= 0.0f)
        return 0;
    const int32_t decimals = DecimalsForResolution(1.0f / stepsPerUnit);
    const float grid = std::pow(10.0f, static_cast<float>(decimals));
    const bool onGrid = grid == stepsPerUnit || grid == 2.0f * stepsPerUnit || grid == 5.0f * stepsPerUnit;
    return onGrid ? decimals : decimals + 1;
}

} // namespace

MultiplicativelyModulatedTimeParameterDescriptor::MultiplicativelyModulatedTimeParameterDescriptor(
    const char* descriptorName, float minimum, float maximum, float modulationMinimum,
    float modulationMaximum, float smallestTime, float timeScale, bool modulatable)
    : QuantizedValueParameterDescriptor(descriptorName, ToInt(std::floor(minimum * timeScale)),
                                        ToInt(std::ceil(maximum * timeScale)), timeScale,
                                        DecimalsForScale(timeScale), minimum < 0.0f, false)
    , minimumTime(smallestTime)
    , minimumTimeSteps(smallestTime * timeScale)
    , logMinimum(std::log(std::max(smallestTime * timeScale, std::floor(modulationMinimum * timeScale))))
    , logMaximum(std::log(std::ceil(modulationMaximum * timeScale)))
{
    using Support = MultiplicativelyModulatedTimeParameterDescriptorSupport;
    if (maximum >= 1.0f)
        timeTextConverter =
            std::make_unique<Support::SecondsTextConverter>(timeScale, DecimalsForScale(timeScale), false);
    else
        timeTextConverter = std::make_unique<Support::MillisecondsTextConverter>(
            timeScale * 0.001f, DecimalsForScale(timeScale * 0.001f), false);
    SetConverters(timeTextConverter.get(), &quantizedStorageConverter);

    if (modulatable)
        SetModulationIntensityDescriptor(
            std::make_unique<ExponentialModulationIntensityParameterDescriptor<2, 100>>(this, 0.0069314716f));
}

// The intensity refers to this descriptor and the converter is in use until the end.
MultiplicativelyModulatedTimeParameterDescriptor::~MultiplicativelyModulatedTimeParameterDescriptor()
{
    SetModulationIntensityDescriptor(nullptr);
}

int32_t MultiplicativelyModulatedTimeParameterDescriptor::GetRelativeStepSize() const
{
    return 1;
}

bool MultiplicativelyModulatedTimeParameterDescriptor::IsLinearNumeric() const
{
    return false;
}

int32_t MultiplicativelyModulatedTimeParameterDescriptor::GetModulatedMin() const
{
    const float seconds = std::max(static_cast<float>(GetMinInt()) / scale, minimumTime);
    return ToInt(std::floor(std::log(seconds) * unitsPerLog));
}

int32_t MultiplicativelyModulatedTimeParameterDescriptor::GetModulatedMax() const
{
    const float seconds = std::max(static_cast<float>(GetMaxInt()) / scale, minimumTime);
    return ToInt(std::ceil(std::log(seconds) * unitsPerLog));
}

float MultiplicativelyModulatedTimeParameterDescriptor::GetModulatedFloatForLane(
    ServerObject* parameter, const ModulationSourceData* voices, int32_t lane)
{
    if (parameter == nullptr)
        return 0.0f;
    const auto value = static_cast<float>(parameter->GetValue().GetInt());
    auto* modulatable = dynamic_cast<ModulatableIntParameterBase*>(parameter);
    if (modulatable == nullptr || voices == nullptr || modulatable->GetNumChildren() == 0)
        return value;

    const float sum = modulatable->SumModulations(voices)[static_cast<size_t>(std::clamp(lane, 0, 3))];
    const ModulationIntensityParameterDescriptor* intensity = GetModulationIntensityDescriptor();
    if (sum == 0.0f || intensity == nullptr)
        return value;

    // The amounts add in units of 1/100 octave; the logarithmic bounds are those of step counts.
    const float logSteps = std::log(std::max(value, minimumTimeSteps)) +
                           sum * static_cast<float>(intensity->GetMagnitude()) / unitsPerLog;
    return std::exp(std::clamp(logSteps, logMinimum, std::max(logMinimum, logMaximum)));
}

int32_t MultiplicativelyModulatedTimeParameterDescriptor::GetModulatedValueForLane(
    ServerObject* parameter, const ModulationSourceData* voices, int32_t lane)
{
    return ToInt(std::round(GetModulatedFloatForLane(parameter, voices, lane)));
}

float MultiplicativelyModulatedTimeParameterDescriptor::GetVoiceControlPosition(
    ServerObject* parameter, const ModulationSourceData* voices, int32_t lane)
{
    return ValueToControlPosition(
        Value(ToInt(std::trunc(GetModulatedFloatForLane(parameter, voices, lane)))));
}

float SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor::GetVoiceControlPosition(
    ServerObject* parameter, const ModulationSourceData* voices, int32_t lane)
{
    return ValueToControlPosition(Value(GetModulatedValueForLane(parameter, voices, lane)));
}

//==============================================================================
AnalogAdsrTimeParameterDescriptor::ControlTaper::ControlTaper(
    const MultiplicativelyModulatedTimeParameterDescriptor& descriptor)
{
    const float timeScale = descriptor.GetTimeScale();
    AddBreakPoint(BreakPoint{0.0f, descriptor.GetMinValue(), 0.0f});
    AddBreakPoint(0.25f, ToInt(std::floor(timeScale * 0.1f)));
    AddBreakPoint(0.5f, ToInt(std::floor(timeScale)));
    AddBreakPoint(0.75f, ToInt(std::floor(timeScale * 5.0f)));
    AddBreakPoint(BreakPoint{1.0f, descriptor.GetMaxValue(), 0.0f});
}

AnalogAdsrTimeParameterDescriptor::AnalogAdsrTimeParameterDescriptor(
    const char* descriptorName, float minimum, float maximum, float modulationMinimum,
    float modulationMaximum, float smallestTime, float timeScale, bool modulatable)
    : MultiplicativelyModulatedTimeParameterDescriptor(descriptorName, minimum, maximum, modulationMinimum,
                                                       modulationMaximum, smallestTime, timeScale,
                                                       modulatable)
    , taper(*this)
{
}

ParameterControlTaper* AnalogAdsrTimeParameterDescriptor::GetControlTaper() const
{
    return &taper;
}

//==============================================================================
RhythmicStepGeneratorDurationParameterDescriptor::DurationTaper::DurationTaper(
    const MultiplicativelyModulatedTimeParameterDescriptor& descriptor, int32_t maximumSeconds)
{
    const float m = static_cast<float>(maximumSeconds);
    const float timeScale = descriptor.GetTimeScale();
    AddBreakPoint(BreakPoint{0.0f, descriptor.GetMinValue(), 0.0f});
    AddBreakPoint(0.25f, ToInt(std::floor((m * 0.006f) * timeScale)));
    AddBreakPoint(0.5f, ToInt(std::floor((m * 0.033f) * timeScale)));
    AddBreakPoint(0.75f, ToInt(std::floor((m * 0.17f) * timeScale)));
    AddBreakPoint(1.0f, ToInt(std::floor(m * timeScale)));
}

RhythmicStepGeneratorDurationParameterDescriptor::RhythmicStepGeneratorDurationParameterDescriptor(
    const char* descriptorName, float minimum, int32_t maximumSeconds, float modulationMinimum,
    float modulationMaximum, float smallestTime, float timeScale, bool modulatable)
    : MultiplicativelyModulatedTimeParameterDescriptor(
          descriptorName, minimum, static_cast<float>(maximumSeconds), modulationMinimum, modulationMaximum,
          smallestTime, timeScale, modulatable)
    , taper(*this, maximumSeconds)
{
}

ParameterControlTaper* RhythmicStepGeneratorDurationParameterDescriptor::GetControlTaper() const
{
    return &taper;
}

} // namespace Corvane
