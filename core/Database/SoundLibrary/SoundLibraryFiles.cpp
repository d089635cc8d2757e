// The library's stored files as a whole: their digests, which data types have one, flushing them to
// the storage, and which paths an import or export may use. Placing them is SoundLibraryFilePlacement's.

#include "Database/SoundLibrary/SoundLibrary.h"

#include "Database/SoundLibrary/ProgressEditLock.h"
#include "Database/SoundLibrary/ScopedProgressItem.h"
#include "Object/Files/BinaryFileRead.h"
#include "Object/Files/CodedStreamInput.h"
#include "Object/Files/FileInfo.h"
#include "Object/Files/FileSystem.h"
#include "Object/Files/LittleEndian.h"
#include "Object/Files/Md5.h"
#include "Object/Files/PathWithinRoot.h"
#include "Object/Files/StoredObjectFile.h"

#include <vector>

#include <sys/stat.h>

namespace Corvane
{

namespace
{

constexpr const char* checkingFiles = "Checking files";
constexpr const char* finalizing = "Finalizing";

// Builds the stamp from a stat result; the modification time becomes one count of nanoseconds, so
// 2 s and 5 ns give 2000000005. Only the owner's write bit decides writable.
SoundLibraryStoredFile::Stamp StampOf(const struct stat& status)
{
    SoundLibraryStoredFile::Stamp stamp;
    stamp.device = static_cast<uint64_t>(status.st_dev);
    stamp.inode = static_cast<uint64_t>(status.st_ino);
    stamp.size = static_cast<int64_t>(status.st_size);
    stamp.modifiedNanoseconds = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 +
                                static_cast<int64_t>(status.st_mtim.tv_nsec);
    stamp.writable = (status.st_mode & S_IWUSR) != 0;
    return stamp;
}

} // namespace

std::unique_ptr<ProgressItemSource::Item>
SoundLibrary::CreateProgressItem(EngineContext* context, const std::string& name, int64_t total)
{
    ProgressItemSource* source = progressItemSource.load();
    // No item when no source is registered or the total is at or below progressThreshold, so small
    // reads and copies report nothing. A null item is also returned when the edit lock cannot be
    // held; callers must accept a null item.
    if (source == nullptr || total <= progressThreshold)
        return nullptr;
    const ProgressEditLock lock(context);
    return lock.IsHeld() ? source->CreateItem(context, name, total) : nullptr;
}

// Unlike CreateProgressItem there is no threshold, so even a one-step item is created.
std::unique_ptr<ProgressItemSource::Item>
SoundLibrary::CreateStepProgressItem(EngineContext* context, const std::string& name, int64_t steps)
{
    ProgressItemSource* source = progressItemSource.load();
    if (source == nullptr)
        return nullptr;
    const ProgressEditLock lock(context);
    return lock.IsHeld() ? source->CreateItem(context, name, steps) : nullptr;
}

//==============================================================================
void SoundLibrary::SynchronizeStorage(EngineContext* context)
{
    // Without a context no item is made, but the storage is still synchronized.
    ScopedProgressItem progress(context, context != nullptr ? CreateStepProgressItem(context, finalizing, 1)
                                                            : nullptr);
    FileSystem::GetInstance()->Synchronize();
    // The single step is marked done only after Synchronize has returned.
    if (progress.Get() != nullptr)
    {
        const ProgressEditLock lock(context);
        if (lock.IsHeld())
            progress.Get()->SetProgress(1);
    }
}

// Calls readChunk with chunkSize bytes at a time and a shorter last count, so two and a half
// chunks give two full calls and one half call. A size of zero or below makes no call and
// succeeds. The first false stops the loop, and progress advances only after a chunk has been
// read.
bool SoundLibrary::ReadInChunks(EngineContext* context, int64_t size,
                                const std::function<bool(size_t)>& readChunk)
{
    ScopedProgressItem progress(context, CreateProgressItem(context, checkingFiles, size));
    for (int64_t remaining = size; remaining > 0;)
    {
        const auto count = static_cast<size_t>(std::min<int64_t>(remaining, chunkSize));
        if (!readChunk(count))
            return false;
        progress.Advance(static_cast<int64_t>(count));
        remaining -= static_cast<int64_t>(count);
    }
    return true;
}

bool SoundLibrary::ComputeFileMd5(EngineContext* context, const std::filesystem::path& path,
                                  unsigned char digest[16])
{
    Md5::Context md5;
    Md5::Init(md5);
    BinaryFileRead input;
    // A file that cannot be opened returns false before the digest is touched.
    if (!input.Open(path.string()))
        return false;
    bool read = false;
    try
    {
        // The buffer allocation can throw; that, like a failed read, gives false.
        std::vector<char> buffer(chunkSize);
        read = ReadInChunks(context, input.GetSize(),
                            [&](size_t count)
                            {
                                if (!input.Read(buffer.data(), count))
                                    return false;
                                Md5::Update(md5, buffer.data(), static_cast<uint32_t>(count));
                                return true;
                            });
    }
    catch (const std::exception&)
    {
        read = false;
    }
    // The digest is finalised even after a failed read, so it holds a value either way and only a
    // true result makes it meaningful.
    Md5::Final(digest, md5);
    return read;
}

bool SoundLibrary::ReadStoredFile(EngineContext* context, const std::filesystem::path& path,
                                  const std::function<bool(const std::string&)>& wanted,
                                  SoundLibraryStoredFile& file)
{
    BinaryFileRead input;
    struct stat status;
    // The stamp is taken from the opened descriptor, so it describes the very file whose bytes are
    // read.
    if (!input.Open(path.string()) || ::fstat(input.GetFileDescriptor(), &status) != 0)
        return false;
    // No more is held in memory than a stored-object reader takes. The header comes first, so that a
    // file that is no stored object, or not of a type wanted, is not read any further.
    const int64_t size = input.GetSize();
    // A stored object starts with the maker tag followed by a 4-byte little-endian header length.
    constexpr size_t tagAndLength = sizeof(FileInfo::makerTag) + 4;
    std::string header(tagAndLength, '\0');
    // A file shorter than the tag and length cannot be a stored object, and one above the
    // coded-stream limit is refused before anything large is allocated.
    if (size < static_cast<int64_t>(tagAndLength) || size > CodedStreamInput::maxInputSize ||
        !input.Read(header.data(), tagAndLength))
        return false;
    // The length is read as signed 32 bits before widening, so a value with its top bit set turns
    // negative and is refused below.
    const auto headerLength = static_cast<int64_t>(static_cast<int32_t>(
        LittleEndian::Read32(reinterpret_cast<const uint8_t*>(header.data()) + sizeof(FileInfo::makerTag))));
    // The header must fit in the bytes after the tag and length.
    if (headerLength < 0 || headerLength > size - static_cast<int64_t>(tagAndLength))
        return false;
    header.resize(tagAndLength + static_cast<size_t>(headerLength));
    std::string typeName;
    // The type name is read from the header alone, and the wanted callback may reject it. The seek
    // back to the start makes the image below include the header.
    if (!input.Read(header.data() + tagAndLength, static_cast<size_t>(headerLength)) ||
        !FileInfoReadPayloadTypeNameFromMemory(header, typeName) || !wanted(typeName) ||
        !input.Seek(0, seekFromStart))
        return false;
    try
    {
        // The image takes the whole file size at once; a failed allocation is caught and returns
        // false.
        std::string image(static_cast<size_t>(size), '\0');
        size_t offset = 0;
        const bool read = ReadInChunks(context, size,
                                       [&](size_t count)
                                       {
                                           if (!input.Read(image.data() + offset, count))
                                               return false;
                                           offset += count;
                                           return true;
                                       });
        if (!read)
            return false;
        // On any failure the file argument is left untouched. Image, type name and stamp are set
        // only once the whole image was read.
        file.image = std::move(image);
    }
    catch (const std::exception&)
    {
        return false;
    }
    file.typeName = std::move(typeName);
    // As it was before it was read: a file that changed meanwhile does not pass for the one read.
    file.stamp = StampOf(status);
    return true;
}

// Follows the path as it stands now, so comparing with a stamp taken at reading tells whether the
// file was replaced or changed since.
bool SoundLibrary::GetFileStamp(const std::filesystem::path& path, SoundLibraryStoredFile::Stamp& stamp)
{
    struct stat status;
    if (::stat(path.c_str(), &status) != 0)
        return false;
    stamp = StampOf(status);
    return true;
}

void SoundLibrary::ComputeBufferMd5(const std::string& bytes, unsigned char digest[16])
{
    Md5::Context md5;
    Md5::Init(md5);
    // Update takes 32-bit counts; a buffer above 4 GiB goes in pieces.
    for (size_t offset = 0; offset < bytes.size();)
    {
        // Pieces of 1 GiB always fit the 32-bit count, so 2.5 GiB goes in as 1, 1 and 0.5 GiB. An
        // empty buffer makes no Update and yields the digest of no input.
        const size_t count = std::min<size_t>(bytes.size() - offset, 1u << 30);
        Md5::Update(md5, bytes.data() + offset, static_cast<uint32_t>(count));
        offset += count;
    }
    Md5::Final(digest, md5);
}

// True for every data type except samples and multisamples.
bool SoundLibrary::HasOwnStoredFile(int32_t dataType)
{
    return dataType != ZelmProtocolMessage::SoundDatabase::DATA_TYPE_SAMPLE &&
           dataType != ZelmProtocolMessage::SoundDatabase::DATA_TYPE_MULTISAMPLE;
}

bool SoundLibrary::IsInsideInternalFolder(const std::filesystem::path& path)
{
    // Both sides are normalised so that dot segments or a trailing separator do not affect the
    // comparison.
    const auto internal = FileUtil::NormalisePath(FileSystem::GetInstance()->GetInternalFolder());
    return FileUtil::IsWithinFolder(internal, FileUtil::NormalisePath(path));
}

bool SoundLibrary::ResolveTransferPath(const std::filesystem::path& path, bool allowInternal,
                                       std::filesystem::path& resolved)
{
    FileSystem* fileSystem = FileSystem::GetInstance();
    const std::filesystem::path root = fileSystem->GetRootPath();
    if (root.empty() || path.empty())
        return false;
    // A relative path is taken below the root path. A path that normalises to nothing is refused.
    const std::filesystem::path normal = FileUtil::NormalisePath(path.is_absolute() ? path : root / path);
    if (normal.empty())
        return false;

    // The allowed roots are the removable media, the External folder and, only on request, the
    // Internal folder. resolved is written only when one of them contains the path.
    std::vector<std::filesystem::path> allowed = fileSystem->GetRemovableMediaFolders();
    allowed.push_back(fileSystem->GetExternalFolder());
    if (allowInternal)
        allowed.push_back(fileSystem->GetInternalFolder());
    for (const auto& folder : allowed)
    {
        if (FileUtil::IsWithinFolder(FileUtil::NormalisePath(folder), normal))
        {
            resolved = normal;
            return true;
        }
    }
    return false;
}

} // namespace Corvane
