#pragma once

#include "Parameter/ModulationIntensityParameterDescriptor.h"

namespace Corvane
{

/** The number of decimals needed to show steps of size |x|: 0 for 1 or more, 1 for 0.1 or more and
    so on to 8 for 1e-8 or more, else 9.
*/
int32_t DecimalsForResolution(float x);

/** The intensity of a modulation that multiplies its target: an intensity v scales the target by
    Base to the power v / Scale (with Base 2 and Scale 100, v counts hundredths of an octave). It is
    shown as the factor ("x2.000"), stored as the factor and typed as a factor with or without "x".
*/
template <int Base, int Scale>
class ExponentialModulationIntensityParameterDescriptor : public ModulationIntensityParameterDescriptor
{
public:
    /** factorPerUnit: ln(Base) / Scale, the relative change of the factor per unit of intensity. */
    ExponentialModulationIntensityParameterDescriptor(ParameterDescriptor* target, float factorPerUnit);

    int32_t GetRelativeStepSize() const override;
    ValueType GetType() const override;
    std::string GetUnitText() const override;

    /** "x" and the factor, with " (Off)" for 0. */
    std::string ConvertValueToText(const Value& value) const override;

    /** A factor, optionally after "x"; 0 for a text that is not a positive number. */
    Value ConvertTextToValue(const std::string& text) const override;

    /** The factor as a float; not clipped. */
    Value ConvertValueToStorage(const Value& value) const override;

    /** The intensity of a stored factor; 0 for anything but a positive float. Not clipped. */
    Value ConvertValueFromStorage(const Value& storedValue) const override;

    float GetFactorPerUnit() const { return factorPerUnit; }

private:
    float factorPerUnit;
};

} // namespace Corvane
