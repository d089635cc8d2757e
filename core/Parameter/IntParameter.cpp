/*
 * Stores integer, boolean and read-only integer values, and reads an integer parameter's modulated
 * value. BoolParameter turns any nonzero input into 1. ReadOnlyIntParameter writes the integer
 * straight into value instead of going through StoreIntegerValue.
 */
#include "Parameter/IntParameter.h"

#include "Parameter/ModulationIntensityParameterDescriptor.h"

namespace Corvane
{

IntParameter::~IntParameter()
{
    PrepareForDestruction();
}

void IntParameter::StoreValue(const Value& newValue)
{
    StoreIntegerValue(newValue.GetInt());
}

// Without modulations or an intensity descriptor this is the plain value. Otherwise lane 0 of the
// scaled values, which are in the modulation domain, is multiplied by the magnitude M to return to
// target units: 0.25 with M 100 gives 25.
float IntParameter::GetModulatedFloatValue(const ModulationSourceData* voices)
{
    if (GetNumChildren() == 0)
        return static_cast<float>(value);
    const ModulationIntensityParameterDescriptor* intensity = descriptor->GetModulationIntensityDescriptor();
    if (intensity == nullptr)
        return static_cast<float>(value);
    return GetScaledModulatedValues(voices, {1.0f, 1.0f, 1.0f, 1.0f})[0] *
           static_cast<float>(intensity->GetMagnitude());
}

BoolParameter::~BoolParameter()
{
    PrepareForDestruction();
}

void BoolParameter::StoreValue(const Value& newValue)
{
    StoreIntegerValue(newValue.GetInt() != 0 ? 1 : 0);
}

//==============================================================================
bool ReadOnlyIntParameter::IsValueEditable()
{
    return false;
}

void ReadOnlyIntParameter::StoreValue(const Value& newValue)
{
    value = newValue.GetInt();
}

} // namespace Corvane
