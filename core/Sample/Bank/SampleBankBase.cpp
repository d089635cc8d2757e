/*
 * Holds the state every bank kind shares: its context, object id, location and a table of PCM file
 * descriptors. The table has one atomic int per PCM file index, where -1 means closed.
 * SetNumPcmFiles sizes the table. OpenPcmFile and GetPcmFileDescriptor fill entries on demand, and
 * ClosePcmFile and the destructor empty them. Atomic exchange hands each old descriptor to exactly
 * one caller, which closes it. Paths resolve to the packaged bank file itself, or to the location
 * folder joined with the PCM file's id text.
 */
#include "Sample/Bank/SampleBankBase.h"

#include "Engine/EngineContext.h"
#include "Object/EditLockIfAny.h"
#include "Object/Files/FileDescriptors.h"
#include "Parameter/Objects/ProgressItem.h"

#include <filesystem>
#include <unistd.h>

namespace Corvane
{

SampleBankBase::SampleBankBase(const SampleBankContext& bankContext)
    : context(bankContext)
{
}

SampleBankBase::~SampleBankBase()
{
    for (int i = 0; i < numPcmFiles; ++i)
        ClosePcmFile(i);
}

bool SampleBankBase::Preload(GlobalProgressItem*, const std::atomic<bool>*)
{
    // The base kind has nothing to preload and reports failure.
    return false;
}

std::string SampleBankBase::GetOriginName() const
{
    // Origins other than the three listed report "Unknown".
    switch (objectId.GetOrigin())
    {
    case 0:
        return "Zelm";
    case 1:
        return "Quem";
    case SampleObjectId::originUser:
        return "User";
    default:
        return "Unknown";
    }
}

int64_t SampleBankBase::GetEmbeddedPcmOffset(int) const
{
    return 0;
}

std::string SampleBankBase::GetPcmFilePath(int fileIndex) const
{
    // With embedded PCM, every file index, the precache index -2 included, resolves to the one
    // bank file; GetEmbeddedPcmOffset tells the blocks apart.
    if (HasEmbeddedPcm())
        return location;
    // The index is cast to uint32_t, so the precache index -2 becomes 4294967294 in the id.
    const auto id = SampleObjectId::MakePcmFileId(objectId.GetOrigin(), objectId.GetBankNumber(),
                                                  static_cast<uint32_t>(fileIndex));
    return (std::filesystem::path(location) / id.ToString()).string();
}

void SampleBankBase::SetNumPcmFiles(int count)
{
    // The old descriptors are closed before the table is replaced, because the old table is freed
    // below. A count of 0 leaves a table that rejects every index.
    for (int i = 0; i < numPcmFiles; ++i)
        ClosePcmFile(i);
    numPcmFiles = count;
    descriptors = std::make_unique<std::atomic<int>[]>(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        descriptors[static_cast<size_t>(i)].store(-1);
}

int SampleBankBase::OpenPcmFile(int fileIndex)
{
    // The table covers every file index the samples use; it never grows under a reader.
    if (fileIndex < 0 || fileIndex >= numPcmFiles)
        return -1;
    const int fd = FileUtil::OpenForRead(GetPcmFilePath(fileIndex));
    // The new descriptor is installed even when it is -1. A failed open therefore also drops, and
    // closes, any descriptor the entry held.
    const int previous = descriptors[static_cast<size_t>(fileIndex)].exchange(fd);
    if (previous >= 0)
        ::close(previous);
    return fd;
}

void SampleBankBase::ClosePcmFile(int fileIndex)
{
    if (fileIndex < 0 || fileIndex >= numPcmFiles)
        return;
    const int fd = descriptors[static_cast<size_t>(fileIndex)].exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

int SampleBankBase::GetPcmFileDescriptor(int fileIndex)
{
    if (fileIndex < 0 || fileIndex >= numPcmFiles)
        return -1;
    const int fd = descriptors[static_cast<size_t>(fileIndex)].load();
    // A closed entry is opened on demand; the result is -1 if that open fails.
    return fd >= 0 ? fd : OpenPcmFile(fileIndex);
}

void SampleBankBase::OpenAllPcmFiles(GlobalProgressItem* progress, int32_t amount,
                                     const std::atomic<bool>* cancel)
{
    for (int i = 0; i < numPcmFiles; ++i)
    {
        // Cancellation is checked before each file, and files already opened stay open.
        if (cancel != nullptr && cancel->load())
            return;
        OpenPcmFile(i);
        if (progress != nullptr)
        {
            // The edit lock is held only around the progress update, not around the open.
            EditLockIfAny lock(context.engineContext);
            progress->AddProgress(amount);
        }
    }
}

} // namespace Corvane
