#pragma once

#include "Parameter/ModulationIntensityParameterDescriptor.h"
#include "Parameter/PiecewiseLinearParameterControlTaper.h"
#include "Parameter/ScaledValueParameterDescriptor.h"

namespace Corvane
{

/** The clock of a rhythmic step generator. */
class TimingLane
{
public:
    /** The intensity of a modulation of the lane's speed: a factor in hundredths from 0 to 100.00,
        shown as "2.50x"; 100 (1.00x) leaves the speed alone and is the default.
    */
    class SpeedScaleParameterIntensity : public ModulationIntensityParameterDescriptor
    {
    public:
        explicit SpeedScaleParameterIntensity(ParameterDescriptor* target);

        int32_t GetMinInt() const override;
        int32_t GetMaxInt() const override;
        std::string ConvertValueToText(const Value& value) const override;
        ValueType GetType() const override;
        bool CanModulate() const override;
        ModulationIntensityParameterDescriptor* GetModulationIntensityDescriptor() const override;
        ParameterControlTaper* GetControlTaper() const override;

    private:
        mutable PiecewiseLinearParameterControlTaper taper;
    };

    /** "Speed Scaling": the lane's speed factor in hundredths, 0.01 to 100.00, stored as the factor.
        Its modulations take the speed-scale intensity, which it holds.
    */
    class SpeedScaleParameterDescriptor : public ScaledValueParameterDescriptor<100>
    {
    public:
        SpeedScaleParameterDescriptor();

        int32_t GetRelativeStepSize() const override;
        ParameterControlTaper* GetControlTaper() const override;
        ModulationIntensityParameterDescriptor* GetModulationIntensityDescriptor() const override;

    private:
        mutable PiecewiseLinearParameterControlTaper taper;
        mutable SpeedScaleParameterIntensity speedIntensity;
    };
};

} // namespace Corvane
