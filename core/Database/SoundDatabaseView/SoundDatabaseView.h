#pragma once

#include "Database/SoundDatabase/ColumnTypeHandler.h"
#include "Database/SoundDatabaseView/SoundDatabaseViewBase.h"
#include "Object/Object.h"

#include <Poco/Data/AbstractExtraction.h>
#include <Poco/Data/AbstractPreparation.h>

#include <mutex>
#include <string>
#include <vector>

namespace Corvane
{

class SoundDatabase;

/** A view on the process's own sound database.

    In table mode its rows are those of its row-id query (the search condition, in the order of the
    sort condition). In sound-list mode they are the row ids held by the children of the sound list
    object's "Items" child, in their order; when that child is deleted the view falls back to table
    mode.

    The list of row ids is rebuilt lazily: in table mode when a condition changed or the library
    reported added, removed or changed sounds, in sound-list mode at every access. The row mutex
    guards the list, so notifications may arrive on any thread while the owner reads.
*/
class SoundDatabaseView : public SoundDatabaseViewBase,
                          public SoundLibraryBase::Listener,
                          public Object::Listener
{
public:
    using ColumnHandler = SoundDatabase::ColumnTypeHandler;
    using Handlers = std::vector<const ColumnHandler*>;

    /** Reads result rows into records, one column handler per result column. */
    class RepeatedRecordExtraction : public Poco::Data::AbstractExtraction
    {
    public:
        RepeatedRecordExtraction(RecordList& records, const Handlers& handlers);

        std::size_t numOfColumnsHandled() const override { return handlers.size(); }
        std::size_t numOfRowsHandled() const override { return static_cast<std::size_t>(records.size()); }
        std::size_t numOfRowsAllowed() const override { return getLimit(); }
        std::size_t extract(std::size_t pos) override;
        Poco::Data::AbstractPreparation::Ptr createPreparation(PreparatorPtr& preparator,
                                                               std::size_t pos) override;

    private:
        RecordList& records;
        const Handlers& handlers;
    };

    class RecordPreparation : public Poco::Data::AbstractPreparation
    {
    public:
        RecordPreparation(PreparatorPtr preparator, std::size_t position, const Handlers& handlers);
        void prepare() override;

    private:
        std::size_t position;
        const Handlers& handlers;
    };

    /** A view of the whole table in row-id order, until a condition or the read columns are set. */
    explicit SoundDatabaseView(SoundDatabase& database);

    /** A view with its conditions; with a sound list object, of that list's items. What GetRefusal
        refuses is never made: std::invalid_argument with its sentence.
    */
    SoundDatabaseView(SoundDatabase& database, Object* soundListObject,
                      const std::vector<int32_t>& readColumns, const SortCondition& sortCondition,
                      const SearchCondition& searchCondition);

    ~SoundDatabaseView() override;

    //==============================================================================
    // A database error ends an operation as a failure, and the next one tries again: CountResults gives
    // -1, a position -1, a row id 0, and lists stay as they were (records empty).

    Object* GetSoundListObject() override;
    int32_t CountResults() override;
    void ReadRecords(RecordList& records, int32_t limit, int32_t offset) override;
    /** Walks the view's rows rather than the set, so that a set of any size costs only the view's length. */
    void GetIndexOfRowIDs(const RowIdSet& rowIds, IndexSet& indexes) override;
    int32_t GetIndexOfRowID(int64_t rowId) override;
    void GetRowIDVectorOfIndexes(const IndexSet& indexes, std::vector<int64_t>& rowIds) override;
    void GetRowIDsOfIndexes(const IndexSet& indexes, RowIdSet& rowIds) override;
    int64_t GetRowIDOfIndex(int32_t index) override;
    SoundLibraryBase* GetSoundLibrary() override;
    void ReadColumnsChanged() override;
    void SortConditionChanged() override;
    void SearchConditionChanged() override;

    //==============================================================================
    void Invalidate();
    void RefreshIfNeeded();
    std::string GetQueryPlan();

    /** The SQL the view runs, as built from its conditions; the texts of the search condition are
        bound to the row-id query's placeholders in order.
    */
    std::string GetRowIdQuery();
    SQLiteSession::Parameters GetRowIdQueryParameters();
    std::string GetRecordQueryPrefix();
    std::string GetOrderByText();

    /** Builds the row-id query, the ORDER BY text and the record-query prefix from the conditions. */
    void BuildQueries();

    //==============================================================================
    void SoundsAdded(SoundLibraryBase* library, const SoundLibraryBase::RowIdSet& rowIds) override;
    void SoundsRemoved(SoundLibraryBase* library, const SoundLibraryBase::RowIdSet& rowIds) override;
    void SoundsChanged(SoundLibraryBase* library, const SoundLibraryBase::RowIdSet& rowIds) override;
    void SoundLibraryDeleted(SoundLibraryBase* library) override;

    void ObjectDeleted(Object* object) override;
    void ObjectValueChanged(Object* object, ChangeMode changeMode) override;
    void ObjectChildChanged(Object* object, int32_t index, Object* replacedChild) override;
    void ObjectChildAdded(Object* object, int32_t firstIndex, int32_t count) override;
    void ObjectChildRemoved(Object* object, int32_t firstIndex, int32_t count) override;
    void ObjectChildRearranged(Object* object, const std::vector<int32_t>& newPositions) override;

private:
    /** Under the row mutex: the row ids of the positions, refreshed when stale. */
    std::vector<int64_t> RefreshedRowIds();
    void RefreshRowIds();
    void RebuildColumnHandlers();
    void RegisterWithLibrary();
    void ListenToItems();

    Object* itemsObject = nullptr;
    std::string rowIdQuery;
    SQLiteSession::Parameters rowIdQueryParameters;
    std::string recordQueryPrefix;
    std::string orderByText;
    Handlers columnHandlers;
    std::vector<int64_t> rowIds;
    bool stale = true;
    SoundDatabase& database;
    Object* soundListObject = nullptr;
    SoundLibraryBase* library = nullptr; // the library listened to, until it goes
    std::mutex rowMutex;
};

} // namespace Corvane
