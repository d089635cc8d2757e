#pragma once

#include "Parameter/Descriptors/Pitch/ExtendedModulationScaledValueParameterDescriptor.h"
#include "Parameter/ModulationIntensityParameterDescriptor.h"

#include <memory>

namespace Corvane
{

/** A pitch offset in cents, shown as semitones with two decimals. Modulation may reach beyond the
    setting range, and the intensity control gives most of its travel to the first semitones while
    detents hold the octave.
*/
template <int Scale>
class PitchTuneParameterDescriptorTemplate : public ExtendedModulationScaledValueParameterDescriptor<Scale>
{
public:
    /** Hundredths shown as semitones. */
    class ParameterTextConverter : public DecimalNumberParameterTextConverter
    {
    public:
        explicit ParameterTextConverter(bool showPlus);
        std::string GetUnitText() const override;
    };

    class PitchTuneModulationIntensityParameterDescriptor : public ModulationIntensityParameterDescriptor
    {
    public:
        /** Symmetric around the centre: two semitones over the middle 40 % when the range is wide,
            the octave held by detents, snapping to cents, semitones and octaves.
        */
        class ControlTaper : public PiecewiseLinearParameterControlTaper
        {
        public:
            explicit ControlTaper(const ParameterDescriptor& intensity);
        };

        PitchTuneModulationIntensityParameterDescriptor(ParameterDescriptor* target, int32_t rangeLimit);

        ParameterControlTaper* GetControlTaper() const override;
        void SetControlTaper(std::unique_ptr<ControlTaper> newTaper) { taper = std::move(newTaper); }

    private:
        std::unique_ptr<ControlTaper> taper;
    };

    /** Every bound in cents. An intensity limit of 0 or below means none; taper selector 1 leaves
        the intensity without a taper of its own.
    */
    PitchTuneParameterDescriptorTemplate(const char* descriptorName, float minimum, float maximum,
                                         float modulatedMinimum, float modulatedMaximum, bool modulatable,
                                         float maximumIntensity, int32_t taperSelector);
    ~PitchTuneParameterDescriptorTemplate() override;

    /** One semitone. */
    int32_t GetRelativeStepSize() const override;

private:
    ParameterTextConverter pitchTextConverter;
};

} // namespace Corvane
