#pragma once

#include "Database/SoundLibrary/SoundLibraryBase.h"
#include "Object/ListenerList.h"
#include "Object/SparseSet.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Corvane
{

class Object;

/** A live, ordered selection of sound-database rows, read by position: the rows that match a search
    condition in the order of a sort condition, or the rows named by a sound list.

    Clients page through it by position (0 to CountResults() - 1), read the records of a range of
    positions, translate between positions and row ids, and hear ViewUpdated when the content, count
    or order may have changed. Setting a condition or the read columns runs no query by itself; the
    implementation decides when to refresh.

    The conditions and read columns are changed by the view's owner, one call at a time; listener
    registration and the listener walk may happen on any thread.
*/
class SoundDatabaseViewBase
{
public:
    using Record = SoundLibraryBase::Record;
    using RecordList = SoundLibraryBase::RecordList;
    using RowIdSet = SparseSet<int64_t>;
    using IndexSet = SparseSet<int32_t>;
    using SortCondition = SoundLibraryBase::SortCondition;
    using SearchCondition = SoundLibraryBase::SearchCondition;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** The view's content, count or order may have changed. */
        virtual void ViewUpdated(SoundDatabaseViewBase* view);
    };

    /** Records of a view kept a page at a time. A request for a position loads the page that holds
        it and the pages on both sides; at most pageCount pages are kept, the oldest making room.
        The row count is taken once and kept until the cache is emptied. Added, removed or changed
        sounds empty it; when its library goes away it deletes itself.
    */
    class Cache : public SoundLibraryBase::Listener
    {
    public:
        Cache(SoundLibraryBase* library, SoundDatabaseViewBase& view, int32_t pageSize, int32_t pageCount);
        ~Cache() override;

        /** Drops every page and the count, keeping page size and page count. */
        void Clear();

        /** Drops every page and takes a new page size and count. */
        void Reset(int32_t pageSize, int32_t pageCount);

        int32_t GetCount();

        /** The record at a position; false outside the view. */
        bool GetRecord(int32_t position, Record& record);

        int32_t GetPageSize();
        int32_t GetPageCount();
        int32_t GetNumLoadedPages();

        void SoundsAdded(SoundLibraryBase*, const SoundLibraryBase::RowIdSet&) override { Clear(); }
        void SoundsRemoved(SoundLibraryBase*, const SoundLibraryBase::RowIdSet&) override { Clear(); }
        void SoundsChanged(SoundLibraryBase*, const SoundLibraryBase::RowIdSet&) override { Clear(); }
        void SoundLibraryDeleted(SoundLibraryBase* library) override;

    private:
        /** Under the mutex: loads the page unless it is there; false when it holds nothing. */
        bool LoadPage(int32_t page, int32_t keep);
        int32_t CountLocked();

        SoundLibraryBase* library;
        SoundDatabaseViewBase& view;
        std::mutex mutex;
        int32_t pageSize;
        int32_t pageCount;
        int32_t count = -1; // not taken yet
        std::map<int32_t, RecordList> pages;
        std::deque<int32_t> loadOrder;
    };

    /** The most read columns (repeats count) and sort keys a view takes, below SQLite's limit of 2,000
        result columns and ORDER BY terms: a sort key orders by up to two columns, and the row id is
        always the last term.
    */
    static constexpr size_t maxReadColumns = 1000;
    static constexpr size_t maxSortKeys = 500;

    /** Why a view cannot have these read columns and conditions, as a sentence; empty when it can. A
        column must name a column of the table, and a text that the view matches as a pattern (every
        text of a search but its collection names and product) must hold no NUL byte: the database's
        LIKE ends a pattern there, so it would match what was not asked for.
    */
    static std::string GetRefusal(const std::vector<int32_t>& columns, const SortCondition& sortCondition,
                                  const SearchCondition& searchCondition);

    SoundDatabaseViewBase() = default;
    virtual ~SoundDatabaseViewBase();

    SoundDatabaseViewBase(const SoundDatabaseViewBase&) = delete;
    SoundDatabaseViewBase& operator=(const SoundDatabaseViewBase&) = delete;

    //==============================================================================
    /** The object the view is bound to; none for a view over the whole table. */
    virtual Object* GetSoundListObject() = 0;
    virtual int32_t CountResults() = 0;

    /** Replaces records with those of at most limit positions from offset on. */
    virtual void ReadRecords(RecordList& records, int32_t limit, int32_t offset) = 0;

    /** Adds the positions of the ids that are in the view to the index set. */
    virtual void GetIndexOfRowIDs(const RowIdSet& rowIds, IndexSet& indexes);

    /** The position of a row, or -1. */
    virtual int32_t GetIndexOfRowID(int64_t rowId) = 0;
    virtual void GetRowIDVectorOfIndexes(const IndexSet& indexes, std::vector<int64_t>& rowIds) = 0;
    virtual void GetRowIDsOfIndexes(const IndexSet& indexes, RowIdSet& rowIds) = 0;

    /** The row id at a position, 0 when there is none. */
    virtual int64_t GetRowIDOfIndex(int32_t index);
    virtual void GetAllRowIDs(RowIdSet& rowIds);
    virtual SoundLibraryBase* GetSoundLibrary() = 0;

    virtual void ReadColumnsChanged() {}
    virtual void SortConditionChanged() {}
    virtual void SearchConditionChanged() {}

    //==============================================================================
    /** Each refuses (false, nothing changed) what GetRefusal refuses. */
    bool SetReadColumns(const std::vector<int32_t>& columns);
    bool SetSortCondition(const SortCondition& condition);
    bool SetSearchCondition(const SearchCondition& condition);

    const std::vector<int32_t>& GetReadColumns() const { return readColumns; }
    const SortCondition& GetSortCondition() const { return sortCondition; }
    const SearchCondition& GetSearchCondition() const { return searchCondition; }

    /** The page cache, made on first use and reset to the new sizes afterwards. */
    Cache* CreateCache(int32_t pageSize, int32_t pageCount);

    /** The page cache, or null. */
    Cache* GetCache();

    /** Empties the page cache and tells the listeners ViewUpdated. */
    void NotifyViewUpdated();

    void AddListener(Listener* listener) { listeners.Add(listener); }
    void RemoveListener(Listener* listener) { listeners.Remove(listener); }

protected:
    std::vector<int32_t> readColumns;
    SortCondition sortCondition;
    SearchCondition searchCondition;

private:
    void ClearCache();
    /** The cache's library is going away: the cache deletes itself. */
    void DeleteCache(Cache* cache);

    ListenerList<Listener> listeners;
    std::mutex cacheMutex;
    std::unique_ptr<Cache> cache;
};

} // namespace Corvane
