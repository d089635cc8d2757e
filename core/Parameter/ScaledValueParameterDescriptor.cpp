/*
 * Defines descriptors whose stored integers count steps of 1/Scale of a real value. The
 * constructor rounds the real bounds to those steps, then installs its member text converter, the
 * given storage converter and, when asked, the modulation intensity descriptor.
 * ExpPiecewiseControlTaper approximates an exponential curve with break points at each quarter of
 * control travel. The explicit instantiations at the end fix which Scale and StepSize combinations
 * exist.
 */
#include "Parameter/ScaledValueParameterDescriptor.h"

#include "Parameter/Conversion/ParameterStorageConverter.h"

#include <cmath>

namespace Corvane
{

namespace
{

// Rounds to the nearest integer with halves going away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t Rounded(float number)
{
    return static_cast<int32_t>(std::lroundf(number));
}

} // namespace

template <int Scale>
ScaledValueParameterDescriptorSupport<Scale>::ExpPiecewiseControlTaper::ExpPiecewiseControlTaper(
    const ParameterDescriptor& descriptor, float c, float d, float k)
    : curve(k)
{
    // The points are computed in the real unit and counted in the descriptor's 1/Scale steps.
    const float q = secondFactor;
    const auto units = static_cast<float>(Scale);
    // The ends take the descriptor's own bounds, not a computed value, so the taper spans the full
    // integer range.
    AddBreakPoint(BreakPoint{0.0f, descriptor.GetMinValue(), 0.0f});

    const float quarters[] = {0.25f, 0.5f, 0.75f};
    // For a range with no negative part, the value at travel x is k*exp((g+l*x)/q)-1, which is c
    // at x=0 and d at x=1, so q cancels out. Example with c=0, d=99, k=1 and Scale 10: the quarter
    // points are 22, 90 and 306 steps.
    if (c >= 0.0f)
    {
        const float g = q * std::log((c + 1.0f) / k);
        const float l = q * std::log((d + 1.0f) / k) - g;
        for (const float x : quarters)
            AddBreakPoint(x, Rounded((k * std::exp((g + l * x) / q) - 1.0f) * units));
    }
    else if (d >= 0.0f)
    {
        // The range crosses 0: each side gets the share of travel a linear control would give it.
        const float t = 0.5f - (c + d) * 0.5f / (d - c);
        // The negative side uses the mirrored curve, running from c at u=0 to 0 at u=1 over travel
        // 0..t. Example: c=-10 and d=30 give t = 0.5 - 20*0.5/40 = 0.25, which is where 0 falls in
        // a linear sweep.
        const float h = q * std::log((1.0f - c) / k);
        const float m = -(q * std::log(k)) - h;
        for (const float u : quarters)
            AddBreakPoint(t * u, Rounded((k * std::exp((m * u + h) / q) - 1.0f) * -units));
        // Zero sits exactly at travel t and joins the two halves.
        AddBreakPoint(t, 0);
        // The positive side covers travel t..1: u=0 gives 0 and u=1 gives d.
        const float e = q * std::log(k);
        const float g = q * std::log((d + 1.0f) / k) + e;
        for (const float u : quarters)
            AddBreakPoint(t + (1.0f - t) * u, Rounded((k * std::exp((g * u - e) / q) - 1.0f) * units));
    }
    else
    {
        // For a wholly negative range, the mirrored curve runs from c at u=0 to d at u=1.
        const float h = q * std::log((1.0f - c) / k);
        const float m = q * std::log((1.0f - d) / k) - h;
        for (const float u : quarters)
            AddBreakPoint(u, Rounded((k * std::exp((m * u + h) / q) - 1.0f) * -units));
    }

    AddBreakPoint(BreakPoint{1.0f, descriptor.GetMaxValue(), 0.0f});
}

//==============================================================================
template <int Scale>
ScaledValueParameterDescriptor<Scale>::ScaledValueParameterDescriptor(
    const char* descriptorName, float minimumValue, float maximumValue,
    const ParameterStorageConverter* storage, bool modulatable, bool isLinear)
    : BasicParameterDescriptor(descriptorName, static_cast<int32_t>(std::lroundf(minimumValue * Scale)),
                               static_cast<int32_t>(std::lroundf(maximumValue * Scale)), nullptr, NumericInt,
                               storage, false, isLinear)
    , scaledTextConverter(minimumValue < 0.0f)
{
    // The converter is a member, so it exists only once the base is built; the intensity descriptor
    // takes the converters it finds, so it comes after them.
    SetConverters(&scaledTextConverter, storage);
    // Only modulatable descriptors get an intensity descriptor, and it is built from the
    // converters just set.
    if (modulatable)
        CreateModulationIntensityDescriptor();
}

// Stores values through the shared ScaledFloatParameterStorageConverter of the same Scale.
template <int Scale, int StepSize>
SteppedScaledValueParameterDescriptor<Scale, StepSize>::SteppedScaledValueParameterDescriptor(
    const char* descriptorName, float minimumValue, float maximumValue, bool modulatable, bool isLinear)
    : ScaledValueParameterDescriptor<Scale>(descriptorName, minimumValue, maximumValue,
                                            &ScaledFloatParameterStorageConverter<Scale>::GetInstance(),
                                            modulatable, isLinear)
{
}

PercentTenthsParameterDescriptor::PercentTenthsParameterDescriptor(const char* descriptorName,
                                                                   float minimumValue, float maximumValue,
                                                                   bool modulatable, bool isLinear)
    : PercentParameterDescriptorBase<10, 10>(descriptorName, minimumValue, maximumValue, modulatable,
                                             isLinear)
{
}

PercentHundredthsParameterDescriptor::PercentHundredthsParameterDescriptor(const char* descriptorName,
                                                                           float minimumValue,
                                                                           float maximumValue,
                                                                           bool modulatable, bool isLinear)
    : PercentParameterDescriptorBase<100, 100>(descriptorName, minimumValue, maximumValue, modulatable,
                                               isLinear)
{
}

// Only these Scale and StepSize combinations are compiled here, so any other combination needs a
// line of its own.
template struct ScaledValueParameterDescriptorSupport<1>;
template struct ScaledValueParameterDescriptorSupport<2>;
template struct ScaledValueParameterDescriptorSupport<10>;
template struct ScaledValueParameterDescriptorSupport<100>;
template struct ScaledValueParameterDescriptorSupport<1000>;
template class ScaledValueParameterDescriptor<1>;
template class ScaledValueParameterDescriptor<2>;
template class ScaledValueParameterDescriptor<10>;
template class ScaledValueParameterDescriptor<100>;
template class ScaledValueParameterDescriptor<1000>;
template class SteppedScaledValueParameterDescriptor<1, 10>;
template class SteppedScaledValueParameterDescriptor<10, 10>;
template class SteppedScaledValueParameterDescriptor<100, 10>;
template class SteppedScaledValueParameterDescriptor<100, 25>;
template class SteppedScaledValueParameterDescriptor<100, 100>;
template class PercentParameterDescriptorBase<1, 10>;
template class PercentParameterDescriptorBase<10, 10>;
template class PercentParameterDescriptorBase<100, 100>;

} // namespace Corvane
