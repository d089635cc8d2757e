/*
 * Supplies the default behaviour of a modulation process and shared helpers for derived processes.
 * It builds an empty sub-rate block in memory the caller provides, and its start and lane copy do
 * nothing. Sources are read through a selector, and parameters are read and written in their
 * stored form.
 */
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessBase.h"

#include "Parameter/Signal/ModulationSourceIds.h"
#include "Parameter/Value.h"
#include "SubRate/Modulation/Routing/ModulationContext.h"
#include "SubRate/Modulation/Routing/ModulationMatrix.h"
#include "SubRate/Modulation/Routing/ModulationSource.h"
#include "SubRate/Modulation/Routing/ModulationSourceSelector.h"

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
    // Placement new builds the block inside room, which the caller owns and must size and align;
    // nothing is allocated here.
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

FloatLanes ModulationProcessBase::ReadSource(ModulationSourceSelector& selector,
                                             const ModulationSourceData* data)
{
    const int32_t id = selector.GetSourceId();
    ModulationSource* source = selector.ResolveSource();
    // An unresolved source reads as four zero lanes. Otherwise the selector's id also picks which
    // output of the source is read.
    return source != nullptr ? source->GetValue(data, ModulationSourceIds::GetOutputIndex(id)) : FloatLanes{};
}

ModulationContext* ModulationProcessBase::ScopeOf(ServerObject* slot)
{
    // A null slot gives a null scope rather than failing.
    return slot != nullptr ? slot->GetModulationScope() : nullptr;
}

void ModulationProcessBase::AddSourceSelector(ModulationSourceSelector& selector, const char* selectorName)
{
    // The selector starts at source 0. It is registered as a row source with its context's matrix
    // only when it has a context.
    AddParameter(selector, selectorName, selector.GetSourceDescriptor(), Value(0));
    if (ModulationContext* context = selector.GetContext())
        context->GetModulationMatrix().AddRowSource(&selector, context);
}

float ModulationProcessBase::GetStoredFloat(ServerObject& parameter)
{
    Value stored;
    // These helpers go through the storage form, so the numbers they read and set are in the same
    // form that stored messages carry.
    parameter.GetValueForStorage(stored);
    return stored.GetFloat();
}

int32_t ModulationProcessBase::GetStoredInt(ServerObject& parameter)
{
    Value stored;
    parameter.GetValueForStorage(stored);
    return stored.GetInt();
}

void ModulationProcessBase::SetFromStoredFloat(ServerObject& parameter, float stored)
{
    Value value;
    value.SetFloat(stored);
    parameter.SetValueFromStorage(value);
}

void ModulationProcessBase::SetFromStoredInt(ServerObject& parameter, int32_t stored)
{
    parameter.SetValueFromStorage(Value(stored));
}

} // namespace Corvane
