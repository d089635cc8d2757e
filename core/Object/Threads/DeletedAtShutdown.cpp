/*
 * Keeps a registry, created on first use, of live DeletedAtShutdown objects. Each constructor
 * appends its object under the registry's lock, and each destructor removes its object if it is
 * still listed. DeleteAll empties the list oldest first and then frees the registry.
 */
#include "Object/Threads/DeletedAtShutdown.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace Corvane
{
DeletedAtShutdown::Registry* DeletedAtShutdown::registry = nullptr;

DeletedAtShutdown::Registry& DeletedAtShutdown::GetRegistry()
{
    if (registry == nullptr)
        registry = new Registry;
    return *registry;
}

DeletedAtShutdown::DeletedAtShutdown()
{
    auto& r = GetRegistry();
    const std::lock_guard<boost::recursive_mutex> lock(r.lock);
    r.entries.push_back(this);
    ++r.count;
}

DeletedAtShutdown::~DeletedAtShutdown()
{
    auto& r = GetRegistry();
    const std::lock_guard<boost::recursive_mutex> lock(r.lock);
    // An object that DeleteAll has already popped is no longer listed, so its destructor finds
    // nothing and leaves count as DeleteAll set it.
    if (const auto entry = std::find(r.entries.begin(), r.entries.end(), this); entry != r.entries.end())
    {
        r.entries.erase(entry);
        --r.count;
    }
}

std::uint64_t DeletedAtShutdown::GetNumRegistered()
{
    auto& r = GetRegistry();
    const std::lock_guard<boost::recursive_mutex> lock(r.lock);
    return r.count;
}

void DeletedAtShutdown::DeleteAll()
{
    for (;;)
    {
        DeletedAtShutdown* oldest = nullptr;
        {
            auto& r = GetRegistry();
            const std::lock_guard<boost::recursive_mutex> lock(r.lock);
            if (r.entries.empty())
                break;
            oldest = r.entries.front();
            r.entries.pop_front();
            --r.count;
        }
        // Deleted outside the lock: a destructor may take locks under which other threads make
        // registered objects. It may also create or delete other registered objects.
        delete oldest;
    }

    // Nulling the pointer makes the next GetRegistry build a fresh registry.
    std::unique_ptr<Registry> finished(registry);
    registry = nullptr;
}
} // namespace Corvane
