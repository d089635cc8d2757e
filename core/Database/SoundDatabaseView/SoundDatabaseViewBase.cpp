#include "Database/SoundDatabaseView/SoundDatabaseViewBase.h"

#include "Database/SoundDatabase.pb.h"

#include <algorithm>
#include <limits>

namespace Corvane
{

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
    GetRowIDsOfIndexes(indexes, rowIds);
    if (rowIds.GetNumRanges() == 1 && rowIds.GetNumValues() == 1)
        return rowIds.GetRangeStart(0);
    return 0;
}

void SoundDatabaseViewBase::GetAllRowIDs(RowIdSet& rowIds)
{
    const int32_t count = CountResults();
    IndexSet indexes;
    if (count > 0)
        indexes.AddRange(0, count);
    GetRowIDsOfIndexes(indexes, rowIds);
}

//==============================================================================
bool SoundDatabaseViewBase::SetReadColumns(const std::vector<int32_t>& columns)
{
    // A number outside the table would leave a column without a reader in every record query.
    for (const int32_t column : columns)
        if (!ZelmProtocolMessage::SoundDatabase::Column_IsValid(column))
            return false;
    readColumns = columns;
    ClearCache();
    ReadColumnsChanged();
    return true;
}

void SoundDatabaseViewBase::SetSortCondition(const SortCondition& condition)
{
    sortCondition.CopyFrom(condition);
    ClearCache();
    SortConditionChanged();
}

void SoundDatabaseViewBase::SetSearchCondition(const SearchCondition& condition)
{
    searchCondition.CopyFrom(condition);
    ClearCache();
    SearchConditionChanged();
}

SoundDatabaseViewBase::Cache* SoundDatabaseViewBase::CreateCache(int32_t pageSize, int32_t pageCount)
{
    {
        std::lock_guard<std::mutex> lock(cacheMutex);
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
    if (cache == nullptr)
        cache = std::move(created);
    else
        cache->Reset(pageSize, pageCount);
    return cache.get();
}

SoundDatabaseViewBase::Cache* SoundDatabaseViewBase::GetCache()
{
    std::lock_guard<std::mutex> lock(cacheMutex);
    return cache.get();
}

void SoundDatabaseViewBase::NotifyViewUpdated()
{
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
    if (count < 0)
        count = std::max(view.CountResults(), 0);
    return count;
}

bool SoundDatabaseViewBase::Cache::GetRecord(int32_t position, Record& record)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (position < 0 || pageSize <= 0 || pageCount <= 0 || position >= CountLocked())
        return false;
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
    if (offset >= it->second.size())
        return false;
    record.CopyFrom(it->second.Get(offset));
    return true;
}

bool SoundDatabaseViewBase::Cache::LoadPage(int32_t page, int32_t keep)
{
    if (pages.count(page) != 0)
        return true;
    const int64_t first = static_cast<int64_t>(page) * pageSize;
    if (first >= CountLocked() || first > std::numeric_limits<int32_t>::max())
        return false;
    // Oldest first; the page that was asked for stays.
    while (static_cast<int32_t>(pages.size()) >= pageCount && !loadOrder.empty())
    {
        const auto victim =
            std::find_if(loadOrder.begin(), loadOrder.end(), [keep](int32_t p) { return p != keep; });
        if (victim == loadOrder.end())
            return false;
        pages.erase(*victim);
        loadOrder.erase(victim);
    }
    RecordList records;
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
    view.DeleteCache(this);
}

} // namespace Corvane
