/*
 * Stands in for a modulator type by handing back the name, category, cost and output count it was
 * built with. It computes nothing. It keeps whatever stored form it was given, unparsed, and
 * writes that same text back.
 */
#include "SubRate/Modulation/ModulatorStandIn.h"

#include <new>

namespace Corvane
{

ModulatorStandIn::ModulatorStandIn(const char* name, int32_t sourceCategory, int32_t cost, int32_t outputs,
                                   int32_t updateInterval)
    : ModulatorBase(name, updateInterval)
    , typeName(name)
    , category(sourceCategory)
    , fixedCost(cost)
    , numOutputs(outputs)
{
}

ModulatorBaseSubRateParams* ModulatorStandIn::ConstructSubRateParams(void* buffer)
{
    // Placement-constructs the plain base parameters into the caller's buffer, with no
    // type-specific state.
    return new (buffer) ModulatorBaseSubRateParams();
}

std::string ModulatorStandIn::GetTypeName()
{
    return typeName;
}

int32_t ModulatorStandIn::GetCategory()
{
    return category;
}

bool ModulatorStandIn::IsValidOutput(int32_t outputIndex)
{
    // With numOutputs 2, outputs 0 and 1 are valid, and -1 and 2 are not.
    return outputIndex >= 0 && outputIndex < numOutputs;
}

void ModulatorStandIn::Process(const ModulationSourceData*, ModulatorBaseSubRateParams* params,
                               const IntLanes& laneMask)
{
    if (params == nullptr)
        return;
    // Each lane whose mask entry is non-zero is cleared; e.g. mask {-1, 0, 0, 0} clears lane 0
    // only.
    for (size_t lane = 0; lane < 4; ++lane)
        if (laneMask[lane] != 0)
            params->ClearLane(static_cast<int32_t>(lane));
}

int32_t ModulatorStandIn::GetFixedCost()
{
    return fixedCost;
}

bool ModulatorStandIn::ReadFromBuffer(const std::string& buffer)
{
    // Never fails, whatever the text.
    storedForm = buffer;
    return true;
}

bool ModulatorStandIn::WriteToBuffer(std::string& buffer)
{
    buffer = storedForm;
    return true;
}

} // namespace Corvane
