#pragma once

#include "Database/SoundLibrary/ProgressItemSource.h"
#include "Engine/EditLockIfAny.h"

#include <memory>

namespace Corvane
{

/** Holds a library job's progress item and deletes it under the edit lock, however the job ends. */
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

    /** Deletes the current item and keeps the new one; the caller holds the edit lock. */
    void Replace(std::unique_ptr<ProgressItemSource::Item> newItem) { item = std::move(newItem); }

private:
    EngineContext* context;
    std::unique_ptr<ProgressItemSource::Item> item;

    ScopedProgressItem(const ScopedProgressItem&) = delete;
    ScopedProgressItem& operator=(const ScopedProgressItem&) = delete;
};

} // namespace Corvane
