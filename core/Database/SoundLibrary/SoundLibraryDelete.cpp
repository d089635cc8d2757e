// Removing sounds from the library: their rows first, then their stored files.

#include "Database/SoundLibrary/SoundLibrary.h"

#include "Database/SoundDatabase.pb.h"
#include "Object/Files/FileSystem.h"
#include "Object/Files/FileUtil.h"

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

} // namespace

bool SoundLibrary::DeleteSound(const RowIdSet& rowIds)
{
    std::vector<Poco::UUID> uuids;
    {
        SQLiteDatabase::ScopedTransaction transaction(*database);
        database->GetUuidsForRowIds(rowIds, uuids);
        database->DeleteRows(rowIds);
        transaction.commit = true;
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

bool SoundLibrary::DeleteSounds(const std::vector<int64_t>& rowIds, int32_t)
{
    RowIdSet rows;
    for (const int64_t id : rowIds)
        if (id != noRowId)
            rows.AddRange(id, id + 1);
    return DeleteSound(rows);
}

bool SoundLibrary::DeleteAllSoundsForType(const std::vector<int32_t>& dataTypes)
{
    // No type names no rows; the database's query would read an empty list as every row.
    RowIdSet rows;
    if (!dataTypes.empty())
        database->GetRowIdsForDataTypes(dataTypes, rows);
    return DeleteSound(rows);
}

void SoundLibrary::RemoveSampleCollectionRows(EngineContext* context, const Poco::UUID& key)
{
    RowIdSet rows;
    SelectSampleCollectionRows(context, key, rows);
    if (!rows.IsEmpty())
        database->DeleteRows(rows);
    BroadcastSoundsRemoved(rows);
}

} // namespace Corvane
