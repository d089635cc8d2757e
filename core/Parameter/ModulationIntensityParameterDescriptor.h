#pragma once

#include "Parameter/IntParameterDescriptor.h"

#include <string>

namespace Corvane
{

/** The descriptor of a modulation's intensity for one target descriptor.

    Its range is plus or minus the span of the target's modulated range (or a smaller positive
    limit), in the target's own units. It also holds the quantities by which a modulatable parameter
    moves between its integer values and the modulation domain: the magnitude M (the larger absolute
    end of the modulated range), the scale 1/M (0 when M is 0) and the modulated ends times that
    scale. It refers to its target and must not outlive it.
*/
class ModulationIntensityParameterDescriptor : public IntParameterDescriptor
{
public:
    /** Null converters take the target's (when it is an integer descriptor), else the defaults. */
    ModulationIntensityParameterDescriptor(ParameterDescriptor* target,
                                           const ParameterTextConverter* textConverter,
                                           const ParameterStorageConverter* storageConverter,
                                           int32_t defaultIntensity, int32_t rangeLimit);

    int32_t GetMinInt() const override;
    int32_t GetMaxInt() const override;
    int32_t GetRelativeStepSize() const override;
    bool IsLinearNumeric() const override;
    std::string GetUnitText() const override;

    /** The initial intensity of a new modulation. */
    virtual int32_t GetDefaultIntensity() const;

    /** Recomputes the range from the target's current range and tells the listeners. */
    void UpdateRange();

    ParameterDescriptor* GetTargetDescriptor() const { return target; }
    int32_t GetMagnitude() const { return magnitude; }

    /** 1 / M as a double, 0 when M is 0. */
    double GetScale() const { return inverseMagnitude; }
    float GetNormalisedMin() const { return normalisedMin; }
    float GetNormalisedMax() const { return normalisedMax; }

private:
    void ComputeRange();

    int32_t rangeLimit;
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t defaultIntensity;
    ParameterDescriptor* target;
    int32_t magnitude = 0;
    double inverseMagnitude = 0.0;
    float normalisedMin = 0.0f;
    float normalisedMax = 0.0f;
    std::string nameText;
};

} // namespace Corvane
