#pragma once

#include "Database/SoundLibrary/ProgressItemSource.h"
#include "Object/EditLockIfAny.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace Corvane
{

/** One library job's progress item, advanced and deleted under the engine context's edit lock however
    the job ends. Holds nothing when no item was made, and then every call does nothing.
*/
class ScopedProgressItem
{
public:
    ScopedProgressItem(EngineContext* engineContext, std::unique_ptr<ProgressItemSource::Item> progressItem)
        : context(engineContext)
        , item(std::move(progressItem))
    {
    }

    ~ScopedProgressItem()
    {
        if (item == nullptr)
            return;
        EditLockIfAny lock(context);
        item.reset();
    }

    ProgressItemSource::Item* Get() const { return item.get(); }

    /** Adds to the progress with the edit lock held around the call. */
    void Advance(int64_t amount)
    {
        if (item == nullptr)
            return;
        EditLockIfAny lock(context);
        item->AddProgress(amount);
    }

    /** Deletes the current item and keeps the new one; the caller holds the edit lock. */
    void Replace(std::unique_ptr<ProgressItemSource::Item> newItem) { item = std::move(newItem); }

private:
    EngineContext* context;
    std::unique_ptr<ProgressItemSource::Item> item;

    ScopedProgressItem(const ScopedProgressItem&) = delete;
    ScopedProgressItem& operator=(const ScopedProgressItem&) = delete;
};

} // namespace Corvane
