/*
 * Builds the envelope time descriptor, counted in envelope ticks. The tick rate comes from how
 * often the envelope is evaluated, and the control taper is fitted to that rate.
 */
#include "Parameter/Descriptors/Envelope/EGTimeParameterDescriptor.h"

#include <algorithm>
#include <cmath>

namespace Corvane
{

namespace
{

// Modulation lengthens times from at least this many seconds (4 ticks at 750 per second).
constexpr float shortestModulatedSeconds = 0.00533f;

int32_t Floor(float number)
{
    return static_cast<int32_t>(std::floor(number));
}

} // namespace

float EGTimeParameterDescriptor::TicksPerSecond(int32_t evaluationInterval)
{
    // Clamping the interval to at least 1 prevents division by zero. At interval 1 this is 48000 /
    // 64 = 750 ticks per second; at interval 8 it is 93.75.
    return 48000.0f / (64.0f * static_cast<float>(std::max(evaluationInterval, 1)));
}

EGTimeParameterDescriptor::ControlTaper::ControlTaper(const EGTimeParameterDescriptor& descriptor,
                                                      int32_t evaluationInterval)
{
    // The time scale is taken as ticks per second, so each inner break point is a number of
    // seconds times that rate, floored to whole ticks.
    const float ticks = descriptor.GetTimeScale();
    AddBreakPoint(BreakPoint{0.0f, descriptor.GetMinValue(), 0.0f});
    // At interval 1 the quarter point is floor(0.1 * 750) = 75 ticks. At interval 8 it is
    // floor(0.5 * 93.75) = 46 ticks.
    AddBreakPoint(0.25f, Floor((evaluationInterval < 8 ? 0.1f : 0.5f) * ticks));
    AddBreakPoint(0.5f, Floor(ticks));
    AddBreakPoint(0.75f, Floor(5.0f * ticks));
    // The two ends come from the descriptor's own range, so the taper always spans the full range.
    AddBreakPoint(BreakPoint{1.0f, descriptor.GetMaxValue(), 0.0f});
}

EGTimeParameterDescriptor::EGTimeParameterDescriptor(float maximumSeconds, float modulatedMaximumSeconds,
                                                     int32_t evaluationInterval)
    : SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor(
          "EG Time", 0.0f, maximumSeconds, 0.0f, modulatedMaximumSeconds, shortestModulatedSeconds,
          TicksPerSecond(evaluationInterval), true)
    , taper(*this, evaluationInterval)
{
}

ParameterControlTaper* EGTimeParameterDescriptor::GetControlTaper() const
{
    return &taper;
}

} // namespace Corvane
