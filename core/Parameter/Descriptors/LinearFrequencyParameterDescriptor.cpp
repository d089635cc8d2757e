/*
 * Builds three frequency descriptors: a linear one whose control copies an exponential taper, an
 * LFO variant whose modulation works in 1/1000-octave units, and the fixed "LFO Frequency" with a
 * hand-placed taper. GetModulatedMin and GetModulatedMax map the step bounds into those log units
 * through LogUnits. GetModulatedFrequencies uses the span between them to cap each lane's
 * modulation before FastExp2 turns it into a frequency factor. Only the Scale values instantiated
 * at the end can be used from other files.
 */
#include "Parameter/Descriptors/LinearFrequencyParameterDescriptor.h"

#include "Parameter/Conversion/ParameterStorageConverter.h"
#include "Parameter/Descriptors/ExponentialModulationIntensityParameterDescriptor.h"
#include "Parameter/Objects/ModulatableIntParameterBase.h"
#include "Parameter/Signal/FastExp2.h"

#include <algorithm>
#include <cmath>

namespace Corvane
{

namespace
{

// 1000 units per doubling of the frequency; a frequency of 0 or below enters as the range's end.
// Single precision, as the other modulated bounds: 1442.6951 is a little above 1000 / ln 2, and in
// double precision ln 32 x 1442.6951 lands just above 5000, whose ceiling would be 5001.
int32_t LogUnits(int32_t thousandths, bool roundUp)
{
    // Input of 0 or below has no logarithm, so it gives 0 as an upper bound and nearly the lowest
    // int32 as a lower bound.
    if (thousandths <= 0)
        return roundUp ? 0 : -2147483647;
    const float units = std::log(static_cast<float>(thousandths) * 0.001f) * 1442.6951f;
    // For 1 thousandth (0.001 Hz) the units come to about -9965.8 and floor gives -9966, while
    // 32000 with ceil gives 5000.
    return static_cast<int32_t>(roundUp ? std::ceil(units) : std::floor(units));
}

} // namespace

template <int Scale>
LinearFrequencyParameterDescriptor<Scale>::LinearFrequencyParameterDescriptor(const char* descriptorName,
                                                                              float minimumValue,
                                                                              float maximumValue,
                                                                              bool modulatable)
    : ScaledValueParameterDescriptor<Scale>(descriptorName, minimumValue, maximumValue,
                                            &ScaledFloatParameterStorageConverter<Scale>::GetInstance(),
                                            modulatable, true)
{
    // Equal travel multiplies the frequency by equal factors.
    const typename ScaledValueParameterDescriptorSupport<Scale>::ExpPiecewiseControlTaper exponential(
        *this, minimumValue, maximumValue, 3.0f);
    for (const auto& point : exponential.GetBreakPoints())
        taper.AddBreakPoint(point);
}

template <int Scale> int32_t LinearFrequencyParameterDescriptor<Scale>::GetRelativeStepSize() const
{
    return Scale;
}

template <int Scale> std::string LinearFrequencyParameterDescriptor<Scale>::GetUnitText() const
{
    return "Hz";
}

template <int Scale> ParameterControlTaper* LinearFrequencyParameterDescriptor<Scale>::GetControlTaper() const
{
    return &taper;
}

//==============================================================================
template <int Scale>
ExponentialLfoFrequencyParameterDescriptor<Scale>::ExponentialLfoFrequencyParameterDescriptor(
    const char* descriptorName, float minimumValue, float maximumValue, bool modulatable)
    : LinearFrequencyParameterDescriptor<Scale>(descriptorName, minimumValue, maximumValue, false)
    , logMinimum(std::log(static_cast<float>(std::max(1, this->GetMinInt()))))
    , logMaximum(std::log(static_cast<float>(std::max(1, this->GetMaxInt()))))
{
    // The intensity descriptor is given 0.0006931472, which is ln 2 divided by 1000.
    if (modulatable)
        this->SetModulationIntensityDescriptor(
            std::make_unique<ExponentialModulationIntensityParameterDescriptor<2, 1000>>(this,
                                                                                         0.0006931472f));
}

template <int Scale>
ExponentialLfoFrequencyParameterDescriptor<Scale>::~ExponentialLfoFrequencyParameterDescriptor()
{
    this->SetModulationIntensityDescriptor(nullptr);
}

template <int Scale> int32_t ExponentialLfoFrequencyParameterDescriptor<Scale>::GetModulatedMin() const
{
    // For "LFO Frequency" this gives -9966 and GetModulatedMax gives 5000, a span of 14966 units,
    // or about 15 octaves.
    return LogUnits(this->GetMinInt(), false);
}

template <int Scale> int32_t ExponentialLfoFrequencyParameterDescriptor<Scale>::GetModulatedMax() const
{
    return LogUnits(this->GetMaxInt(), true);
}

template <int Scale>
FloatLanes ExponentialLfoFrequencyParameterDescriptor<Scale>::GetModulatedFrequencies(
    ModulatableIntParameterBase& parameter, const ModulationSourceData* data, float shift) const
{
    // The bottom is held to at least one step, matching logMinimum, so the clamp below never lets
    // a lane reach 0.
    const float minimumValue = static_cast<float>(std::max(1, this->GetMinInt()));
    const float maximumValue = static_cast<float>(this->GetMaxInt());
    float base = static_cast<float>(parameter.GetValue().GetInt());
    if (shift != 0.0f)
    {
        float x = std::log(base);
        // Moves the log of the base the fraction |shift| of the way to the log of the top or
        // bottom: 100 steps with shift 0.5 over 1..32000 gives about 1789, the geometric middle.
        x += ((shift > 0.0f ? logMaximum : logMinimum) - x) * std::fabs(shift);
        base = std::min(std::max(std::exp(x), minimumValue), maximumValue);
    }
    FloatLanes frequencies = AllLanes(base);

    const auto* intensity = this->GetModulationIntensityDescriptor();
    // Without source data, an intensity descriptor or any modulation child, every lane keeps the
    // shifted base.
    if (data == nullptr || intensity == nullptr || parameter.GetNumChildren() == 0)
        return frequencies;
    const FloatLanes sums = parameter.SumModulations(data);
    // Sums that are all zero would give factors of 1, so the exponential is skipped.
    if (sums == FloatLanes{})
        return frequencies;

    // The modulated range spans bottom to top in 1/1000 octave; no modulation moves further.
    const float magnitude = static_cast<float>(intensity->GetMagnitude());
    const float limit = static_cast<float>(GetModulatedMax() - GetModulatedMin());
    FloatLanes octaves{};
    for (size_t lane = 0; lane < octaves.size(); ++lane)
        octaves[lane] = std::clamp(magnitude * sums[lane], -limit, limit) * 0.001f;
    const FloatLanes factors = FastExp2::Exp2x4(octaves);
    for (size_t lane = 0; lane < frequencies.size(); ++lane)
        frequencies[lane] = std::clamp(frequencies[lane] * factors[lane], minimumValue, maximumValue);
    return frequencies;
}

//==============================================================================
FrequencyParamDescriptor::FrequencyParamDescriptor()
    : ExponentialLfoFrequencyParameterDescriptor<1000>("LFO Frequency", 0.001f, 32.0f, true)
{
    // Position 0 sits at the minimum step, which is 1 here (0.001 Hz).
    lfoTaper.AddBreakPoint(PiecewiseLinearParameterControlTaper::BreakPoint{0.0f, Value(GetMinInt()), 0.0f});
    // Each pair gives travel against steps in thousandths of a hertz: 0.1 of the travel is 0.08 Hz
    // and 0.9 is 9.5 Hz, with straight segments between the points.
    const std::pair<float, int32_t> points[] = {{0.1f, 80},   {0.2f, 400},  {0.3f, 1000},
                                                {0.4f, 2000}, {0.5f, 3000}, {0.6f, 4200},
                                                {0.7f, 5700}, {0.8f, 7500}, {0.9f, 9500}};
    for (const auto& [position, value] : points)
        lfoTaper.AddBreakPoint(position, value);
    // Full travel reaches the maximum, 32000 steps (32 Hz).
    lfoTaper.AddBreakPoint(1.0f, GetMaxInt());
}

ParameterControlTaper* FrequencyParamDescriptor::GetControlTaper() const
{
    // This hand-placed taper is returned in place of the exponential one that the base builds in
    // its constructor.
    return &lfoTaper;
}

// The template bodies live in this file, so only these explicit instantiations can be linked from
// other files.
template class LinearFrequencyParameterDescriptor<1>;
template class LinearFrequencyParameterDescriptor<10>;
template class LinearFrequencyParameterDescriptor<1000>;
template class ExponentialLfoFrequencyParameterDescriptor<1000>;

} // namespace Corvane
