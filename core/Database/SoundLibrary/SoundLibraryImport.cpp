// Bringing stored objects in from outside: the entry points, the folder walk, how one file is
// classified, and how a stored file or image reaches its place in the library.
//
// Listeners hear of an import's rows (and of the files placed for them) only once the import's
// transaction committed, so that a rolled-back import announces nothing.

#include "Database/SoundLibrary/SoundLibrary.h"

#include "Database/SQLite/DatabaseErrorBoundary.h"
#include "Database/SoundDatabase.pb.h"
#include "Database/SoundList.pb.h"
#include "Engine/EditLockIfAny.h"
#include "Object/DefaultsManager.h"
#include "Object/Files/BinaryFileRead.h"
#include "Object/Files/CollectionFileCacheManager.h"
#include "Object/Files/FileSystem.h"
#include "Object/Files/FileUtil.h"
#include "Object/Files/SafeFileSave.h"
#include "Object/Files/StoredObjectFile.h"
#include "Object/Uuid.h"

namespace Corvane
{

namespace
{

/** A walk's progress item, advanced and deleted under the edit lock; none without an engine. */
class WalkProgress
{
public:
    WalkProgress(ProgressItemSource* source, EngineContext* engineContext,
                 const std::filesystem::path& folder)
        : context(engineContext)
    {
        if (source == nullptr || context == nullptr)
            return;
        const std::string text = "Importing Files In \"" + folder.filename().string() + "\"";
        const int32_t steps = FileUtil::CountFilesRecursive(folder, true);
        EditLockIfAny lock(context);
        item = source->CreateItem(context, text, steps);
    }

    ~WalkProgress()
    {
        if (item == nullptr)
            return;
        EditLockIfAny lock(context);
        item.reset();
    }

    void Advance()
    {
        if (item == nullptr)
            return;
        EditLockIfAny lock(context);
        item->AddProgress(1);
    }

private:
    EngineContext* context;
    std::unique_ptr<ProgressItemSource::Item> item;
};

/** The safe save's companions of a stored file: an older version, or one not yet in place. */
bool IsSafeSaveCompanion(const std::filesystem::path& file)
{
    const std::string extension = file.extension().string();
    return extension == ".bak" || extension == ".tmp";
}

bool ReadWholeFile(const std::filesystem::path& file, std::string& bytes)
{
    BinaryFileRead input;
    if (!input.Open(file.string()))
        return false;
    const int64_t size = input.GetSize();
    if (size < 0)
        return false;
    bytes.resize(static_cast<size_t>(size));
    return size == 0 || input.Read(bytes.data(), bytes.size());
}

} // namespace

//==============================================================================
std::string SoundLibrary::GetRelativeImportPath(const std::string& path, const std::string& rootPrefix)
{
    if (rootPrefix.empty())
        return path;
    if (path.compare(0, rootPrefix.size(), rootPrefix) != 0)
        return path;
    size_t start = rootPrefix.size();
    if (start < path.size() && path[start] == '/')
        ++start;
    return path.substr(start);
}

void SoundLibrary::AnnounceImport(ImportContext& context)
{
    if (context.options.dryRun)
        return;
    OpenPlacedBanks(context);
    for (const int64_t rowId : context.placedFiles)
        BroadcastSoundFileChanged(rowId, false);
    if (!context.objectInfoFiles.empty())
    {
        // Under the edit lock, as an object-info update is told; taken only now, after the commit, so
        // that no thread holds the database and waits for the edit lock.
        EditLockIfAny lock(context.options.engineContext);
        for (const int64_t rowId : context.objectInfoFiles)
            BroadcastSoundFileChanged(rowId, true);
    }
    NotifyImportResult(context);
}

//==============================================================================
bool SoundLibrary::ImportFolder(const ImportOptions& options, ImportResult& result)
try
{
    const DatabaseErrorBoundary boundary;
    std::filesystem::path folder;
    if (!ResolveTransferPath(options.path, options.allowInternalFolder, folder))
        return false;
    ImportContext context{options, result};
    context.rootPrefix = folder.string() == "/" ? std::string() : folder.string();

    SQLiteDatabase::ScopedTransaction transaction(*database);
    newCollections.clear();
    const bool walked = ImportFolderTree(folder, context, options.moveFiles ? transferMove : transferCopy);
    transaction.commit = walked;
    const bool committed = transaction.End();
    SettleMovedFiles(context, committed);
    if (committed)
    {
        for (const auto& [collection, preload] : std::vector(newCollections))
        {
            if (Uuid::HasFactoryKind(Uuid::BytesOf(collection), Uuid::FactoryKind::sample))
                AddSampleCollection(collection, true);
            SetSampleCollectionPreload(collection, preload);
        }
    }
    SynchronizeStorage(options.engineContext);
    if (committed)
        AnnounceImport(context);
    return committed;
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("ImportFolder", error, false);
}

bool SoundLibrary::ImportFile(const ImportOptions& options, ImportResult& result)
try
{
    const DatabaseErrorBoundary boundary;
    std::filesystem::path file;
    if (!ResolveTransferPath(options.path, options.allowInternalFolder, file))
        return false;
    ImportContext context{options, result};
    return ImportSingleFile(file, context);
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("ImportFile", error, false);
}

bool SoundLibrary::ImportFileAnywhere(const ImportOptions& options, ImportResult& result)
{
    ImportOptions anywhere = options;
    anywhere.allowInternalFolder = true;
    return ImportFile(anywhere, result);
}

bool SoundLibrary::ImportSingleFile(const std::filesystem::path& file, ImportContext& context)
{
    SQLiteDatabase::ScopedTransaction transaction(*database);
    const bool imported =
        ImportOneFile(file, context, context.options.moveFiles ? transferMove : transferCopy);
    if (imported)
        context.result.filesImported = 1;
    SynchronizeStorage(context.options.engineContext);
    transaction.commit = imported;
    const bool committed = transaction.End();
    SettleMovedFiles(context, committed);
    if (!committed)
        return false;
    AnnounceImport(context);
    return true;
}

bool SoundLibrary::ImportFolderInPlace(const std::filesystem::path& folder, ImportResult& result)
try
{
    const DatabaseErrorBoundary boundary;
    std::filesystem::path resolved;
    if (!IsInsideInternalFolder(folder) || !ResolveTransferPath(folder, true, resolved))
        return false;
    ImportOptions options;
    options.path = resolved;
    ImportContext context{options, result};
    SQLiteDatabase::ScopedTransaction transaction(*database);
    transaction.commit = ImportFolderTree(resolved, context, transferRegisterOnly);
    if (!transaction.End())
        return false;
    AnnounceImport(context);
    return true;
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("ImportFolderInPlace", error, false);
}

bool SoundLibrary::ImportFromBuffer(const std::string& buffer, const ImportOptions& options,
                                    ImportResult& result)
try
{
    const DatabaseErrorBoundary boundary;
    ImportContext context{options, result};
    const bool imported = ImportBuffer(buffer, context);
    if (imported && !options.dryRun)
        NotifyImportResult(context);
    return imported;
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("ImportFromBuffer", error, false);
}

bool SoundLibrary::ImportFromBuffers(const std::vector<std::string>& buffers, const ImportOptions& options,
                                     ImportResult& result, int32_t)
try
{
    const DatabaseErrorBoundary boundary;
    ImportContext context{options, result};
    bool imported = true;
    for (const std::string& buffer : buffers)
    {
        imported = ImportBuffer(buffer, context);
        if (!imported)
            break;
    }
    if (!options.dryRun)
        NotifyImportResult(context);
    return imported;
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("ImportFromBuffers", error, false);
}

//==============================================================================
bool SoundLibrary::ImportFolderTree(const std::filesystem::path& folder, ImportContext& context, int32_t mode)
{
    VisitedFolders visited;
    return WalkFolder(folder, context, mode, visited);
}

bool SoundLibrary::WalkFolder(const std::filesystem::path& folder, ImportContext& context, int32_t mode,
                              VisitedFolders& visited)
{
    // A folder that links lead to again is walked once; one that cannot be looked at fails the walk.
    if (!visited.Enter(folder))
        return FileUtil::IsDirectory(folder);
    WalkProgress progress(progressItemSource.load(), context.options.engineContext, folder);
    try
    {
        std::vector<std::filesystem::path> folders;
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
        {
            if (entry.path().filename().string().rfind('.', 0) == 0)
                continue;
            if (entry.is_directory())
                folders.push_back(entry.path());
            else if (entry.is_regular_file())
                files.push_back(entry.path());
        }
        for (const std::filesystem::path& file : files)
        {
            if (ImportOneFile(file, context, mode))
                ++context.result.filesImported;
            else
                context.result.skippedFiles.push_back(
                    GetRelativeImportPath(file.string(), context.rootPrefix));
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

bool SoundLibrary::ImportOneFile(const std::filesystem::path& file, ImportContext& context, int32_t mode)
{
    if (!std::filesystem::is_regular_file(file) || IsSafeSaveCompanion(file))
        return false;
    const ImportOptions& options = context.options;
    ImportResult& result = context.result;

    const Poco::UUID uuid = FileUtil::GetUuidFromPath(file);
    const std::string bytes = Uuid::BytesOf(uuid);
    if (Uuid::IsFactoryUuid(bytes))
    {
        if (Uuid::HasFactoryKind(bytes, Uuid::FactoryKind::sample))
        {
            ++result.pcmBankFilesImported;
            if (options.dryRun)
                return true;
            bool preload = options.preloadNewCollections;
            if (!preload)
            {
                CollectionInfo info;
                preload = GetSampleCollection(uuid, info) && info.preload;
            }
            const std::filesystem::path destination = GetObjectFilePath(uuid);
            std::error_code error;
            const bool inPlace =
                mode == transferRegisterOnly || std::filesystem::equivalent(destination, file, error);
            if (!ImportPcmBankFile(file, context) ||
                !PlaceStoredFile(context, mode, destination, file, nullptr))
                return false;
            if (!inPlace)
                context.placedBanks.push_back(destination);
            newCollections.emplace_back(uuid, preload);
            return true;
        }
        if (Uuid::GetFactoryItem(bytes) == Uuid::wholeCollectionItem)
        {
            ++result.pcmBankFilesImported;
            if (options.dryRun)
                return true;
            const std::filesystem::path destination = GetObjectFilePath(uuid);
            if (!ImportCollectionFile(file, uuid, context) ||
                !PlaceStoredFile(context, mode, destination, file, nullptr))
                return false;
            // A loader may have indexed the library's file again while it was being replaced.
            CollectionFileCacheManager::GetInstance()->Evict(destination.string());
            return true;
        }
    }

    if (file.extension() == std::string(".") + FileSystem::defaultsExtension)
        return options.dryRun || DefaultsManager::GetInstance()->InstallDefaultsFile(file.string(), true);

    std::string typeName;
    if (!FileInfoReadPayloadTypeNameFromFile(file.string(), typeName))
        return false;
    if (typeName == "SoundList")
    {
        // Always copied, but a walk that only registers files leaves them where they are.
        ZelmProtocolMessage::SoundList list;
        if (!ReadMessageFromFile(file.string(), list, typeName, 0, nullptr))
            return false;
        return ImportStoredFile(file, typeName, context,
                                mode == transferRegisterOnly ? transferRegisterOnly : transferCopy);
    }
    if (typeName == "ObjectInfo")
        return ImportObjectInfoFile(file, context);
    if (typeName == "PCM")
        ++result.pcmBankFilesImported;
    return ImportStoredFile(file, typeName, context, mode);
}

bool SoundLibrary::ImportSoundListFile(const std::filesystem::path& file, ImportContext& context)
{
    ZelmProtocolMessage::SoundList list;
    if (!ReadMessageFromFile(file.string(), list, "SoundList", 0, nullptr))
        return false;
    return ImportStoredFile(file, "SoundList", context, transferCopy);
}

//==============================================================================
bool SoundLibrary::ImportStoredFile(const std::filesystem::path& file, const std::string& typeName,
                                    ImportContext& context, int32_t mode)
{
    const ImportOptions& options = context.options;
    ObjectInfo info;
    if (!ReadObjectInfoFromFile(file.string(), info))
        return false;
    // A type without rows is not taken, so it is listed as skipped rather than counted.
    ImportIdentity identity;
    if (!AssignImportIdentity(typeName, info, context, identity))
        return false;
    const Poco::UUID& uuid = identity.uuid;
    const bool changed = identity.changed;
    const bool ratingTaken = identity.ratingTaken;

    // A file whose object info changes is placed as its rewritten image.
    Digest digest;
    std::string image;
    if (changed || ratingTaken)
    {
        std::string original;
        if (!ReadWholeFile(file, original) || !UpdateObjectInfoInMemory(image, original, info))
            return false;
    }
    if (ratingTaken)
        ComputeBufferMd5(image, digest.data());
    else if (!ComputeFileMd5(options.engineContext, file, digest.data()))
        return false;

    Record record;
    *record.mutable_info() = info;
    if (!AddImportedRecord(typeName, file.string(), record, context, &digest) ||
        mode == transferRegisterOnly || options.dryRun)
        return true;

    if (!PlaceStoredFile(context, mode, GetObjectFilePath(uuid), file,
                         changed || ratingTaken ? &image : nullptr))
        return false;
    context.placedFiles.push_back(record.id());
    return true;
}

bool SoundLibrary::PlaceStoredFile(ImportContext& context, int32_t mode,
                                   const std::filesystem::path& destination,
                                   const std::filesystem::path& source, const std::string* image)
{
    const ImportOptions& options = context.options;
    if (mode == transferRegisterOnly)
        return true;
    std::error_code error;
    const bool exists = std::filesystem::exists(destination, error);
    // A file already in its place stays as it is (a walk over the library's own folders).
    if (exists && !source.empty() && std::filesystem::equivalent(destination, source, error))
        return true;
    if (image == nullptr && !exists)
    {
        if (!TransferFile(options, mode, destination, source))
            return false;
        if (mode == transferMove)
            context.movedFiles.emplace_back(source, destination);
        return true;
    }

    std::string bytes;
    if (image == nullptr && !ReadWholeFile(source, bytes))
        return false;
    const std::string& content = image != nullptr ? *image : bytes;
    // The library's own copy is replaced only through the safe save.
    const bool written = exists ? WriteFileSafely(destination.string(), content)
                                : WriteBufferToFile(options.engineContext, destination, content);
    // The source of a move goes once the import is committed.
    if (written && mode == transferMove)
        context.movedFiles.emplace_back(source, std::filesystem::path());
    return written;
}

void SoundLibrary::SettleMovedFiles(ImportContext& context, bool committed)
{
    for (auto it = context.movedFiles.rbegin(); it != context.movedFiles.rend(); ++it)
    {
        const auto& [source, destination] = *it;
        std::error_code ignored;
        if (destination.empty() && committed)
            std::filesystem::remove(source, ignored);
        else if (!destination.empty() && !committed)
            MoveFile(source, destination); // back where it came from, for the next attempt
    }
    context.movedFiles.clear();
}

bool SoundLibrary::ImportBuffer(const std::string& buffer, ImportContext& context)
{
    const ImportOptions& options = context.options;
    std::string typeName;
    ObjectInfo info;
    if (!FileInfoReadPayloadTypeNameFromMemory(buffer, typeName) || !ReadObjectInfoFromMemory(buffer, info))
        return false;
    ImportIdentity identity;
    if (!AssignImportIdentity(typeName, info, context, identity))
        return false;
    const bool changed = identity.changed || identity.ratingTaken;

    std::string rewritten;
    if (changed && !UpdateObjectInfoInMemory(rewritten, buffer, info))
        return false;
    const std::string& image = changed ? rewritten : buffer;
    Digest digest;
    ComputeBufferMd5(image, digest.data());

    Record record;
    *record.mutable_info() = info;
    const std::string originalPath = info.original_file_path();
    if (AddImportedRecord(typeName, originalPath, record, context, &digest) && !options.dryRun)
    {
        // A row without its file must not pass for an imported object.
        if (!PlaceStoredFile(context, transferCopy, GetObjectFilePath(identity.uuid), {}, &image))
            return false;
        EditLockIfAny lock(options.engineContext);
        BroadcastSoundFileChanged(record.id(), false);
    }
    return true;
}

//==============================================================================
std::filesystem::path SoundLibrary::GetAutoImportFolder()
{
    return FileSystem::GetInstance()->GetInternalFolder() / autoImportFolderName;
}

bool SoundLibrary::AutoImportFolderExists()
{
    return FileUtil::IsDirectory(GetAutoImportFolder());
}

bool SoundLibrary::AutoImport(EngineContext* context, bool includeExternal)
try
{
    const DatabaseErrorBoundary boundary;
    const std::filesystem::path internalInbox = GetAutoImportFolder();
    std::vector<std::filesystem::path> inboxes;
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
    for (const std::filesystem::path& inbox : inboxes)
        if (inbox != internalInbox)
            blocks += FileUtil::GetFolderSizeInBlocks(inbox, 1024);
    std::unique_ptr<ProgressItemSource::Item> progress;
    ProgressItemSource* source = progressItemSource.load();
    if (blocks != 0 && source != nullptr)
    {
        EditLockIfAny lock(context);
        progress = source->CreateItem(context, "Auto Import", static_cast<int64_t>(blocks));
    }

    ImportOptions options;
    options.engineContext = context;
    options.progress = progress.get();
    options.preloadNewCollections = true;
    options.allowInternalFolder = true;
    ImportResult result;
    bool anyImported = false;
    for (const std::filesystem::path& inbox : inboxes)
    {
        options.path = inbox;
        options.moveFiles = inbox == internalInbox;
        const bool imported = ImportFolder(options, result);
        anyImported = anyImported || imported;
        // A failed import keeps the inbox for the next start.
        if (imported && inbox == internalInbox)
        {
            std::error_code ignored;
            std::filesystem::remove_all(internalInbox, ignored);
        }
    }

    FileSystem::GetInstance()->Synchronize();
    if (progress != nullptr)
    {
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
bool SoundLibrary::RebuildDatabase(const ImportOptions& options, ImportResult& result)
try
{
    const DatabaseErrorBoundary boundary;
    ImportContext context{options, result};
    // Dropping the table belongs to the transaction, so a rebuild that fails keeps the rows it had.
    SQLiteDatabase::ScopedTransaction transaction(*database);
    database->RecreateTable();
    // A library without collections has no collections folder yet; that is nothing to fail on.
    const bool walked = ImportFolderTree(databaseFolder, context, transferRegisterOnly) &&
                        (!FileUtil::IsDirectory(collectionsFolder) ||
                         ImportFolderTree(collectionsFolder, context, transferRegisterOnly));
    FileSystem::GetInstance()->Synchronize();
    transaction.commit = walked;
    if (!transaction.End())
        return false;
    AnnounceImport(context);
    return true;
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("RebuildDatabase", error, false);
}

} // namespace Corvane
