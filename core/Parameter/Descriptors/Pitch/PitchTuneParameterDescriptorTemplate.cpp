/*
 * Describes a pitch offset held in cents and shown in semitones, with an optional modulation
 * intensity descriptor owned through the base class. The constructor replaces the base text
 * converter with its own member. When the parameter is modulatable, it builds the intensity
 * descriptor with the rounded intensity limit. Unless the taper selector is 1, it also gives that
 * descriptor a piecewise-linear taper built from the intensity's own maximum. The taper adds
 * symmetric break-point pairs from the inner pair to the outer pair. The destructor releases the
 * intensity descriptor before the text converter member is destroyed.
 */
#include "Parameter/Descriptors/Pitch/PitchTuneParameterDescriptorTemplate.h"

#include "Parameter/Conversion/ParameterStorageConverter.h"

#include <algorithm>

namespace Corvane
{

namespace
{

// (0.5 - w/2, -v, d) and (0.5 + w/2, +v, d)
void AddSymmetricPair(PiecewiseLinearParameterControlTaper& taper, float width, int32_t value, float detent)
{
    // The lower point takes the negated value, so each call adds a mirrored pair at equal distance
    // from the 0.5 centre.
    taper.AddBreakPoint(0.5f - width * 0.5f, -value, detent);
    taper.AddBreakPoint(0.5f + width * 0.5f, value, detent);
}

} // namespace

template <int Scale>
PitchTuneParameterDescriptorTemplate<Scale>::ParameterTextConverter::ParameterTextConverter(bool newShowPlus)
    : DecimalNumberParameterTextConverter(100, newShowPlus)
{
}

template <int Scale>
std::string PitchTuneParameterDescriptorTemplate<Scale>::ParameterTextConverter::GetUnitText() const
{
    return "semitones";
}

//==============================================================================
template <int Scale>
PitchTuneParameterDescriptorTemplate<Scale>::PitchTuneModulationIntensityParameterDescriptor::ControlTaper::
    ControlTaper(const ParameterDescriptor& intensity)
{
    const Value maximum = intensity.GetMaxValue();
    // A maximum that is not an integer counts as 0, which leaves only the outer pair, and that
    // pair has value 0.
    const float m = maximum.GetKind() == Value::Int32 ? static_cast<float>(maximum.GetInt()) : 0.0f;
    const auto top = static_cast<int32_t>(m);

    // This adds the ±200 pair over the middle 40 % only when the maximum is wide enough. For
    // example, m = 600 gives 400 × 3.33 ≈ 1333, which is above 1000, so the pair is added.
    if (m > 200.0f && (m - 200.0f) * 3.3333333f > 1000.0f)
        AddSymmetricPair(*this, 0.4f, 200, 0.0f);
    if (m > 1200.0f)
    {
        // The result is clamped to at least 0.8. With m = 1300, b = (40 + 1004 − 22) / 1100 ≈
        // 0.93, so the octave points sit near 0.035 and 0.965. With m = 2400, b ≈ 0.67, so the
        // clamp puts them at 0.1 and 0.9.
        const float b = ((m - 1200.0f) * 0.4f + 1004.0f + (m - 2400.0f) * 0.02f) / (m - 200.0f);
        AddSymmetricPair(*this, std::max(b, 0.8f), 1200, 0.02f);
    }
    AddSymmetricPair(*this, 1.0f, top, 0.0f);

    for (const int32_t step : {1, 5, 10, 50, 100, 1200})
        AddQuantizationStep(step);
}

template <int Scale>
PitchTuneParameterDescriptorTemplate<Scale>::PitchTuneModulationIntensityParameterDescriptor::
    PitchTuneModulationIntensityParameterDescriptor(ParameterDescriptor* newTarget, int32_t newRangeLimit)
    : ModulationIntensityParameterDescriptor(newTarget, nullptr, nullptr, 0, newRangeLimit)
{
}

template <int Scale>
ParameterControlTaper* PitchTuneParameterDescriptorTemplate<
    Scale>::PitchTuneModulationIntensityParameterDescriptor::GetControlTaper() const
{
    // Returns null when the constructor was given selector 1 and never set a taper.
    return taper.get();
}

//==============================================================================
template <int Scale>
PitchTuneParameterDescriptorTemplate<Scale>::PitchTuneParameterDescriptorTemplate(
    const char* descriptorName, float minimumValue, float maximumValue, float modulatedMinimum,
    float modulatedMaximum, bool modulatable, float maximumIntensity, int32_t taperSelector)
    : ExtendedModulationScaledValueParameterDescriptor<Scale>(
          descriptorName, minimumValue, maximumValue, modulatedMinimum, modulatedMaximum,
          &ScaledFloatParameterStorageConverter<Scale>::GetInstance(), true)
    , pitchTextConverter(static_cast<int32_t>(std::lroundf(modulatedMinimum * Scale)) < 0)
{
    this->SetConverters(&pitchTextConverter, &ScaledFloatParameterStorageConverter<Scale>::GetInstance());
    if (!modulatable)
        return;

    // A limit of 0 or less becomes 0.
    const int32_t limit = maximumIntensity > 0.0f ? static_cast<int32_t>(std::lroundf(maximumIntensity)) : 0;
    auto intensity = std::make_unique<PitchTuneModulationIntensityParameterDescriptor>(this, limit);
    if (taperSelector != 1)
        intensity->SetControlTaper(
            std::make_unique<typename PitchTuneModulationIntensityParameterDescriptor::ControlTaper>(
                *intensity));
    this->SetModulationIntensityDescriptor(std::move(intensity));
}

// The intensity descriptor uses this descriptor's text converter, so it goes first.
template <int Scale> PitchTuneParameterDescriptorTemplate<Scale>::~PitchTuneParameterDescriptorTemplate()
{
    this->SetModulationIntensityDescriptor(nullptr);
}

template <int Scale> int32_t PitchTuneParameterDescriptorTemplate<Scale>::GetRelativeStepSize() const
{
    return 100;
}

// The definitions live in this file, so Scale 1 is the only instantiation other files can link
// against.
template class PitchTuneParameterDescriptorTemplate<1>;

} // namespace Corvane
