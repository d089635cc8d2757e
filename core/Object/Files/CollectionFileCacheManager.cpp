#include "Object/Files/CollectionFileCacheManager.h"

#include "Object/Threads/ShutdownSingleton.h"

namespace Corvane
{

namespace
{

ShutdownSingleton<CollectionFileCacheManager> singleton;

} // namespace

CollectionFileCacheManager* CollectionFileCacheManager::GetInstance()
{
    return singleton.Get([] { return new CollectionFileCacheManager(); });
}

CollectionFileCacheManager::~CollectionFileCacheManager()
{
    singleton.Forget(this);
}

const CollectionFileIndex* CollectionFileCacheManager::GetIndex(const std::string& path)
{
    if (const auto found = indexes.find(path); found != indexes.end())
        return found->second.get();

    auto index = std::make_unique<CollectionFileIndex>();
    if (!index->Build(path))
        return nullptr;

    const CollectionFileIndex* result = index.get();
    Insert(path, std::move(index));
    return result;
}

void CollectionFileCacheManager::Evict(const std::string& path)
{
    const auto found = indexes.find(path);
    if (found == indexes.end())
        return;
    totalItems -= found->second->itemCount;
    indexes.erase(found);
    order.remove(path);
}

void CollectionFileCacheManager::Insert(const std::string& path, std::unique_ptr<CollectionFileIndex> index)
{
    while (!order.empty() && totalItems + index->itemCount > maxItems)
        Evict(std::string(order.front())); // a copy: Evict removes the entry it names

    order.push_back(path);
    totalItems += index->itemCount;
    indexes[path] = std::move(index);
}

} // namespace Corvane
