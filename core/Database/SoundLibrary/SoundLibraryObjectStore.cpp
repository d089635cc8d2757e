/*
 * Adapts the sound library to the interface that database-backed objects use. Each read, write and
 * path call first checks that the library has a database. Without one, ReadRecordByRowId,
 * InsertOrReplaceRecord and GetObjectFilePath return false or an empty path without touching it,
 * and FindRowIdForUuid leaves the caller's row id alone. The constructor registers the store as a
 * listener of the library and the destructor removes it. The library's change notices therefore
 * arrive in SoundsChanged here and are passed on to the store's own listeners. NotifySoundsAdded
 * and NotifySoundsChanged go the other way, into the library's broadcasts.
 */
#include "Database/SoundLibrary/SoundLibraryObjectStore.h"

#include "Database/SQLite/DatabaseErrorBoundary.h"
#include "Database/SoundLibrary/SoundLibrary.h"

#include <Poco/Exception.h>

namespace Corvane
{

SoundLibraryObjectStore::SoundLibraryObjectStore(SoundLibrary& soundLibrary)
    : library(soundLibrary)
{
    library.AddListener(this);
}

SoundLibraryObjectStore::~SoundLibraryObjectStore()
{
    library.RemoveListener(this);
}

bool SoundLibraryObjectStore::ReadRecordByRowId(int64_t rowId, Record& record)
{
    return library.GetDatabase() != nullptr && library.ReadRecordByRowId(rowId, record);
}

void SoundLibraryObjectStore::FindRowIdForUuid(const Poco::UUID& uuid, int64_t& rowId)
{
    int64_t found = 0;
    // Only a non-zero match overwrites rowId. With no database, a failed look-up or a result of 0,
    // the caller's value stays as it was.
    if (library.GetDatabase() != nullptr && library.GetRowIdForUuid(uuid, found) && found != 0)
        rowId = found;
}

bool SoundLibraryObjectStore::InsertOrReplaceRecord(const Record& record)
{
    if (library.GetDatabase() == nullptr)
        return false;
    // A Poco exception from the write becomes a plain false, without going through
    // DatabaseErrorBoundary::Report as the look-ups below do.
    try
    {
        library.GetDatabase()->InsertOrReplaceRecord(record);
        return true;
    }
    catch (const Poco::Exception&)
    {
        return false;
    }
}

int64_t SoundLibraryObjectStore::GetLastInsertRowId()
try
{
    const DatabaseErrorBoundary boundary;
    return library.GetDatabase() != nullptr ? library.GetDatabase()->GetLastInsertRowId() : 0;
}
catch (const Poco::Exception& error)
{
    // On a Poco exception the boundary is given 0 as the result, the same answer as with no
    // database.
    return DatabaseErrorBoundary::Report("GetLastInsertRowId", error, int64_t{0});
}

Poco::UUID SoundLibraryObjectStore::GetUuidForRowId(int64_t rowId)
try
{
    const DatabaseErrorBoundary boundary;
    return library.GetDatabase() != nullptr ? library.GetDatabase()->GetUuidForRowId(rowId)
                                            : Poco::UUID::null();
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("GetUuidForRowId", error, Poco::UUID::null());
}

std::string SoundLibraryObjectStore::GetObjectFilePath(const Poco::UUID& uuid)
{
    if (library.GetDatabase() == nullptr)
        return {};
    return library.GetObjectFilePath(uuid).string();
}

// The set never holds the no-row id: its ranges end before it.
void SoundLibraryObjectStore::NotifySoundsAdded(const RowIdSet& rowIds)
{
    library.BroadcastSoundsAdded(rowIds);
}

void SoundLibraryObjectStore::NotifySoundsChanged(const RowIdSet& rowIds)
{
    library.BroadcastSoundsChanged(rowIds);
}

void SoundLibraryObjectStore::SoundsChanged(SoundLibraryBase*, const SoundLibraryBase::RowIdSet& rowIds)
{
    // Passes the library's change on to every listener added through AddListener; which library
    // sent it is not used.
    listeners.Call([&rowIds](DatabaseObjectStore::Listener* listener) { listener->SoundsChanged(rowIds); });
}

} // namespace Corvane
