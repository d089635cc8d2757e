#pragma once

#include "Parameter/ScaledValueParameterDescriptor.h"

#include <cmath>

namespace Corvane
{

/** A scaled descriptor whose modulation reaches beyond its setting range: the modulated range is
    its own pair of bounds, in the descriptor's units.
*/
template <int Scale>
class ExtendedModulationScaledValueParameterDescriptor : public ScaledValueParameterDescriptor<Scale>
{
public:
    /** All bounds in the real unit. */
    ExtendedModulationScaledValueParameterDescriptor(const char* descriptorName, float minimumValue,
                                                     float maximumValue, float modulatedMinimum,
                                                     float modulatedMaximum,
                                                     const ParameterStorageConverter* storageConverterToUse,
                                                     bool isLinear)
        : ScaledValueParameterDescriptor<Scale>(descriptorName, minimumValue, maximumValue,
                                                storageConverterToUse, false, isLinear)
        , extendedModulatedMin(static_cast<int32_t>(std::lroundf(modulatedMinimum * Scale)))
        , extendedModulatedMax(static_cast<int32_t>(std::lroundf(modulatedMaximum * Scale)))
    {
    }

    int32_t GetModulatedMin() const override { return extendedModulatedMin; }
    int32_t GetModulatedMax() const override { return extendedModulatedMax; }

protected:
    int32_t extendedModulatedMin;
    int32_t extendedModulatedMax;
};

} // namespace Corvane
