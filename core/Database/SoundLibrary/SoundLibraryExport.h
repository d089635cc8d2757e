#pragma once

#include "Database/SoundLibrary/SoundLibraryBase.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Corvane
{

class EngineContext;
class SoundDatabase;
class SoundLibrary;
class SoundLibraryFilePlacement;

/** Copies stored objects out of the library: folder trees with readable names, and file images for
    clients. Every destination is confined to the External folder and the removable media, and an
    export never overwrites a file it wrote itself.

    The library owns one and forwards its export operations to it.
*/
class SoundLibraryExport
{
public:
    using RowIdSet = SoundLibraryBase::RowIdSet;
    using Record = SoundLibraryBase::Record;
    using ObjectInfo = SoundLibraryBase::ObjectInfo;

    /** Where and how to export. */
    struct Options
    {
        EngineContext* engineContext = nullptr;
        std::filesystem::path folder;
        bool minimalObjectInfo = false;   // the copies keep only uuid, name, collection name and index
        bool writeObjectInfoOnly = false; // an "ObjectInfo" file per row instead of the stored file
    };
    using ExportOptions = Options;

    SoundLibraryExport(SoundLibrary& library, SoundLibraryFilePlacement& placement);

    /** Exports every user-facing object (all data types but samples and multisamples) below
        options.folder/"Library", then flushes the storage. False when nothing was exported.
    */
    bool ExportAll(const ExportOptions& options, int32_t& numExported);

    /** Exports the rows of the set into options.folder (a dated folder below External/Export when it
        names no folder), each in a sub-folder named after its collection. number grows by the files
        written; true when it is above 0 afterwards. A destination outside the External folder and the
        removable media is refused.
    */
    bool ExportLibrary(const RowIdSet& rowIds, const ExportOptions& options, int32_t& numExported,
                       bool finalise);

    /** Exports one record into a folder under its readable name (number -1: its index in its
        collection); false when nothing was written.
    */
    bool ExportRecord(const ExportOptions& options, const std::filesystem::path& folder, const Record& record,
                      int64_t number);

    /** The exported file name of a record, without its extension. */
    static std::string GetExportedName(const ObjectInfo& info, int64_t number);

    /** The stored file of a row as it is, or without its rating. */
    bool ExportToBuffer(int64_t rowId, std::string& buffer, bool excludeRating);
    bool ExportToBuffers(const std::vector<int64_t>& rowIds, std::vector<std::string>& buffers,
                         bool excludeRating);

private:
    struct ExportedFiles;
    bool ExportRecord(const ExportOptions& options, const std::filesystem::path& folder, const Record& record,
                      int64_t number, ExportedFiles* exported);

    SoundLibrary& library;
    SoundLibraryFilePlacement& placement;
    std::unique_ptr<SoundDatabase>& database; // the library's, opened by its Initialize
};

} // namespace Corvane
