/*
 * Manages the ordered insert-effect slots of a rack. It bounds creation by the rack's and the
 * performance's limits and renumbers the slots after each add, remove or rearrange. Activation,
 * block processing, cost sums and storage pass to every slot in position order. While Activate's
 * rack id is kept, newly added slots are activated as well, on the engine thread when there is a
 * call queue. Owner and performance changes reach every slot, and every registered selector
 * through the signal lists.
 */
#include "Bank/Effect/InsertEffectGroup.h"

#include "Bank/Effect/EffectRackOwner.h"
#include "Engine/EngineCallQueue.h"
#include "Engine/EngineContext.h"
#include "Object/IndexNames.h"

#include <algorithm>

namespace Corvane
{

InsertEffectGroup::InsertEffectGroup(const char* name, EngineContext* context, EffectRackOwner* owner,
                                     bool warns, InsertEffectPerformance* groupPerformance)
    : InsertEffectContainerInfo(context, owner, warns)
    , DynamicSizeObjectGroupBase(name)
{
    // Set in the body because performance belongs to the InsertEffectContainerInfo base, which
    // this initializer list cannot name.
    performance = groupPerformance;
}

// The server object is not this class's first base, so its deleting destructor hands the server
// objects' destroying operator delete a pointer into the object; GCC 12 takes that for a free of a
// pointer that malloc never returned.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
InsertEffectGroup::~InsertEffectGroup()
{
    // Removes every child here, while both bases still exist.
    DeleteChild(0, GetNumChildren(), directChangeMode);
}
#pragma GCC diagnostic pop

ObjectTree* InsertEffectGroup::GetObjectTree()
{
    return engineContext;
}

int32_t InsertEffectGroup::GetMaxNumChildren()
{
    return SynthLimits::GetMaxNumInsertEffectsPerRack();
}

int32_t InsertEffectGroup::ClampCreateCount(int32_t requestedCount)
{
    // For example, if the base allows 4 and the limit is 32 with 30 in use, there is room for 2,
    // so the result is 2; with 35 in use the room is clamped to 0.
    int32_t count = DynamicSizeObjectGroupBase::ClampCreateCount(requestedCount);
    if (performance != nullptr)
        count = std::min(count, std::max(0, SynthLimits::GetMaxNumPerformanceEffects() -
                                                performance->GetNumEffectsInUse()));
    return std::max(0, count);
}

ServerObject* InsertEffectGroup::CreateNewChild(int32_t index)
{
    return new DynamicInsertEffect(GetIndexName(index), this, index);
}

void InsertEffectGroup::RenumberFrom(int32_t firstIndex)
{
    RenameChildrenByIndex(firstIndex);
    const int32_t count = GetNumChildren();
    // Starting at zero or later, each slot is told its new position after the names are redone.
    for (int32_t index = std::max(firstIndex, 0); index < count; ++index)
        if (DynamicInsertEffect* slot = GetSlot(index))
            slot->SetSlotIndex(index);
}

void InsertEffectGroup::ChildrenAdded(int32_t firstIndex, int32_t count)
{
    RenumberFrom(firstIndex);
    if (rackId == noRack)
        return;
    // The id is copied so that the queued call activates under the rack id that was current when
    // the slots were added.
    const int32_t currentRackId = rackId;
    const auto activate = [this, firstIndex, count, currentRackId]
    {
        for (int32_t index = firstIndex; index < firstIndex + count; ++index)
            if (DynamicInsertEffect* slot = GetSlot(index))
                slot->Activate(currentRackId);
    };
    EngineCallQueue* calls = engineContext != nullptr ? engineContext->GetEngineCallQueue() : nullptr;
    // Without an engine call queue the new slots are activated at once, on the calling thread.
    if (calls != nullptr)
        calls->CallOnEngineThread(activate);
    else
        activate();
}

void InsertEffectGroup::ChildrenRemoved(int32_t firstIndex, int32_t)
{
    RenumberFrom(firstIndex);
}

void InsertEffectGroup::ChildrenRearranged(const std::vector<int32_t>&)
{
    RenumberFrom(0);
}

//==============================================================================
void InsertEffectGroup::WriteToMessages(
    google::protobuf::RepeatedPtrField<ZelmProtocolMessage::Effect>& effects)
{
    for (int32_t index = 0; index < GetNumChildren(); ++index)
        if (DynamicInsertEffect* slot = GetSlot(index))
            slot->WriteToMessage(*effects.Add());
}

void InsertEffectGroup::ReadFromMessages(
    const google::protobuf::RepeatedPtrField<ZelmProtocolMessage::Effect>& effects)
{
    // The group creates no more slots than its limits allow, however many are stored.
    SetNumChildren(effects.size());
    // For example, 10 stored effects with room for 6 slots fill slots 0 to 5 from effects 0 to 5,
    // and the rest are ignored.
    const int32_t count = std::min(GetNumChildren(), effects.size());
    for (int32_t index = 0; index < count; ++index)
        if (DynamicInsertEffect* slot = GetSlot(index))
            slot->ReadFromMessage(effects.Get(index));
}

//==============================================================================
void InsertEffectGroup::Activate(int32_t newRackId)
{
    // Kept so that later ChildrenAdded calls activate new slots under the same id.
    rackId = newRackId;
    for (int32_t index = 0; index < GetNumChildren(); ++index)
        if (DynamicInsertEffect* slot = GetSlot(index))
            slot->Activate(newRackId);
}

void InsertEffectGroup::Deactivate()
{
    for (int32_t index = 0; index < GetNumChildren(); ++index)
        if (DynamicInsertEffect* slot = GetSlot(index))
            slot->Deactivate();
    // Cleared last, after every slot has released, so later ChildrenAdded calls no longer activate
    // slots.
    rackId = noRack;
}

void InsertEffectGroup::ProcessBlock(const ModulationSourceData* voices, OutputSlots& outputs)
{
    // Only positions that exist as slots and also fit the output array are processed. For example,
    // 3 slots fill positions 0 to 2, and every later position is set to none.
    const auto count =
        static_cast<size_t>(std::min<int32_t>(GetNumChildren(), static_cast<int32_t>(outputs.size())));
    for (size_t index = 0; index < count; ++index)
        if (DynamicInsertEffect* slot = GetSlot(static_cast<int32_t>(index)))
            slot->ProcessBlock(voices, outputs[index]);
    std::fill(outputs.begin() + static_cast<std::ptrdiff_t>(count), outputs.end(), DynamicInsertEffect::none);
}

CostRecord InsertEffectGroup::SumFixedCosts()
{
    CostRecord sum;
    for (int32_t index = 0; index < GetNumChildren(); ++index)
        if (DynamicInsertEffect* slot = GetSlot(index))
            sum.mixerCost += slot->GetHeldMixerCost();
    return sum;
}

int32_t InsertEffectGroup::CountActiveEffects()
{
    int32_t count = 0;
    for (int32_t index = 0; index < GetNumChildren(); ++index)
        if (DynamicInsertEffect* slot = GetSlot(index); slot != nullptr && slot->IsUsingDspSlot())
            ++count;
    return count;
}

void InsertEffectGroup::SetPerformance(InsertEffectPerformance* newPerformance)
{
    performance = newPerformance;
    for (int32_t index = 0; index < GetNumChildren(); ++index)
        if (DynamicInsertEffect* slot = GetSlot(index))
            slot->SetPerformance(newPerformance);
    // With no performance, the selectors get a null list.
    SetSelectorSourceLists(newPerformance != nullptr ? newPerformance->GetSignalSources() : nullptr);
}

void InsertEffectGroup::SetOwner(EffectRackOwner* owner)
{
    // Stored atomically because slots read the reporting object on the engine thread when they
    // warn.
    reportingObject.store(owner);
    SetPerformance(owner != nullptr ? owner->GetEffectRackPerformance() : nullptr);
}

DynamicInsertEffect* InsertEffectGroup::GetSlot(int32_t index)
{
    // A child that is not a DynamicInsertEffect yields null, which each loop here skips.
    return dynamic_cast<DynamicInsertEffect*>(GetChild(index));
}

} // namespace Corvane
