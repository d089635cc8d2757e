#pragma once

#include "Database/SQLite/SQLiteSession.h"
#include "Database/SoundLibrary/ProgressItemSource.h"
#include "Engine/EngineContext.h"
#include "Object/ObjectTree.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace Corvane
{

/** The edit lock around a library job's progress. A thread with an open database transaction never
    waits for the edit lock, because an editor may hold that lock while it waits for the database: there
    only a free lock is taken, and the progress step is skipped when the lock is busy. Without an engine
    nothing is locked and the progress may always be touched.
*/
class ProgressEditLock
{
public:
    explicit ProgressEditLock(EngineContext* engineContext)
        : context(engineContext)
    {
        if (context == nullptr)
            return;
        ObjectTree& tree = *context;
        if (SQLiteSession::IsTransactionOpenOnThisThread())
            lock.emplace(tree, [] { return true; });
        else
            lock.emplace(tree);
        if (lock->IsLocked())
            DeleteDeferred(context);
    }

    /** True when the progress may be touched now. */
    bool IsHeld() const { return context == nullptr || lock->IsLocked(); }

    /** Deletes an item now when its lock can be had, else the next time this thread holds it. */
    static void Delete(EngineContext* context, std::unique_ptr<ProgressItemSource::Item> item)
    {
        if (item == nullptr)
            return;
        const ProgressEditLock editLock(context);
        if (editLock.IsHeld())
            item.reset();
        else
            deferred.emplace_back(context, std::move(item));
    }

    /** Deletes the items this thread had to leave, once its transaction is over; one of these stands
        before each transaction that may leave items, so that none outlives it.
    */
    class AfterTransaction
    {
    public:
        explicit AfterTransaction(EngineContext* engineContext)
            : context(engineContext)
        {
        }

        ~AfterTransaction()
        {
            if (context != nullptr && !SQLiteSession::IsTransactionOpenOnThisThread() && HasDeferred(context))
                const ProgressEditLock editLock(context);
        }

    private:
        EngineContext* context;

        AfterTransaction(const AfterTransaction&) = delete;
        AfterTransaction& operator=(const AfterTransaction&) = delete;
    };

private:
    using Deferred = std::pair<EngineContext*, std::unique_ptr<ProgressItemSource::Item>>;

    EngineContext* context;
    std::optional<ObjectTree::EditLock> lock;
    static inline thread_local std::vector<Deferred> deferred;

    static bool HasDeferred(EngineContext* owner)
    {
        return std::any_of(deferred.begin(), deferred.end(),
                           [owner](const Deferred& entry) { return entry.first == owner; });
    }

    static void DeleteDeferred(EngineContext* owner)
    {
        // Moved out first: deleting an item must not find the list half changed.
        std::vector<Deferred> due;
        for (auto it = deferred.begin(); it != deferred.end();)
        {
            if (it->first == owner)
            {
                due.push_back(std::move(*it));
                it = deferred.erase(it);
            }
            else
                ++it;
        }
    }

    ProgressEditLock(const ProgressEditLock&) = delete;
    ProgressEditLock& operator=(const ProgressEditLock&) = delete;
};

} // namespace Corvane
