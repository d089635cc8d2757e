#pragma once

#include "Bank/Mixer/SavedRoutingList.h"
#include "Bank/Performance/PerformanceSignalListSupport.h"
#include "Object/DynamicSizeObjectGroup.h"
#include "Object/Undo/ChildDeleteAction.h"

#include <functional>
#include <memory>
#include <vector>

namespace Corvane
{

/** An ordered list of mixer signal sources of a performance (its tracks or its buses), which the
    selectors of mixer signals follow.

    Entries are named by their position and renamed after every insert, remove or reorder, before
    the listeners hear of the change, so that a listener already sees the new names. An undoable
    delete remembers every selector that selected a deleted entry, and its undo puts those
    selections back.

    The list reaches its performance only to run edits through it (PerformEdit), so that every edit
    below a performance passes the performance's edit bracket. When the list goes it deletes its
    entries with the usual notifications: a listener that goes first unregisters. T is the entry's class:
   constructed from its name, it keeps the selectors that select it (GetAttachedSelectors).
*/
template <typename T>
class PerformanceSignalList : public DynamicSizeObjectGroup<T, 0>, public PerformanceSignalListSupport
{
public:
    /** @param owningPerformance  the performance whose PerformEdit runs the list's edits; null runs
                                   them as any server object does (through the parent)
    */
    PerformanceSignalList(const char* name, ServerObject* owningPerformance)
        : DynamicSizeObjectGroup<T, 0>(name)
        , performance(owningPerformance)
    {
    }

    // The list has object listeners and signal listeners; both kinds register by the same names.
    using DynamicSizeObjectGroup<T, 0>::AddListener;
    using DynamicSizeObjectGroup<T, 0>::RemoveListener;
    using PerformanceSignalListSupport::AddListener;
    using PerformanceSignalListSupport::RemoveListener;

    ServerObject* GetPerformance() const { return performance; }

    /** The entry at the index, or null. */
    T* GetEntry(int32_t index)
    {
        return index >= 0 && index < this->GetNumChildren() ? static_cast<T*>(this->GetChild(index))
                                                            : nullptr;
    }

    //==============================================================================
    const char* GetChildStorageTypeName() override = 0;
    int32_t GetMaxNumChildren() override = 0;

    void ChildrenAdded(int32_t firstIndex, int32_t count) override
    {
        DynamicSizeObjectGroupBase::ChildrenAdded(firstIndex, count);
        NotifySignalsAdded(firstIndex, count);
    }

    void ChildrenAboutToBeRemoved(int32_t firstIndex, int32_t count) override
    {
        NotifySignalsAboutToBeRemoved(firstIndex, count);
    }

    void ChildrenRemoved(int32_t firstIndex, int32_t count) override
    {
        DynamicSizeObjectGroupBase::ChildrenRemoved(firstIndex, count);
        NotifySignalsRemoved(firstIndex, count);
    }

    void ChildrenRearranged(const std::vector<int32_t>& newPositions) override
    {
        DynamicSizeObjectGroupBase::ChildrenRearranged(newPositions);
        NotifySignalsRearranged(std::vector<int32_t>(newPositions));
    }

    void PerformEdit(const std::function<void()>& edit) override
    {
        if (performance != nullptr)
            performance->PerformEdit(edit);
        else
            ServerObject::PerformEdit(edit);
    }

    std::unique_ptr<UndoableAction> CreateChildDeleteAction(int32_t index, int32_t count) override
    {
        return std::make_unique<ChildSignalDeleteAction>(*this, index, count);
    }

    //==============================================================================
    /** Deletes entries undoably. Before the entries go it records the value of every selector that
        selects one of them; undo recreates the entries and then sets those selectors back, as one
        edit of the performance.

        The action belongs to the list it was made on. When that list is gone, or another list has
        taken its place in the tree (a performance that replaced this one), undo and redo change
        nothing and fail.
    */
    class ChildSignalDeleteAction : public ChildDeleteAction
    {
    public:
        ChildSignalDeleteAction(PerformanceSignalList& list, int32_t firstIndex, int32_t numEntries)
            : ChildDeleteAction(&list, firstIndex, numEntries)
            , listLifetime(list.lifetime)
        {
        }

        bool Perform() override
        {
            PerformanceSignalList* list = FindList();
            if (list == nullptr)
                return false;

            // A redo after an undo records the selections again: they may have changed since.
            if (references.IsEmpty())
                for (int32_t i = index; i < index + count; ++i)
                    if (T* entry = list->GetEntry(i))
                        for (auto* selector : entry->GetAttachedSelectors())
                            references.Add(selector);

            if (ChildDeleteAction::Perform())
                return true;
            references.Clear();
            return false;
        }

        bool Undo() override
        {
            PerformanceSignalList* list = FindList();
            if (list == nullptr)
                return false;

            bool undone = false;
            list->PerformEdit(
                [&]
                {
                    undone = ChildDeleteAction::Undo();
                    // Selections point at positions: restored without their entries they would
                    // select whatever sits there now.
                    if (undone)
                        undone = references.RestoreAll();
                });
            references.Clear();
            return undone;
        }

        const SavedRoutingList& GetReferences() const { return references; }

    private:
        /** The list at the path, when it is still the list the action was made on. */
        PerformanceSignalList* FindList()
        {
            const std::shared_ptr<const void> alive = listLifetime.lock();
            if (alive == nullptr)
                return nullptr;
            auto* list = dynamic_cast<PerformanceSignalList*>(FindParent().get());
            return list != nullptr && list->lifetime == alive ? list : nullptr;
        }

        std::weak_ptr<const void> listLifetime;
        SavedRoutingList references;
    };

private:
    ServerObject* performance;

    // Tells the list's actions whether it still exists and is the list they find at its path: a
    // list made where this one was freed has a token of its own.
    const std::shared_ptr<const void> lifetime = std::make_shared<char>();
};

} // namespace Corvane
