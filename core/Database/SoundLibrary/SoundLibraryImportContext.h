#pragma once

#include "Database/SoundLibrary/SoundLibraryBase.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Corvane
{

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
    /** Files a move has placed (source, destination), or copied for it (source, empty). */
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> movedFiles{};
    /** Bank files placed away from where the import found them: the sample-bank manager opens them
        again from their place once the import is committed.
    */
    std::vector<std::filesystem::path> placedBanks{};
};

} // namespace Corvane
