// The install screen's worker thread: the run of one step, and the checksum of zip entries that the
// steps verify.

#include "Object/Files/Md5.h"
#include "Shell/UpdaterInstallComponentBase.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace Corvane
{

// Returns the index of the first entry whose name ends with suffix, letter case counting, or -1
// when no entry matches.
int FindZipEntryBySuffix(juce::ZipFile& zip, const juce::String& suffix)
{
    for (int i = 0; i < zip.getNumEntries(); ++i)
        if (const auto* entry = zip.getEntry(i); entry != nullptr && entry->filename.endsWith(suffix))
            return i;

    return -1;
}

} // namespace Corvane

namespace Corvane::Common
{

namespace
{
// The number of bytes hashed per read, and so the step between progress updates and pauses.
constexpr int digestBlockSize = 131072;
}

UpdaterInstallComponentBase::UpdaterThread::UpdaterThread(UpdaterInstallComponentBase& ownerScreen)
    : juce::Thread("UpdaterThread")
    , owner(ownerScreen)
{
}

UpdaterInstallComponentBase::UpdaterThread::~UpdaterThread() = default;

// current grows across every checksum until the next reset, so a total that covers all verified
// entries gives one progress bar running across them.
void UpdaterInstallComponentBase::UpdaterThread::ResetProgress(std::uint64_t newTotal)
{
    total = newTotal;
    current = 0;
}

void UpdaterInstallComponentBase::UpdaterThread::run()
{
    // The package is read in place: the owner keeps it alive and unchanged until this thread has ended.
    juce::MemoryInputStream stream(owner.GetPackageData(), owner.GetPackageSize(), false);
    juce::ZipFile zip(stream);

    // Every state but validating runs the transfer. Only validating checks checksums and then asks
    // for the ready state.
    if (owner.GetCurrentState() != validating)
    {
        SetProgress(0);
        const auto error = TransferFiles(zip);
        if (error.isNotEmpty())
            owner.ReportError(error);
        return;
    }

    SetProgress(0);
    // Fewer than two entries, which includes data that is not a zip at all, fails before any
    // checksum is taken.
    if (zip.getNumEntries() < 2)
    {
        owner.ReportError(TRANS("Failed validation") + ": " + TRANS("Unable to read installation file"));
        return;
    }

    const auto error = ValidateFiles(zip);
    if (error.isNotEmpty())
        owner.ReportError(TRANS("Failed validation") + ": " + error);
    else
        owner.RequestState(ready);
}

juce::String UpdaterInstallComponentBase::UpdaterThread::VerifyZipEntryChecksum(
    juce::ZipFile& zip, const juce::String& nameSuffix, const juce::String& expectedHex, int pauseMs)
{
    const int index = FindZipEntryBySuffix(zip, nameSuffix);
    // A missing entry and an entry that cannot be opened give the same error.
    std::unique_ptr<juce::InputStream> entryStream(index >= 0 ? zip.createStreamForEntry(index) : nullptr);
    if (entryStream == nullptr)
        return TRANS("Failed to open") + ": " + nameSuffix;

    unsigned char digest[16] = {};
    // The entry's uncompressed size fixes how many bytes are hashed, and a stream that ends early
    // fails the check.
    if (!ComputeMd5WithProgress(*entryStream, zip.getEntry(index)->uncompressedSize, digest, pauseMs))
        return TRANS("Checksum calculation failed on") + ": " + nameSuffix;

    // Exact comparison of the lowercase text: an expected digest in capitals never matches.
    if (Md5DigestToHex(digest) != expectedHex.toStdString())
        return TRANS("Failed checksum verification for") + ": " + nameSuffix;

    return {};
}

bool UpdaterInstallComponentBase::UpdaterThread::ComputeMd5WithProgress(juce::InputStream& stream,
                                                                        std::int64_t length,
                                                                        unsigned char digest[16], int pauseMs)
{
    try
    {
        Md5::Context md5;
        Md5::Init(md5);
        std::vector<unsigned char> buffer(digestBlockSize);

        // A cancel stops the reading but still finalises, returning true with the digest of the
        // bytes read so far.
        while (length > 0 && !cancelRequested)
        {
            // Example: an entry of 300000 bytes is read as 131072, 131072 and 37856.
            const int n = (int)std::min<std::int64_t>(length, digestBlockSize);
            if (stream.read(buffer.data(), n) < n)
                return false;

            Md5::Update(md5, buffer.data(), (std::uint32_t)n);
            length -= n;

            current += (std::uint64_t)n;
            // With a total of 0, progress stays at zero instead of dividing by zero.
            UpdateProgress(total == 0 ? 0.0f : (float)current / (float)total);

            if (pauseMs != 0)
                juce::Thread::sleep(pauseMs);
        }

        Md5::Final(digest, md5);
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

} // namespace Corvane::Common
