#include "Object/Files/CollectionFileCacheManager.h"

#include "Object/Threads/ShutdownSingleton.h"

namespace Corvane
{

namespace
{

ShutdownSingleton<CollectionFileCacheManager> collectionFileCacheManagerSingleton;

} // namespace

CollectionFileCacheManager* CollectionFileCacheManager::GetInstance()
{
    return collectionFileCacheManagerSingleton.Get([] { return new CollectionFileCacheManager(); });
}

CollectionFileCacheManager::~CollectionFileCacheManager()
{
    collectionFileCacheManagerSingleton.Forget(this);
}

bool CollectionFileCacheManager::ReadStamp(const std::string& path, Stamp& stamp)
{
    std::error_code error;
    stamp.size = std::filesystem::file_size(path, error);
    if (error)
        return false;
    stamp.modified = std::filesystem::last_write_time(path, error);
    return !error;
}

CollectionFileCacheManager::IndexPtr CollectionFileCacheManager::GetIndex(const std::string& path)
{
    // Taken before the file is read: a file changed while it is indexed then differs at the next look.
    Stamp stamp;
    const bool readable = ReadStamp(path, stamp);
    {
        std::lock_guard lock(mutex);
        if (const auto found = indexes.find(path); found != indexes.end())
        {
            if (readable && found->second.stamp == stamp)
                return found->second.index;
            EvictLocked(path);
        }
    }
    if (!readable)
        return nullptr;

    // Built without the lock: other readers need not wait for the file.
    auto built = std::make_shared<CollectionFileIndex>();
    if (!built->Build(path))
        return nullptr;

    std::lock_guard lock(mutex);
    // Another thread may have indexed the same form of the file meanwhile; the first index stays.
    if (const auto found = indexes.find(path); found != indexes.end())
    {
        if (found->second.stamp == stamp)
            return found->second.index;
        EvictLocked(path);
    }
    Insert(path, built, stamp);
    return built;
}

void CollectionFileCacheManager::Evict(const std::string& path)
{
    std::lock_guard lock(mutex);
    EvictLocked(path);
}

int32_t CollectionFileCacheManager::GetTotalItems() const
{
    std::lock_guard lock(mutex);
    return totalItems;
}

bool CollectionFileCacheManager::IsCached(const std::string& path) const
{
    std::lock_guard lock(mutex);
    return indexes.count(path) != 0;
}

void CollectionFileCacheManager::EvictLocked(const std::string& path)
{
    const auto found = indexes.find(path);
    if (found == indexes.end())
        return;
    totalItems -= found->second.index->itemCount;
    indexes.erase(found);
    order.remove(path);
}

void CollectionFileCacheManager::Insert(const std::string& path, IndexPtr index, const Stamp& stamp)
{
    // Its holder keeps it; keeping it here too would first evict every index the cache could keep.
    if (index->itemCount > maxItems)
        return;
    while (!order.empty() && totalItems + index->itemCount > maxItems)
        EvictLocked(std::string(order.front())); // a copy: the eviction removes the entry it names

    order.push_back(path);
    totalItems += index->itemCount;
    indexes[path] = Entry{std::move(index), stamp};
}

} // namespace Corvane
