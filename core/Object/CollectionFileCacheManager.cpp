/*
 * Caches built collection-file indexes by path, so each file is indexed once, and caps the cache
 * by the summed item counts of its indexes. GetIndex returns a cached index or builds one and
 * hands it to Insert, which evicts older indexes first.
 */
#include "Object/CollectionFileCacheManager.h"

#include "Object/ShutdownSingleton.h"

#include <algorithm>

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
    // A failed build caches nothing, so the next request for the path tries again.
    if (!index->Build(path))
        return nullptr;

    const CollectionFileIndex* result = index.get();
    Insert(path, std::move(index));
    return result;
}

void CollectionFileCacheManager::Insert(const std::string& path, std::unique_ptr<CollectionFileIndex> index)
{
    // Eviction goes in insertion order, and lookups do not refresh it. Once nothing is left to
    // evict, the new index is kept anyway: with maxItems 100, an index of 150 items is still
    // cached.
    while (!order.empty() && totalItems + index->itemCount > maxItems)
    {
        const CollectionFileIndex* oldest = order.front();
        order.pop_front();
        totalItems -= oldest->itemCount;
        const auto entry =
            std::find_if(indexes.begin(), indexes.end(),
                         [oldest](const auto& cached) { return cached.second.get() == oldest; });
        if (entry != indexes.end())
            indexes.erase(entry);
    }

    order.push_back(index.get());
    totalItems += index->itemCount;
    indexes[path] = std::move(index);
}

} // namespace Corvane
