#pragma once

#include "Database/SoundLibrary/ProgressItemSource.h"
#include "Database/SoundLibrary/SoundLibraryBase.h"
#include "Database/SoundLibrary/SoundLibraryFilePlacement.h"
#include "Database/SoundLibrary/SoundLibraryImportContext.h"

#include <Poco/UUID.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Corvane
{

class EngineContext;
class SoundDatabase;
class SoundLibrary;
class SoundLibraryCollectionImport;
class SoundLibraryImportRecords;
class VisitedFolders;

/** Brings stored objects in from outside: the entry points, the folder walk, how one file is
    classified, and how a stored file or image reaches its place in the library.

    Each entry point runs in one transaction of the library's database. Listeners hear of an import's
    rows (and of the files placed for them) only once that transaction committed, so that a
    rolled-back import announces nothing, and the files a rolled-back move placed go back.

    The library owns one and forwards its import operations to it.
*/
class SoundLibraryImport
{
public:
    using ImportOptions = SoundLibraryBase::ImportOptions;
    using ImportResult = SoundLibraryBase::ImportResult;
    using Record = SoundLibraryBase::Record;
    using ObjectInfo = SoundLibraryBase::ObjectInfo;
    using CollectionInfo = SoundLibraryBase::CollectionInfo;
    using ImportContext = SoundLibraryImportContext;
    using Digest = SoundLibraryImportContext::Digest;
    using TransferMode = SoundLibraryFilePlacement::TransferMode;

    static constexpr const char* autoImportFolderName = "AutoImport";

    SoundLibraryImport(SoundLibrary& library, SoundLibraryImportRecords& records,
                       SoundLibraryCollectionImport& collections, SoundLibraryFilePlacement& placement);

    //==============================================================================
    // Entry points.

    bool ImportFolder(const ImportOptions& options, ImportResult& result);
    bool ImportFile(const ImportOptions& options, ImportResult& result);

    /** As ImportFile, also for a file inside the internal folder. */
    bool ImportFileAnywhere(const ImportOptions& options, ImportResult& result);

    /** Registers the stored objects of a folder inside the internal folder where they are. */
    bool ImportFolderInPlace(const std::filesystem::path& folder, ImportResult& result);

    bool ImportFromBuffer(const std::string& buffer, const ImportOptions& options, ImportResult& result);
    bool ImportFromBuffers(const std::vector<std::string>& buffers, const ImportOptions& options,
                           ImportResult& result);

    /** Empties the table and registers every stored file of the library where it is, in one
        transaction: a rebuild that fails keeps the rows there were.
    */
    bool RebuildDatabase(const ImportOptions& options, ImportResult& result);

    /** Imports the internal inbox (moving its files) and, when asked, the external one (copying
        them); the internal inbox is deleted once its import succeeded. False when there was no
        inbox or no import succeeded.
    */
    bool AutoImport(EngineContext* context, bool includeExternal);

    std::filesystem::path GetAutoImportFolder();
    bool AutoImportFolderExists();

    //==============================================================================
    // The walk and its steps.

    /** Imports every file below a folder (hidden entries passed over); false when the file system
        failed during the walk.
    */
    bool ImportFolderTree(const std::filesystem::path& folder, ImportContext& context, TransferMode mode);

    /** Classifies one file by its name and stored type and imports it; false when it was not taken. */
    bool ImportOneFile(const std::filesystem::path& file, ImportContext& context, TransferMode mode);

    /** Takes a stored file's object, read into memory once, into the library under its (possibly
        new) UUID and places that image there with the walk's mode.
    */
    bool ImportStoredFile(const std::filesystem::path& file, const SoundLibraryStoredFile& stored,
                          ImportContext& context, TransferMode mode);

    /** Takes one stored-object image from a client into the library. */
    bool ImportBuffer(const std::string& buffer, ImportContext& context);

    /** A version-0 sound list, always copied into the library (never moved). */
    bool ImportSoundListFile(const std::filesystem::path& file, ImportContext& context);

private:
    bool WalkFolder(const std::filesystem::path& folder, ImportContext& context, TransferMode mode,
                    VisitedFolders& visited);
    bool ImportSingleFile(const std::filesystem::path& file, ImportContext& context);
    bool ImportSoundList(const std::filesystem::path& file, const SoundLibraryStoredFile& stored,
                         ImportContext& context, TransferMode mode);
    /** What the stored-file and the buffer import share: the object of an image (read from source,
        stamped as it was then, or from a client: no source) gets its identity, row and digest, and the
        image, rewritten when its info changed, is placed with the mode; the row of a file placed is
        noted for AnnounceImport.
    */
    bool ImportImage(const std::string& image, const std::filesystem::path& source,
                     const SoundLibraryStoredFile::Stamp* sourceStamp, ImportContext& context,
                     TransferMode mode);
    /** Tells the files placed and the rows removed, added and changed by an import that was
        committed, once the sample-bank manager has the banks it placed from their new place. Nothing
        for a dry run.
    */
    void AnnounceImport(ImportContext& context);

    SoundLibrary& library;
    SoundLibraryImportRecords& records;
    SoundLibraryCollectionImport& collections;
    SoundLibraryFilePlacement& placement;
    std::unique_ptr<SoundDatabase>& database;             // the library's, opened by its Initialize
    std::atomic<ProgressItemSource*>& progressItemSource; // the library's
    /** The sample collections a folder import found, with their preload flags; registered once it
        is committed.
    */
    std::vector<std::pair<Poco::UUID, bool>> newCollections;
};

} // namespace Corvane
