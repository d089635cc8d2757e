#pragma once

#include "Object/Files/CollectionFileIndex.h"
#include "Object/Threads/DeletedAtShutdown.h"

#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Corvane
{

/** The process-wide cache of collection-file indexes, so that reading many objects out of one
    collection file scans the file only once.

    Indexes are keyed by the path text, the file's size and its modification time: a file rewritten
    after it was indexed is indexed again, as its old offsets would read the wrong items. The cache
    holds at most maxItems indexed items in all; before a new index is added, the oldest indexes are
    evicted until it fits. A single file of more items than that is indexed and handed out, but not
    kept, so that it does not empty the cache for the indexes it could keep.

    Imports and the background loader use it at the same time, so it guards its maps with a lock of
    its own, and hands out indexes that stay valid for as long as their holder keeps them, evicted or
    not. Files are read without the lock held.
*/
class CollectionFileCacheManager : public DeletedAtShutdown
{
public:
    /** The instance, created on first use and deleted by the shutdown registry. */
    static CollectionFileCacheManager* GetInstance();

    ~CollectionFileCacheManager() override;

    using IndexPtr = std::shared_ptr<const CollectionFileIndex>;

    /** The index of a collection file, built and cached when the path is not cached yet or the file
        has changed since; null when the file cannot be indexed (nothing is cached then, and an index
        of an earlier form of the file is dropped).
    */
    IndexPtr GetIndex(const std::string& path);

    /** Drops the index of a path, so that the next GetIndex reads the file again: for a file that
        has been replaced. Holders of that index keep their copy.
    */
    void Evict(const std::string& path);

    /** The number of items of all cached indexes. */
    int32_t GetTotalItems() const;

    /** True when an index of the path is cached. */
    bool IsCached(const std::string& path) const;

    static constexpr int32_t maxItems = 100000;

private:
    /** What tells one form of a file from another. */
    struct Stamp
    {
        std::uintmax_t size = 0;
        std::filesystem::file_time_type modified;
        bool operator==(const Stamp&) const = default;
    };

    struct Entry
    {
        IndexPtr index;
        Stamp stamp;
    };

    CollectionFileCacheManager() = default;

    static bool ReadStamp(const std::string& path, Stamp& stamp);

    /** Under the lock: stores a newly built index, evicting the oldest ones first until it fits. */
    void Insert(const std::string& path, IndexPtr index, const Stamp& stamp);

    /** Under the lock. */
    void EvictLocked(const std::string& path);

    mutable std::mutex mutex;
    std::map<std::string, Entry> indexes;
    std::list<std::string> order; // the cached paths, oldest first
    int32_t totalItems = 0;
};

} // namespace Corvane
