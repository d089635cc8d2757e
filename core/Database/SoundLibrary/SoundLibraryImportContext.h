#pragma once

#include "Database/SoundLibrary/SoundLibraryBase.h"
#include "Sample/Bank/SampleBankBase.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Corvane
{

/** A stored file as an import read it: its whole image, read once, so that its type, object info,
    digest and placed copy all come from the same bytes, and what the file was when it was read.
*/
struct SoundLibraryStoredFile
{
    /** The file's identity, size, time of change and permission to write when it was read: the same
        file, unchanged since, has the same stamp.
    */
    struct Stamp
    {
        uint64_t device = 0;
        uint64_t inode = 0;
        int64_t size = 0;
        int64_t modifiedNanoseconds = 0;
        bool writable = true;

        bool operator==(const Stamp&) const = default;
    };

    std::string image;
    /** The type of its payload 0. */
    std::string typeName;
    Stamp stamp;
};

/** The state of one import that its steps share: the rows it added, changed and removed (announced
    once it is committed), what it learned per UUID, and the files it placed or moved, so that a
    rolled-back import can put them back.

    Made by the import's entry points for one call and handed down to every step.
*/
struct SoundLibraryImportContext
{
    using ImportOptions = SoundLibraryBase::ImportOptions;
    using ImportResult = SoundLibraryBase::ImportResult;
    using RowIdSet = SoundLibraryBase::RowIdSet;

    /** The MD5 digest of a file's whole content. */
    using Digest = std::array<unsigned char, 16>;

    const ImportOptions& options;
    ImportResult& result;
    RowIdSet addedRows{};
    RowIdSet changedRows{};
    /** Rows from before the import that it deleted (the earlier rows of a collection it replaced). */
    RowIdSet removedRows{};
    /** The imported folder's path text; empty for files and buffers. */
    std::string rootPrefix{};
    /** Per UUID, the digest its library file has as far as this import has learned it. */
    std::map<Poco::UUID, Digest> digests{};
    /** Per UUID, the position of its first entry in the result's imported records, for the
        first indexedRecords entries.
    */
    std::map<Poco::UUID, size_t> recordIndexes{};
    size_t indexedRecords = 0;
    /** Rows whose stored file was placed; told SoundFileChanged once the rows are committed. */
    std::vector<int64_t> placedFiles{};
    /** Rows whose stored file took a new object info; told likewise, as object info only. */
    std::vector<int64_t> objectInfoFiles{};
    /** A file that a move brought into the library, settled once the import's transaction ended. */
    struct MovedFile
    {
        std::filesystem::path source;
        std::filesystem::path destination;
        /** Renamed into place: it goes back on a rollback. Otherwise it was written there: the source
            goes on a commit (while it is still the file that was read, when stamped), and a destination
            that the import made goes on a rollback.
        */
        bool renamed = false;
        bool madeDestination = false;
        std::optional<SoundLibraryStoredFile::Stamp> stamp{};
    };
    std::vector<MovedFile> movedFiles{};
    /** Banks the import opened, handed to the sample-bank manager once the import is committed: one
        that replaces an open bank is heard of under the edit lock, which no transaction waits for.
    */
    std::vector<std::unique_ptr<SampleBankBase>> openedBanks{};
    /** Bank files placed away from where the import found them: the sample-bank manager opens them
        again from their place once the import is committed.
    */
    std::vector<std::filesystem::path> placedBanks{};
};

} // namespace Corvane
