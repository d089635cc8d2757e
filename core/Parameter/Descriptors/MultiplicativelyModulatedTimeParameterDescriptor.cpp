/*
 * Describes time parameters whose modulation multiplies the time. The lane's modulation sum times
 * the intensity descriptor's magnitude, clamped to its range, becomes the factor 2^(amount/100),
 * so 100 units double the time. Every evaluation starts with ReadInputs, which takes the stored
 * integer and the four lane sums from the parameter object. Single-lane paths use std::exp and
 * std::log, while the four-lane paths use FastExp2 and FastLn4 on all lanes at once. Shifts first
 * move a time in the log domain toward the modulation maximum or toward 0.001 steps, and
 * modulation is applied after that. Two subclasses add fixed control tapers.
 */
#include "Parameter/Descriptors/MultiplicativelyModulatedTimeParameterDescriptor.h"

#include "Parameter/Descriptors/ExponentialModulationIntensityParameterDescriptor.h"
#include "Parameter/Objects/ModulatableIntParameterBase.h"
#include "Parameter/Signal/FastExp2.h"
#include "Parameter/Signal/FastLog4.h"

#include <algorithm>
#include <cmath>

namespace Corvane
{

namespace
{

// 100 units per doubling of the time.
constexpr float unitsPerLog = 144.2695f;

// ln 2 / 100: the factor of one unit of modulation amount.
constexpr float factorPerAmount = 0.0069314716f;

// A negative shift of 1 takes a time down to this many steps; ln of it.
constexpr float shortestShiftedTime = 0.001f;
constexpr float logShortestShiftedTime = -6.9077554f;

int32_t ToInt(float number)
{
    if (std::isnan(number))
        return 0;
    // 2147483520 is the largest float below 2^31, so the cast cannot overflow. NaN is caught first
    // because std::clamp would pass it through.
    return static_cast<int32_t>(std::clamp(number, -2147483520.0f, 2147483520.0f));
}

IntLanes RoundLanes(const FloatLanes& times)
{
    IntLanes result{};
    for (size_t lane = 0; lane < result.size(); ++lane)
        result[lane] = ToInt(std::round(times[lane]));
    return result;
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

// The integer range is the float range in steps, widened outward: 0.001 s .. 20 s at 1000 steps
// per second gives 1..20000.
MultiplicativelyModulatedTimeParameterDescriptor::MultiplicativelyModulatedTimeParameterDescriptor(
    const char* descriptorName, float minimumValue, float maximumValue, float modulationMinimum,
    float modulationMaximum, float smallestTime, float timeScale, bool modulatable)
    : QuantizedValueParameterDescriptor(descriptorName, ToInt(std::floor(minimumValue * timeScale)),
                                        ToInt(std::ceil(maximumValue * timeScale)), timeScale,
                                        DecimalsForScale(timeScale), minimumValue < 0.0f, false)
    , minimumTime(smallestTime)
    , minimumTimeSteps(smallestTime * timeScale)
    , logMinimum(std::log(std::max(smallestTime * timeScale, std::floor(modulationMinimum * timeScale))))
    , logMaximum(std::log(std::ceil(modulationMaximum * timeScale)))
{
    using Support = MultiplicativelyModulatedTimeParameterDescriptorSupport;
    // A maximum of one second or more is shown in seconds. Shorter maxima are shown in
    // milliseconds, where one millisecond holds timeScale / 1000 steps.
    if (maximumValue >= 1.0f)
        timeTextConverter =
            std::make_unique<Support::SecondsTextConverter>(timeScale, DecimalsForScale(timeScale), false);
    else
        timeTextConverter = std::make_unique<Support::MillisecondsTextConverter>(
            timeScale * 0.001f, DecimalsForScale(timeScale * 0.001f), false);
    // The text converter is owned by timeTextConverter, so it lives as long as the descriptor that
    // points at it.
    SetConverters(timeTextConverter.get(), &quantizedStorageConverter);

    // Only a modulatable time gets an intensity descriptor. Without one, ReadInputs stops before
    // reading any sums.
    if (modulatable)
        SetModulationIntensityDescriptor(
            std::make_unique<ExponentialModulationIntensityParameterDescriptor<2, 100>>(this,
                                                                                        factorPerAmount));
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
    // Both bounds convert the time in seconds into units of 100 per doubling. The time is held at
    // no less than minimumTime so the log stays finite. Floor here and ceil in GetModulatedMax
    // make the log range enclose the time range.
    const float seconds = std::max(static_cast<float>(GetMinInt()) / scale, minimumTime);
    return ToInt(std::floor(std::log(seconds) * unitsPerLog));
}

int32_t MultiplicativelyModulatedTimeParameterDescriptor::GetModulatedMax() const
{
    const float seconds = std::max(static_cast<float>(GetMaxInt()) / scale, minimumTime);
    // For example, 20 s gives ln 20 times 144.27, about 432.2, rounded up to 433.
    return ToInt(std::ceil(std::log(seconds) * unitsPerLog));
}

MultiplicativelyModulatedTimeParameterDescriptor::Inputs
MultiplicativelyModulatedTimeParameterDescriptor::ReadInputs(ServerObject* parameter,
                                                             const ModulationSourceData* voices)
{
    Inputs inputs;
    if (parameter == nullptr)
        return inputs;
    inputs.value = static_cast<float>(parameter->GetValue().GetInt());
    auto* modulatable = dynamic_cast<ModulatableIntParameterBase*>(parameter);
    // Sums are read only for a modulatable integer parameter with at least one child, given voice
    // data and an existing intensity descriptor. Otherwise only the stored value is filled in.
    if (modulatable == nullptr || voices == nullptr || modulatable->GetNumChildren() == 0 ||
        GetModulationIntensityDescriptor() == nullptr)
        return inputs;
    inputs.sums = modulatable->SumModulations(voices);
    inputs.modulated =
        std::any_of(inputs.sums.begin(), inputs.sums.end(), [](float sum) { return sum != 0.0f; });
    return inputs;
}

float MultiplicativelyModulatedTimeParameterDescriptor::Modulate(float value, float sum) const
{
    const ModulationIntensityParameterDescriptor* intensity = GetModulationIntensityDescriptor();
    // The amount is magnitude times sum, held inside the intensity descriptor's integer range.
    // exp(amount * ln2 / 100) equals 2^(amount/100), so an amount of 100 doubles the time and -200
    // quarters it.
    const float amount =
        std::clamp(static_cast<float>(intensity->GetMagnitude()) * sum,
                   static_cast<float>(intensity->GetMinInt()), static_cast<float>(intensity->GetMaxInt()));
    const float factor = std::exp(amount * factorPerAmount);
    // A lengthening factor starts from at least minimumTimeSteps, so a time of 0 can still grow: 0
    // with factor 2 and minimumTimeSteps 1 gives 2. Shortening keeps the value as it is.
    const float base = factor > 1.0f ? std::max(value, minimumTimeSteps) : value;
    return std::clamp(base * factor, static_cast<float>(GetMinInt()), static_cast<float>(GetMaxInt()));
}

float MultiplicativelyModulatedTimeParameterDescriptor::Shift(float value, float shift) const
{
    if (shift > 0.0f)
    {
        const float start = std::log(std::max(value, minimumTimeSteps));
        // A positive shift moves ln(value) linearly toward logMaximum, which interpolates
        // geometrically. Value 100 with shift 0.5 and logMaximum = ln 10000 gives e^((ln 100 + ln
        // 10000) / 2) = 1000, and shift 1 lands on the modulation maximum.
        return std::exp(start + (logMaximum - start) * shift);
    }
    if (shift < 0.0f)
    {
        // A negative shift heads for 0.001 steps. The start is also held at 0.001 or more so its
        // log is finite, and shift -1 gives exactly that floor.
        const float start = std::log(std::max(value, shortestShiftedTime));
        return std::exp(start + (logShortestShiftedTime - start) * -shift);
    }
    return value;
}

float MultiplicativelyModulatedTimeParameterDescriptor::GetModulatedFloatForLane(
    ServerObject* parameter, const ModulationSourceData* voices, int32_t lane)
{
    const Inputs inputs = ReadInputs(parameter, voices);
    // The lane is clamped to 0..3 to stay within the four sums. A zero sum returns the stored
    // value as it is.
    const float sum = inputs.sums[static_cast<size_t>(std::clamp(lane, 0, 3))];
    return sum == 0.0f ? inputs.value : Modulate(inputs.value, sum);
}

int32_t MultiplicativelyModulatedTimeParameterDescriptor::GetModulatedValueForLane(
    ServerObject* parameter, const ModulationSourceData* voices, int32_t lane)
{
    // The modulated float is rounded to the nearest step.
    return ToInt(std::round(GetModulatedFloatForLane(parameter, voices, lane)));
}

FloatLanes MultiplicativelyModulatedTimeParameterDescriptor::ModulateLanes(const FloatLanes& values,
                                                                           const FloatLanes& sums) const
{
    // When no lane is modulated, the values are returned without computing any factor.
    if (std::all_of(sums.begin(), sums.end(), [](float sum) { return sum == 0.0f; }))
        return values;

    const ModulationIntensityParameterDescriptor* intensity = GetModulationIntensityDescriptor();
    const auto magnitude = static_cast<float>(intensity->GetMagnitude());
    const auto lowest = static_cast<float>(intensity->GetMinInt());
    const auto highest = static_cast<float>(intensity->GetMaxInt());
    FloatLanes octaves{};
    for (size_t lane = 0; lane < octaves.size(); ++lane)
        octaves[lane] = std::clamp(magnitude * sums[lane], lowest, highest) * 0.01f;
    const FloatLanes factors = FastExp2::Exp2x4(octaves);

    FloatLanes result = values;
    for (size_t lane = 0; lane < result.size(); ++lane)
    {
        // A lane with a zero sum keeps its value, as GetModulatedFloatForLane does.
        if (sums[lane] == 0.0f)
            continue;
        const float base = factors[lane] > 1.0f ? std::max(values[lane], minimumTimeSteps) : values[lane];
        result[lane] = std::clamp(base * factors[lane], static_cast<float>(GetMinInt()),
                                  static_cast<float>(GetMaxInt()));
    }
    return result;
}

FloatLanes
MultiplicativelyModulatedTimeParameterDescriptor::EvaluateForLanes(ServerObject* parameter,
                                                                   const ModulationSourceData* voices)
{
    const Inputs inputs = ReadInputs(parameter, voices);
    // The stored value is copied into every lane before modulation.
    return ModulateLanes(AllLanes(inputs.value), inputs.sums);
}

IntLanes MultiplicativelyModulatedTimeParameterDescriptor::GetModulatedValuesForLanes(
    ServerObject* parameter, const ModulationSourceData* voices)
{
    return RoundLanes(EvaluateForLanes(parameter, voices));
}

int32_t MultiplicativelyModulatedTimeParameterDescriptor::GetShiftedValueForLane(
    ServerObject* parameter, const ModulationSourceData* voices, int32_t lane, float shift, bool reduce)
{
    const Inputs inputs = ReadInputs(parameter, voices);
    float sum = inputs.sums[static_cast<size_t>(std::clamp(lane, 0, 3))];
    const float shifted = Shift(inputs.value, shift);
    if (reduce)
    {
        // With reduce, modulation fades out as the shift rises. The sum is scaled by 1 - 4 *
        // shift, so shift 0.1 keeps 60 % of it, and from 0.25 upward only the shifted time is
        // returned. Negative shifts keep the full sum.
        if (sum == 0.0f || shift >= 0.25f)
            return ToInt(std::round(shifted));
        sum -= 4.0f * std::max(shift, 0.0f) * sum;
    }
    return ToInt(std::round(sum == 0.0f ? shifted : Modulate(shifted, sum)));
}

IntLanes MultiplicativelyModulatedTimeParameterDescriptor::GetShiftedValuesForLanes(
    ServerObject* parameter, const ModulationSourceData* voices, const FloatLanes& shifts, bool reduce)
{
    const Inputs inputs = ReadInputs(parameter, voices);

    // The log-domain move of every lane at once: ln of the start, moved toward the end's ln, then
    // back through 2^(y / ln 2).
    FloatLanes starts{};
    FloatLanes ends{};
    for (size_t lane = 0; lane < starts.size(); ++lane)
    {
        const bool up = shifts[lane] > 0.0f;
        // Each lane takes the start floor and target of its own direction, as Shift does. A zero
        // shift takes the downward pair, but its result is replaced by the stored value below.
        starts[lane] = std::max(inputs.value, up ? minimumTimeSteps : shortestShiftedTime);
        ends[lane] = up ? logMaximum : logShortestShiftedTime;
    }
    const FloatLanes logStarts = FastLn4(starts);
    FloatLanes exponents{};
    // 1.442695 is 1/ln 2; it turns the interpolated natural log into a base-2 exponent for Exp2x4.
    for (size_t lane = 0; lane < exponents.size(); ++lane)
        exponents[lane] =
            (logStarts[lane] + (ends[lane] - logStarts[lane]) * std::abs(shifts[lane])) * 1.442695f;
    const FloatLanes moved = FastExp2::Exp2x4(exponents);

    FloatLanes values{};
    FloatLanes sums = inputs.sums;
    for (size_t lane = 0; lane < values.size(); ++lane)
    {
        values[lane] = shifts[lane] != 0.0f ? moved[lane] : inputs.value;
        // This is the same fade as in GetShiftedValueForLane. A sum set to 0 makes ModulateLanes
        // pass the shifted value through, as the single-lane path returns it directly.
        if (reduce)
            sums[lane] =
                shifts[lane] >= 0.25f ? 0.0f : sums[lane] - 4.0f * std::max(shifts[lane], 0.0f) * sums[lane];
    }

    return RoundLanes(ModulateLanes(values, sums));
}

float MultiplicativelyModulatedTimeParameterDescriptor::GetVoiceControlPosition(
    ServerObject* parameter, const ModulationSourceData* voices, int32_t lane)
{
    // Truncation rounds toward zero, so 2.7 steps gives position 2, whereas the sub-rate variant
    // rounds it to 3.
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
    // Between the minimum and the maximum, the quarter, half and three-quarter control points sit
    // at 0.1 s, 1 s and 5 s in steps. At 1000 steps per second that is 100, 1000 and 5000.
    AddBreakPoint(BreakPoint{0.0f, descriptor.GetMinValue(), 0.0f});
    AddBreakPoint(0.25f, ToInt(std::floor(timeScale * 0.1f)));
    AddBreakPoint(0.5f, ToInt(std::floor(timeScale)));
    AddBreakPoint(0.75f, ToInt(std::floor(timeScale * 5.0f)));
    AddBreakPoint(BreakPoint{1.0f, descriptor.GetMaxValue(), 0.0f});
}

// taper is initialized after the base class, so its constructor can read the time scale and range
// from the finished base part.
AnalogAdsrTimeParameterDescriptor::AnalogAdsrTimeParameterDescriptor(
    const char* descriptorName, float minimumValue, float maximumValue, float modulationMinimum,
    float modulationMaximum, float smallestTime, float timeScale, bool modulatable)
    : MultiplicativelyModulatedTimeParameterDescriptor(descriptorName, minimumValue, maximumValue,
                                                       modulationMinimum, modulationMaximum, smallestTime,
                                                       timeScale, modulatable)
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
    // The points sit at 0.6 %, 3.3 %, 17 % and 100 % of maximumSeconds. For 10 s at 1000 steps per
    // second that is about 60, 330, 1700 and 10000 steps.
    AddBreakPoint(0.25f, ToInt(std::floor((m * 0.006f) * timeScale)));
    AddBreakPoint(0.5f, ToInt(std::floor((m * 0.033f) * timeScale)));
    AddBreakPoint(0.75f, ToInt(std::floor((m * 0.17f) * timeScale)));
    AddBreakPoint(1.0f, ToInt(std::floor(m * timeScale)));
}

RhythmicStepGeneratorDurationParameterDescriptor::RhythmicStepGeneratorDurationParameterDescriptor(
    const char* descriptorName, float minimumValue, int32_t maximumSeconds, float modulationMinimum,
    float modulationMaximum, float smallestTime, float timeScale, bool modulatable)
    : MultiplicativelyModulatedTimeParameterDescriptor(
          descriptorName, minimumValue, static_cast<float>(maximumSeconds), modulationMinimum,
          modulationMaximum, smallestTime, timeScale, modulatable)
    , taper(*this, maximumSeconds)
{
}

ParameterControlTaper* RhythmicStepGeneratorDurationParameterDescriptor::GetControlTaper() const
{
    return &taper;
}

} // namespace Corvane
