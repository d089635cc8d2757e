// Bringing stored objects in from outside: the entry points, the folder walk, how one file is
// classified, and how a stored file or image reaches its place in the library.
//
// Listeners hear of an import's rows (and of the files placed for them) only once the import's
// transaction committed, so that a rolled-back import announces nothing.

#include "Database/SoundLibrary/SoundLibraryImport.h"

#include "Database/SoundLibrary/SoundLibrary.h"
#include "Database/SoundLibrary/SoundLibraryCollectionImport.h"
#include "Database/SoundLibrary/SoundLibraryImportRecords.h"

#include "Database/SQLite/DatabaseErrorBoundary.h"
#include "Database/SoundDatabase.pb.h"
#include "Database/SoundLibrary/ProgressEditLock.h"
#include "Database/SoundList.pb.h"
#include "Engine/EngineContext.h"
#include "Object/EditLockIfAny.h"
#include "Object/Files/CollectionFileCacheManager.h"
#include "Object/Files/FileSystem.h"
#include "Object/Files/FileUtil.h"
#include "Object/Files/StoredObjectFile.h"
#include "Object/Files/VisitedFolders.h"
#include "Object/Storable/DefaultsManager.h"
#include "Object/Storable/Uuid.h"

namespace Corvane
{

namespace
{

/** A walk's progress item, advanced and deleted under the edit lock; none without an engine. */
class WalkProgress
{
public:
    // Counts every file below the folder for the item's step total, then makes the item under the
    // edit lock. When there is no source, no engine context or no lock, the item stays null and
    // the walk runs without showing progress.
    WalkProgress(ProgressItemSource* source, EngineContext* engineContext,
                 const std::filesystem::path& folder)
        : context(engineContext)
    {
        if (source == nullptr || context == nullptr)
            return;
        // Only the folder's last path component goes into the label, so walking "/a/b/Drums" shows
        // "Importing Files In "Drums"".
        const std::string text = "Importing Files In \"" + folder.filename().string() + "\"";
        const int32_t steps = FileUtil::CountFilesRecursive(folder, true);
        const ProgressEditLock lock(context);
        if (lock.IsHeld())
            item = source->CreateItem(context, text, steps);
    }

    // Runs on every way out of WalkFolder's scope, including its filesystem_error catch. The item,
    // which may be null, is handed to ProgressEditLock::Delete, so each folder's item ends when
    // that folder's walk returns.
    ~WalkProgress() { ProgressEditLock::Delete(context, std::move(item)); }

    // Called once per file and once per sub-folder of this folder level. Each call takes the edit
    // lock anew, and a step whose lock is not held is dropped, so the bar can fall short of its
    // total.
    void Advance()
    {
        if (item == nullptr)
            return;
        const ProgressEditLock lock(context);
        if (lock.IsHeld())
            item->AddProgress(1);
    }

private:
    // May be null, as for ImportFolderInPlace's default options. The constructor then makes no
    // item.
    EngineContext* context;
    std::unique_ptr<ProgressItemSource::Item> item;
};

/** The safe save's companions of a stored file: an older version, or one not yet in place. */
bool IsSafeSaveCompanion(const std::filesystem::path& file)
{
    // extension() keeps the dot and takes only the last suffix, so "kick.wav.bak" gives ".bak".
    // The comparison is case-sensitive, so a name ending in ".BAK" is not passed over.
    const std::string extension = file.extension().string();
    return extension == ".bak" || extension == ".tmp";
}

} // namespace

// The database and progress source are bound as references to the library's own members, so a
// database the library opens later is the one used here. The library must outlive this object.
SoundLibraryImport::SoundLibraryImport(SoundLibrary& soundLibrary, SoundLibraryImportRecords& importRecords,
                                       SoundLibraryCollectionImport& collectionImport,
                                       SoundLibraryFilePlacement& filePlacement)
    : library(soundLibrary)
    , records(importRecords)
    , collections(collectionImport)
    , placement(filePlacement)
    , database(soundLibrary.database)
    , progressItemSource(soundLibrary.progressItemSource)
{
}

//==============================================================================
void SoundLibraryImport::AnnounceImport(ImportContext& context)
{
    // A dry run also skips NotifyImportResult, so its counts reach the caller only through the
    // result it filled.
    if (context.options.dryRun)
        return;
    collections.OpenPlacedBanks(context);
    // Placed files are told first as whole-file changes and object-info files afterwards, so a row
    // in both lists is told twice.
    for (const int64_t rowId : context.placedFiles)
        library.BroadcastSoundFileChanged(rowId, false);
    if (!context.objectInfoFiles.empty())
    {
        // Under the edit lock, as an object-info update is told; taken only now, after the commit, so
        // that no thread holds the database and waits for the edit lock.
        EditLockIfAny lock(context.options.engineContext);
        for (const int64_t rowId : context.objectInfoFiles)
            library.BroadcastSoundFileChanged(rowId, true);
    }
    // Called last, after the edit-lock scope above has closed and after every per-row broadcast.
    library.NotifyImportResult(context);
}

//==============================================================================
bool SoundLibraryImport::ImportFolder(const ImportOptions& options, ImportResult& result)
try
{
    const DatabaseErrorBoundary boundary;
    std::filesystem::path folder;
    // A path the resolver refuses ends the call before any transaction or progress exists.
    // allowInternalFolder decides whether a path inside the internal folder is accepted.
    if (!SoundLibrary::ResolveTransferPath(options.path, options.allowInternalFolder, folder))
        return false;
    ImportContext context{options, result};
    // For the file-system root the prefix is left empty rather than "/". Any other folder's full
    // path text becomes the prefix that skipped files are reported against.
    context.rootPrefix = folder.string() == "/" ? std::string() : folder.string();

    // Declared before the transaction so that it is destroyed after it, since locals are destroyed
    // in reverse order.
    const ProgressEditLock::AfterTransaction progressCleanup(options.engineContext);
    SQLiteDatabase::ScopedTransaction transaction(*database);
    // The member outlives a call, so entries from an earlier import would otherwise be registered
    // again by this one.
    newCollections.clear();
    const bool walked =
        ImportFolderTree(folder, context, options.moveFiles ? TransferMode::move : TransferMode::copy);
    // Ended before the moved files settle, either way.
    if (!walked)
        transaction.Rollback();
    // Commit is tried only after a complete walk, and it can still fail, in which case the import
    // counts as not committed.
    const bool committed = walked && transaction.Commit();
    // Runs on both outcomes and only after the transaction has ended, so a move is undone or
    // finished to match what the database kept.
    placement.SettleMovedFiles(context, committed);
    if (committed)
    {
        // Iterates over a copy of the member, so the loop is unaffected if the calls below change
        // newCollections. Each entry is registered only for a factory UUID of the sample kind,
        // while every entry gets its preload flag.
        for (const auto& [collection, preload] : std::vector(newCollections))
        {
            if (Uuid::HasFactoryKind(Uuid::BytesOf(collection), Uuid::FactoryKind::sample))
                library.AddSampleCollection(collection, true);
            library.SetSampleCollectionPreload(collection, preload);
        }
    }
    // Runs whether or not the import committed, after the commit attempt.
    library.SynchronizeStorage(options.engineContext);
    if (committed)
        AnnounceImport(context);
    return committed;
}
catch (const Poco::Exception& error)
{
    // A Poco exception from any step ends the call, and the boundary's report gives its return
    // value.
    return DatabaseErrorBoundary::Report("ImportFolder", error, false);
}

bool SoundLibraryImport::ImportFile(const ImportOptions& options, ImportResult& result)
try
{
    const DatabaseErrorBoundary boundary;
    std::filesystem::path file;
    if (!SoundLibrary::ResolveTransferPath(options.path, options.allowInternalFolder, file))
        return false;
    // rootPrefix stays empty here, as it does for every entry point except ImportFolder.
    ImportContext context{options, result};
    return ImportSingleFile(file, context);
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("ImportFile", error, false);
}

bool SoundLibraryImport::ImportFileAnywhere(const ImportOptions& options, ImportResult& result)
{
    // Works on a copy, so the caller's options keep their own allowInternalFolder.
    ImportOptions anywhere = options;
    anywhere.allowInternalFolder = true;
    return ImportFile(anywhere, result);
}

bool SoundLibraryImport::ImportSingleFile(const std::filesystem::path& file, ImportContext& context)
{
    // Same order as ImportFolder: the cleanup outlives the transaction.
    const ProgressEditLock::AfterTransaction progressCleanup(context.options.engineContext);
    SQLiteDatabase::ScopedTransaction transaction(*database);
    const bool imported =
        ImportOneFile(file, context, context.options.moveFiles ? TransferMode::move : TransferMode::copy);
    // Assigned rather than added, so a single-file import reports exactly one file and overwrites
    // any earlier count in the result.
    if (imported)
        context.result.filesImported = 1;
    if (!imported)
        transaction.Rollback();
    const bool committed = imported && transaction.Commit();
    placement.SettleMovedFiles(context, committed);
    // After the commit: finishing shows progress under the edit lock, which a transaction must not wait for.
    library.SynchronizeStorage(context.options.engineContext);
    if (!committed)
        return false;
    AnnounceImport(context);
    return true;
}

bool SoundLibraryImport::ImportFolderInPlace(const std::filesystem::path& folder, ImportResult& result)
try
{
    const DatabaseErrorBoundary boundary;
    std::filesystem::path resolved;
    // The folder must lie inside the internal folder before resolving with internal paths allowed;
    // either check failing returns false with nothing opened.
    if (!SoundLibrary::IsInsideInternalFolder(folder) ||
        !SoundLibrary::ResolveTransferPath(folder, true, resolved))
        return false;
    // Fresh options with only the path set, so engine context, progress, move and dry-run flags
    // all keep their defaults.
    ImportOptions options;
    options.path = resolved;
    ImportContext context{options, result};
    SQLiteDatabase::ScopedTransaction transaction(*database);
    // The walk only registers files. Commit is tried only after a walk that succeeded.
    if (!ImportFolderTree(resolved, context, TransferMode::registerOnly) || !transaction.Commit())
        return false;
    AnnounceImport(context);
    return true;
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("ImportFolderInPlace", error, false);
}

bool SoundLibraryImport::ImportFromBuffer(const std::string& buffer, const ImportOptions& options,
                                          ImportResult& result)
try
{
    // Unlike the file entry points, no transaction or progress cleanup is opened here.
    const DatabaseErrorBoundary boundary;
    ImportContext context{options, result};
    const bool imported = ImportBuffer(buffer, context);
    if (imported)
        AnnounceImport(context);
    return imported;
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("ImportFromBuffer", error, false);
}

bool SoundLibraryImport::ImportFromBuffers(const std::vector<std::string>& buffers,
                                           const ImportOptions& options, ImportResult& result)
try
{
    const DatabaseErrorBoundary boundary;
    ImportContext context{options, result};
    // Starts true, so an empty list returns true and still reaches AnnounceImport, which then
    // reports an empty result.
    bool imported = true;
    for (const std::string& buffer : buffers)
    {
        imported = ImportBuffer(buffer, context);
        if (!imported)
            break;
    }
    // The buffers taken before a failure stay taken.
    AnnounceImport(context);
    return imported;
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("ImportFromBuffers", error, false);
}

//==============================================================================
bool SoundLibraryImport::ImportFolderTree(const std::filesystem::path& folder, ImportContext& context,
                                          TransferMode mode)
{
    // A fresh set per tree: in RebuildDatabase the database folder and the collections folder are
    // walked with separate sets.
    VisitedFolders visited;
    return WalkFolder(folder, context, mode, visited);
}

bool SoundLibraryImport::WalkFolder(const std::filesystem::path& folder, ImportContext& context,
                                    TransferMode mode, VisitedFolders& visited)
{
    // A folder that links lead to again is walked once; one that cannot be looked at fails the walk.
    if (!visited.Enter(folder))
        return FileUtil::IsDirectory(folder);
    // One item per folder level. A parent's item stays alive while its sub-folders' items come and
    // go.
    WalkProgress progress(progressItemSource.load(), context.options.engineContext, folder);
    try
    {
        std::vector<std::filesystem::path> folders;
        std::vector<std::filesystem::path> files;
        // Entries are collected first so that all of this folder's files are imported before any
        // sub-folder is entered. Within each list the order is whatever the iterator gave, which
        // the standard leaves unspecified.
        for (const auto& entry : std::filesystem::directory_iterator(folder))
        {
            // A name starting with '.' is passed over, whether it is a file such as ".DS_Store" or
            // a folder such as ".git", and it is not listed as skipped.
            if (entry.path().filename().string().rfind('.', 0) == 0)
                continue;
            // Both tests follow symbolic links, which is why linked folders can come round again
            // and need the visited set. Entries that are neither, such as broken links, are passed
            // over without being listed.
            if (entry.is_directory())
                folders.push_back(entry.path());
            else if (entry.is_regular_file())
                files.push_back(entry.path());
        }
        for (const std::filesystem::path& file : files)
        {
            // A file that is not taken is listed as skipped but does not fail the walk; only
            // file-system errors and failed sub-folders do.
            if (ImportOneFile(file, context, mode))
                ++context.result.filesImported;
            else
                context.result.skippedFiles.push_back(
                    SoundLibraryImportRecords::GetRelativeImportPath(file.string(), context.rootPrefix));
            progress.Advance();
        }
        for (const std::filesystem::path& child : folders)
        {
            // Files left out of a failed sub-folder must not pass for an import that went through.
            if (!WalkFolder(child, context, mode, visited))
                return false;
            progress.Advance();
        }
        return true;
    }
    catch (const std::filesystem::filesystem_error&)
    {
        return false;
    }
}

bool SoundLibraryImport::ImportOneFile(const std::filesystem::path& file, ImportContext& context,
                                       TransferMode mode)
{
    // Follows links, so a link to a regular file is imported as that file. Backup and temporary
    // companions are refused before any reading.
    if (!std::filesystem::is_regular_file(file) || IsSafeSaveCompanion(file))
        return false;
    const ImportOptions& options = context.options;
    ImportResult& result = context.result;

    // The UUID comes from the file's name, so a bank or collection is recognised without opening
    // it.
    const Poco::UUID uuid = FileUtil::GetUuidFromPath(file);
    const std::string bytes = Uuid::BytesOf(uuid);
    if (Uuid::IsFactoryUuid(bytes))
    {
        if (Uuid::HasFactoryKind(bytes, Uuid::FactoryKind::sample))
        {
            // Counted before the dry-run check, so a dry run still reports the banks it found.
            ++result.pcmBankFilesImported;
            if (options.dryRun)
                return true;
            // An explicit preload option wins. Otherwise an already known collection keeps its
            // flag, and an unknown one, for which GetSampleCollection fails, gets false.
            bool preload = options.preloadNewCollections;
            if (!preload)
            {
                CollectionInfo info;
                preload = library.GetSampleCollection(uuid, info) && info.preload;
            }
            const std::filesystem::path destination = library.GetObjectFilePath(uuid);
            std::error_code error;
            // With the error_code overload, a destination that does not exist yet makes equivalent
            // return false. A bank imported for the first time therefore counts as not in place
            // and is listed in placedBanks.
            const bool inPlace =
                mode == TransferMode::registerOnly || std::filesystem::equivalent(destination, file, error);
            // The collection is taken before its file is placed; either step failing refuses the
            // file.
            if (!collections.ImportPcmBankFile(file, context) ||
                !placement.PlaceStoredFile(context, mode, destination, file, nullptr))
                return false;
            if (!inPlace)
                context.placedBanks.push_back(destination);
            // Recorded for ImportFolder to register once its transaction has committed.
            newCollections.emplace_back(uuid, preload);
            return true;
        }
        // A factory UUID that is neither of the sample kind nor the whole-collection item falls
        // through to the checks by type below.
        if (Uuid::GetFactoryItem(bytes) == Uuid::wholeCollectionItem)
        {
            ++result.pcmBankFilesImported;
            if (options.dryRun)
                return true;
            const std::filesystem::path destination = library.GetObjectFilePath(uuid);
            if (!collections.ImportCollectionFile(file, uuid, context) ||
                !placement.PlaceStoredFile(context, mode, destination, file, nullptr))
                return false;
            // A loader may have indexed the library's file again while it was being replaced.
            CollectionFileCacheManager::GetInstance()->Evict(destination.string());
            return true;
        }
    }

    // Checked after the factory branches, so a name carrying a factory UUID never reaches this
    // test. A dry run takes the file without installing it.
    if (file.extension() == std::string(".") + FileSystem::defaultsExtension)
        return options.dryRun || DefaultsManager::GetInstance()->InstallDefaultsFile(file.string(), true);

    // Read once: its type, object info and digest, and the copy placed, all come from this image.
    // A type the library does not take is known from the header alone.
    SoundLibraryStoredFile stored;
    // Given to ReadStoredFile to judge the type from the header before the whole image is kept.
    // Object info and PCM are taken even without a data type.
    const auto taken = [](const std::string& type)
    { return type == "ObjectInfo" || type == "PCM" || SoundLibrary::GetDataTypeFromTypeName(type) != 0; };
    if (!library.ReadStoredFile(options.engineContext, file, taken, stored))
        return false;
    const std::string& typeName = stored.typeName;
    // Sound lists are read with a filter wider than ImportSoundListFile's but share the same
    // parse-then-import path.
    if (typeName == "SoundList")
    {
        // Always copied, but a walk that only registers files leaves them where they are.
        return ImportSoundList(file, stored, context,
                               mode == TransferMode::registerOnly ? TransferMode::registerOnly
                                                                  : TransferMode::copy);
    }
    // An object-info file is handed to the records with its image and is not placed by this path.
    if (typeName == "ObjectInfo")
        return records.ImportObjectInfoFile(file, stored.image, context);
    // PCM files are counted and then go through the same stored-file import as every other taken
    // type.
    if (typeName == "PCM")
        ++result.pcmBankFilesImported;
    return ImportStoredFile(file, stored, context, mode);
}

bool SoundLibraryImport::ImportSoundListFile(const std::filesystem::path& file, ImportContext& context)
{
    SoundLibraryStoredFile stored;
    // The filter takes only sound lists, and the copy mode means the source file is never moved.
    // No transaction is opened here.
    return library.ReadStoredFile(
               context.options.engineContext, file,
               [](const std::string& type) { return type == "SoundList"; }, stored) &&
           ImportSoundList(file, stored, context, TransferMode::copy);
}

bool SoundLibraryImport::ImportSoundList(const std::filesystem::path& file,
                                         const SoundLibraryStoredFile& stored, ImportContext& context,
                                         TransferMode mode)
{
    ZelmProtocolMessage::SoundList list;
    // The image must parse as a SoundList message before it is imported. The parsed list itself is
    // discarded, so this is only a check.
    return ReadMessageFromMemory(stored.image, list, "SoundList", 0, nullptr) &&
           ImportStoredFile(file, stored, context, mode);
}

//==============================================================================
bool SoundLibraryImport::ImportStoredFile(const std::filesystem::path& file,
                                          const SoundLibraryStoredFile& stored, ImportContext& context,
                                          TransferMode mode)
{
    // The stamp goes along so that placement can tell whether the source is still the file that
    // was read.
    return ImportImage(stored.image, file, &stored.stamp, context, mode);
}

bool SoundLibraryImport::ImportBuffer(const std::string& buffer, ImportContext& context)
{
    // A client buffer has no source path and no stamp, and it is always copied.
    return ImportImage(buffer, {}, nullptr, context, TransferMode::copy);
}

bool SoundLibraryImport::ImportImage(const std::string& image, const std::filesystem::path& source,
                                     const SoundLibraryStoredFile::Stamp* sourceStamp, ImportContext& context,
                                     TransferMode mode)
{
    const ImportOptions& options = context.options;
    std::string typeName;
    ObjectInfo info;
    // The type name read here, not the file's extension, decides which table the row belongs to.
    if (!ReadObjectInfoFromMemory(image, info, &typeName))
        return false;
    // A type without rows is not taken, so it is listed as skipped rather than counted.
    SoundLibraryImportRecords::Identity identity;
    if (!records.AssignImportIdentity(typeName, info, context, identity))
        return false;

    // An object whose info changes is placed, and compared, as its rewritten image.
    const bool rewrite = identity.changed || identity.ratingTaken;
    std::string rewritten;
    if (rewrite && !UpdateObjectInfoInMemory(rewritten, image, info))
        return false;
    const std::string& placed = rewrite ? rewritten : image;
    Digest digest;
    SoundLibrary::ComputeBufferMd5(placed, digest.data());

    Record record;
    *record.mutable_info() = info;
    // An image from a client goes by the name of the file it was read from there.
    const std::string path = source.empty() ? info.original_file_path() : source.string();
    // A false from AddImportedRecord also ends here with true, so the image counts as handled but
    // no file is placed. Register-only walks and dry runs stop after the row as well.
    if (!records.AddImportedRecord(typeName, path, record, context, &digest) ||
        mode == TransferMode::registerOnly || options.dryRun)
        return true;

    // A row without its file must not pass for an imported object.
    if (!placement.PlaceStoredFile(context, mode, library.GetObjectFilePath(identity.uuid), source, &placed,
                                   sourceStamp))
        return false;
    // The id read from record is the one AddImportedRecord left in it. Only rows whose file was
    // placed are told as changed.
    context.placedFiles.push_back(record.id());
    return true;
}

//==============================================================================
std::filesystem::path SoundLibraryImport::GetAutoImportFolder()
{
    // The internal inbox is the "AutoImport" folder directly under the internal folder.
    return FileSystem::GetInstance()->GetInternalFolder() / autoImportFolderName;
}

bool SoundLibraryImport::AutoImportFolderExists()
{
    return FileUtil::IsDirectory(GetAutoImportFolder());
}

bool SoundLibraryImport::AutoImport(EngineContext* context, bool includeExternal)
try
{
    const DatabaseErrorBoundary boundary;
    const std::filesystem::path internalInbox = GetAutoImportFolder();
    std::vector<std::filesystem::path> inboxes;
    // The internal inbox comes first. The external one is added only when asked for, when an
    // external folder exists, and when it has an "AutoImport" folder.
    if (FileUtil::IsDirectory(internalInbox))
        inboxes.push_back(internalInbox);
    const std::filesystem::path externalFolder = FileSystem::GetInstance()->GetExternalFolder();
    if (includeExternal && !externalFolder.empty() &&
        FileUtil::IsDirectory(externalFolder / autoImportFolderName))
        inboxes.push_back(externalFolder / autoImportFolderName);
    if (inboxes.empty())
        return false;

    // The internal inbox's files are moved, which takes no time worth showing.
    uint64_t blocks = 0;
    // Only external inboxes add blocks, so with just the internal inbox the total stays 0 and no
    // progress item is made.
    for (const std::filesystem::path& inbox : inboxes)
        if (inbox != internalInbox)
            blocks += FileUtil::GetFolderSizeInBlocks(inbox, 1024);
    std::unique_ptr<ProgressItemSource::Item> progress;
    ProgressItemSource* source = progressItemSource.load();
    if (blocks != 0 && source != nullptr)
    {
        EditLockIfAny lock(context);
        // The item is owned here; the import reaches it only through the raw pointer set in
        // options below.
        progress = source->CreateItem(context, "Auto Import", static_cast<int64_t>(blocks));
    }

    ImportOptions options;
    options.engineContext = context;
    options.progress = progress.get();
    options.preloadNewCollections = true;
    // Needed because the internal inbox itself lies inside the internal folder, which the resolver
    // would otherwise refuse.
    options.allowInternalFolder = true;
    ImportResult result;
    bool anyImported = false;
    for (const std::filesystem::path& inbox : inboxes)
    {
        options.path = inbox;
        options.moveFiles = inbox == internalInbox;
        // Goes through the library rather than straight to this object. The same result collects
        // the counts and skipped files of every inbox.
        const bool imported = library.ImportFolder(options, result);
        anyImported = anyImported || imported;
        // A failed import keeps the inbox for the next start.
        if (imported && inbox == internalInbox)
        {
            std::error_code ignored;
            // Errors while deleting are ignored, so a folder that cannot be removed is simply seen
            // again on the next run.
            std::filesystem::remove_all(internalInbox, ignored);
        }
    }

    FileSystem::GetInstance()->Synchronize();
    if (progress != nullptr)
    {
        // The item is deleted under the edit lock, as it was made.
        EditLockIfAny lock(context);
        progress.reset();
    }
    return anyImported;
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("AutoImport", error, false);
}

//==============================================================================
bool SoundLibraryImport::RebuildDatabase(const ImportOptions& options, ImportResult& result)
try
{
    const DatabaseErrorBoundary boundary;
    ImportContext context{options, result};
    const ProgressEditLock::AfterTransaction progressCleanup(options.engineContext);
    // Dropping the table belongs to the transaction, so a rebuild that fails keeps the rows it had.
    SQLiteDatabase::ScopedTransaction transaction(*database);
    // Drops and remakes the table inside the transaction, so a failed rebuild rolls back to the
    // old rows.
    database->RecreateTable();
    // A library without collections has no collections folder yet; that is nothing to fail on.
    const bool walked =
        ImportFolderTree(library.GetDatabaseFolder(), context, TransferMode::registerOnly) &&
        (!FileUtil::IsDirectory(library.GetCollectionsFolder()) ||
         ImportFolderTree(library.GetCollectionsFolder(), context, TransferMode::registerOnly));
    // Runs before the commit attempt and whatever the walks returned.
    FileSystem::GetInstance()->Synchronize();
    if (!walked || !transaction.Commit())
        return false;
    AnnounceImport(context);
    return true;
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("RebuildDatabase", error, false);
}

} // namespace Corvane
