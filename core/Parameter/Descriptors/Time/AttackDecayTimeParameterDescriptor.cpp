#include "Parameter/Descriptors/Time/AttackDecayTimeParameterDescriptor.h"

#include <cmath>

namespace Corvane
{

namespace
{

// The shortest time a multiplication would start from; unused without modulation, kept for the
// logarithmic bounds.
constexpr float minimumModulatedTime = 0.001f;

// The times at the quarter, middle and three-quarter positions of the control.
constexpr float quarterSeconds = 0.023f;
constexpr float middleSeconds = 0.195f;
constexpr float threeQuarterSeconds = 1.57f;

int32_t WholeTicks(float seconds, float ticksPerSecond)
{
    return static_cast<int32_t>(std::floor(seconds * ticksPerSecond));
}

} // namespace

AttackDecayTimeParameterDescriptor::AttackDecayTimeParameterDescriptor(float ticksPerSecond)
    : SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor(
          "Time", 0.0f, maximumSeconds, 0.0f, maximumSeconds, minimumModulatedTime, ticksPerSecond, false)
{
    using BreakPoint = PiecewiseLinearParameterControlTaper::BreakPoint;
    taper.AddBreakPoint(BreakPoint{0.0f, GetMinValue(), 0.0f});
    taper.AddBreakPoint(0.25f, WholeTicks(quarterSeconds, ticksPerSecond));
    taper.AddBreakPoint(0.5f, WholeTicks(middleSeconds, ticksPerSecond));
    taper.AddBreakPoint(0.75f, WholeTicks(threeQuarterSeconds, ticksPerSecond));
    taper.AddBreakPoint(BreakPoint{1.0f, GetMaxValue(), 0.0f});
}

ParameterControlTaper* AttackDecayTimeParameterDescriptor::GetControlTaper() const
{
    return &taper;
}

} // namespace Corvane
