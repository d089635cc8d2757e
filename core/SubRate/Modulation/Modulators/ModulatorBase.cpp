/*
 * Supplies the default for every modulator hook. Most defaults do nothing or give a neutral
 * answer. The hooks that start a lane mark it by writing -1 into the block's laneActive row at the
 * lane masked to 0..3. ModulatorOff overrides only what makes a slot inert: a plain base block,
 * the Off category, no value and zero fixed cost.
 */
#include "SubRate/Modulation/Modulators/ModulatorBase.h"

#include "SubRate/Modulation/Modulators/Voice.h"

#include <new>

namespace Corvane
{

ModulatorBase::ModulatorBase(const char* objectName, int32_t interval)
    : ServerObject(objectName)
    , updateIntervalBlocks(interval)
{
}

std::string ModulatorBase::GetDefaultNameStem()
{
    return GetTypeName();
}

int32_t ModulatorBase::GetCategory()
{
    return CategoryIndex(ModulatorCategory::Other);
}

bool ModulatorBase::SupportsSharedInstance()
{
    return false;
}

bool ModulatorBase::IsSharedInstanceActive()
{
    return false;
}

bool ModulatorBase::ContinuesFromPreviousVoice(Voice*)
{
    return false;
}

void ModulatorBase::StartVoiceFrom(Voice* voice, ModulatorBaseSubRateParams* params,
                                   ModulatorBaseSubRateParams*, int32_t, int32_t modulatorIndex)
{
    // PrepareVoice runs even when voice or params is null; only the marking below checks them.
    PrepareVoice(voice, params, modulatorIndex);
    // The lane is masked with & 3 so any lane number lands in the four-entry row; e.g. lane 5
    // marks index 1.
    if (voice != nullptr && params != nullptr)
        params->laneActive[static_cast<size_t>(voice->GetLane() & 3)] = -1;
}

void ModulatorBase::NoteOff(Voice*, ModulatorBaseSubRateParams*) {}

void ModulatorBase::RetriggerVoice(Voice*, ModulatorBaseSubRateParams*, bool) {}

void ModulatorBase::RetriggerVoiceFrom(Voice*, ModulatorBaseSubRateParams*, ModulatorBaseSubRateParams*,
                                       int32_t, bool)
{
}

void ModulatorBase::NoteOnShared(const ModulationSourceData*, ModulatorBaseSubRateParams*) {}

bool ModulatorBase::HasValue(const ModulationSourceData*)
{
    return true;
}

bool ModulatorBase::IsValidOutput(int32_t outputIndex)
{
    // Only index 0 passes, so negative indices are rejected as well.
    return outputIndex == 0;
}

std::string ModulatorBase::GetOutputName(int32_t)
{
    return {};
}

void ModulatorBase::AddSourceUser() {}

void ModulatorBase::RemoveSourceUser() {}

void ModulatorBase::PrepareVoice(Voice*, ModulatorBaseSubRateParams*, int32_t) {}

void ModulatorBase::ResetLane(const ModulationSourceData*, ModulatorBaseSubRateParams* params, int32_t lane)
{
    // Unlike the trigger base's override, this marks the lane but leaves its outputs as they were.
    if (params != nullptr)
        params->laneActive[static_cast<size_t>(lane & 3)] = -1;
}

//==============================================================================
ModulatorOff::ModulatorOff()
    : ModulatorBase("Off", 1)
{
}

ModulatorBaseSubRateParams* ModulatorOff::ConstructSubRateParams(void* buffer)
{
    // Placement new: the caller owns the buffer, and nothing here ever destroys the block.
    return new (buffer) ModulatorBaseSubRateParams();
}

std::string ModulatorOff::GetTypeName()
{
    return "Off";
}

int32_t ModulatorOff::GetCategory()
{
    return CategoryIndex(ModulatorCategory::Off);
}

void ModulatorOff::Process(const ModulationSourceData*, ModulatorBaseSubRateParams*, const IntLanes&) {}

bool ModulatorOff::HasValue(const ModulationSourceData*)
{
    // Overrides the base's true, so the Off slot offers no source value.
    return false;
}

int32_t ModulatorOff::GetFixedCost()
{
    // An Off slot reserves no cost, unlike standardFixedCost.
    return 0;
}

} // namespace Corvane
