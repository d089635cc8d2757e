// Changing the metadata of sounds the library holds: chosen columns, tags, a stored ObjectInfo file,
// and the name inside the stored objects. The row and the stored file's ObjectInfo are kept equal;
// every rewrite of a stored file goes through safe save, and a file that could not be rewritten
// makes the operation answer false.

#include "Database/SoundLibrary/SoundLibrary.h"

#include "Bank/PCM/MultiSampleSet.pb.h"
#include "Bank/Performance.pb.h"
#include "Bank/Program.pb.h"
#include "Bank/Scale.pb.h"
#include "Database/SQLite/DatabaseErrorBoundary.h"
#include "Database/SoundDatabase.pb.h"
#include "Database/SoundDatabase/ColumnTypeHandler.h"
#include "Database/SoundDatabase/IdentifierText.h"
#include "Database/SoundList.pb.h"
#include "Object/Files/FileInfo.h"
#include "Object/Files/FileSystem.h"
#include "Object/Files/SafeFileSave.h"
#include "Object/Files/StoredObjectFile.h"
#include "Object/Uuid.h"
#include "SubRate/Components/Modulator/MultiLaneStepSequencer/MultiLaneStepSequencer.pb.h"
#include "SubRate/Components/Modulator/OrbikPhysics/OrbikPhysics.pb.h"
#include "SubRate/Components/Modulator/StepSequencer/StepSequencer.pb.h"
#include "SubRate/Components/Modulator/VectorEG/ClassicVectorEG.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/WaveSequencer/WaveSequencer.pb.h"
#include "SubRate/Fx/Effect.pb.h"

#include <algorithm>
#include <limits>

namespace Corvane
{

using ZelmProtocolMessage::SoundDatabase::Column;
using ZelmProtocolMessage::SoundDatabase::DataType;

namespace
{

Poco::UUID UuidOf(const std::string& bytes)
{
    Poco::UUID uuid;
    Uuid::FromBytes(bytes, uuid);
    return uuid;
}

} // namespace

//==============================================================================
template <typename Message>
bool SoundLibrary::RenameStoredMessage(const std::filesystem::path& path, const std::string& name,
                                       int32_t version)
{
    Message message;
    ObjectInfo info;
    const std::string& type = Message::descriptor()->name();
    // Only the current form of the message is rewritten; anything else keeps its bytes.
    if (!ReadMessageFromFile(path.string(), message, type, version, &info))
        return true;
    // Through reflection: one field that some schemas mark deprecated while still writing it.
    message.GetReflection()->SetString(&message, Message::descriptor()->FindFieldByName("name"), name);
    return SaveFileSafely(path.string(), [&](CodedStreamOutput& output)
                          { return WriteMessageFileBody(output, message, type, version, &info); });
}

bool SoundLibrary::RenameStoredObject(int32_t dataType, const std::filesystem::path& path,
                                      const std::string& name)
{
    namespace Message = ZelmProtocolMessage;
    switch (dataType)
    {
    case DataType::DATA_TYPE_MULTISAMPLE_SET:
        return RenameStoredMessage<Message::MultiSampleSet>(path, name, 1);
    case DataType::DATA_TYPE_PROGRAM:
        return RenameStoredMessage<Message::Program>(path, name, 2);
    case DataType::DATA_TYPE_PERFORMANCE:
        return RenameStoredMessage<Message::Performance>(path, name, 2);
    case DataType::DATA_TYPE_SCALE:
        return RenameStoredMessage<Message::Scale>(path, name, 0);
    case DataType::DATA_TYPE_WAVE_SEQUENCER:
        return RenameStoredMessage<Message::WaveSequencer>(path, name, 0);
    case DataType::DATA_TYPE_STEP_SEQUENCER:
        // Stand-alone step-sequencer presets are stored as version 0, whatever the message's enumeration
        // says.
        return RenameStoredMessage<Message::StepSequencer>(path, name, 0);
    case DataType::DATA_TYPE_CLASSIC_VECTOR_EG:
        return RenameStoredMessage<Message::ClassicVectorEG>(path, name, 0);
    case DataType::DATA_TYPE_EFFECT:
        return RenameStoredMessage<Message::Effect>(path, name, 0);
    case DataType::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_MASTER_CONTROL:
        return RenameStoredMessage<Message::RhythmicStepGeneratorMasterControl>(path, name, 0);
    case DataType::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_TIMING_LANE:
        return RenameStoredMessage<Message::TimingLane>(path, name, 0);
    case DataType::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE:
        return RenameStoredMessage<Message::RhythmicStepGeneratorLane>(path, name, 0);
    case DataType::DATA_TYPE_SOUND_LIST:
        return RenameStoredMessage<Message::SoundList>(path, name, 0);
    case DataType::DATA_TYPE_MULTI_LANE_STEP_SEQUENCER:
        return RenameStoredMessage<Message::MultiLaneStepSequencer>(path, name, 0);
    case DataType::DATA_TYPE_ORBIK_PHYSICS:
        return RenameStoredMessage<Message::OrbikPhysics>(path, name, 0);
    default:
        // The other kinds keep no name inside their message.
        return true;
    }
}

//==============================================================================
SoundLibrary::RowIdSet SoundLibrary::ClipToTable(const RowIdSet& rowIds)
{
    // Ids beyond the lowest and the highest row name no row: a caller's huge range must become
    // neither a huge loop nor a huge notification.
    int64_t lowest = 1;
    int64_t highest = 0;
    database->GetSession()->QueryInt64("SELECT IFNULL(MIN(rowid),1) FROM " + database->GetName(), lowest);
    database->GetSession()->QueryInt64("SELECT IFNULL(MAX(rowid),0) FROM " + database->GetName(), highest);
    RowIdSet clipped = rowIds;
    clipped.RemoveRange(std::numeric_limits<int64_t>::min(), lowest);
    if (highest < noRowId)
        clipped.RemoveRange(highest + 1, noRowId);
    return clipped;
}

std::vector<SoundLibrary::Record> SoundLibrary::ReadExistingRecords(const RowIdSet& rowIds)
{
    // One statement per range, so that a huge range of mostly missing ids costs nothing.
    RecordList read;
    if (!rowIds.IsEmpty())
        ReadMultipleRecords(rowIds, read);
    std::vector<Record> records;
    records.reserve(static_cast<size_t>(read.size()));
    for (Record& record : read)
        records.push_back(std::move(record));
    std::sort(records.begin(), records.end(),
              [](const Record& a, const Record& b) { return a.id() < b.id(); });
    return records;
}

bool SoundLibrary::UpdateMetadata(const RowIdSet& rowIds, const std::set<int32_t>& columns,
                                  const Record& example)
try
{
    const DatabaseErrorBoundary boundary;
    // Column numbers come from clients: one outside the table is refused before anything changes.
    for (const int32_t column : columns)
        if (SoundDatabase::GetColumnTypeHandler(column) == nullptr)
            return false;

    const RowIdSet rows = ClipToTable(rowIds);
    {
        SQLiteDatabase::ScopedTransaction transaction(*database);
        database->UpdateColumnsForRowIds(rows, columns, example);
        transaction.commit = true;
    }
    BroadcastSoundsChanged(rows);

    bool allWritten = true;
    for (Record& record : ReadExistingRecords(rows))
    {
        if (!HasOwnStoredFile(record.data_type()))
            continue;
        const std::filesystem::path path = GetObjectFilePath(UuidOf(record.info().uuid()));
        // The file's own ObjectInfo holds fields that the table has no column for; keep them.
        ObjectInfo stored;
        if (ReadObjectInfoFromFile(path.string(), stored))
            *record.mutable_info() = stored;
        for (const int32_t column : columns)
            SoundDatabase::GetColumnTypeHandler(column)->CopyValue(example, record);

        if (!UpdateObjectInfoInFileSafely(path.string(), record.info()))
        {
            allWritten = false;
            continue;
        }
        if (columns.count(Column::COLUMN_NAME) != 0 &&
            !RenameStoredObject(record.data_type(), path, record.info().name()))
            allWritten = false;
        BroadcastSoundFileChanged(record.id(), true);
    }
    FileSystem::GetInstance()->Synchronize();
    return allWritten;
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("UpdateMetadata", error, false);
}

//==============================================================================
bool SoundLibrary::ChangeTags(const RowIdSet& rowIds, const std::function<void(TagList&)>& change)
{
    const RowIdSet rows = ClipToTable(rowIds);
    bool allWritten = true;
    {
        SQLiteDatabase::ScopedTransaction transaction(*database);
        for (Record& record : ReadExistingRecords(rows))
        {
            change(*record.mutable_info()->mutable_tag());
            database->InsertOrReplaceRecord(record);
            if (!HasOwnStoredFile(record.data_type()))
                continue;
            // Only the tags go from the row to the file: the file's ObjectInfo has fields without a column.
            const std::string path = GetObjectFilePath(UuidOf(record.info().uuid())).string();
            ObjectInfo stored;
            if (!ReadObjectInfoFromFile(path, stored))
            {
                allWritten = false;
                continue;
            }
            *stored.mutable_tag() = record.info().tag();
            if (!UpdateObjectInfoInFileSafely(path, stored))
                allWritten = false;
        }
        transaction.commit = true;
    }
    FileSystem::GetInstance()->Synchronize();
    // Listeners hear of the change once it is committed.
    BroadcastSoundsChanged(rows);
    return allWritten;
}

bool SoundLibrary::AddTag(const RowIdSet& rowIds, const std::vector<std::string>& tags)
try
{
    const DatabaseErrorBoundary boundary;
    return ChangeTags(rowIds,
                      [&tags](TagList& list)
                      {
                          for (const std::string& tag : tags)
                              if (std::find(list.begin(), list.end(), tag) == list.end())
                                  *list.Add() = tag;
                      });
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("AddTag", error, false);
}

bool SoundLibrary::RemoveTag(const RowIdSet& rowIds, const std::vector<std::string>& tags)
try
{
    const DatabaseErrorBoundary boundary;
    return ChangeTags(rowIds,
                      [&tags](TagList& list)
                      {
                          for (const std::string& tag : tags)
                              list.erase(std::remove(list.begin(), list.end(), tag), list.end());
                      });
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("RemoveTag", error, false);
}

//==============================================================================
bool SoundLibrary::ImportObjectInfoFile(const std::filesystem::path& file, ImportContext& context)
{
    ObjectInfo info;
    if (!ReadMessageFromFile(file.string(), info, FileInfo::objectInfoType, ObjectInfo::CURRENT_VERSION,
                             nullptr))
        return false;
    Poco::UUID uuid;
    if (!Uuid::FromBytes(info.uuid(), uuid) || uuid.isNull())
        return false;

    ++context.result.objectInfosUpdated;
    if (context.options.dryRun)
        return true;

    Record record;
    if (!database->ReadRecordByUuid(uuid, record))
        return false;
    const int64_t rowId = record.id();
    context.changedRows.AddRange(rowId, rowId + 1);

    *record.mutable_info() = info;
    const int64_t written = database->InsertOrReplaceRecord(record);
    if (written != rowId)
        return false;
    if (!HasOwnStoredFile(record.data_type()))
        return true;
    if (!UpdateObjectInfoInFileSafely(GetObjectFilePath(uuid).string(), info))
        return false;
    context.objectInfoFiles.push_back(rowId);
    return true;
}

void SoundLibrary::CopyObjectIdentity(const ObjectInfo& source, ObjectInfo& destination)
{
    destination.set_uuid(source.uuid());
    destination.set_name(source.name());
    destination.set_collection_name(source.collection_name());
    destination.set_index_in_collection(source.index_in_collection());
}

} // namespace Corvane
