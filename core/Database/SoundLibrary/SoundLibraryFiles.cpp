// The library's stored files as a whole: their digests, which data types have one, flushing them to
// the storage, and which paths an import or export may use. Placing them is SoundLibraryFilePlacement's.

#include "Database/SoundLibrary/SoundLibrary.h"

#include "Database/SoundLibrary/ScopedProgressItem.h"
#include "Object/EditLockIfAny.h"
#include "Object/Files/BinaryFileRead.h"
#include "Object/Files/FileSystem.h"
#include "Object/Files/Md5.h"
#include "Object/Files/PathWithinRoot.h"

#include <vector>

namespace Corvane
{

namespace
{

constexpr const char* checkingFiles = "Checking files";
constexpr const char* finalizing = "Finalizing";

} // namespace

std::unique_ptr<ProgressItemSource::Item>
SoundLibrary::CreateProgressItem(EngineContext* context, const std::string& name, int64_t total)
{
    ProgressItemSource* source = progressItemSource.load();
    if (source == nullptr || total <= progressThreshold)
        return nullptr;
    EditLockIfAny lock(context);
    return source->CreateItem(context, name, total);
}

std::unique_ptr<ProgressItemSource::Item>
SoundLibrary::CreateStepProgressItem(EngineContext* context, const std::string& name, int64_t steps)
{
    ProgressItemSource* source = progressItemSource.load();
    if (source == nullptr)
        return nullptr;
    EditLockIfAny lock(context);
    return source->CreateItem(context, name, steps);
}

//==============================================================================
void SoundLibrary::SynchronizeStorage(EngineContext* context)
{
    ScopedProgressItem progress(context, context != nullptr ? CreateStepProgressItem(context, finalizing, 1)
                                                            : nullptr);
    FileSystem::GetInstance()->Synchronize();
    if (progress.Get() != nullptr)
    {
        EditLockIfAny lock(context);
        progress.Get()->SetProgress(1);
    }
}

bool SoundLibrary::ComputeFileMd5(EngineContext* context, const std::filesystem::path& path,
                                  unsigned char digest[16])
{
    Md5::Context md5;
    Md5::Init(md5);
    BinaryFileRead input;
    if (!input.Open(path.string()))
        return false;
    try
    {
        const int64_t size = input.GetSize();
        ScopedProgressItem progress(context, CreateProgressItem(context, checkingFiles, size));
        std::vector<char> buffer(chunkSize);
        for (int64_t remaining = size; remaining > 0;)
        {
            const auto count = static_cast<size_t>(std::min<int64_t>(remaining, chunkSize));
            if (!input.Read(buffer.data(), count))
                return false;
            Md5::Update(md5, buffer.data(), static_cast<uint32_t>(count));
            if (progress.Get() != nullptr)
            {
                EditLockIfAny lock(context);
                progress.Get()->AddProgress(static_cast<int64_t>(count));
            }
            remaining -= static_cast<int64_t>(count);
        }
    }
    catch (const std::exception&)
    {
        Md5::Final(digest, md5);
        return false;
    }
    Md5::Final(digest, md5);
    return true;
}

void SoundLibrary::ComputeBufferMd5(const std::string& bytes, unsigned char digest[16])
{
    Md5::Context md5;
    Md5::Init(md5);
    // Update takes 32-bit counts; a buffer above 4 GiB goes in pieces.
    for (size_t offset = 0; offset < bytes.size();)
    {
        const size_t count = std::min<size_t>(bytes.size() - offset, 1u << 30);
        Md5::Update(md5, bytes.data() + offset, static_cast<uint32_t>(count));
        offset += count;
    }
    Md5::Final(digest, md5);
}

bool SoundLibrary::HasOwnStoredFile(int32_t dataType)
{
    return dataType != ZelmProtocolMessage::SoundDatabase::DATA_TYPE_SAMPLE &&
           dataType != ZelmProtocolMessage::SoundDatabase::DATA_TYPE_MULTISAMPLE;
}

bool SoundLibrary::IsInsideInternalFolder(const std::filesystem::path& path)
{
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
    const std::filesystem::path normal = FileUtil::NormalisePath(path.is_absolute() ? path : root / path);
    if (normal.empty())
        return false;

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
