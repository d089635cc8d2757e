#include "Object/CurrentObjectMap.h"

#include <atomic>
#include <mutex>

namespace Corvane
{

namespace
{

std::atomic<CurrentObjectMap*> instance{nullptr};
std::mutex creationMutex;

} // namespace

CurrentObjectMap* CurrentObjectMap::GetInstance()
{
    if (CurrentObjectMap* existing = instance.load(std::memory_order_acquire))
        return existing;

    std::lock_guard lock(creationMutex);
    if (instance.load() == nullptr)
        instance.store(new CurrentObjectMap(), std::memory_order_release);
    return instance.load();
}

CurrentObjectMap::~CurrentObjectMap()
{
    CurrentObjectMap* self = this;
    instance.compare_exchange_strong(self, nullptr);
}

} // namespace Corvane
