/*
 * Gives the default behaviour of a modulation source: one valid output, 0; a value always present;
 * category 4; no server object behind it; and selector notifications ignored. Two subclasses
 * override parts of this: "Off" has no value and no valid output, and "Constant Max" gives 1.0 on
 * every lane. GetGlobalModulationSource hands out the single process-wide instance of each of
 * these two.
 */
#include "SubRate/Modulation/ModulationSource.h"

#include "SubRate/Modulation/ModulationSourceIds.h"

namespace Corvane
{

ModulationSource::ModulationSource(const char* sourceName)
    : name(sourceName)
{
}

ModulationSource::~ModulationSource() = default;

std::array<FloatLanes, 2> ModulationSource::GetValueBlock(const ModulationSourceData* data,
                                                          int32_t outputIndex)
{
    // The first block is GetValue for the output; the second is always four zero lanes.
    return {GetValue(data, outputIndex), FloatLanes{}};
}

bool ModulationSource::HasValue(const ModulationSourceData*)
{
    return true;
}

bool ModulationSource::IsValidOutput(int32_t outputIndex)
{
    // Any index other than 0 is invalid, negatives included.
    return outputIndex == 0;
}

std::string ModulationSource::GetSourceName(int32_t)
{
    // The id is ignored; the stored name is converted to a std::string on every call.
    return name;
}

int32_t ModulationSource::GetCategory()
{
    return 4;
}

ServerObject* ModulationSource::GetSourceObject()
{
    return nullptr;
}

void ModulationSource::AddSelector(ModulationSourceSelector*) {}

void ModulationSource::RemoveSelector(ModulationSourceSelector*) {}

//==============================================================================
ModulationSourceOff::ModulationSourceOff()
    : ModulationSource("Off")
{
}

FloatLanes ModulationSourceOff::GetValue(const ModulationSourceData*, int32_t)
{
    // Four zero lanes.
    return {};
}

bool ModulationSourceOff::HasValue(const ModulationSourceData*)
{
    return false;
}

bool ModulationSourceOff::IsValidOutput(int32_t)
{
    return false;
}

int32_t ModulationSourceOff::GetCategory()
{
    return 0;
}

//==============================================================================
ModulationSourceConstantMax::ModulationSourceConstantMax()
    : ModulationSource("Constant Max")
{
}

FloatLanes ModulationSourceConstantMax::GetValue(const ModulationSourceData*, int32_t)
{
    return {1.0f, 1.0f, 1.0f, 1.0f};
}

//==============================================================================
ModulationSource* GetGlobalModulationSource(int32_t id)
{
    switch (id)
    {
    case ModulationSourceIds::off:
    {
        // A function-local static, constructed on the first request and thread-safe under C++11,
        // and then returned again on every later call.
        static ModulationSourceOff off;
        return &off;
    }
    case ModulationSourceIds::constantMax:
    {
        static ModulationSourceConstantMax constantMax;
        return &constantMax;
    }
    default:
        // Every other id gives null.
        return nullptr;
    }
}

} // namespace Corvane
