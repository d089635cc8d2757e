#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessBase.h"

#include <new>

namespace Corvane
{

void ModulationProcessBaseSubRateParams::CopyLane(int32_t, int32_t, const ModulationProcessBaseSubRateParams&)
{
}

ModulationProcessBase::ModulationProcessBase(const char* objectName)
    : ServerObject(objectName)
{
}

ModulationProcessBaseSubRateParams* ModulationProcessBase::ConstructSubRateParams(void* room)
{
    return new (room) ModulationProcessBaseSubRateParams();
}

void ModulationProcessBase::Start(const FloatLanes&, const ModulationSourceData*,
                                  ModulationProcessBaseSubRateParams*, const IntLanes&)
{
}

bool ModulationProcessBase::UsesVoiceSources()
{
    return false;
}

} // namespace Corvane
