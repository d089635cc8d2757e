#pragma once

#include "Parameter/BasicParameterDescriptor.h"
#include "Parameter/Descriptors/Pitch/PitchTuneParameterDescriptorTemplate.h"

namespace Corvane
{

/** The pitch descriptors of the voice pitch modulators and the pitch steps. */
struct PitchModParamDescriptors
{
    /** A transposition in whole semitones, signed; a relative step is two semitones. */
    class TransposeSemitonesParameterDescriptor : public IntegerParameterDescriptor
    {
    public:
        TransposeSemitonesParameterDescriptor(const char* descriptorName, int32_t minimum, int32_t maximum,
                                              bool modulatable);

        int32_t GetRelativeStepSize() const override;
        std::string GetUnitText() const override;
    };

    /** A transposition in whole octaves, signed. */
    class TransposeOctaveParameterDescriptor : public IntegerParameterDescriptor
    {
    public:
        TransposeOctaveParameterDescriptor(const char* descriptorName, int32_t minimum, int32_t maximum,
                                           bool modulatable);

        std::string GetUnitText() const override;
    };

    /** A pitch-step tune whose own control spreads the first semitone over most of the travel and
        holds the fifth, the octave and the steps between with detents.
    */
    class TuneParameterDescriptor : public PitchTuneParameterDescriptorTemplate<1>
    {
    public:
        class ControlTaper : public PiecewiseLinearParameterControlTaper
        {
        public:
            explicit ControlTaper(const ParameterDescriptor& descriptor);
        };

        /** Bounds in cents; the intensity is unlimited and has its own taper. */
        TuneParameterDescriptor(const char* descriptorName, float minimum, float maximum,
                                float modulatedMinimum, float modulatedMaximum, bool modulatable);

        ParameterControlTaper* GetControlTaper() const override;

    private:
        mutable ControlTaper taper;
    };
};

//==============================================================================
/** A pitch-bend range in signed whole semitones. */
class PitchBendRangeSemitonesParameterDescriptor : public IntegerParameterDescriptor
{
public:
    PitchBendRangeSemitonesParameterDescriptor(const char* descriptorName, int32_t minimum, int32_t maximum,
                                               bool modulatable);

    std::string GetUnitText() const override;
};

} // namespace Corvane
