#pragma once

#include "Object/Files/CollectionFileIndex.h"
#include "Object/Threads/DeletedAtShutdown.h"

#include <list>
#include <map>
#include <memory>
#include <string>

namespace Corvane
{

/** The process-wide cache of collection-file indexes, so that reading many objects out of one
    collection file scans the file only once.

    Indexes are keyed by the path text and never refreshed: a file rewritten after it was indexed
    keeps its old offsets until its index is evicted. The cache holds at most maxItems indexed items
    in all; before a new index is added, the oldest indexes are evicted until it fits.

    It takes no lock of its own: callers keep its use to one thread at a time.
*/
class CollectionFileCacheManager : public DeletedAtShutdown
{
public:
    /** The instance, created on first use and deleted by the shutdown registry. */
    static CollectionFileCacheManager* GetInstance();

    ~CollectionFileCacheManager() override;

    /** The index of a collection file, built and cached when the path is not cached yet; null when
        the file cannot be indexed (nothing is cached then). The index stays valid until a later
        GetIndex evicts it or the manager goes.
    */
    const CollectionFileIndex* GetIndex(const std::string& path);

    /** Drops the index of a path, so that the next GetIndex reads the file again: for a file that
        has been replaced. Pointers to that index are no longer valid.
    */
    void Evict(const std::string& path);

    /** The number of items of all cached indexes. */
    int32_t GetTotalItems() const { return totalItems; }

    /** True when an index of the path is cached. */
    bool IsCached(const std::string& path) const { return indexes.count(path) != 0; }

    static constexpr int32_t maxItems = 100000;

private:
    CollectionFileCacheManager() = default;

    /** Stores a newly built index, evicting the oldest ones first until it fits. */
    void Insert(const std::string& path, std::unique_ptr<CollectionFileIndex> index);

    std::map<std::string, std::unique_ptr<CollectionFileIndex>> indexes;
    std::list<std::string> order; // the cached paths, oldest first
    int32_t totalItems = 0;
};

} // namespace Corvane
