#pragma once

#include "Parameter/ScaledValueParameterDescriptor.h"
#include "Parameter/Signal/ModulationSourceData.h"

namespace Corvane
{

class ModulatableIntParameterBase;

/** A frequency in steps of 1/Scale hertz, stored as hertz, stepping by whole hertz, whose modulation
    adds linearly; its control multiplies the frequency by equal factors over equal travel.
*/
template <int Scale> class LinearFrequencyParameterDescriptor : public ScaledValueParameterDescriptor<Scale>
{
public:
    /** Bounds in hertz. */
    LinearFrequencyParameterDescriptor(const char* descriptorName, float minimum, float maximum,
                                       bool modulatable);

    int32_t GetRelativeStepSize() const override;
    std::string GetUnitText() const override;
    ParameterControlTaper* GetControlTaper() const override;

protected:
    mutable PiecewiseLinearParameterControlTaper taper;
};

//==============================================================================
/** An LFO frequency whose modulation adds linearly. */
template <int Scale>
class ScalableLinearLfoFrequencyParameterDescriptor : public LinearFrequencyParameterDescriptor<Scale>
{
public:
    using LinearFrequencyParameterDescriptor<Scale>::LinearFrequencyParameterDescriptor;
};

//==============================================================================
/** An LFO frequency whose control multiplies the frequency by equal factors over equal travel, and
    whose modulation adds in a logarithmic domain of 1000 units per doubling.
*/
template <int Scale>
class ExponentialLfoFrequencyParameterDescriptor : public LinearFrequencyParameterDescriptor<Scale>
{
public:
    ExponentialLfoFrequencyParameterDescriptor(const char* descriptorName, float minimum, float maximum,
                                               bool modulatable);
    ~ExponentialLfoFrequencyParameterDescriptor() override;

    int32_t GetModulatedMin() const override;
    int32_t GetModulatedMax() const override;

    float GetLogMinimum() const { return logMinimum; }
    float GetLogMaximum() const { return logMaximum; }

    /** The parameter's frequency in steps for four voice lanes: first moved in the logarithmic domain
        by the shift (toward the top of the range for 0 to 1, toward the bottom for -1 to 0), then
        multiplied by 2 to the power of each lane's summed modulation in 1/1000 octave, within the
        range.
    */
    FloatLanes GetModulatedFrequencies(ModulatableIntParameterBase& parameter,
                                       const ModulationSourceData* data, float shift) const;

private:
    float logMinimum;
    float logMaximum;
};

//==============================================================================
/** "LFO Frequency": 0.001 to 32 Hz with a hand-shaped control that spends half its travel below
    3 Hz.
*/
class FrequencyParamDescriptor : public ExponentialLfoFrequencyParameterDescriptor<1000>
{
public:
    FrequencyParamDescriptor();

    ParameterControlTaper* GetControlTaper() const override;

private:
    mutable PiecewiseLinearParameterControlTaper lfoTaper;
};

} // namespace Corvane
