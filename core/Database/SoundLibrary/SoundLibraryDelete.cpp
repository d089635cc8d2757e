// Removing sounds from the library (their rows first, then their stored files) and copying them
// under new identities.

#include "Database/SoundLibrary/SoundLibrary.h"

#include "Database/SQLite/DatabaseErrorBoundary.h"
#include "Database/SoundDatabase.pb.h"
#include "Object/Files/FileSystem.h"
#include "Object/Files/FileUtil.h"
#include "Object/Storable/Uuid.h"

#include <Poco/UUIDGenerator.h>

namespace Corvane
{

namespace
{

/** Removes a file that may be missing; false only when something there could not be removed. A
    folder in its place is not emptied and counts as a failure.
*/
bool RemoveFileIfPresent(const std::filesystem::path& path)
{
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    if (error)
        return error == std::errc::no_such_file_or_directory;
    if (!std::filesystem::exists(status))
        return true;
    return std::filesystem::remove(path, error) && !error;
}

bool IsRegularFile(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

} // namespace

bool SoundLibrary::DeleteSound(const RowIdSet& rowIds)
try
{
    const DatabaseErrorBoundary boundary;
    std::vector<Poco::UUID> uuids;
    {
        SQLiteDatabase::ScopedTransaction transaction(*database);
        database->GetUuidsForRowIds(rowIds, uuids);
        database->DeleteRows(rowIds);
        // Rows that are still there keep their files, and nobody hears of their removal.
        if (!transaction.Commit())
            return false;
    }
    BroadcastSoundsRemoved(rowIds);

    for (const Poco::UUID& uuid : uuids)
    {
        // The safe save's backup goes too: left behind, it would bring the sound back.
        const std::filesystem::path path = GetObjectFilePath(uuid);
        if (!RemoveFileIfPresent(path) || !RemoveFileIfPresent(FileUtil::AppendSuffix(path, ".bak")))
            return false;
    }
    FileSystem::GetInstance()->Synchronize();
    return true;
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("DeleteSound", error, false);
}

bool SoundLibrary::DeleteSounds(const std::vector<int64_t>& rowIds, int32_t)
{
    RowIdSet rows;
    for (const int64_t id : rowIds)
        if (id != noRowId)
            rows.AddRange(id, id + 1);
    return DeleteSound(rows);
}

bool SoundLibrary::DeleteAllSoundsForType(const std::vector<int32_t>& dataTypes)
try
{
    const DatabaseErrorBoundary boundary;
    // No type names no rows; the database's query would read an empty list as every row.
    RowIdSet rows;
    if (!dataTypes.empty())
        database->GetRowIdsForDataTypes(dataTypes, rows);
    return DeleteSound(rows);
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("DeleteAllSoundsForType", error, false);
}

//==============================================================================
bool SoundLibrary::DuplicateSounds(const std::vector<int64_t>& rowIds, const DuplicateOptions& options,
                                   DuplicateResult& result, int32_t)
try
{
    const DatabaseErrorBoundary boundary;
    bool everyFileWritten = true;
    RowIdSet added;
    // The result may hold earlier batches' entries already.
    const size_t first = result.resultRowIds.size();
    const size_t firstUuid = result.resultUuids.size();
    result.resultRowIds.reserve(first + rowIds.size());
    SQLiteDatabase::ScopedTransaction transaction(*database);
    for (const int64_t source : rowIds)
    {
        Poco::UUID uuid;
        int64_t copy = 0;
        // Row 0 names no sound: nothing to copy, and nothing failed.
        const DuplicateOutcome outcome =
            source != 0 ? DuplicateOne(source, options, uuid, copy) : DuplicateOutcome::copied;
        result.resultUuids.push_back(uuid);
        result.resultRowIds.push_back(copy);
        if (outcome != DuplicateOutcome::copied)
            result.failedRowIds.push_back(source);
        if (outcome == DuplicateOutcome::notWritten)
            everyFileWritten = false;
        if (copy != 0 && copy != noRowId)
            added.AddRange(copy, copy + 1);
    }
    // Announced once committed, as imports do: a view counting on another thread holds its row lock
    // while it waits for the statement lock that this transaction holds.
    if (!transaction.Commit())
    {
        // The copies' rows are gone with the rollback: their files go too, and nobody hears of them.
        for (size_t i = 0; i < rowIds.size(); ++i)
        {
            const int64_t copy = result.resultRowIds[first + i];
            if (copy == 0 || copy == noRowId)
                continue;
            std::error_code ignored;
            std::filesystem::remove(GetObjectFilePath(result.resultUuids[firstUuid + i]), ignored);
            result.resultRowIds[first + i] = 0;
            result.resultUuids[firstUuid + i] = Poco::UUID::null();
            result.failedRowIds.push_back(rowIds[i]);
        }
        return false;
    }
    if (!added.IsEmpty())
        BroadcastSoundsAdded(added);
    return everyFileWritten;
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("DuplicateSounds", error, false);
}

SoundLibrary::DuplicateOutcome SoundLibrary::DuplicateOne(int64_t source, const DuplicateOptions& options,
                                                          Poco::UUID& uuid, int64_t& copy)
{
    Record record;
    Poco::UUID sourceUuid;
    if (!ReadRecordByRowId(source, record) || !Uuid::FromBytes(record.info().uuid(), sourceUuid))
        return DuplicateOutcome::notFound;
    const std::filesystem::path sourcePath = GetObjectFilePath(sourceUuid);
    if (!IsRegularFile(sourcePath))
        return DuplicateOutcome::notFound;

    ObjectInfo& info = *record.mutable_info();
    if (options.shouldRename)
        MakeNameUnique(record.data_type(), info);
    if (options.shouldClearWriteProtection)
        info.set_write_protected(false);
    const Poco::UUID newUuid = Poco::UUIDGenerator::defaultGenerator().create();
    Uuid::ToBytes(newUuid, *info.mutable_uuid());

    if (!placement.PlaceCopy(options.engineContext, GetObjectFilePath(newUuid), sourcePath, info))
        return DuplicateOutcome::notWritten;

    record.set_id(0);
    int64_t rowId = database->InsertOrReplaceRecord(record);
    if (rowId == 0)
        rowId = database->GetLastInsertRowId();
    uuid = newUuid;
    copy = rowId;
    // A copy without a row stays on disk, reported as not copied.
    return rowId != 0 ? DuplicateOutcome::copied : DuplicateOutcome::notFound;
}

} // namespace Corvane
