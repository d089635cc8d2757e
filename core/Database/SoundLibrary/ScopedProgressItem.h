#pragma once

#include "Database/SoundLibrary/ProgressEditLock.h"
#include "Database/SoundLibrary/ProgressItemSource.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace Corvane
{

/** One library job's progress item, advanced and deleted under the engine context's edit lock however
    the job ends (inside a transaction a step is skipped, and the deletion put off, while the lock is
    busy). Holds nothing when no item was made, and then every call does nothing.
*/
class ScopedProgressItem
{
public:
    ScopedProgressItem(EngineContext* engineContext, std::unique_ptr<ProgressItemSource::Item> progressItem)
        : context(engineContext)
        , item(std::move(progressItem))
    {
    }

    ~ScopedProgressItem() { Reset(); }

    ProgressItemSource::Item* Get() const { return item.get(); }

    /** Adds to the progress with the edit lock held around the call. */
    void Advance(int64_t amount)
    {
        if (item == nullptr)
            return;
        const ProgressEditLock lock(context);
        if (lock.IsHeld())
            item->AddProgress(amount);
    }

    /** Deletes the current item, taking the lock itself. */
    void Reset() { ProgressEditLock::Delete(context, std::move(item)); }

    /** Deletes the current item and keeps the new one; the caller holds the edit lock. */
    void Replace(std::unique_ptr<ProgressItemSource::Item> newItem) { item = std::move(newItem); }

private:
    EngineContext* context;
    std::unique_ptr<ProgressItemSource::Item> item;

    ScopedProgressItem(const ScopedProgressItem&) = delete;
    ScopedProgressItem& operator=(const ScopedProgressItem&) = delete;
};

} // namespace Corvane
