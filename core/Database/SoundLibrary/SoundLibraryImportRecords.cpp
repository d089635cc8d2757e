// What an import does with each accepted object: its row, its UUID and name, and the per-UUID record
// of which files carried it and whether they differed from the library's copy; and the stored
// ObjectInfo files an import applies to the rows and files the library has.

#include "Database/SoundLibrary/SoundLibraryImportRecords.h"

#include "Database/SQLite/DatabaseErrorBoundary.h"
#include "Database/SoundDatabase.pb.h"
#include "Database/SoundLibrary/SoundLibrary.h"
#include "Object/Files/FileInfo.h"
#include "Object/Files/SafeFileSave.h"
#include "Object/Files/StoredObjectFile.h"
#include "Object/Storable/Uuid.h"

#include <Poco/NumberParser.h>
#include <Poco/String.h>
#include <Poco/UUIDGenerator.h>

#include <charconv>
#include <set>

namespace Corvane
{

// database is bound to the library's own pointer rather than a copy of it, so a database the
// library opens after this object is built is still the one used here.
SoundLibraryImportRecords::SoundLibraryImportRecords(SoundLibrary& soundLibrary)
    : library(soundLibrary)
    , database(soundLibrary.database)
{
}

// Example: path "/lib/in/a/x.prog" with prefix "/lib/in" gives "a/x.prog"; an empty prefix, or a
// path that does not begin with the prefix, comes back whole.
std::string SoundLibraryImportRecords::GetRelativeImportPath(const std::string& path,
                                                             const std::string& rootPrefix)
{
    if (rootPrefix.empty())
        return path;
    if (path.compare(0, rootPrefix.size(), rootPrefix) != 0)
        return path;
    size_t start = rootPrefix.size();
    // One '/' right after the prefix is dropped; a prefix that already ends in '/' leaves none to
    // drop.
    if (start < path.size() && path[start] == '/')
        ++start;
    return path.substr(start);
}

//==============================================================================
bool SoundLibraryImportRecords::AssignImportIdentity(const std::string& typeName, ObjectInfo& info,
                                                     ImportContext& context, Identity& identity)
{
    const int32_t dataType = SoundLibrary::GetDataTypeFromTypeName(typeName);
    // A type name that maps to data type 0 is refused, except "PCM", which goes on with that
    // value.
    if (dataType == 0 && typeName != "PCM")
        return false;
    identity.uuid = AssignImportUuid(dataType, info, context, identity.changed);
    Record existing;
    // The lookup uses the UUID just assigned, so an object that got a freshly generated UUID finds
    // no row and keeps its own rating.
    if (context.options.ignoreRating && database->ReadRecordByUuid(identity.uuid, existing) &&
        existing.info().rating() != info.rating())
    {
        info.set_rating(existing.info().rating());
        identity.ratingTaken = true;
    }
    return true;
}

bool SoundLibraryImportRecords::AddImportedRecord(const std::string& typeName, const std::string& path,
                                                  Record& record, ImportContext& context,
                                                  const Digest* digest)
{
    Poco::UUID uuid;
    // Without a readable, non-null UUID nothing is written and no entry is made.
    if (!Uuid::FromBytes(record.info().uuid(), uuid) || uuid.isNull())
        return false;
    const int32_t dataType = SoundLibrary::GetDataTypeFromTypeName(typeName);
    if (dataType == 0)
        return typeName == "PCM";

    record.set_data_type(static_cast<ZelmProtocolMessage::SoundDatabase::DataType>(dataType));
    record.mutable_info()->set_original_file_path(std::filesystem::path(path).filename().string());
    const std::string file = GetRelativeImportPath(path, context.rootPrefix);
    SoundLibrary::LeaveOutUnstorableTags(*record.mutable_info(), file);

    Record existing;
    // An existingId of 0 marks an object the library does not hold yet.
    const int64_t existingId = database->ReadRecordByUuid(uuid, existing) ? existing.id() : 0;
    ImportResult& result = context.result;

    // A write-protected object the library holds in a newer version keeps that version.
    if (existingId != 0 && existing.info().write_protected() &&
        existing.info().last_modified_unix_time() > record.info().last_modified_unix_time())
    {
        ImportedRecord entry;
        entry.uuid = uuid;
        entry.rowId = existingId;
        entry.files = {file};
        entry.fileDifferences = {false};
        entry.name = record.info().name();
        entry.alreadyExisted = true;
        result.importedRecords.push_back(std::move(entry));
        return false;
    }

    // With the existing id set, the write replaces that row; with 0 it adds one.
    record.set_id(existingId);
    if (!context.options.dryRun)
    {
        // In a dry run nothing is written, so a new object's id stays 0, and that 0 is what its
        // entry and the added-row set receive.
        const int64_t written = database->InsertOrReplaceRecord(record);
        if (existingId == 0)
            record.set_id(written);
    }
    const bool existed = existingId != 0;

    bool previouslyUpdated = false;
    // Without a digest to compare, an object the library already held counts as differing and a
    // new one does not.
    bool differs = existed;
    if (SoundLibrary::HasOwnStoredFile(dataType))
    {
        if (digest != nullptr)
        {
            auto known = context.digests.find(uuid);
            if (known == context.digests.end())
            {
                // The first file of a UUID is compared with the library's file as it was before.
                Digest libraryDigest = *digest;
                // For a new object the cached digest is the incoming one, so its first file never
                // differs; later files of that UUID differ only when their digest is unlike the
                // first file's. A library file that cannot be hashed leaves a cleared digest
                // instead.
                if (existed && !library.ComputeFileMd5(context.options.engineContext,
                                                       library.GetObjectFilePath(uuid), libraryDigest.data()))
                    libraryDigest.fill(0);
                // The digest is cached per UUID, so later files compare against the library's copy
                // as it was before this import overwrote it.
                known = context.digests.emplace(uuid, libraryDigest).first;
            }
            differs = *digest != known->second;
        }

        // Found by UUID in the import's own index, so that a walk over many files never searches the
        // list; entries made since it last looked (by an earlier import into the same result, too)
        // join it first, and the first entry of a UUID is the one found.
        for (; context.indexedRecords < result.importedRecords.size(); ++context.indexedRecords)
            context.recordIndexes.emplace(result.importedRecords[context.indexedRecords].uuid,
                                          context.indexedRecords);
        const auto indexed = context.recordIndexes.find(uuid);
        if (indexed != context.recordIndexes.end())
        {
            ImportedRecord* entry = &result.importedRecords[indexed->second];
            entry->files.push_back(file);
            entry->fileDifferences.push_back(differs);
            previouslyUpdated = entry->isUpdated;
            // isUpdated follows only the latest file of the UUID, while hasVariation stays set
            // once any of its files differed; previouslyUpdated keeps the old state for the
            // counters below.
            entry->isUpdated = differs;
            entry->hasVariation = entry->hasVariation || differs;
        }
        else
        {
            ImportedRecord added;
            added.uuid = uuid;
            added.rowId = record.id();
            added.files = {file};
            added.fileDifferences = {differs};
            added.name = record.info().name();
            added.hasVariation = differs;
            added.isUpdated = differs;
            added.alreadyExisted = existed;
            result.importedRecords.push_back(std::move(added));
        }
    }

    const int64_t rowId = record.id();
    // recordsUpdated counts UUIDs whose latest file differs. Example: file A differs, giving +1
    // and the row joins changedRows; file B of the same UUID matches, so previouslyUpdated is true
    // and differs is false, giving −1 and the row leaves changedRows.
    if (!existed)
    {
        ++result.recordsImported;
        context.addedRows.AddRange(rowId, rowId + 1);
    }
    else if (previouslyUpdated && !differs)
    {
        --result.recordsUpdated;
        context.changedRows.RemoveRange(rowId, rowId + 1);
    }
    else if (!previouslyUpdated && differs)
    {
        ++result.recordsUpdated;
        context.changedRows.AddRange(rowId, rowId + 1);
    }
    return true;
}

Poco::UUID SoundLibraryImportRecords::AssignImportUuid(int32_t dataType, ObjectInfo& info,
                                                       ImportContext& context, bool& changed)
{
    Poco::UUID uuid;
    Uuid::FromBytes(info.uuid(), uuid);
    // A write-protected object keeps its UUID even when unique copies are asked for.
    if (uuid.isNull() || (context.options.makeUnique && !info.write_protected()))
    {
        // Only an object that already had a UUID, and whose name a row of the type already
        // carries, is renamed; one without a UUID keeps its name.
        if (!uuid.isNull() && database->FindRowIdByDataTypeAndName(dataType, info.name()) != 0)
            MakeNameUnique(dataType, info);
        uuid = Poco::UUIDGenerator::defaultGenerator().create();
        Uuid::ToBytes(uuid, *info.mutable_uuid());
        changed = true;
        return uuid;
    }
    // The object keeps its own UUID, and changed reports that no new one was given.
    changed = false;
    return uuid;
}

void SoundLibraryImportRecords::MakeNameUnique(int32_t dataType, ObjectInfo& info)
{
    const std::string& name = info.name();
    // Digits are counted back from the end of the name. Example: "Pad_3" gives base "Pad" and
    // suffix 3; "Pad7" has no '_' before its digits, so the base is the whole "Pad7" with no
    // suffix.
    size_t digitsStart = name.size();
    while (digitsStart > 0 && name[digitsStart - 1] >= '0' && name[digitsStart - 1] <= '9')
        --digitsStart;

    std::string base = name;
    std::string suffixDigits;
    // A name made only of digits keeps itself as the base and also serves as the suffix: "12"
    // becomes "12_13". An empty name gives "_2".
    if (digitsStart == 0)
    {
        suffixDigits = name;
    }
    else if (name[digitsStart - 1] == '_')
    {
        base = name.substr(0, digitsStart - 1);
        suffixDigits = name.substr(digitsStart);
    }
    // A suffix beyond the range of the numbers found below counts as none.
    int suffix = 0;
    // If from_chars fails, for instance because the digits exceed the int range, the suffix is 0.
    if (!suffixDigits.empty() &&
        std::from_chars(suffixDigits.data(), suffixDigits.data() + suffixDigits.size(), suffix).ec !=
            std::errc())
        suffix = 0;

    // LIKE ends its pattern at a NUL byte: a base that holds one is matched only up to it, and every
    // name found is checked against the whole base below, as LIKE compares (ASCII case ignored).
    const size_t nul = base.find('\0');
    std::string pattern;
    for (const char c : base.substr(0, nul))
    {
        pattern += c;
        if (c == '$')
            pattern += '$';
    }
    // '$' is the escape character passed below, so a '$' in the base is doubled and "$_" matches a
    // literal '_'; the pattern is the base, then '_', then anything.
    pattern += nul == std::string::npos ? "$_%" : "%";

    std::vector<std::string> names;
    database->GetDistinctNamesLike(dataType, info.additional_type_size() > 0 ? info.additional_type(0) : "",
                                   pattern, '$', names);
    const std::string prefix = base + "_";
    std::set<int64_t> taken;
    for (const std::string& candidate : names)
    {
        // Only names that are the base plus '_' and at least one more character are kept, compared
        // ignoring case.
        if (candidate.size() <= prefix.size() || Poco::icompare(candidate, 0, prefix.size(), prefix) != 0)
            continue;
        int value = 0;
        // Only positive numbers count, and ',' is accepted as a thousands separator. Example:
        // "Pad_2", "PAD_4" and "Pad_x" give taken {2, 4}.
        if (Poco::NumberParser::tryParse(candidate.substr(base.size() + 1), value, ',') && value > 0)
            taken.insert(value);
    }
    const int64_t largest = taken.empty() ? 0 : *taken.rbegin();

    // Counting starts one past the name's own suffix, or at 2, and skips taken numbers upward.
    // Example: "Pad" with taken {2, 4} gives "Pad_3"; "Pad_3" with the same set gives "Pad_5".
    int64_t next = suffix < 1 ? 2 : int64_t{suffix} + 1;
    while (next <= largest && taken.count(next) != 0)
        ++next;
    info.set_name(base + "_" + std::to_string(next));
}

//==============================================================================
bool SoundLibraryImportRecords::ImportObjectInfoFile(const std::filesystem::path& file,
                                                     ImportContext& context)
{
    // Only a stored file whose type is the ObjectInfo type is accepted; its content then goes to
    // the overload below.
    SoundLibraryStoredFile stored;
    return library.ReadStoredFile(
               context.options.engineContext, file,
               [](const std::string& type) { return type == FileInfo::objectInfoType; }, stored) &&
           ImportObjectInfoFile(file, stored.image, context);
}

bool SoundLibraryImportRecords::ImportObjectInfoFile(const std::filesystem::path& file,
                                                     const std::string& image, ImportContext& context)
{
    ObjectInfo info;
    if (!ReadMessageFromMemory(image, info, FileInfo::objectInfoType, ObjectInfo::CURRENT_VERSION, nullptr))
        return false;
    Poco::UUID uuid;
    if (!Uuid::FromBytes(info.uuid(), uuid) || uuid.isNull())
        return false;

    // The counter rises as soon as the file yields a UUID, before the row is looked up, so a later
    // failure does not take it back, and a dry run counts every such file.
    ++context.result.objectInfosUpdated;
    if (context.options.dryRun)
        return true;

    Record record;
    if (!database->ReadRecordByUuid(uuid, record))
        return false;
    const int64_t rowId = record.id();
    // The row joins changedRows before it is written, and it stays there if a later step fails.
    context.changedRows.AddRange(rowId, rowId + 1);

    *record.mutable_info() = info;
    SoundLibrary::LeaveOutUnstorableTags(*record.mutable_info(), file.string());
    const int64_t written = database->InsertOrReplaceRecord(record);
    if (written != rowId)
        return false;
    // A type without its own stored file is complete once its row is written.
    if (!SoundLibrary::HasOwnStoredFile(record.data_type()))
        return true;
    if (!UpdateObjectInfoInFileSafely(library.GetObjectFilePath(uuid).string(), info))
        return false;
    // objectInfoFiles receives the row only after its stored file was rewritten.
    context.objectInfoFiles.push_back(rowId);
    return true;
}

void SoundLibraryImportRecords::RemoveRowsForImport(const RowIdSet& rows, ImportContext& context)
{
    if (rows.IsEmpty())
        return;
    database->DeleteRows(rows);
    // fromBefore holds the rows that existed before this import. Example: rows [5,9) and addedRows
    // [7,10) give fromBefore [5,7), leave addedRows [9,10), and add [5,7) to removedRows.
    RowIdSet fromBefore = rows;
    for (size_t i = 0; i < context.addedRows.GetNumRanges(); ++i)
        fromBefore.RemoveRange(context.addedRows.GetRangeStart(i), context.addedRows.GetRangeEnd(i));
    for (size_t i = 0; i < rows.GetNumRanges(); ++i)
    {
        // Deleted rows leave the added and changed sets, so they are not announced as added or
        // changed.
        context.addedRows.RemoveRange(rows.GetRangeStart(i), rows.GetRangeEnd(i));
        context.changedRows.RemoveRange(rows.GetRangeStart(i), rows.GetRangeEnd(i));
    }
    for (size_t i = 0; i < fromBefore.GetNumRanges(); ++i)
        context.removedRows.AddRange(fromBefore.GetRangeStart(i), fromBefore.GetRangeEnd(i));
}

} // namespace Corvane
