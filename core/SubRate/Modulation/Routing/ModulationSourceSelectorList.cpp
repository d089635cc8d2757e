/*
 * Links and unlinks selectors in an intrusive list under one mutex, using each selector's
 * owningList field to tell whether it is already in this list, so a second Add or a Remove of a
 * selector from elsewhere does nothing. The bulk changes first take a copy through GetSelectors,
 * because setting a selector's value can take it out of this list while the loop runs. Renumber
 * keeps each selector's offset within a stride when its source moves, and Snapshot records paths
 * and ids for an undo.
 */
#include "SubRate/Modulation/Routing/ModulationSourceSelectorList.h"

#include "SubRate/Modulation/Routing/ModulationSourceSelector.h"

namespace Corvane
{

ModulationSourceSelectorList::ModulationSourceSelectorList() = default;

ModulationSourceSelectorList::~ModulationSourceSelectorList()
{
    std::lock_guard lock(mutex);
    // Clears each listed selector's links and owner so none points back at the freed list; the
    // selectors themselves stay.
    for (ModulationSourceSelector* node = head; node != nullptr;)
    {
        ModulationSourceSelector* next = node->listNext;
        node->listNext = node->listPrevious = nullptr;
        node->owningList = nullptr;
        node = next;
    }
    head = tail = nullptr;
    count = 0;
}

void ModulationSourceSelectorList::Add(ModulationSourceSelector* selector)
{
    if (selector == nullptr)
        return;
    std::lock_guard lock(mutex);
    // Already listed here: linking again would put the node in twice and count it twice.
    if (selector->owningList == this)
        return;
    selector->owningList = this;
    selector->listPrevious = tail;
    selector->listNext = nullptr;
    (tail != nullptr ? tail->listNext : head) = selector;
    tail = selector;
    ++count;
}

void ModulationSourceSelectorList::Remove(ModulationSourceSelector* selector)
{
    if (selector == nullptr)
        return;
    std::lock_guard lock(mutex);
    // A selector listed elsewhere or nowhere is left alone, since its links belong to that other
    // list.
    if (selector->owningList != this)
        return;
    (selector->listPrevious != nullptr ? selector->listPrevious->listNext : head) = selector->listNext;
    (selector->listNext != nullptr ? selector->listNext->listPrevious : tail) = selector->listPrevious;
    // Cleared links and owner let the selector be added to this or another list again.
    selector->listNext = selector->listPrevious = nullptr;
    selector->owningList = nullptr;
    --count;
}

bool ModulationSourceSelectorList::IsEmpty() const
{
    // The lock is taken inside GetCount.
    return GetCount() == 0;
}

int32_t ModulationSourceSelectorList::GetCount() const
{
    std::lock_guard lock(mutex);
    return count;
}

std::vector<ModulationSourceSelector*> ModulationSourceSelectorList::GetSelectors() const
{
    std::lock_guard lock(mutex);
    std::vector<ModulationSourceSelector*> selectors;
    selectors.reserve(static_cast<size_t>(count));
    for (ModulationSourceSelector* node = head; node != nullptr; node = node->listNext)
        selectors.push_back(node);
    return selectors;
}

// The changes below make the selectors leave the list, so they work on a copy of it.

void ModulationSourceSelectorList::ClearAll()
{
    for (ModulationSourceSelector* selector : GetSelectors())
        selector->SetValue(Value(0), ServerObject::directChangeMode);
}

void ModulationSourceSelectorList::Revalidate()
{
    // Only selectors that their own descriptor rejects are switched off; the rest keep their id
    // and cached source.
    for (ModulationSourceSelector* selector : GetSelectors())
        if (!selector->IsValidValue(selector->GetValue()))
            selector->SetValue(Value(0), ServerObject::directChangeMode);
}

void ModulationSourceSelectorList::Renumber(int32_t firstId, int32_t index, int32_t stride)
{
    // A zero or negative stride leaves every selector as it is, and keeps the modulo below from
    // dividing by zero.
    if (stride <= 0)
        return;
    for (ModulationSourceSelector* selector : GetSelectors())
    {
        const int32_t id = selector->GetSourceId();
        // Adding stride before the second modulo keeps the offset in 0 to stride - 1 for ids below
        // firstId: id 98, first 100, stride 4 gives (-2 % 4 + 4) % 4 = 2.
        const int32_t offset = ((id - firstId) % stride + stride) % stride;
        // First 100, stride 4, index 3 and id 102 give offset 2 and the new id 100 + 12 + 2 = 114.
        const int32_t renumbered = firstId + index * stride + offset;
        // A selector already at the new id gets no value change, but its source may resolve only
        // now, so caching is scheduled instead.
        if (renumbered == id)
            selector->ResolveSourceLater();
        else
            selector->SetValue(Value(renumbered), ServerObject::directChangeMode);
    }
}

std::unique_ptr<SelectorSnapshot> ModulationSourceSelectorList::Snapshot(ObjectTree* context) const
{
    const std::vector<ModulationSourceSelector*> selectors = GetSelectors();
    // Null rather than an empty snapshot, so callers have nothing to restore.
    if (selectors.empty())
        return nullptr;
    std::vector<SelectorSnapshot::Entry> entries;
    entries.reserve(selectors.size());
    for (ModulationSourceSelector* selector : selectors)
        entries.push_back({selector->GetFullPath(), selector->GetSourceId()});
    return std::make_unique<SelectorSnapshot>(context, std::move(entries));
}

} // namespace Corvane
