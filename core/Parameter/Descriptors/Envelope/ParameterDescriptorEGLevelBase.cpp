/*
 * Provides envelope level descriptors in whole units, stored as floats. The bipolar level only
 * changes the relative step. The unipolar level is built as not modulatable and then given its own
 * modulation intensity descriptor with fixed bounds. It creates that descriptor in its
 * constructor, pointing back at itself, and detaches it in its destructor.
 */
#include "Parameter/Descriptors/Envelope/ParameterDescriptorEGLevelBase.h"

#include "Parameter/Conversion/ParameterStorageConverter.h"

namespace Corvane
{

ParameterDescriptorEGLevelBase::ParameterDescriptorEGLevelBase(const char* descriptorName, float minimumValue,
                                                               float maximumValue, bool modulatable)
    : ScaledValueParameterDescriptor<1>(descriptorName, minimumValue, maximumValue,
                                        &ScaledFloatParameterStorageConverter<1>::GetInstance(), modulatable,
                                        true)
{
}

// Ten whole units per relative step.
int32_t ParameterDescriptorEGBipolarLevel::GetRelativeStepSize() const
{
    return 10;
}

//==============================================================================
ParameterDescriptorEGUnipolarLevelWithExtendedModulationRange::
    EGUnipolarExtendedLevelModulationIntensityParameterDescriptor::
        EGUnipolarExtendedLevelModulationIntensityParameterDescriptor(ParameterDescriptor* newTarget)
    : ModulationIntensityParameterDescriptor(newTarget, nullptr, nullptr, 0, 0)
{
}

int32_t ParameterDescriptorEGUnipolarLevelWithExtendedModulationRange::
    EGUnipolarExtendedLevelModulationIntensityParameterDescriptor::GetMinInt() const
{
    // Fixed bounds, independent of the target level's range.
    return -150;
}

int32_t ParameterDescriptorEGUnipolarLevelWithExtendedModulationRange::
    EGUnipolarExtendedLevelModulationIntensityParameterDescriptor::GetMaxInt() const
{
    return 150;
}

ParameterDescriptorEGUnipolarLevelWithExtendedModulationRange::
    ParameterDescriptorEGUnipolarLevelWithExtendedModulationRange(const char* descriptorName,
                                                                  float minimumValue, float maximumValue)
    : ParameterDescriptorEGLevelBase(descriptorName, minimumValue, maximumValue, false)
{
    // The base was built with modulatable set to false; installing this intensity descriptor is
    // what makes the level modulatable.
    SetModulationIntensityDescriptor(
        std::make_unique<EGUnipolarExtendedLevelModulationIntensityParameterDescriptor>(this));
}

ParameterDescriptorEGUnipolarLevelWithExtendedModulationRange::
    ~ParameterDescriptorEGUnipolarLevelWithExtendedModulationRange()
{
    // Detaches the intensity descriptor while this object is still intact, because that descriptor
    // holds a pointer to this one.
    SetModulationIntensityDescriptor(nullptr);
}

int32_t ParameterDescriptorEGUnipolarLevelWithExtendedModulationRange::GetRelativeStepSize() const
{
    // Ten whole units per relative step, the same as the bipolar level.
    return 10;
}

} // namespace Corvane
