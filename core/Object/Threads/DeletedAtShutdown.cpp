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
    if (const auto entry = std::find(r.entries.begin(), r.entries.end(), this); entry != r.entries.end())
    {
        r.entries.erase(entry);
        --r.count;
    }
}

void DeletedAtShutdown::DeleteAll()
{
    for (;;)
    {
        auto& r = GetRegistry();
        if (r.count == 0)
            break;

        // The destructor unregisters the object under the same lock, which is re-entered; it may
        // also create or delete other registered objects.
        const std::lock_guard<boost::recursive_mutex> lock(r.lock);
        delete r.entries.front();
    }

    std::unique_ptr<Registry> finished(registry);
    registry = nullptr;
}
} // namespace Corvane
