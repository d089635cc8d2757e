// The restore itself: boot the instrument, find its volume, write the restore archive onto it (digesting
// every entry as it is written), read every file back against its entry's digest, then flush and
// dismount the volume.

#include "Object/Files/Md5.h"
#include "Platform/Clock.h"
#include "UsbBootClient.h"
#include "UsbBootUtility/RaspberryPiVolume.h"
#include "UsbBootUtility/RestoreArchiveStream.h"
#include "UsbBootUtility/RestoreEntryPath.h"
#include "UsbBootUtility/ShellHwDetectionService.h"
#include "UsbBootUtility/UsbBootComponent.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace Corvane::Common
{

namespace
{
constexpr int blockSize = 131072;
constexpr int outputBufferSize = 16384;
constexpr int settlePause = 1000;
constexpr int bootAborted = -2;

/** The MD5 of the bytes written for one entry. */
using EntryDigest = std::array<unsigned char, 16>;

/** Starts the hardware-detection service again when the restore stopped it, however the restore ends. */
class ServiceRestart
{
public:
    explicit ServiceRestart(bool serviceWasRunning)
        : wasRunning(serviceWasRunning)
    {
    }

    ~ServiceRestart()
    {
        if (wasRunning)
            StartShellHwDetectionService();
    }

    ServiceRestart(const ServiceRestart&) = delete;
    ServiceRestart& operator=(const ServiceRestart&) = delete;

private:
    const bool wasRunning;
};

std::uint64_t SumOfEntrySizes(const juce::ZipFile& archive)
{
    std::uint64_t sum = 0;
    for (int i = 0; i < archive.getNumEntries(); ++i)
        sum += static_cast<std::uint64_t>(archive.getEntry(i)->uncompressedSize);
    return sum;
}

juce::String Translated(const char* text, const juce::String& subject, const char* separator = ": ")
{
    return juce::translate(text) + separator + subject;
}

juce::String RefusedEntryName(const juce::String& entryName)
{
    return Translated("Failed to open file", GetRestoreEntryDisplayName(entryName));
}

/** Writes one entry below baseFolder, adding each block to the progress. digest, when given, receives
    the MD5 of the bytes the file received once the whole file is written, and only then. */
juce::Result WriteEntry(ProgressUpdater& progress, juce::ZipFile& archive, int index,
                        const juce::File& baseFolder, std::optional<EntryDigest>* digest)
{
    const auto& entry = *archive.getEntry(index);
    const auto fail = [](const char* text, const juce::String& subject, const char* separator = ": ")
    { return juce::Result::fail(Translated(text, subject, separator)); };

    const auto target = ResolveRestoreEntryPath(baseFolder, entry.filename);
    if (!target.has_value())
        return juce::Result::fail(RefusedEntryName(entry.filename));

    if (IsRestoreFolderEntry(entry.filename))
        return target->createDirectory();

    if ((target->exists() || target->isSymbolicLink()) && !target->deleteFile())
        return fail("Failed to overwrite file", target->getFullPathName());

    const std::unique_ptr<juce::InputStream> entryStream(archive.createStreamForEntry(index));
    if (entryStream == nullptr)
        return fail("Failed reading zip stream", entry.filename, " : ");

    Md5::Context md5;
    Md5::Init(md5);
    {
        juce::FileOutputStream out(*target, outputBufferSize);
        if (out.failedToOpen())
            return fail("Failed to open file", target->getFullPathName());

        std::vector<char> block(blockSize);
        for (auto remaining = entry.uncompressedSize; remaining > 0;)
        {
            const int n = static_cast<int>(std::min<juce::int64>(remaining, blockSize));
            if (entryStream->read(block.data(), n) < n)
                return fail("Failed reading zip stream", entry.filename, " : ");
            if (!out.write(block.data(), static_cast<std::size_t>(n)))
                return fail("Failed writing to file", target->getFullPathName());
            if (digest != nullptr)
                Md5::Update(md5, block.data(), static_cast<std::uint32_t>(n));

            remaining -= n;
            progress.SetProgress(progress.current + static_cast<std::uint64_t>(n));
        }

        out.flush();
        if (out.getStatus().failed())
            return fail("Failed writing to file", target->getFullPathName());
    }

    // The buffer's last bytes reach the file only at the flush, which does not tell of a short write.
    if (target->getSize() != entry.uncompressedSize)
        return fail("Failed writing to file", target->getFullPathName());

    target->setCreationTime(entry.fileTime);
    target->setLastModificationTime(entry.fileTime);
    target->setLastAccessTime(entry.fileTime);
    if (digest != nullptr)
        Md5::Final(digest->emplace().data(), md5);
    return juce::Result::ok();
}

/** Reads the file written for an entry back and compares its digest with the one the entry's bytes had
    as they were written; the error text, or empty when they match (and for folders, which have nothing
    to compare). */
juce::String VerifyWrittenEntry(UpdaterInstallComponentBase::UpdaterThread& thread,
                                const juce::ZipFile& archive, int index, const juce::File& root,
                                const std::optional<EntryDigest>& entryDigest)
{
    const auto& entry = *archive.getEntry(index);
    if (IsRestoreFolderEntry(entry.filename))
        return {};

    // An entry whose write ended early was never digested whole.
    if (!entryDigest.has_value())
        return Translated("Checksum calculation failed on", entry.filename);

    // The entry's bytes were digested while they were written; they count as digested now, so that
    // the bar stands for both sides of the comparison.
    thread.SetProgress(thread.current + static_cast<std::uint64_t>(entry.uncompressedSize));

    const auto target = ResolveRestoreEntryPath(root, entry.filename);
    if (!target.has_value())
        return Translated("Failed to open", GetRestoreEntryDisplayName(entry.filename));

    juce::FileInputStream written(*target);
    if (written.failedToOpen())
        return Translated("Failed to open", target->getFullPathName());

    // A digest that stopped early (a short read, a cancel) says nothing about the data.
    unsigned char fileDigest[16] = {};
    if (!thread.ComputeMd5WithProgress(written, entry.uncompressedSize, fileDigest, 0) ||
        thread.cancelRequested)
        return Translated("Checksum calculation failed on", entry.filename);

    // Bytes beyond the entry's size would not be part of either digest.
    if (Md5DigestToHex(entryDigest->data()) != Md5DigestToHex(fileDigest) || !written.isExhausted())
        return Translated("Failed checksum verification for", entry.filename);

    return {};
}

} // namespace

//==============================================================================
juce::String UsbBootComponent::InstallContentThread::TransferFiles(juce::ZipFile& package)
{
    const ServiceRestart serviceRestart(StopShellHwDetectionIfRunning());
    auto& clock = Platform::Clock::Current();
    // Until the first write, being asked to stop (Cancel, a quit, the screen going) ends the step.
    const auto stopped = [this] { return cancelRequested.load() || threadShouldExit(); };

    ResetProgress(5);
    const int bootResult = usb_boot_main(screen);
    if (bootResult == bootAborted)
        return {};
    if (bootResult != 0)
        return TRANS("Internal Error. USB Boot Mode Failure.");

    screen.SetStatusText(TRANS("Target device connected. Looking for mount point..."));
    juce::String volumeRoot;
    if (!WaitForRaspberryPiVolume(volumeRoot, stopped))
        return stopped() ? juce::String() : TRANS("Internal Error. Target device mount path not found.");

    screen.SetStatusText(TRANS("Mount point found..."));
    SetProgress(total);
    if (!clock.SleepUnless(settlePause, stopped))
        return {};

    // Streamed from the package: neither the archive nor its files are ever held in memory whole.
    const int archiveIndex = FindZipEntryBySuffix(package, restoreArchiveSuffix);
    const std::unique_ptr<juce::InputStream> entryStream(
        archiveIndex >= 0 ? package.createStreamForEntry(archiveIndex) : nullptr);
    if (entryStream == nullptr)
        return TRANS("Failed to open $filename file").replace("$filename", "boot partition data");

    screen.SetStatusText(TRANS("Writing files to device..."));
    // The toolkit would take whatever the archive's end claims as its directory, in one piece.
    RestoreArchiveStream archiveStream(*entryStream);
    if (!archiveStream.IsBounded())
        return TRANS("This is not a valid USB Boot file");
    juce::ZipFile archive(archiveStream);

    // Every name is checked before the first write, so that a hostile one leaves the volume untouched.
    const juce::File root(volumeRoot);
    for (int i = 0; i < archive.getNumEntries(); ++i)
        if (const auto& name = archive.getEntry(i)->filename;
            !ResolveRestoreEntryPath(root, name).has_value())
            return RefusedEntryName(name);

    // From here on a stop lets the restore finish, so that the screen knows to wait for it.
    if (!screen.BeginWriting())
        return {}; // asked to stop before anything was written

    const auto error = WriteVerifyAndDismount(archive, volumeRoot);
    screen.EndWriting();
    if (error.isNotEmpty())
        return error;

    screen.SetStatusText(TRANS("Files written successfully."));
    clock.Sleep(settlePause);

    screen.RequestState(done);
    return {};
}

juce::String UsbBootComponent::InstallContentThread::WriteVerifyAndDismount(juce::ZipFile& archive,
                                                                            const juce::String& volumeRoot)
{
    // However the restore fails from here on, what it wrote has to reach the instrument and the volume
    // has to be off the system before the user switches the instrument off or tries again.
    const auto failed = [&volumeRoot](const juce::String& error)
    {
        FlushAndDismountVolume(volumeRoot);
        return error;
    };

    const auto archiveSize = SumOfEntrySizes(archive);
    ResetProgress(archiveSize);

    // Each entry is digested as it is written, so that the verification reads only the volume.
    const juce::File root(volumeRoot);
    std::vector<std::optional<EntryDigest>> digests(static_cast<std::size_t>(archive.getNumEntries()));
    for (int i = 0; i < archive.getNumEntries(); ++i)
        if (const auto written = WriteEntry(*this, archive, i, root, &digests[static_cast<std::size_t>(i)]);
            written.failed())
            return failed(written.getErrorMessage());

    screen.SetStatusText(TRANS("Validating files on device..."));
    ResetProgress(2 * archiveSize);

    for (int i = 0; i < archive.getNumEntries(); ++i)
        if (const auto error =
                VerifyWrittenEntry(*this, archive, i, root, digests[static_cast<std::size_t>(i)]);
            error.isNotEmpty())
            return failed(error);

    screen.SetStatusText(TRANS("Unmounting device..."));
    Platform::Clock::Current().Sleep(settlePause);
    return FlushAndDismountVolume(volumeRoot);
}

//==============================================================================
juce::Result UsbBootComponent::InstallContentThread::WriteZipEntry(juce::ZipFile& archive, int index,
                                                                   const juce::File& baseFolder)
{
    return WriteEntry(*this, archive, index, baseFolder, nullptr);
}

} // namespace Corvane::Common
