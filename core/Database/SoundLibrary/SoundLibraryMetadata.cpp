// Changing the metadata of sounds the library holds: chosen columns, tags, whole object infos,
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
#include "Object/Files/FileSystem.h"
#include "Object/Files/SafeFileSave.h"
#include "Object/Files/StoredObjectFile.h"
#include "Object/Storable/Uuid.h"
#include "SubRate/Components/Modulator/MultiLaneStepSequencer/MultiLaneStepSequencer.pb.h"
#include "SubRate/Components/Modulator/OrbikPhysics/OrbikPhysics.pb.h"
#include "SubRate/Components/Modulator/StepSequencer/StepSequencer.pb.h"
#include "SubRate/Components/Modulator/VectorEG/ClassicVectorEG.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/WaveSequencer/WaveSequencer.pb.h"
#include "SubRate/Fx/Effect.pb.h"

#include <algorithm>
#include <iostream>
#include <limits>

namespace Corvane
{

using ZelmProtocolMessage::SoundDatabase::Column;
using ZelmProtocolMessage::SoundDatabase::DataType;

//==============================================================================
template <typename Message>
bool SoundLibrary::RenameStoredMessage(const std::filesystem::path& path, const std::string& name,
                                       int32_t version, const ObjectInfo* newInfo, bool& rewritten)
{
    Message message;
    ObjectInfo info;
    const std::string& type = Message::descriptor()->name();
    // Only the current form of the message is rewritten; anything else keeps its bytes.
    rewritten = ReadMessageFromFile(path.string(), message, type, version, &info);
    if (!rewritten)
        return true;
    // Through reflection: one field that some schemas mark deprecated while still writing it.
    message.GetReflection()->SetString(&message, Message::descriptor()->FindFieldByName("name"), name);
    const ObjectInfo& written = newInfo != nullptr ? *newInfo : info;
    return SaveFileSafely(path.string(), [&](CodedStreamOutput& output)
                          { return WriteMessageFileBody(output, message, type, version, &written); });
}

bool SoundLibrary::RenameStoredObject(int32_t dataType, const std::filesystem::path& path,
                                      const std::string& name)
{
    bool rewritten = false;
    return RenameStoredObject(dataType, path, name, nullptr, rewritten);
}

bool SoundLibrary::RenameStoredObject(int32_t dataType, const std::filesystem::path& path,
                                      const std::string& name, const ObjectInfo* info, bool& rewritten)
{
    namespace Message = ZelmProtocolMessage;
    rewritten = false;
    switch (dataType)
    {
    case DataType::DATA_TYPE_MULTISAMPLE_SET:
        return RenameStoredMessage<Message::MultiSampleSet>(path, name, 1, info, rewritten);
    case DataType::DATA_TYPE_PROGRAM:
        return RenameStoredMessage<Message::Program>(path, name, 2, info, rewritten);
    case DataType::DATA_TYPE_PERFORMANCE:
        return RenameStoredMessage<Message::Performance>(path, name, 2, info, rewritten);
    case DataType::DATA_TYPE_SCALE:
        return RenameStoredMessage<Message::Scale>(path, name, 0, info, rewritten);
    case DataType::DATA_TYPE_WAVE_SEQUENCER:
        return RenameStoredMessage<Message::WaveSequencer>(path, name, 0, info, rewritten);
    case DataType::DATA_TYPE_STEP_SEQUENCER:
        // Stand-alone step-sequencer presets are stored as version 0, whatever the message's enumeration
        // says.
        return RenameStoredMessage<Message::StepSequencer>(path, name, 0, info, rewritten);
    case DataType::DATA_TYPE_CLASSIC_VECTOR_EG:
        return RenameStoredMessage<Message::ClassicVectorEG>(path, name, 0, info, rewritten);
    case DataType::DATA_TYPE_EFFECT:
        return RenameStoredMessage<Message::Effect>(path, name, 0, info, rewritten);
    case DataType::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_MASTER_CONTROL:
        return RenameStoredMessage<Message::RhythmicStepGeneratorMasterControl>(path, name, 0, info,
                                                                                rewritten);
    case DataType::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_TIMING_LANE:
        return RenameStoredMessage<Message::TimingLane>(path, name, 0, info, rewritten);
    case DataType::DATA_TYPE_RHYTHMIC_STEP_GENERATOR_VALUE_LANE:
        return RenameStoredMessage<Message::RhythmicStepGeneratorLane>(path, name, 0, info, rewritten);
    case DataType::DATA_TYPE_SOUND_LIST:
        return RenameStoredMessage<Message::SoundList>(path, name, 0, info, rewritten);
    case DataType::DATA_TYPE_MULTI_LANE_STEP_SEQUENCER:
        return RenameStoredMessage<Message::MultiLaneStepSequencer>(path, name, 0, info, rewritten);
    case DataType::DATA_TYPE_ORBIK_PHYSICS:
        return RenameStoredMessage<Message::OrbikPhysics>(path, name, 0, info, rewritten);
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

bool SoundLibrary::CanTakeUuid(const RowIdSet& rows, const Record& example)
{
    // A UUID names one object, and the row and the stored file of that object only.
    if (ReadExistingRecords(rows).size() > 1)
        return false;
    const std::string text = SoundDatabase::GetColumnTypeHandler(Column::COLUMN_UUID)
                                 ->GetValueAsVariant(example)
                                 .convert<std::string>();
    Record holder;
    return text.empty() || !database->ReadRecordByColumnText(Column::COLUMN_UUID, text, holder) ||
           rows.Contains(holder.id());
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
    if (columns.count(Column::COLUMN_TAG) != 0 && !AreStorableTags(example.info().tag()))
        return false;

    const RowIdSet rows = ClipToTable(rowIds);
    if (columns.count(Column::COLUMN_UUID) != 0 && !CanTakeUuid(rows, example))
        return false;
    {
        SQLiteDatabase::ScopedTransaction transaction(*database);
        database->UpdateColumnsForRowIds(rows, columns, example);
        if (!transaction.Commit())
            return false;
    }
    BroadcastSoundsChanged(rows);

    const bool renaming = columns.count(Column::COLUMN_NAME) != 0;
    bool allWritten = true;
    for (Record& record : ReadExistingRecords(rows))
    {
        if (!HasOwnStoredFile(record.data_type()))
            continue;
        const std::filesystem::path path = GetObjectFilePath(Uuid::UuidOf(record.info().uuid()));
        // The file's own ObjectInfo holds fields that the table has no column for; keep them.
        ObjectInfo stored;
        if (ReadObjectInfoFromFile(path.string(), stored))
            *record.mutable_info() = stored;
        for (const int32_t column : columns)
            SoundDatabase::GetColumnTypeHandler(column)->CopyValue(example, record);

        // A rename writes the new name and ObjectInfo in one save, so that the backup the save keeps
        // is the file as it was before.
        bool rewritten = false;
        const bool written = (!renaming || RenameStoredObject(record.data_type(), path, record.info().name(),
                                                              &record.info(), rewritten)) &&
                             (rewritten || UpdateObjectInfoInFileSafely(path.string(), record.info()));
        if (!written)
        {
            allWritten = false;
            continue;
        }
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
void SoundLibrary::LeaveOutUnstorableTags(ObjectInfo& info, const std::string& path)
{
    TagList& tags = *info.mutable_tag();
    const auto unstorable = [](const std::string& tag) { return !IsTagListItem(tag); };
    for (const std::string& tag : tags)
        if (unstorable(tag))
            std::cerr << "Sound library: the tag \"" << tag << "\" of " << path
                      << " holds \";\" and is left out of the database" << std::endl;
    tags.erase(std::remove_if(tags.begin(), tags.end(), unstorable), tags.end());
}

bool SoundLibrary::ChangeTags(const RowIdSet& rowIds, const std::function<void(TagList&)>& change)
{
    const RowIdSet rows = ClipToTable(rowIds);
    // The files follow once the rows are committed: a commit that fails leaves both as they were.
    std::vector<Record> changed;
    {
        SQLiteDatabase::ScopedTransaction transaction(*database);
        for (Record& record : ReadExistingRecords(rows))
        {
            change(*record.mutable_info()->mutable_tag());
            database->InsertOrReplaceRecord(record);
            if (HasOwnStoredFile(record.data_type()))
                changed.push_back(std::move(record));
        }
        if (!transaction.Commit())
            return false;
    }

    bool allWritten = true;
    for (const Record& record : changed)
    {
        // Only the tags go from the row to the file: the file's ObjectInfo has fields without a column.
        const std::string path = GetObjectFilePath(Uuid::UuidOf(record.info().uuid())).string();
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
    FileSystem::GetInstance()->Synchronize();
    BroadcastSoundsChanged(rows);
    return allWritten;
}

bool SoundLibrary::AddTag(const RowIdSet& rowIds, const std::vector<std::string>& tags)
try
{
    const DatabaseErrorBoundary boundary;
    // The Tag column would give such a tag back as two.
    if (!AreStorableTags(tags))
        return false;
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
bool SoundLibrary::UpdateObjectInfo(const ObjectInfo& info, int64_t& rowId)
try
{
    const DatabaseErrorBoundary boundary;
    RowIdSet rowIds;
    if (!UpdateOneObjectInfo(info, rowIds))
        return false;
    rowId = rowIds.IsEmpty() ? 0 : rowIds.GetRangeStart(0);
    NotifySoundsChanged(rowIds);
    SynchronizeStorage(nullptr);
    return true;
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("UpdateObjectInfo", error, false);
}

bool SoundLibrary::UpdateObjectInfos(const std::vector<ObjectInfo>& infos, RowIdSet& rowIds, int32_t)
try
{
    const DatabaseErrorBoundary boundary;
    for (const ObjectInfo& info : infos)
        if (!UpdateOneObjectInfo(info, rowIds))
            return false;
    NotifySoundsChanged(rowIds);
    SynchronizeStorage(nullptr);
    return true;
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("UpdateObjectInfos", error, false);
}

bool SoundLibrary::UpdateOneObjectInfo(const ObjectInfo& info, RowIdSet& rowIds)
{
    Poco::UUID uuid;
    Record record;
    if (!Uuid::FromBytes(info.uuid(), uuid) || uuid.isNull() || !database->ReadRecordByUuid(uuid, record))
        return false;
    if (!AreStorableTags(info.tag()))
        return false;
    const int64_t rowId = record.id();
    rowIds.AddRange(rowId, rowId + 1);
    *record.mutable_info() = info;

    // The file first: a row must not describe an object info its file does not hold.
    const bool hasFile = HasOwnStoredFile(record.data_type());
    if (hasFile && !UpdateObjectInfoInFileSafely(GetObjectFilePath(uuid).string(), info))
        return false;
    if (database->InsertOrReplaceRecord(record) != rowId)
        return false;
    if (hasFile)
        BroadcastSoundFileChanged(rowId, true);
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
