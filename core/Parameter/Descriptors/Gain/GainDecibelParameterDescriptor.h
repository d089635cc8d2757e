#pragma once

#include "Parameter/ScaledValueParameterDescriptor.h"

namespace Corvane
{

/** Gains in tenths of a decibel: the unit "dB", and a relative step of one whole decibel. */
class GainDecibelParameterDescriptorBase : public ScaledValueParameterDescriptor<10>
{
public:
    /** Bounds in dB. */
    GainDecibelParameterDescriptorBase(const char* descriptorName, float minimum, float maximum,
                                       const ParameterStorageConverter* storageConverter, bool modulatable);

    int32_t GetRelativeStepSize() const override;
    std::string GetUnitText() const override;
};

//==============================================================================
/** A gain or trim in tenths of a decibel without a silent end, stored as decibels. */
class GainDecibelParameterDescriptor : public GainDecibelParameterDescriptorBase
{
public:
    /** Bounds in dB. */
    GainDecibelParameterDescriptor(const char* descriptorName, float minimum, float maximum,
                                   bool modulatable);
};

} // namespace Corvane
