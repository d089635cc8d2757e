/*
 * Keeps a list of modulator slots and the selectors that point into it in step as slots are added,
 * removed, moved, read and written. Each structural change renumbers the selectors of the slots
 * whose index changed. Reading can place modulators by their deprecated one-based ids. In that
 * case storedIdMap records the stored position of each slot, and a later ApplyStoredIdOrder call
 * uses it to reorder the slots and delete the empty ones.
 */
#include "SubRate/Modulation/Modulators/DynamicModulatorList.h"

#include "Object/Product/ProductBase.h"
#include "SubRate/Modulation/Modulators/ChildModulatorDeleteAction.h"
#include "SubRate/Modulation/Modulators/DynamicModulator.h"

#include <algorithm>

namespace Corvane
{

namespace
{

// The id is kept in the message only to read older data.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
uint32_t StoredIdOf(const ZelmProtocolMessage::Modulator& modulator)
{
    return modulator.id();
}
#pragma GCC diagnostic pop

bool ProductUsesStoredIds()
{
    // With no current product, stored ids are never used.
    const ProductBase* product = ProductBase::GetCurrentProduct();
    return product != nullptr && product->UsesStoredModulatorIds();
}

/** The stored ids when they can place the modulators: each within 1 to the most slots and none
    twice. Anything else (0, an id beyond the list, a repeated one) leaves the stored order, so that
    no id indexes past the list and no modulator overwrites another.
*/
std::vector<int32_t> UsableStoredIds(const DynamicModulatorListBase::StoredModulators& modulators)
{
    std::vector<int32_t> ids;
    std::vector<bool> taken(DynamicModulatorListBase::maxModulators, false);
    for (const ZelmProtocolMessage::Modulator& modulator : modulators)
    {
        const uint32_t id = StoredIdOf(modulator);
        // The range check comes before taken[id - 1], so a 0 or an id above 32 never indexes the
        // vector. For example, ids {1, 3, 3} fail on the second 3 and fall back to stored order.
        if (id < 1 || id > static_cast<uint32_t>(DynamicModulatorListBase::maxModulators) || taken[id - 1])
            return {};
        taken[id - 1] = true;
        ids.push_back(static_cast<int32_t>(id));
    }
    return ids;
}

} // namespace

DynamicModulatorListBase::DynamicModulatorListBase(const char* name, int32_t sourceIds, const char* prefix,
                                                   int32_t firstId)
    : DynamicSizeObjectGroupBase(name)
    , numSourceIds(sourceIds)
    , namePrefix(prefix)
    , firstSourceId(firstId)
{
}

DynamicModulatorListBase::~DynamicModulatorListBase() = default;

int32_t DynamicModulatorListBase::GetMaxNumChildren()
{
    return maxModulators;
}

int32_t DynamicModulatorListBase::ClampCreateCount(int32_t requestedCount)
{
    const int32_t current = GetNumChildren();
    // With 30 slots, a request of 5 and 128 source ids, the result is min(5, 2, 98) = 2.
    return std::max(0, std::min({requestedCount, maxModulators - current, numSourceIds - current}));
}

const char* DynamicModulatorListBase::GetChildStorageTypeName()
{
    return "Modulator";
}

std::unique_ptr<UndoableAction> DynamicModulatorListBase::CreateChildDeleteAction(int32_t index,
                                                                                  int32_t count)
{
    return std::make_unique<ChildModulatorDeleteAction>(this, index, count);
}

DynamicModulator* DynamicModulatorListBase::GetModulator(int32_t index)
{
    return dynamic_cast<DynamicModulator*>(GetChild(index));
}

void DynamicModulatorListBase::RenumberFrom(int32_t firstIndex)
{
    for (int32_t i = std::max(firstIndex, 0); i < GetNumChildren(); ++i)
        if (DynamicModulator* slot = GetModulator(i))
            slot->RenumberSelectors(firstSourceId, i);
}

void DynamicModulatorListBase::ChildrenAdded(int32_t firstIndex, int32_t count)
{
    DynamicSizeObjectGroupBase::ChildrenAdded(firstIndex, count);
    // Slots after the inserted range have moved up, so their selectors are renumbered; slots
    // before it keep their ids.
    RenumberFrom(firstIndex + count);
}

void DynamicModulatorListBase::ChildrenAboutToBeRemoved(int32_t firstIndex, int32_t count)
{
    // Engine work stops first, and selectors are cleared while the slots still exist and can be
    // found by index.
    DeactivateSlots(firstIndex, count);
    for (int32_t i = firstIndex; i < firstIndex + count; ++i)
        if (DynamicModulator* slot = GetModulator(i))
            slot->ClearSelectors();
}

void DynamicModulatorListBase::ChildrenRemoved(int32_t firstIndex, int32_t count)
{
    DynamicSizeObjectGroupBase::ChildrenRemoved(firstIndex, count);
    // Every slot from the removal point on has moved down and gets its new ids.
    RenumberFrom(firstIndex);
}

void DynamicModulatorListBase::ChildrenRearranged(const std::vector<int32_t>& newPositions)
{
    DynamicSizeObjectGroupBase::ChildrenRearranged(newPositions);
    // Only slots whose position changed are renumbered.
    for (size_t i = 0; i < newPositions.size(); ++i)
        if (newPositions[i] != static_cast<int32_t>(i))
            if (DynamicModulator* slot = GetModulator(newPositions[i]))
                slot->RenumberSelectors(firstSourceId, newPositions[i]);
}

void DynamicModulatorListBase::DeactivateSlots(int32_t, int32_t) {}

//==============================================================================
void DynamicModulatorListBase::ReadFromMessage(const StoredModulators& modulators)
{
    storedIdMap.clear();
    const int32_t numStored = modulators.size();
    std::vector<int32_t> ids;
    // Ids are looked at only when the first stored modulator has a nonzero id and the product uses
    // stored ids.
    if (numStored > 0 && StoredIdOf(modulators.Get(0)) != 0 && ProductUsesStoredIds())
        ids = UsableStoredIds(modulators);

    if (ids.empty())
    {
        SetNumChildren(numStored);
        // SetNumChildren may give fewer slots than requested (at most 32), so the extra stored
        // modulators are skipped.
        for (int32_t i = 0; i < std::min(numStored, GetNumChildren()); ++i)
            if (DynamicModulator* slot = GetModulator(i))
                slot->ReadFromMessage(modulators.Get(i));
        return;
    }

    // For ids {1, 4}, four slots are made and the map becomes [0, -1, -1, 1]. Ids {1, 2} match
    // stored order, so the map is cleared afterwards.
    const int32_t largestId = *std::max_element(ids.begin(), ids.end());
    SetNumChildren(largestId);
    storedIdMap.assign(static_cast<size_t>(GetNumChildren()), -1);
    bool inStoredOrder = largestId == numStored;
    for (int32_t n = 0; n < numStored; ++n)
    {
        const int32_t slotIndex = ids[static_cast<size_t>(n)] - 1;
        // Guards against the list giving fewer slots than largestId.
        if (slotIndex >= static_cast<int32_t>(storedIdMap.size()))
            continue;
        storedIdMap[static_cast<size_t>(slotIndex)] = n;
        inStoredOrder = inStoredOrder && slotIndex == n;
        if (DynamicModulator* slot = GetModulator(slotIndex))
            slot->ReadFromMessage(modulators.Get(n));
    }
    if (inStoredOrder)
        storedIdMap.clear();
}

void DynamicModulatorListBase::WriteToMessage(StoredModulators& modulators)
{
    // Old entries are cleared first so the message holds exactly one modulator per slot.
    modulators.Clear();
    for (int32_t i = 0; i < GetNumChildren(); ++i)
        if (DynamicModulator* slot = GetModulator(i))
            slot->WriteToMessage(*modulators.Add());
}

void DynamicModulatorListBase::ApplyStoredIdOrder()
{
    if (storedIdMap.empty())
        return;
    const auto count = static_cast<int32_t>(storedIdMap.size());
    // A size mismatch means slots were added or removed after reading, so the map is dropped
    // unused.
    if (count != GetNumChildren())
    {
        // The list changed since it was read: the map no longer describes it.
        storedIdMap.clear();
        return;
    }
    // Unfilled slots take the last positions. The map [0, -1, -1, 1] becomes [0, 3, 2, 1], which
    // moves the filled slot 3 to index 1; the two unfilled slots, now at indices 2 and 3, are then
    // deleted.
    int32_t unfilled = 0;
    for (int32_t& position : storedIdMap)
        if (position == -1)
            position = count - 1 - unfilled++;
    RearrangeChild(storedIdMap, directChangeMode);
    if (unfilled > 0)
        DeleteChild(count - unfilled, unfilled, directChangeMode);
    storedIdMap.clear();
}

} // namespace Corvane
