/*
 * Implements the shared part of a view: position and row-id translations built on the subclass's
 * pure virtuals, the check that refuses read columns and conditions, the setters that store them,
 * and a page cache of records. The setters and NotifyViewUpdated empty the cache under cacheMutex.
 * The cache takes its own mutex for every page operation and calls back into the view's
 * CountResults and ReadRecords while holding it. It listens to the sound library: added, removed
 * or changed sounds empty it, and the library's deletion makes it hand itself back to the view
 * through DeleteCache, which destroys it outside cacheMutex.
 */
#include "Database/SoundDatabaseView/SoundDatabaseViewBase.h"

#include "Database/SoundDatabase.pb.h"

#include <algorithm>
#include <limits>

namespace Corvane
{

// An empty default, so a listener need not override it.
void SoundDatabaseViewBase::Listener::ViewUpdated(SoundDatabaseViewBase*) {}

SoundDatabaseViewBase::~SoundDatabaseViewBase()
{
    // Destroyed outside the lock: its removal from the library waits for a notification it is receiving,
    // which may be the library's going away, which takes this lock to delete the cache.
    std::unique_ptr<Cache> removed;
    std::lock_guard<std::mutex> lock(cacheMutex);
    removed = std::move(cache);
}

void SoundDatabaseViewBase::GetIndexOfRowIDs(const RowIdSet& rowIds, IndexSet& indexes)
{
    // One GetIndexOfRowID call per id; an id outside the view gives -1 and adds nothing.
    rowIds.ForEach(
        [&](int64_t rowId)
        {
            const int32_t index = GetIndexOfRowID(rowId);
            if (index >= 0)
                indexes.AddRange(index, index + 1);
        });
}

int64_t SoundDatabaseViewBase::GetRowIDOfIndex(int32_t index)
{
    // The range of the largest position cannot be formed; it asks for nothing.
    IndexSet indexes;
    if (index != std::numeric_limits<int32_t>::max())
        indexes.AddRange(index, index + 1);
    RowIdSet rowIds;
    // Any result but exactly one id gives 0.
    GetRowIDsOfIndexes(indexes, rowIds);
    if (rowIds.Count() == 1)
        return rowIds.GetRangeStart(0);
    return 0;
}

void SoundDatabaseViewBase::GetAllRowIDs(RowIdSet& rowIds)
{
    const int32_t count = CountResults();
    IndexSet indexes;
    // A failed count (-1) or an empty view leaves the index set empty, so no row ids are added.
    if (count > 0)
        indexes.AddRange(0, count);
    GetRowIDsOfIndexes(indexes, rowIds);
}

//==============================================================================
std::string SoundDatabaseViewBase::GetRefusal(const std::vector<int32_t>& columns,
                                              const SortCondition& sortCondition,
                                              const SearchCondition& searchCondition)
{
    // The checks run in order and the first failure's sentence is returned; 1001 columns are
    // refused here before any column number is looked at.
    if (columns.size() > maxReadColumns)
        return "A view reads at most " + std::to_string(maxReadColumns) + " columns, not " +
               std::to_string(columns.size()) + ".";
    // A number outside the table would leave a column without a reader in every record query.
    for (const int32_t column : columns)
        if (!ZelmProtocolMessage::SoundDatabase::Column_IsValid(column))
            return "Read column " + std::to_string(column) + " names no column of the sound database.";
    const auto sortKeys = static_cast<size_t>(sortCondition.sort_key_order_size());
    if (sortKeys > maxSortKeys)
        return "A view sorts by at most " + std::to_string(maxSortKeys) + " keys, not " +
               std::to_string(sortKeys) + ".";

    std::string field;
    // Only the first field holding a NUL is kept, so the sentence names the first failure in the
    // order checked below.
    const auto check = [&field](const char* name, const std::string& text)
    {
        if (field.empty() && text.find('\0') != std::string::npos)
            field = name;
    };
    check("genre", searchCondition.genre());
    for (const auto& instrument : searchCondition.instrument())
    {
        check("instrument category", instrument.main_category());
        check("instrument sub-category", instrument.sub_category());
    }
    for (const auto& group : searchCondition.tag_group())
        for (const std::string& tag : group.tag())
            check("tag", tag);
    check("keyword", searchCondition.keyword());
    for (const std::string& type : searchCondition.additional_type())
        check("additional type", type);
    for (const std::string& type : searchCondition.exclude_additional_type())
        check("excluded additional type", type);
    if (!field.empty())
        return "The " + field + " of a search holds a NUL byte, which a search pattern cannot match.";
    return {};
}

bool SoundDatabaseViewBase::SetReadColumns(const std::vector<int32_t>& columns)
{
    // Only the part being set is checked: empty columns, an empty sort condition and an empty
    // search condition pass every check.
    if (!GetRefusal(columns, {}, {}).empty())
        return false;
    readColumns = columns;
    // The cache is emptied before the subclass hears of the change, so records read from then on
    // come from the new columns.
    ClearCache();
    ReadColumnsChanged();
    return true;
}

bool SoundDatabaseViewBase::SetSortCondition(const SortCondition& condition)
{
    if (!GetRefusal({}, condition, {}).empty())
        return false;
    sortCondition.CopyFrom(condition);
    ClearCache();
    SortConditionChanged();
    return true;
}

bool SoundDatabaseViewBase::SetSearchCondition(const SearchCondition& condition)
{
    if (!GetRefusal({}, {}, condition).empty())
        return false;
    searchCondition.CopyFrom(condition);
    ClearCache();
    SearchConditionChanged();
    return true;
}

SoundDatabaseViewBase::Cache* SoundDatabaseViewBase::CreateCache(int32_t pageSize, int32_t pageCount)
{
    {
        std::lock_guard<std::mutex> lock(cacheMutex);
        // An existing cache is reused with the new sizes; its pages and count are dropped.
        if (cache != nullptr)
        {
            cache->Reset(pageSize, pageCount);
            return cache.get();
        }
    }
    // Made outside the lock: registering with the library must not wait for a running broadcast
    // whose listener clears this view's cache.
    auto created = std::make_unique<Cache>(GetSoundLibrary(), *this, pageSize, pageCount);
    std::lock_guard<std::mutex> lock(cacheMutex);
    // Another call may have made a cache while this one was built; that one is kept, and the new
    // one is destroyed after the lock is released, since it was declared before the lock.
    if (cache == nullptr)
        cache = std::move(created);
    else
        cache->Reset(pageSize, pageCount);
    return cache.get();
}

SoundDatabaseViewBase::Cache* SoundDatabaseViewBase::GetCache()
{
    std::lock_guard<std::mutex> lock(cacheMutex);
    // The pointer stays valid only until DeleteCache removes the cache when its library goes away.
    return cache.get();
}

void SoundDatabaseViewBase::NotifyViewUpdated()
{
    // Emptied before the listeners are called, so a listener that reads records at once does not
    // get old pages.
    ClearCache();
    listeners.Call([this](Listener* listener) { listener->ViewUpdated(this); });
}

void SoundDatabaseViewBase::ClearCache()
{
    std::lock_guard<std::mutex> lock(cacheMutex);
    if (cache != nullptr)
        cache->Clear();
}

void SoundDatabaseViewBase::DeleteCache(Cache* dying)
{
    std::unique_ptr<Cache> removed;
    {
        std::lock_guard<std::mutex> lock(cacheMutex);
        // Only the current cache is removed; the removed one is destroyed when the function ends,
        // after the inner lock is released.
        if (cache.get() == dying)
            removed = std::move(cache);
    }
}

//==============================================================================
SoundDatabaseViewBase::Cache::Cache(SoundLibraryBase* soundLibrary, SoundDatabaseViewBase& owner,
                                    int32_t recordsPerPage, int32_t maximumPages)
    : library(soundLibrary)
    , view(owner)
    , pageSize(recordsPerPage)
    , pageCount(maximumPages)
{
    // With no library the cache is never emptied by sound changes.
    if (library != nullptr)
        library->AddListener(this);
}

SoundDatabaseViewBase::Cache::~Cache()
{
    if (library != nullptr)
        library->RemoveListener(this);
}

void SoundDatabaseViewBase::Cache::Clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    pages.clear();
    loadOrder.clear();
    // -1 makes the next access take the count again.
    count = -1;
}

void SoundDatabaseViewBase::Cache::Reset(int32_t recordsPerPage, int32_t maximumPages)
{
    std::lock_guard<std::mutex> lock(mutex);
    pages.clear();
    loadOrder.clear();
    count = -1;
    pageSize = recordsPerPage;
    pageCount = maximumPages;
}

int32_t SoundDatabaseViewBase::Cache::GetCount()
{
    std::lock_guard<std::mutex> lock(mutex);
    return CountLocked();
}

int32_t SoundDatabaseViewBase::Cache::CountLocked()
{
    // A failed count (-1) is kept as 0, so it is not retried until the cache is cleared.
    if (count < 0)
        count = std::max(view.CountResults(), 0);
    return count;
}

bool SoundDatabaseViewBase::Cache::GetRecord(int32_t position, Record& record)
{
    std::lock_guard<std::mutex> lock(mutex);
    // A page size or page count of zero or less gives no record at all.
    if (position < 0 || pageSize <= 0 || pageCount <= 0 || position >= CountLocked())
        return false;
    // With pageSize 50, position 120 is page 2, offset 20; pages 2, then 1 and 3 are loaded.
    const int32_t page = position / pageSize;
    if (!LoadPage(page, page))
        return false;
    // The neighbours make scrolling either way find its records loaded.
    if (page > 0)
        LoadPage(page - 1, page);
    LoadPage(page + 1, page);

    const auto it = pages.find(page);
    if (it == pages.end())
        return false;
    const int32_t offset = position - page * pageSize;
    // A short read, from a database error or fewer rows than counted, leaves the offset past the
    // page's records.
    if (offset >= it->second.size())
        return false;
    record.CopyFrom(it->second.Get(offset));
    return true;
}

bool SoundDatabaseViewBase::Cache::LoadPage(int32_t page, int32_t keep)
{
    if (pages.count(page) != 0)
        return true;
    // Computed in 64 bits: page 50,000,000 of 100 records would overflow int32.
    const int64_t first = static_cast<int64_t>(page) * pageSize;
    // An offset above int32's range cannot be passed to ReadRecords.
    if (first >= CountLocked() || first > std::numeric_limits<int32_t>::max())
        return false;
    // Oldest first; the page that was asked for stays.
    while (static_cast<int32_t>(pages.size()) >= pageCount && !loadOrder.empty())
    {
        const auto victim =
            std::find_if(loadOrder.begin(), loadOrder.end(), [keep](int32_t p) { return p != keep; });
        // When every loaded page is keep, as with pageCount 1 while loading a neighbour, nothing
        // is evicted and the page is not loaded.
        if (victim == loadOrder.end())
            return false;
        pages.erase(*victim);
        loadOrder.erase(victim);
    }
    RecordList records;
    // Runs under the cache mutex; a failed read stores an empty list, which stays until the cache
    // is cleared.
    view.ReadRecords(records, pageSize, static_cast<int32_t>(first));
    pages.emplace(page, std::move(records));
    loadOrder.push_back(page);
    return true;
}

int32_t SoundDatabaseViewBase::Cache::GetPageSize()
{
    std::lock_guard<std::mutex> lock(mutex);
    return pageSize;
}

int32_t SoundDatabaseViewBase::Cache::GetPageCount()
{
    std::lock_guard<std::mutex> lock(mutex);
    return pageCount;
}

int32_t SoundDatabaseViewBase::Cache::GetNumLoadedPages()
{
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int32_t>(pages.size());
}

void SoundDatabaseViewBase::Cache::SoundLibraryDeleted(SoundLibraryBase*)
{
    // The library is going: nothing may reach it through this cache any more.
    library = nullptr;
    // Destroys this cache when it is the view's current one; with library now null, its destructor
    // skips RemoveListener.
    view.DeleteCache(this);
}

} // namespace Corvane
