#pragma once

#include "SubRate/Modulation/Routing/SelectorSnapshot.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Corvane
{

class ObjectTree;
class ModulationSourceSelector;

/** The source selectors that currently point at one source (a macro, a modulator slot), so that the
    source can switch them off when it goes and renumber them when it moves.

    An intrusive doubly linked list: the links live in the selectors, so adding and removing never
    allocates. Selectors join and leave as their values change, on the model side or, for deferred
    caching, on the engine thread; the list's own lock keeps the links whole.
*/
class ModulationSourceSelectorList
{
public:
    ModulationSourceSelectorList();

    /** Unlinks the selectors that are still listed. */
    virtual ~ModulationSourceSelectorList();

    void Add(ModulationSourceSelector* selector);
    void Remove(ModulationSourceSelector* selector);

    bool IsEmpty() const;
    int32_t GetCount() const;

    /** The listed selectors, first added first. */
    std::vector<ModulationSourceSelector*> GetSelectors() const;

    /** Sets every listed selector to Off (change mode 2). */
    void ClearAll();

    /** Sets every listed selector whose id its descriptor no longer accepts to Off (change mode 2). */
    void Revalidate();

    /** Points every listed selector at the source's new place: id d becomes first + index x stride
        + ((d - first) mod stride), so a selector keeps its output. A selector whose id stays only
        re-resolves its source.
    */
    void Renumber(int32_t firstId, int32_t index, int32_t stride);

    /** The listed selectors by path, each with its own id, for an undo to restore; none when the
        list is empty.
    */
    std::unique_ptr<SelectorSnapshot> Snapshot(ObjectTree* context) const;

private:
    mutable std::mutex mutex;
    ModulationSourceSelector* head = nullptr;
    ModulationSourceSelector* tail = nullptr;
    int32_t count = 0;

    ModulationSourceSelectorList(const ModulationSourceSelectorList&) = delete;
    ModulationSourceSelectorList& operator=(const ModulationSourceSelectorList&) = delete;
};

} // namespace Corvane
