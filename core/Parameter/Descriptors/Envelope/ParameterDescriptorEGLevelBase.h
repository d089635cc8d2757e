#pragma once

#include "Parameter/ModulationIntensityParameterDescriptor.h"
#include "Parameter/ScaledValueParameterDescriptor.h"

namespace Corvane
{

/** An envelope level in whole units, stored as a float. */
class ParameterDescriptorEGLevelBase : public ScaledValueParameterDescriptor<1>
{
public:
    ParameterDescriptorEGLevelBase(const char* descriptorName, float minimum, float maximum,
                                   bool modulatable);
};

/** A signed envelope level; a relative step is ten units. */
class ParameterDescriptorEGBipolarLevel : public ParameterDescriptorEGLevelBase
{
public:
    using ParameterDescriptorEGLevelBase::ParameterDescriptorEGLevelBase;

    int32_t GetRelativeStepSize() const override;
};

/** A positive envelope level whose modulation may reach one and a half times the level either way;
    a relative step is ten units.
*/
class ParameterDescriptorEGUnipolarLevelWithExtendedModulationRange : public ParameterDescriptorEGLevelBase
{
public:
    /** Intensities of -150..150 whatever the level's range. */
    class EGUnipolarExtendedLevelModulationIntensityParameterDescriptor
        : public ModulationIntensityParameterDescriptor
    {
    public:
        explicit EGUnipolarExtendedLevelModulationIntensityParameterDescriptor(ParameterDescriptor* target);

        int32_t GetMinInt() const override;
        int32_t GetMaxInt() const override;
    };

    /** Always modulatable, with the extended intensity. */
    ParameterDescriptorEGUnipolarLevelWithExtendedModulationRange(const char* descriptorName, float minimum,
                                                                  float maximum);
    ~ParameterDescriptorEGUnipolarLevelWithExtendedModulationRange() override;

    int32_t GetRelativeStepSize() const override;
};

} // namespace Corvane
