/*
 * Keeps the lane slots of a step generator within per-kind maximums and an evaluation order.
 * UpdateLaneTypeAvailability counts the kinds and rewrites each slot's allowed kinds, and
 * SortLaneOrder orders the slot indexes by the priority of their kinds. Creation runs through
 * ClampCreateCount, then CreateChildrenDirect, which calls CreateNewChild for each slot to pick a
 * lane index not held by another slot. After that, ChildrenAdded or ChildrenRemoved recount the
 * kinds and sort again. Priorities and maximums are indexed by kind, not by slot.
 */
#include "SubRate/Components/RhythmicStepGenerator/Lanes/RhythmicStepGeneratorLaneList.h"

#include "Object/IndexNames.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace Corvane
{

RhythmicStepGeneratorLaneList::RhythmicStepGeneratorLaneList(bool loopOnlyFlag, const char* name)
    : DynamicSizeObjectGroupBase(name)
    , loopOnly(loopOnlyFlag)
{
    // Each kind's priority starts as its own number, and the order starts as list order. laneOrder
    // stays a permutation of 0 to 15, because later steps only partition and swap it.
    std::iota(priorities.begin(), priorities.end(), 0);
    std::iota(laneOrder.begin(), laneOrder.end(), 0);
}

RhythmicStepGeneratorLaneList::~RhythmicStepGeneratorLaneList() = default; // the group deletes the slots

//==============================================================================
void RhythmicStepGeneratorLaneList::SetMaxLaneCount(int32_t type, int32_t count)
{
    // Out-of-range kinds are ignored. The count itself is not clamped.
    if (type < 0 || type >= numLaneTypes)
        return;
    maxCounts[static_cast<size_t>(type)] = count;
    UpdateLaneTypeAvailability();
}

int32_t RhythmicStepGeneratorLaneList::GetMaxLaneCount(int32_t type) const
{
    return type >= 0 && type < numLaneTypes ? maxCounts[static_cast<size_t>(type)] : 0;
}

int32_t RhythmicStepGeneratorLaneList::GetLaneCount(int32_t type) const
{
    return type >= 0 && type < numLaneTypes ? counts[static_cast<size_t>(type)] : 0;
}

void RhythmicStepGeneratorLaneList::SetLanePriority(int32_t type, int32_t priority)
{
    // Priorities span 16 entries, more than the number of kinds.
    if (type < 0 || type >= orderSize)
        return;
    priorities[static_cast<size_t>(type)] = priority;
    SortLaneOrder();
}

DynamicRhythmicStepGeneratorLane* RhythmicStepGeneratorLaneList::GetSlot(int32_t index)
{
    if (index < 0 || index >= GetNumChildren())
        return nullptr;
    return static_cast<DynamicRhythmicStepGeneratorLane*>(GetChild(index));
}

RhythmicStepGeneratorLaneBase* RhythmicStepGeneratorLaneList::FindFirstLaneOfType(int32_t type)
{
    for (int32_t i = 0; i < GetNumChildren(); ++i)
        if (DynamicRhythmicStepGeneratorLane* slot = GetSlot(i); slot->GetLaneType() == type)
            return slot->GetLane();
    return nullptr;
}

//==============================================================================
void RhythmicStepGeneratorLaneList::UpdateLaneTypeAvailability()
{
    // Counts are rebuilt from scratch, so GetLaneCount is only as fresh as the last call.
    counts.fill(0);
    for (int32_t i = 0; i < GetNumChildren(); ++i)
        if (const int32_t type = GetSlot(i)->GetLaneType(); type >= 0 && type < numLaneTypes)
            ++counts[static_cast<size_t>(type)];

    // Bit 0 ("Off") is always set. Other kinds are offered only while strictly below their
    // maximum, so a kind with a maximum of 0 is never offered to a new slot.
    uint32_t mask = 1;
    for (int32_t type = 1; type < numLaneTypes; ++type)
        if (counts[static_cast<size_t>(type)] < maxCounts[static_cast<size_t>(type)])
            mask |= 1u << type;

    for (int32_t i = 0; i < GetNumChildren(); ++i)
    {
        DynamicRhythmicStepGeneratorLane* slot = GetSlot(i);
        ValueLaneTypeParameterDescriptor& laneTypes = slot->GetLaneTypesDescriptor();
        const int32_t own = slot->GetLaneType();
        laneTypes.SetAllowed(0, true);
        for (int32_t type = 1; type < numLaneTypes; ++type)
            laneTypes.SetAllowed(type, (mask & (1u << type)) != 0 || type == own);
        // Every slot's listeners are told, whether or not its allowed kinds changed.
        laneTypes.NotifyListeners([](ParameterDescriptor::Listener& listener, ParameterDescriptor& descriptor)
                                  { listener.DescriptorChanged(&descriptor); });
    }
}

int32_t RhythmicStepGeneratorLaneList::GetSlotPriority(int32_t index)
{
    const int32_t type = GetSlot(index)->GetLaneType();
    // Kinds outside the priority table count as priority 0, so they sort first.
    return type >= 0 && type < orderSize ? priorities[static_cast<size_t>(type)] : 0;
}

void RhythmicStepGeneratorLaneList::SortLaneOrder()
{
    const int32_t count = GetNumChildren();
    // Removed slots leave their entries behind: the slots that exist come first, in their order.
    std::stable_partition(laneOrder.begin(), laneOrder.end(),
                          [count](int32_t entry) { return entry >= 0 && entry < count; });
    // A bubble sort that swaps only on strictly lower priority, so slots of equal priority keep
    // their order. Only the first count entries, which are then exactly the slots 0 to count-1,
    // are sorted. For example, priorities 2, 1, 1 for slots 0, 1, 2 give the order 1, 2, 0.
    for (int32_t pass = count - 1; pass >= 1; --pass)
        for (int32_t j = 0; j < pass; ++j)
        {
            auto& first = laneOrder[static_cast<size_t>(j)];
            auto& second = laneOrder[static_cast<size_t>(j + 1)];
            if (GetSlotPriority(second) < GetSlotPriority(first))
                std::swap(first, second);
        }
}

void RhythmicStepGeneratorLaneList::LaneTypeChanged()
{
    UpdateLaneTypeAvailability();
    SortLaneOrder();
}

bool RhythmicStepGeneratorLaneList::IsTimingRest(const ModulationSourceData* voices, int32_t lane,
                                                 RhythmicStepGeneratorSubRateParams& state)
{
    return timingLane != nullptr && timingLane->IsCurrentStepType1(voices, lane, state);
}

bool RhythmicStepGeneratorLaneList::IsVoiceSilent(const ModulationSourceData* voices, int32_t lane,
                                                  RhythmicStepGeneratorSubRateParams& state)
{
    // lane & 3 picks one of four trigger entries. An untriggered voice is silent whatever the
    // timing lane says.
    return state.trigger.triggered[static_cast<size_t>(lane & 3)] == 0 || IsTimingRest(voices, lane, state);
}

//==============================================================================
int32_t RhythmicStepGeneratorLaneList::ClampCreateCount(int32_t requested)
{
    const int32_t current = GetNumChildren();
    int64_t offered = 0;
    // Only kinds from 1 up count towards the room; "Off" adds none, yet slots that are "Off" still
    // use room.
    for (int32_t type = 1; type < numLaneTypes; ++type)
        offered += maxCounts[static_cast<size_t>(type)];
    const int64_t room = offered - current;
    const int64_t granted = std::min(
        {static_cast<int64_t>(requested), room, static_cast<int64_t>(std::max(maxLanes - current, 0))});
    // For example, maximums summing to 3, 2 slots and 4 requested give min(4, 1, 4) = 1. A
    // negative room gives 0.
    return static_cast<int32_t>(std::max<int64_t>(granted, 0));
}

int32_t RhythmicStepGeneratorLaneList::GetMaxNumChildren()
{
    return maxLanes;
}

int32_t RhythmicStepGeneratorLaneList::CreateChildrenDirect(int32_t index, int32_t count)
{
    // The pending list covers one batch only. It is emptied before the batch, so indexes from an
    // earlier batch are not taken, and after it, so none stay behind.
    pendingLaneIndexes.clear();
    const int32_t created = DynamicSizeObjectGroupBase::CreateChildrenDirect(index, count);
    pendingLaneIndexes.clear();
    return created;
}

bool RhythmicStepGeneratorLaneList::IsLaneIndexTaken(int32_t laneIndex)
{
    // Both existing slots and slots created earlier in this batch hold an index.
    for (int32_t i = 0; i < GetNumChildren(); ++i)
        if (GetSlot(i)->GetLaneIndex() == laneIndex)
            return true;
    return std::find(pendingLaneIndexes.begin(), pendingLaneIndexes.end(), laneIndex) !=
           pendingLaneIndexes.end();
}

ServerObject* RhythmicStepGeneratorLaneList::CreateNewChild(int32_t index)
{
    int32_t laneIndex = index;
    // For example, with slots holding lane indexes 0 and 2, a slot created at place 2 finds 2
    // taken and gets 1.
    if (IsLaneIndexTaken(laneIndex))
    {
        // At most 5 others exist, so one of the 6 is free.
        laneIndex = 0;
        // The scan stops at 5, the last index, even if that one is taken.
        while (laneIndex < maxLanes - 1 && IsLaneIndexTaken(laneIndex))
            ++laneIndex;
    }
    pendingLaneIndexes.push_back(laneIndex);
    // The name follows the place, but the lane index may differ from it.
    return new DynamicRhythmicStepGeneratorLane(this, GetIndexName(index), laneIndex, loopOnly);
}

const char* RhythmicStepGeneratorLaneList::GetChildStorageTypeName()
{
    // The storage name is the protobuf message name of RhythmicStepGeneratorLane.
    return ZelmProtocolMessage::RhythmicStepGeneratorLane::descriptor()->name().c_str();
}

void RhythmicStepGeneratorLaneList::ChildrenAdded(int32_t firstIndex, int32_t count)
{
    DynamicSizeObjectGroupBase::ChildrenAdded(firstIndex, count);
    // After an insertion or removal the kind counts change, so the allowed kinds and the order are
    // rebuilt after the base update.
    UpdateLaneTypeAvailability();
    SortLaneOrder();
}

void RhythmicStepGeneratorLaneList::ChildrenRemoved(int32_t firstIndex, int32_t count)
{
    DynamicSizeObjectGroupBase::ChildrenRemoved(firstIndex, count);
    UpdateLaneTypeAvailability();
    SortLaneOrder();
}

void RhythmicStepGeneratorLaneList::ChildrenRearranged(const std::vector<int32_t>& newPositions)
{
    DynamicSizeObjectGroupBase::ChildrenRearranged(newPositions);
    // Moving slots changes no kinds, so only the order is sorted again.
    SortLaneOrder();
}

} // namespace Corvane
