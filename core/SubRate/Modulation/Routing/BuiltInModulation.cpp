/*
 * Implements a built-in modulation as a base source and intensity plus a growable list of simple
 * intensity modulations. Each of these is a source and intensity stored through only the base
 * parts of a modulation message. The list builds its children against the owner's target and
 * context and, once they are added, gives each a row in the context's matrix aimed at the owner's
 * intensity parameter. GetIntensity adds the base to the sum of those children on every lane;
 * cost, message writing and message reading walk the same list.
 */
#include "SubRate/Modulation/Routing/BuiltInModulation.h"

#include "Object/IndexNames.h"
#include "Parameter/Signal/LaneArithmetic.h"
#include "Parameter/Signal/ModulationSourceIds.h"
#include "SubRate/Modulation/Routing/ModulationContext.h"
#include "SubRate/Modulation/Routing/ModulationMatrix.h"

namespace Corvane
{

// Without a target, the delegated constructor gets a null context.
BuiltInModulation::SimpleIntensityModulation::SimpleIntensityModulation(const char* modulationName,
                                                                        ServerObject* target,
                                                                        int32_t filterIndex)
    : SimpleIntensityModulation(modulationName, target,
                                target != nullptr ? target->GetModulationScope() : nullptr, filterIndex)
{
}

BuiltInModulation::SimpleIntensityModulation::SimpleIntensityModulation(const char* modulationName,
                                                                        ServerObject* target,
                                                                        ModulationContext* modulationContext,
                                                                        int32_t filterIndex)
    : StorableServerObject(modulationName, target, modulationContext, filterIndex)
{
}

void BuiltInModulation::SimpleIntensityModulation::WriteToMessage(ZelmProtocolMessage::Modulation& message)
{
    WriteBaseToMessage(message);
}

void BuiltInModulation::SimpleIntensityModulation::ReadFromMessage(
    const ZelmProtocolMessage::Modulation& message)
{
    ReadBaseFromMessage(message);
}

//==============================================================================
BuiltInModulation::SimpleIntensityModulationList::SimpleIntensityModulationList(
    BuiltInModulation& ownerModulation, ServerObject* targetParameter, ModulationContext* modulationContext)
    : DynamicSizeObjectGroupBase("Intensity Modulations")
    , owner(ownerModulation)
    , target(targetParameter)
    , context(modulationContext)
{
}

ServerObject* BuiltInModulation::SimpleIntensityModulationList::CreateNewChild(int32_t index)
{
    return new SimpleIntensityModulation(GetIndexName(index), target, context, -1);
}

void BuiltInModulation::SimpleIntensityModulationList::ChildrenAdded(int32_t firstIndex, int32_t count)
{
    // The base runs first, so the new children are in place before their matrix rows are made;
    // without a context, no rows are added.
    DynamicSizeObjectGroupBase::ChildrenAdded(firstIndex, count);
    if (context == nullptr)
        return;
    for (int32_t i = firstIndex; i < firstIndex + count; ++i)
        context->GetModulationMatrix().AddRowModulation(GetModulation(i), &owner.GetIntensityParameter(),
                                                        context);
}

BuiltInModulation::SimpleIntensityModulation*
BuiltInModulation::SimpleIntensityModulationList::GetModulation(int32_t index)
{
    // Returns null for a child of any other type; the loops in this file skip such indices.
    return dynamic_cast<SimpleIntensityModulation*>(GetChild(index));
}

//==============================================================================
BuiltInModulation::BuiltInModulation(const char* modulationName, ServerObject* targetParameter,
                                     ModulationContext* modulationContext, int32_t sourceList,
                                     bool registerInMatrix)
    : StorableServerObject(modulationName, targetParameter, modulationContext, sourceList)
    , target(targetParameter)
    , intensityModulations(*this, targetParameter, modulationContext)
{
    // The intensity modulations sit under this object, not under the target.
    AddChild(&intensityModulations);
    // A matrix row needs both the flag and a context.
    if (registerInMatrix && modulationContext != nullptr)
        modulationContext->GetModulationMatrix().AddRowModulation(this, targetParameter, modulationContext);
}

FloatLanes BuiltInModulation::SumIntensityModulations(const ModulationSourceData* data)
{
    FloatLanes sum{};
    for (int32_t i = 0; i < intensityModulations.GetNumChildren(); ++i)
        if (SimpleIntensityModulation* modulation = intensityModulations.GetModulation(i))
            sum = LaneArithmetic::Add(sum, modulation->ComputeModulationAmount(target, data, unitLaneScales));
    return sum;
}

FloatLanes BuiltInModulation::GetIntensity(ServerObject*, const ModulationSourceData* data)
{
    // Example: base 0.4, with one intensity modulation giving 0.1 on lane 0 only, yields 0.5, 0.4,
    // 0.4, 0.4.
    return LaneArithmetic::Add(AllLanes(GetIntensityMultiplier()), SumIntensityModulations(data));
}

int32_t BuiltInModulation::GetCost()
{
    // An off source costs nothing, even when intensity modulations are present.
    if (GetSourceId() == ModulationSourceIds::off)
        return 0;
    // Two intensity modulations cost 200 x 3 = 600.
    return costPerModulation * (intensityModulations.GetNumChildren() + 1);
}

void BuiltInModulation::WriteToMessage(ZelmProtocolMessage::BuiltInModulation& message)
{
    WriteBaseToMessage(*message.mutable_modulation());
    ZelmProtocolMessage::ModulationList& list = *message.mutable_intensity_modulation();
    // Clearing first keeps a reused message from piling up entries from earlier writes.
    list.Clear();
    for (int32_t i = 0; i < intensityModulations.GetNumChildren(); ++i)
        if (SimpleIntensityModulation* modulation = intensityModulations.GetModulation(i))
            modulation->WriteToMessage(*list.add_modulation());
}

void BuiltInModulation::ReadFromMessage(const ZelmProtocolMessage::BuiltInModulation& message)
{
    ReadBaseFromMessage(message.modulation());
    const ZelmProtocolMessage::ModulationList& list = message.intensity_modulation();
    // Resizing first gives every entry of the message a child to read into.
    intensityModulations.SetNumChildren(list.modulation_size());
    for (int32_t i = 0; i < list.modulation_size(); ++i)
        if (SimpleIntensityModulation* modulation = intensityModulations.GetModulation(i))
            modulation->ReadFromMessage(list.modulation(i));
}

} // namespace Corvane
