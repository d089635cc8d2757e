#pragma once

#include "Database/SoundLibrary/ProgressItemSource.h"
#include "Database/SoundLibrary/SoundLibraryBase.h"
#include "Database/SoundLibrary/SoundLibraryImportContext.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace Corvane
{

class EngineContext;
class SoundLibrary;

/** Puts stored files in their place in the library: the files an import brings in (copied, moved or
    registered where they are), the copies a duplicate makes, and the chunked copies, moves and writes
    beneath them. Every step either completes or leaves no partial file behind.

    The library owns one; its import, export and duplicate jobs place their files through it.
*/
class SoundLibraryFilePlacement
{
public:
    /** How an import brings a file into the library. */
    enum class TransferMode : int32_t
    {
        registerOnly = 0, // the file stays where it is; only its row is written
        copy = 1,
        move = 2
    };

    using ImportOptions = SoundLibraryBase::ImportOptions;
    using ObjectInfo = SoundLibraryBase::ObjectInfo;
    using ImportContext = SoundLibraryImportContext;

    /** The bytes read or written at a time. */
    static constexpr int32_t chunkSize = 131072;

    explicit SoundLibraryFilePlacement(SoundLibrary& library);

    /** Reads a whole file; false when it cannot be read completely. */
    static bool ReadWholeFile(const std::filesystem::path& file, std::string& bytes);

    /** Copies a file in chunks; true only when every byte was copied. */
    bool CopyFile(EngineContext* context, const std::filesystem::path& destination,
                  const std::filesystem::path& source, ProgressItemSource::Item* parentProgress);

    /** Renames a file into place, never replacing an existing destination. */
    bool MoveFile(const std::filesystem::path& destination, const std::filesystem::path& source);

    /** Copies or moves; registering only does nothing and succeeds. */
    bool TransferFile(const ImportOptions& options, TransferMode mode,
                      const std::filesystem::path& destination, const std::filesystem::path& source);

    /** Writes bytes to a new file in chunks; parentProgress, when given, counts them in blocks of
        1024 as a copy does.
    */
    bool WriteBufferToFile(EngineContext* context, const std::filesystem::path& destination,
                           const std::string& bytes, ProgressItemSource::Item* parentProgress = nullptr);

    /** Puts a file in place: the source as it is, or the image read from it (stamped as it was when
        read) or from a client (no source); an existing library file is replaced through the safe
        save. A file written from the image of a read-only source is read-only.
    */
    bool PlaceStoredFile(ImportContext& context, TransferMode mode, const std::filesystem::path& destination,
                         const std::filesystem::path& source, const std::string* image,
                         const SoundLibraryStoredFile::Stamp* sourceStamp = nullptr);

    /** After a committed import removes the sources of moves that were written in place (each only
        while it is still the file that was read); after one that was rolled back brings renamed files
        back to where they came from and removes the files it wrote where there were none.
    */
    void SettleMovedFiles(ImportContext& context, bool committed);

    /** Builds the copy of a stored file with its new object info beside the destination, then puts it
        in place; false (and nothing left) when any step failed.
    */
    bool PlaceCopy(EngineContext* context, const std::filesystem::path& destination,
                   const std::filesystem::path& source, const ObjectInfo& info);

private:
    SoundLibrary& library;
};

} // namespace Corvane
