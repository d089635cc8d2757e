#pragma once

#include "Database/SoundLibrary/SoundLibraryBase.h"
#include "Database/SoundLibrary/SoundLibraryImportContext.h"

#include <Poco/UUID.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace Corvane
{

class SoundDatabase;
class SoundLibrary;

/** What an import does with each accepted object: its row, its UUID and name, and the per-UUID record
    of which files carried it and whether they differed from the library's copy. Rows are written in
    the import's transaction; the import announces them once it is committed.

    The library owns one; its imports, collection imports and duplicates share it.
*/
class SoundLibraryImportRecords
{
public:
    using RowIdSet = SoundLibraryBase::RowIdSet;
    using Record = SoundLibraryBase::Record;
    using ObjectInfo = SoundLibraryBase::ObjectInfo;
    using ImportResult = SoundLibraryBase::ImportResult;
    using ImportedRecord = SoundLibraryBase::ImportedRecord;
    using ImportContext = SoundLibraryImportContext;
    using Digest = SoundLibraryImportContext::Digest;

    /** The identity an imported object takes. */
    struct Identity
    {
        Poco::UUID uuid;
        bool changed = false;     // a new UUID was given
        bool ratingTaken = false; // the library's rating replaced the object's
    };

    explicit SoundLibraryImportRecords(SoundLibrary& library);

    /** The UUID an imported object goes under, with the library's rating taken over when the
        options ask; false for a stored type the library does not take (no rows, not PCM).
    */
    bool AssignImportIdentity(const std::string& typeName, ObjectInfo& info, ImportContext& context,
                              Identity& identity);

    /** Writes or updates the row of an imported object and keeps the import's counters, row sets
        and per-UUID entries; digest is the incoming file's, or null where none is compared. False
        when no row was written (no UUID, a type without rows, a newer write-protected library copy);
        a "PCM" payload writes no row and answers true.
    */
    bool AddImportedRecord(const std::string& typeName, const std::string& path, Record& record,
                           ImportContext& context, const Digest* digest);

    /** The UUID the object is imported under: a new time-based one when it has none, or when the
        options ask for unique copies and the object is not write-protected (its name then made
        unique when taken). changed tells whether the object info got a new UUID.
    */
    Poco::UUID AssignImportUuid(int32_t dataType, ObjectInfo& info, ImportContext& context, bool& changed);

    /** Gives the object a name "<base>_<n>" that no row of the data type (and of its first
        additional type) carries yet.
    */
    void MakeNameUnique(int32_t dataType, ObjectInfo& info);

    /** Applies a stored file that holds only an ObjectInfo to the row and the stored file of the
        sound with its UUID. False at the first step that fails; the steps before stay done.
    */
    bool ImportObjectInfoFile(const std::filesystem::path& file, ImportContext& context);

    /** The same with the file already read: image is its whole content. */
    bool ImportObjectInfoFile(const std::filesystem::path& file, const std::string& image,
                              ImportContext& context);

    /** Deletes rows in the import's transaction; the rows that were there before it are announced as
        removed once it is committed, those it added itself are forgotten.
    */
    void RemoveRowsForImport(const RowIdSet& rows, ImportContext& context);

    /** A path as the import's result lists it: below the imported folder when it lies there. */
    static std::string GetRelativeImportPath(const std::string& path, const std::string& rootPrefix);

private:
    SoundLibrary& library;
    std::unique_ptr<SoundDatabase>& database; // the library's, opened by its Initialize
};

} // namespace Corvane
