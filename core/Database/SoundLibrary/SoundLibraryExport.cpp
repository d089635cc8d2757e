// Copying stored objects out of the library: folder trees with readable names, and file images for
// clients. Every destination is confined to the External folder and the removable media, and an
// export never overwrites a file it wrote itself.

#include "Database/SoundLibrary/SoundLibraryExport.h"

#include "Database/SoundLibrary/SoundLibrary.h"
#include "Database/SoundLibrary/SoundLibraryFilePlacement.h"

#include "Database/SQLite/DatabaseErrorBoundary.h"
#include "Database/SoundLibrary/ScopedProgressItem.h"
#include "Object/EditLockIfAny.h"
#include "Object/Files/BinaryFileRead.h"
#include "Object/Files/FileOperations.h"
#include "Object/Files/FileSystem.h"
#include "Object/Files/FileUtil.h"
#include "Object/Files/StoredObjectFile.h"
#include "Object/Storable/Uuid.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <iostream>
#include <set>
#include <utility>

namespace Corvane
{

namespace
{

constexpr const char* exportAllItem = "Export All";
constexpr const char* exportFromLibraryItem = "Export from Library";
constexpr const char* objectInfoTypeName = "ObjectInfo";
constexpr const char* objectInfoExtension = ".ObjectInfo";

/** Every data type but unknown, samples and multisamples, in the order they are exported. */
const std::vector<int32_t> exportAllDataTypes = {3, 4, 5, 6, 7, 8, 9, 10, 17, 11, 12, 16, 13, 14, 15, 18, 19};

/** External/Export/<local date and time>: where an export without a folder goes. */
std::filesystem::path MakeDatedExportFolder()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[80]; // room for any int the fields may hold
    std::snprintf(text, sizeof(text), "Export/%04d%02d%02d_%02d%02d%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return FileSystem::GetInstance()->GetExternalFolder() / text;
}

/** An empty path or a single name names no folder. */
bool NamesNoFolder(const std::filesystem::path& folder)
{
    return folder.empty() || !folder.has_parent_path();
}

bool ReadWholeFile(const std::filesystem::path& path, std::string& bytes)
{
    BinaryFileRead input;
    return input.Open(path.string()) && input.ReadAll(bytes);
}

} // namespace

/** The files this export has written, by identity: a later record of the same name must not replace
    one of them, also where the file system ignores the letter case of names.
*/
struct SoundLibraryExport::ExportedFiles
{
    std::set<std::pair<dev_t, ino_t>> files;

    static bool Identify(const std::filesystem::path& path, std::pair<dev_t, ino_t>& identity)
    {
        struct stat status;
        if (::stat(path.c_str(), &status) != 0)
            return false;
        identity = {status.st_dev, status.st_ino};
        return true;
    }

    bool Contains(const std::filesystem::path& path) const
    {
        std::pair<dev_t, ino_t> identity;
        return Identify(path, identity) && files.count(identity) != 0;
    }

    void Add(const std::filesystem::path& path)
    {
        std::pair<dev_t, ino_t> identity;
        if (Identify(path, identity))
            files.insert(identity);
    }
};

SoundLibraryExport::SoundLibraryExport(SoundLibrary& soundLibrary, SoundLibraryFilePlacement& filePlacement)
    : library(soundLibrary)
    , placement(filePlacement)
    , database(soundLibrary.database)
{
}

//==============================================================================
bool SoundLibraryExport::ExportAll(const ExportOptions& options, int32_t& numExported)
try
{
    const DatabaseErrorBoundary boundary;
    EngineContext* context = options.engineContext;
    ScopedProgressItem progress(context, library.CreateStepProgressItem(context, exportAllItem, 2));

    RowIdSet rowIds;
    library.GetIdsMatchingDataTypes(exportAllDataTypes, rowIds);
    ExportOptions libraryOptions = options;
    libraryOptions.folder = options.folder / "Library";
    const bool exported = ExportLibrary(rowIds, libraryOptions, numExported, false);

    progress.Advance(1);
    library.SynchronizeStorage(context);
    progress.Advance(1);
    return exported;
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("ExportAll", error, false);
}

bool SoundLibraryExport::ExportLibrary(const RowIdSet& rowIds, const ExportOptions& options,
                                       int32_t& numExported, bool finalise)
try
{
    const DatabaseErrorBoundary boundary;
    EngineContext* context = options.engineContext;
    std::filesystem::path destination;
    if (!SoundLibrary::ResolveTransferPath(
            NamesNoFolder(options.folder) ? MakeDatedExportFolder() : options.folder, false, destination))
        return false;
    std::error_code error;
    std::filesystem::create_directories(destination, error);
    if (error)
        return false;

    // Only rows that exist are read, however wide the ranges of the set.
    std::vector<Record> records;
    if (!rowIds.IsEmpty())
        database->GetSession()->ExecuteForRowSet("SELECT * FROM " + database->GetName(),
                                                 SQLiteDatabase::MakeRecordListExtraction(records), rowIds,
                                                 database->runThreshold, database->listLimit);

    ScopedProgressItem progress(
        context,
        library.CreateStepProgressItem(context, exportFromLibraryItem, static_cast<int64_t>(records.size())));
    ExportedFiles exported;
    for (const Record& record : records)
    {
        progress.Advance(1);
        std::filesystem::path folder = destination;
        if (!record.info().collection_name().empty())
            folder /= FileUtil::SanitizeFileName(record.info().collection_name(), false);
        if (ExportRecord(options, folder, record, -1, &exported))
            ++numExported;
    }

    if (finalise)
        library.SynchronizeStorage(context);
    return numExported > 0;
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("ExportLibrary", error, false);
}

bool SoundLibraryExport::ExportRecord(const ExportOptions& options, const std::filesystem::path& folder,
                                      const Record& record, int64_t number)
{
    return ExportRecord(options, folder, record, number, nullptr);
}

bool SoundLibraryExport::ExportRecord(const ExportOptions& options, const std::filesystem::path& folder,
                                      const Record& record, int64_t number, ExportedFiles* exported)
{
    try
    {
        const ObjectInfo& info = record.info();
        const std::string name = GetExportedName(info, number < 0 ? info.index_in_collection() : number);
        const std::string extension = options.writeObjectInfoOnly
                                          ? objectInfoExtension
                                          : SoundLibrary::GetFileExtension(record.data_type());

        // A second record of the same name gets " (2)", " (3)" ... rather than replacing the first.
        std::filesystem::path target;
        for (int attempt = 1;; ++attempt)
        {
            const std::string suffix = attempt > 1 ? " (" + std::to_string(attempt) + ")" : "";
            if (!SoundLibrary::ResolveTransferPath(folder / (name + suffix + extension), false, target))
                return false;
            if (exported == nullptr || !exported->Contains(target))
                break;
        }
        std::filesystem::create_directories(target.parent_path());
        // A link in the file's place stays as it is: what it leads to is not the export's to replace.
        if (std::filesystem::is_symlink(target))
            return false;

        // The copy is written beside its place and takes its name only once it is complete: a write
        // that fails part-way leaves no partial file, and a file of that name from before stays.
        const std::filesystem::path temporary = FileUtil::AppendSuffix(target, ".tmp");
        bool written = false;
        if (options.writeObjectInfoOnly)
        {
            written = WriteMessageToFile(temporary.string(), info, objectInfoTypeName,
                                         ZelmProtocolMessage::ObjectInfo::CURRENT_VERSION, nullptr, false);
        }
        else
        {
            Poco::UUID uuid;
            Uuid::FromBytes(info.uuid(), uuid);
            const std::filesystem::path source = library.GetObjectFilePath(uuid);
            if (!std::filesystem::is_regular_file(source))
                return false;
            if (options.minimalObjectInfo)
            {
                ObjectInfo minimal;
                SoundLibrary::CopyObjectIdentity(info, minimal);
                std::string image;
                std::string reduced;
                written = ReadWholeFile(source, image) && UpdateObjectInfoInMemory(reduced, image, minimal) &&
                          placement.WriteBufferToFile(options.engineContext, temporary, reduced);
            }
            else
            {
                written = placement.CopyFile(options.engineContext, temporary, source, nullptr);
            }
        }
        written = written && !FileOperations::GetCurrent().Rename(temporary.string(), target.string());
        if (!written)
        {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            std::cerr << "Export: cannot write " << target.string() << std::endl;
            return false;
        }
        if (exported != nullptr)
            exported->Add(target);
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

std::string SoundLibraryExport::GetExportedName(const ObjectInfo& info, int64_t number)
{
    char digits[24];
    std::snprintf(digits, sizeof(digits), "%03lld", static_cast<long long>(number));
    std::string name = std::string(digits) + "_" + FileUtil::SanitizeFileName(info.name(), false);
    if (info.additional_type_size() > 0)
        name += "_" + FileUtil::SanitizeFileName(info.additional_type(0), true);
    return name;
}

//==============================================================================
bool SoundLibraryExport::ExportToBuffer(int64_t rowId, std::string& buffer, bool excludeRating)
try
{
    const DatabaseErrorBoundary boundary;
    std::string image;
    if (!ReadWholeFile(library.GetObjectFilePath(database->GetUuidForRowId(rowId)), image))
        return false;
    ObjectInfo info;
    if (excludeRating && ReadObjectInfoFromMemory(image, info) && info.rating() != 0)
    {
        // Only the copy loses its rating; the stored file keeps it.
        info.set_rating(0);
        std::string unrated;
        if (UpdateObjectInfoInMemory(unrated, image, info))
            image.swap(unrated);
    }
    buffer.swap(image);
    return true;
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("ExportToBuffer", error, false);
}
catch (const std::exception& error)
{
    // Anything else that ends it (memory running out, say) is told the same way.
    std::cerr << "Sound library: ExportToBuffer failed: " << error.what() << std::endl;
    return false;
}

bool SoundLibraryExport::ExportToBuffers(const std::vector<int64_t>& rowIds,
                                         std::vector<std::string>& buffers, bool excludeRating)
{
    buffers.clear();
    buffers.resize(rowIds.size());
    for (size_t i = 0; i < rowIds.size(); ++i)
        if (!library.ExportToBuffer(rowIds[i], buffers[i], excludeRating))
            return false;
    return true;
}

} // namespace Corvane
