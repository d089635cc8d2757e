#pragma once

#include "Database/SoundLibrary/SoundLibraryBase.h"
#include "Database/SoundLibrary/SoundLibraryImportContext.h"

#include <Poco/UUID.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

namespace Corvane
{

class SampleBankBase;
class SoundDatabase;
class SoundLibrary;
class SoundLibraryImportRecords;

/** Imports the files that hold many objects: collection files and sample banks. Such files are
    placed whole; each object they hold gets a row made from the object info that the file keeps for
    it, and the rows the collection had before go.

    The library owns one; its import hands it the collection and bank files it finds.
*/
class SoundLibraryCollectionImport
{
public:
    using RowIdSet = SoundLibraryBase::RowIdSet;
    using Record = SoundLibraryBase::Record;
    using ObjectInfo = SoundLibraryBase::ObjectInfo;
    using ImportOptions = SoundLibraryBase::ImportOptions;
    using ImportResult = SoundLibraryBase::ImportResult;
    using ImportContext = SoundLibraryImportContext;

    SoundLibraryCollectionImport(SoundLibrary& library, SoundLibraryImportRecords& records);

    /** Writes the rows of a collection file's objects, after removing the rows the collection had. */
    bool ImportCollectionFile(const std::filesystem::path& file, const Poco::UUID& key,
                              ImportContext& context);

    /** Opens a sample-bank file and writes its multisamples' rows; the bank waits in the context for
        OpenPlacedBanks.
    */
    bool ImportPcmBankFile(const std::filesystem::path& file, ImportContext& context);

    /** Writes a row for every multisample of an open bank, after removing the rows its collection
        had. The rows are the import's to announce, once its transaction is committed.
    */
    void RegisterBankMultiSamples(SampleBankBase& bank, const std::string& path, ImportContext& context);

    /** The same in a transaction of its own, announcing the removed and added rows once it is
        committed; false (and nothing announced) when the commit failed.
    */
    bool RegisterBankMultiSamples(SampleBankBase& bank);

    /** Once the import is committed: hands the manager each bank that the import opened, then each
        that it placed, opened again from its new place.
    */
    void OpenPlacedBanks(ImportContext& context);

private:
    SoundLibrary& library;
    SoundLibraryImportRecords& records;
    std::unique_ptr<SoundDatabase>& database;             // the library's, opened by its Initialize
    std::atomic<ProgressItemSource*>& progressItemSource; // the library's
};

} // namespace Corvane
