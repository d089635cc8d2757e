/*
 * Stores integer, boolean and read-only integer values, and computes an integer parameter's
 * modulated values on every voice lane; the single-value form returns lane 0. BoolParameter stores
 * 1 for any nonzero input. ReadOnlyIntParameter writes value directly rather than through
 * StoreIntegerValue.
 */
#include "Parameter/Objects/IntParameter.h"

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

float IntParameter::GetModulatedFloatValue(const ModulationSourceData* voices)
{
    return GetModulatedFloatValues(voices)[0];
}

FloatLanes IntParameter::GetModulatedFloatValues(const ModulationSourceData* voices)
{
    // With no modulations, or no intensity descriptor, every lane carries the plain value.
    if (GetNumChildren() == 0)
        return AllLanes(static_cast<float>(value));
    const ModulationIntensityParameterDescriptor* intensity = descriptor->GetModulationIntensityDescriptor();
    if (intensity == nullptr)
        return AllLanes(static_cast<float>(value));
    // The scaled lanes are in the modulation domain, and multiplying by the magnitude M brings
    // them back to target units: a lane of 0.5 with M 100 gives 50.
    FloatLanes values = GetScaledModulatedValues(voices, unitLaneScales);
    for (float& lane : values)
        lane *= static_cast<float>(intensity->GetMagnitude());
    return values;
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
