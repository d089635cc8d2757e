/*
 * Implements integer parameter descriptors that keep their own minimum, maximum, linear flag and
 * value type, and that own an optional modulation-intensity descriptor built with a pointer back
 * to them. The constructor builds that intensity descriptor only for a modulatable parameter.
 * CanModulate and GetModulationIntensityDescriptor only report whether it is present, so setting
 * it to null turns modulation off. The integer and bool subclasses only fix the value type, range
 * and converters, and the bool one also supplies its own texts.
 */
#include "Parameter/BasicParameterDescriptor.h"

#include "Parameter/ModulationIntensityParameterDescriptor.h"

namespace Corvane
{

BasicParameterDescriptor::BasicParameterDescriptor(const char* descriptorName, int32_t minimumValue,
                                                   int32_t maximumValue,
                                                   const ParameterTextConverter* textConverterToUse,
                                                   ValueType type,
                                                   const ParameterStorageConverter* storageConverterToUse,
                                                   bool modulatable, bool isLinear)
    : IntParameterDescriptor(descriptorName, textConverterToUse, storageConverterToUse)
    , minimum(minimumValue)
    , maximum(maximumValue)
    , linear(isLinear)
    , valueType(type)
{
    // The intensity descriptor receives a pointer to this object, so it is made only after the
    // range, linear flag and type above have been initialised.
    if (modulatable)
        CreateModulationIntensityDescriptor();
}

void BasicParameterDescriptor::CreateModulationIntensityDescriptor()
{
    // Reassigning the pointer deletes the earlier intensity descriptor, so any pointer handed out
    // earlier by GetModulationIntensityDescriptor is no longer valid after this call.
    intensityDescriptor =
        std::make_unique<ModulationIntensityParameterDescriptor>(this, nullptr, nullptr, 0, 0);
}

// The intensity descriptor refers to this one, so it goes first.
BasicParameterDescriptor::~BasicParameterDescriptor()
{
    intensityDescriptor.reset();
}

int32_t BasicParameterDescriptor::GetMinInt() const
{
    return minimum;
}

int32_t BasicParameterDescriptor::GetMaxInt() const
{
    return maximum;
}

bool BasicParameterDescriptor::IsLinearNumeric() const
{
    // Only NumericInt counts as linear numeric: BoolParameterDescriptor passes linear as true, but
    // its type is Toggle, so it still answers false here.
    return linear && valueType == NumericInt;
}

ParameterDescriptor::ValueType BasicParameterDescriptor::GetType() const
{
    return valueType;
}

bool BasicParameterDescriptor::CanModulate() const
{
    return intensityDescriptor != nullptr;
}

ModulationIntensityParameterDescriptor* BasicParameterDescriptor::GetModulationIntensityDescriptor() const
{
    return intensityDescriptor.get();
}

void BasicParameterDescriptor::SetModulationIntensityDescriptor(
    std::unique_ptr<ModulationIntensityParameterDescriptor> descriptor)
{
    // A null descriptor makes CanModulate answer false from then on; the descriptor held before is
    // destroyed by the assignment.
    intensityDescriptor = std::move(descriptor);
}

//==============================================================================
IntegerParameterDescriptor::IntegerParameterDescriptor(const char* descriptorName, int32_t minimumValue,
                                                       int32_t maximumValue, bool modulatable, bool isLinear,
                                                       const ParameterTextConverter* textConverterToUse,
                                                       const ParameterStorageConverter* storageConverterToUse)
    : BasicParameterDescriptor(descriptorName, minimumValue, maximumValue, textConverterToUse, NumericInt,
                               storageConverterToUse, modulatable, isLinear)
{
}

//==============================================================================
BoolParameterDescriptor::BoolParameterDescriptor(const char* descriptorName, bool modulatable)
    : BasicParameterDescriptor(descriptorName, 0, 1, nullptr, Toggle, nullptr, modulatable, true)
{
}

std::string BoolParameterDescriptor::ConvertValueToText(const Value& value) const
{
    // Any stored number other than 0 or 1 gives the empty text rather than a guess; for example, 2
    // yields "".
    switch (value.GetInt())
    {
    case 0:
        return "Off";
    case 1:
        return "On";
    default:
        return {};
    }
}

int32_t BoolParameterDescriptor::GetMaxTextLength() const
{
    // Three characters is the length of the longer of the two texts, "Off".
    return 3;
}

} // namespace Corvane
