/*
 * Presents database rows as an indexed list: the rows returned by the row-id query or, when a
 * sound list object has an "Items" child, the Int64 values of those items in their order. Row ids
 * are cached under rowMutex with a stale flag; library and object callbacks mark the cache stale
 * and notify listeners, and readers take a fresh copy through RefreshedRowIds. Records for a slice
 * of positions are read row by row in list mode, or else by one IN statement whose rows
 * RepeatedRecordExtraction turns into records through the column handlers. Counting, reading and
 * index lookups catch Poco exceptions, report them and return a fallback.
 */
#include "Database/SoundDatabaseView/SoundDatabaseView.h"

#include "Database/SQLite/DatabaseErrorBoundary.h"
#include "Database/SoundDatabase/SoundDatabase.h"
#include "Database/SoundLibrary/SoundLibrary.h"
#include "Parameter/Value.h"

#include <Poco/Data/Extraction.h>

#include <set>
#include <stdexcept>
#include <type_traits>

namespace Corvane
{

// rowIds is a std::vector<int64_t> filled through Extraction<std::vector<Poco::Int64>>, which only
// binds to it when the two integer types are the same.
static_assert(std::is_same_v<int64_t, Poco::Int64>, "row ids are extracted as Poco's 64-bit integers");

//==============================================================================
SoundDatabaseView::RepeatedRecordExtraction::RepeatedRecordExtraction(RecordList& output,
                                                                      const Handlers& columnHandlers)
    : records(output)
    , handlers(columnHandlers)
{
}

// Poco calls this once per result row with the row's first column position; each handler reads the
// next position into a fresh record, and the returned count tells Poco how many columns were used.
std::size_t SoundDatabaseView::RepeatedRecordExtraction::extract(std::size_t pos)
{
    Record* record = records.Add();
    for (const ColumnHandler* handler : handlers)
        handler->Extract(pos++, getExtractor(), *record);
    return handlers.size();
}

Poco::Data::AbstractPreparation::Ptr
SoundDatabaseView::RepeatedRecordExtraction::createPreparation(PreparatorPtr& preparator, std::size_t pos)
{
    return new RecordPreparation(preparator, pos, handlers);
}

SoundDatabaseView::RecordPreparation::RecordPreparation(PreparatorPtr preparator, std::size_t start,
                                                        const Handlers& columnHandlers)
    : AbstractPreparation(preparator)
    , position(start)
    , handlers(columnHandlers)
{
}

// Prepares the same consecutive positions, in the same handler order, that extract reads, so the
// order of the handlers must match the column order of the query.
void SoundDatabaseView::RecordPreparation::prepare()
{
    std::size_t pos = position;
    for (const ColumnHandler* handler : handlers)
        handler->Prepare(pos++, preparation());
}

//==============================================================================
SoundDatabaseView::SoundDatabaseView(SoundDatabase& soundDatabase)
    : database(soundDatabase)
{
    // Without conditions the view lists every rowid with no parameters, and records are read with
    // SELECT *, which matches the handlers built for all columns.
    rowIdQuery = "SELECT rowid FROM " + database.GetName();
    recordQueryPrefix = "SELECT * FROM " + database.GetName() + " WHERE rowid IN ";
    RebuildColumnHandlers();
    RegisterWithLibrary();
}

SoundDatabaseView::SoundDatabaseView(SoundDatabase& soundDatabase, Object* listObject,
                                     const std::vector<int32_t>& columns, const SortCondition& sort,
                                     const SearchCondition& search)
    : database(soundDatabase)
    , soundListObject(listObject)
{
    // Arguments are checked before any member is set or any listener is added, so a refused view
    // throws std::invalid_argument with the refusal text and is registered nowhere.
    const std::string refusal = GetRefusal(columns, sort, search);
    if (!refusal.empty())
        throw std::invalid_argument(refusal);
    readColumns = columns;
    sortCondition.CopyFrom(sort);
    searchCondition.CopyFrom(search);
    if (soundListObject != nullptr)
    {
        // List mode needs an "Items" child; without one the view does not listen to the list and
        // reads its rows through the row-id query.
        itemsObject = soundListObject->FindChild("Items");
        if (itemsObject != nullptr)
        {
            ListenToItems();
            soundListObject->AddListener(this);
        }
    }
    RegisterWithLibrary();
    RebuildColumnHandlers();
    BuildQueries();
}

SoundDatabaseView::~SoundDatabaseView()
{
    // Undoes each registration made by the constructors and ListenToItems; the deletion callbacks
    // null library and the objects, so only live ones are touched.
    if (library != nullptr)
        library->RemoveListener(this);
    if (itemsObject != nullptr)
    {
        itemsObject->RemoveListener(this);
        for (int32_t i = 0; i < itemsObject->GetNumChildren(); ++i)
            if (Object* child = itemsObject->GetChild(i))
                child->RemoveListener(this);
    }
    // Also after the items went: the view still listens to the list itself.
    if (soundListObject != nullptr)
        soundListObject->RemoveListener(this);
}

void SoundDatabaseView::RegisterWithLibrary()
{
    library = GetSoundLibrary();
    if (library != nullptr)
        library->AddListener(this);
}

void SoundDatabaseView::ListenToItems()
{
    // The items object reports added, removed and rearranged children, and each child is watched
    // too so that changes to its value are reported.
    itemsObject->AddListener(this);
    for (int32_t i = 0; i < itemsObject->GetNumChildren(); ++i)
        if (Object* child = itemsObject->GetChild(i))
            child->AddListener(this);
}

void SoundDatabaseView::RebuildColumnHandlers()
{
    columnHandlers.clear();
    if (readColumns.empty())
    {
        // With no read columns, a handler is taken for every column number in column order, to
        // match SELECT *.
        for (int32_t i = 0; i < SoundDatabase::numColumns; ++i)
            columnHandlers.push_back(SoundDatabase::GetColumnTypeHandler(i));
        return;
    }
    // Numbers outside the table never reach this list (SetReadColumns and the constructor refuse them),
    // so every handler exists and matches one column of the record query.
    for (const int32_t column : readColumns)
        if (const ColumnHandler* handler = SoundDatabase::GetColumnTypeHandler(column))
            columnHandlers.push_back(handler);
}

//==============================================================================
Object* SoundDatabaseView::GetSoundListObject()
{
    return soundListObject;
}

SoundLibraryBase* SoundDatabaseView::GetSoundLibrary()
{
    return SoundLibrary::GetInstance();
}

void SoundDatabaseView::Invalidate()
{
    // Only marks the cache; the query runs on the next access, under the same mutex.
    std::lock_guard<std::mutex> lock(rowMutex);
    stale = true;
}

void SoundDatabaseView::RefreshIfNeeded()
try
{
    const DatabaseErrorBoundary boundary;
    std::lock_guard<std::mutex> lock(rowMutex);
    if (stale)
        RefreshRowIds();
}
catch (const Poco::Exception& error)
{
    DatabaseErrorBoundary::Report("RefreshIfNeeded", error);
}

std::vector<int64_t> SoundDatabaseView::RefreshedRowIds()
{
    // Returns a copy, so callers can walk the ids after the mutex is released.
    std::lock_guard<std::mutex> lock(rowMutex);
    if (stale)
        RefreshRowIds();
    return rowIds;
}

void SoundDatabaseView::RefreshRowIds()
{
    // Must run with rowMutex held. In list mode each child's Int64 value is a row id; a missing
    // child or one holding another kind gives 0, so positions still match the items.
    rowIds.clear();
    if (itemsObject != nullptr)
    {
        // Stays stale: the items are read afresh at every access.
        for (int32_t i = 0; i < itemsObject->GetNumChildren(); ++i)
        {
            Object* child = itemsObject->GetChild(i);
            const Value value = child != nullptr ? child->GetValue() : Value();
            rowIds.push_back(value.GetKind() == Value::Int64 ? value.GetInt64() : 0);
        }
        return;
    }
    database.GetSession()->ExecuteStatement(
        rowIdQuery, new Poco::Data::Extraction<std::vector<Poco::Int64>>(rowIds), rowIdQueryParameters);
    // Reached only after the query succeeds; a throwing query leaves stale set, so the next access
    // tries again.
    stale = false;
}

std::string SoundDatabaseView::GetQueryPlan()
try
{
    const DatabaseErrorBoundary boundary;
    // Explains the row-id query with its current parameters; on a database error the error is
    // reported and the empty text is returned.
    return database.GetSession()->ExplainQueryPlan(GetRowIdQuery(), GetRowIdQueryParameters());
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("GetQueryPlan", error, std::string{});
}

std::string SoundDatabaseView::GetRowIdQuery()
{
    std::lock_guard<std::mutex> lock(rowMutex);
    return rowIdQuery;
}

SQLiteSession::Parameters SoundDatabaseView::GetRowIdQueryParameters()
{
    std::lock_guard<std::mutex> lock(rowMutex);
    return rowIdQueryParameters;
}

std::string SoundDatabaseView::GetRecordQueryPrefix()
{
    std::lock_guard<std::mutex> lock(rowMutex);
    return recordQueryPrefix;
}

std::string SoundDatabaseView::GetOrderByText()
{
    std::lock_guard<std::mutex> lock(rowMutex);
    return orderByText;
}

//==============================================================================
int32_t SoundDatabaseView::CountResults()
try
{
    const DatabaseErrorBoundary boundary;
    return static_cast<int32_t>(RefreshedRowIds().size());
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("CountResults", error, -1);
}

void SoundDatabaseView::ReadRecords(RecordList& records, int32_t limit, int32_t offset)
try
{
    const DatabaseErrorBoundary boundary;
    const std::vector<int64_t> ids = RefreshedRowIds();
    // records is cleared before the arguments are checked. E.g. 12 ids, offset 10, limit 5: first
    // is 10, end is min(12, 15) = 12, and two records are read.
    records.Clear();
    if (offset < 0 || limit <= 0)
        return;
    const auto first = static_cast<size_t>(offset);
    const size_t end = std::min(ids.size(), first + static_cast<size_t>(limit));
    if (first >= end)
        return;

    bool listMode = false;
    std::string text;
    std::string order;
    {
        // Mode, prefix and ORDER BY text are copied together under the lock, so a rebuild running
        // at the same moment cannot mix two versions into one statement.
        std::lock_guard<std::mutex> lock(rowMutex);
        listMode = itemsObject != nullptr;
        text = recordQueryPrefix;
        order = orderByText;
    }
    if (listMode)
    {
        // A row that is gone leaves its record empty, so positions keep matching the items.
        for (size_t i = first; i < end; ++i)
            database.ReadRecordByColumnInt(database.GetPrimaryKeyColumn(), ids[i], *records.Add());
        return;
    }

    // For ids 4 and 9 the text becomes the prefix, then "(4,9)", then the ORDER BY text; records
    // come back in the statement's row order.
    text += "(";
    for (size_t i = first; i < end; ++i)
    {
        if (i != first)
            text += ",";
        AppendInt64(ids[i], text);
    }
    text += ")" + order;
    database.GetSession()->ExecuteStatement(text, new RepeatedRecordExtraction(records, columnHandlers));
}
catch (const Poco::Exception& error)
{
    DatabaseErrorBoundary::Report("ReadRecords", error);
}

void SoundDatabaseView::GetIndexOfRowIDs(const RowIdSet& wanted, IndexSet& indexes)
try
{
    const DatabaseErrorBoundary boundary;
    // The first position of each wanted row, as asking row by row would give.
    const std::vector<int64_t> ids = RefreshedRowIds();
    std::set<int64_t> found;
    for (size_t i = 0; i < ids.size(); ++i)
        if (wanted.Contains(ids[i]) && found.insert(ids[i]).second)
            indexes.AddRange(static_cast<int32_t>(i), static_cast<int32_t>(i) + 1);
}
catch (const Poco::Exception& error)
{
    DatabaseErrorBoundary::Report("GetIndexOfRowIDs", error);
}

int32_t SoundDatabaseView::GetIndexOfRowID(int64_t rowId)
try
{
    const DatabaseErrorBoundary boundary;
    const std::vector<int64_t> ids = RefreshedRowIds();
    // The first position holding the row id wins; -1 means it is not in the view.
    for (size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == rowId)
            return static_cast<int32_t>(i);
    return -1;
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("GetIndexOfRowID", error, -1);
}

void SoundDatabaseView::GetRowIDVectorOfIndexes(const IndexSet& indexes, std::vector<int64_t>& out)
try
{
    const DatabaseErrorBoundary boundary;
    const std::vector<int64_t> ids = RefreshedRowIds();
    const auto count = static_cast<int64_t>(ids.size());
    for (size_t r = 0; r < indexes.GetNumRanges(); ++r)
    {
        // Ranges are half-open and clamped to the ids, e.g. [-2, 3) over two ids yields the ids at
        // 0 and 1; out is appended to.
        const int64_t first = std::max<int64_t>(indexes.GetRangeStart(r), 0);
        const int64_t last = std::min<int64_t>(indexes.GetRangeEnd(r), count);
        for (int64_t i = first; i < last; ++i)
            out.push_back(ids[static_cast<size_t>(i)]);
    }
}
catch (const Poco::Exception& error)
{
    DatabaseErrorBoundary::Report("GetRowIDVectorOfIndexes", error);
}

void SoundDatabaseView::GetRowIDsOfIndexes(const IndexSet& indexes, RowIdSet& out)
try
{
    const DatabaseErrorBoundary boundary;
    std::vector<int64_t> ids;
    GetRowIDVectorOfIndexes(indexes, ids);
    for (const int64_t id : ids)
        if (id != SoundLibraryBase::noRowId)
            out.AddRange(id, id + 1);
}
catch (const Poco::Exception& error)
{
    DatabaseErrorBoundary::Report("GetRowIDsOfIndexes", error);
}

int64_t SoundDatabaseView::GetRowIDOfIndex(int32_t index)
try
{
    const DatabaseErrorBoundary boundary;
    const std::vector<int64_t> ids = RefreshedRowIds();
    // An index outside the view gives row id 0.
    if (index < 0 || static_cast<size_t>(index) >= ids.size())
        return 0;
    return ids[static_cast<size_t>(index)];
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("GetRowIDOfIndex", error, int64_t{0});
}

//==============================================================================
void SoundDatabaseView::ReadColumnsChanged()
{
    // stale is not set here, so the cached row ids are kept; only handlers and queries are rebuilt
    // before listeners are told.
    RebuildColumnHandlers();
    BuildQueries();
    NotifyViewUpdated();
}

void SoundDatabaseView::SortConditionChanged()
{
    // Queries are rebuilt before Invalidate so that the refresh it causes runs with the new
    // conditions; search changes take this same path.
    BuildQueries();
    Invalidate();
    NotifyViewUpdated();
}

void SoundDatabaseView::SearchConditionChanged()
{
    SortConditionChanged();
}

//==============================================================================
void SoundDatabaseView::SoundsAdded(SoundLibraryBase*, const SoundLibraryBase::RowIdSet&)
{
    Invalidate();
    // New rows are not in a sound list until it names them.
    if (soundListObject == nullptr)
        NotifyViewUpdated();
}

void SoundDatabaseView::SoundsRemoved(SoundLibraryBase*, const SoundLibraryBase::RowIdSet&)
{
    Invalidate();
    NotifyViewUpdated();
}

void SoundDatabaseView::SoundsChanged(SoundLibraryBase*, const SoundLibraryBase::RowIdSet&)
{
    Invalidate();
    NotifyViewUpdated();
}

void SoundDatabaseView::SoundLibraryDeleted(SoundLibraryBase* deleted)
{
    // Cleared so that the destructor does not unregister from a library that no longer exists.
    if (deleted == library)
        library = nullptr;
}

void SoundDatabaseView::ObjectDeleted(Object* object)
{
    if (object == soundListObject)
        soundListObject = nullptr;
    if (object == itemsObject)
    {
        // Losing the items ends list mode: the view falls back to the row-id query, marked stale
        // so that it runs on the next access.
        std::lock_guard<std::mutex> lock(rowMutex);
        itemsObject = nullptr;
        stale = true;
    }
}

void SoundDatabaseView::ObjectValueChanged(Object*, ChangeMode)
{
    // In list mode a child's value is a row id and the ids are reread at each access, so a
    // notification is all that is needed.
    NotifyViewUpdated();
}

void SoundDatabaseView::ObjectChildChanged(Object* object, int32_t index, Object*)
{
    if (object != itemsObject || itemsObject == nullptr)
        return;
    // The child now at index is watched so that its later value changes are reported.
    if (Object* child = itemsObject->GetChild(index))
        child->AddListener(this);
    NotifyViewUpdated();
}

void SoundDatabaseView::ObjectChildAdded(Object* object, int32_t firstIndex, int32_t count)
{
    if (object != itemsObject || itemsObject == nullptr)
        return;
    // Every child in [firstIndex, firstIndex + count) is watched.
    for (int32_t i = firstIndex; i < firstIndex + count; ++i)
        if (Object* child = itemsObject->GetChild(i))
            child->AddListener(this);
    NotifyViewUpdated();
}

void SoundDatabaseView::ObjectChildRemoved(Object* object, int32_t, int32_t)
{
    if (object == itemsObject && itemsObject != nullptr)
        NotifyViewUpdated();
}

void SoundDatabaseView::ObjectChildRearranged(Object* object, const std::vector<int32_t>&)
{
    if (object == itemsObject && itemsObject != nullptr)
        NotifyViewUpdated();
}

} // namespace Corvane
