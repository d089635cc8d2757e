#include "Shell/DownloaderWithProgress.h"

#include <limits>
#include <new>

namespace Corvane::Common
{
namespace
{
// Writes straight into the block in steps, without reserving again for each step (the block was
// reserved once, to the announced length).
class FastMemoryOutputStream : public juce::MemoryOutputStream
{
public:
    explicit FastMemoryOutputStream(juce::MemoryBlock& block)
        : juce::MemoryOutputStream(block, true)
    {
    }

    juce::int64 writeFromInputStream(juce::InputStream& source, juce::int64 maxNumBytesToWrite) override
    {
        return juce::OutputStream::writeFromInputStream(source, maxNumBytesToWrite);
    }
};

// A length the machine cannot hold is refused before anything is allocated; a failed allocation of one
// it might hold is refused too, instead of ending the process.
bool Reserve(juce::MemoryOutputStream& stream, juce::int64 length)
{
    const auto physicalBytes =
        static_cast<juce::uint64>(juce::jmax(0, juce::SystemStats::getMemorySizeInMegabytes())) << 20;
    const auto wanted = static_cast<juce::uint64>(length);

    // An unknown memory size (0) refuses nothing here; the allocation itself decides.
    if ((physicalBytes > 0 && wanted >= physicalBytes) || wanted >= std::numeric_limits<size_t>::max())
        return false;

    try
    {
        stream.preallocate(static_cast<size_t>(wanted));
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }

    return true;
}
} // namespace

//==============================================================================
DownloaderWithProgress::DownloaderWithProgress()
    : data(std::make_unique<juce::MemoryBlock>())
{
}

DownloaderWithProgress::~DownloaderWithProgress()
{
    // The thread writes into the block and the popup: it ends before either goes.
    StopThread();
    popup.reset();
    data.reset();
}

void DownloaderWithProgress::StartDownload(juce::Component& parent, const juce::String& title,
                                           const juce::String& url)
{
    // An entry without an address has nothing to fetch; the screens offer no download for it.
    if (url.trim().isEmpty())
        return;

    StopThread();
    data = std::make_unique<juce::MemoryBlock>();

    if (popup != nullptr)
        popup->Close(0);

    popup = std::make_unique<DownloadProgressPopup>(*this, title);
    popup->setBounds(0, 0, parent.getWidth(), parent.getHeight());
    popup->ShowOver(parent, nullptr);

    thread = std::make_unique<DownloaderThread>(*this, url, ++downloadNumber);
}

void DownloaderWithProgress::StopDownload()
{
    StopThread();

    if (popup != nullptr)
        popup->Close(0);
}

void DownloaderWithProgress::ReplaceData()
{
    StopDownload();
    data = std::make_unique<juce::MemoryBlock>();
}

void DownloaderWithProgress::CancelDownload()
{
    if (thread != nullptr)
        thread->signalThreadShouldExit();
}

void DownloaderWithProgress::StopThread()
{
    if (thread == nullptr)
        return;

    // Waits without a limit: killing the thread would leave the transfer's state undefined; it ends at
    // its next step, or when its connection times out.
    thread->stopThread(-1);
    thread.reset();
    // A completion it posted must not end a later download.
    ++downloadNumber;
}

void DownloaderWithProgress::OnDownloadComplete(const juce::String& errorMessage)
{
    thread.reset();

    if (popup != nullptr)
        popup->Close(0);

    if (errorMessage.isEmpty())
        DownloadFinished();
    else if (errorMessage != TRANS("Canceled"))
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon,
                                               TRANS("Download Failed"), errorMessage);
}

void DownloaderWithProgress::CompleteDownload(int number, const juce::String& errorMessage)
{
    if (number == downloadNumber && thread != nullptr)
        OnDownloadComplete(errorMessage);
}

//==============================================================================
DownloaderWithProgress::DownloaderThread::DownloaderThread(DownloaderWithProgress& downloader,
                                                           const juce::String& address, int number)
    : juce::Thread("Downloader")
    , owner(downloader)
    , url(address)
    , downloadNumber(number)
    , weakOwner(&downloader)
{
    startThread();
}

DownloaderWithProgress::DownloaderThread::~DownloaderThread()
{
    stopThread(-1);
}

void DownloaderWithProgress::DownloaderThread::run()
{
    SetProgress(0.0);
    const auto result = Download(*owner.data);

    juce::MessageManager::callAsync(
        [downloader = weakOwner, number = downloadNumber, message = result.getErrorMessage()]
        {
            if (auto* target = downloader.get())
                target->CompleteDownload(number, message);
        });
}

juce::Result DownloaderWithProgress::DownloaderThread::Download(juce::MemoryBlock& block)
{
    SetStatus(TRANS("Downloading..."));

    int statusCode = 0;
    const auto options = juce::URL::InputStreamOptions(juce::URL::ParameterHandling::inAddress)
                             .withExtraHeaders("Accept: application/octet-stream")
                             .withConnectionTimeoutMs(connectionTimeoutMs)
                             .withNumRedirectsToFollow(1)
                             .withStatusCode(&statusCode);

    const auto stream = juce::URL(url).createInputStream(options);

    if (stream == nullptr || statusCode != 200)
        return Fail();

    // -1 when the server announced no length.
    const juce::int64 total = stream->getTotalLength();
    FastMemoryOutputStream output(block);

    if (total > 0 && !Reserve(output, total))
        return Fail();

    juce::int64 count = 0;

    for (;;)
    {
        if (threadShouldExit())
            return juce::Result::fail(TRANS("Canceled"));

        juce::int64 copied = 0;
        try
        {
            copied = output.writeFromInputStream(*stream, bytesPerStep);
        }
        catch (const std::bad_alloc&)
        {
            // A body without a length, or longer than announced, may outgrow memory.
            return Fail();
        }

        if (copied > 0)
        {
            count += copied;
            SetStatus(TRANS("Downloading...") + " " + juce::File::descriptionOfSizeInBytes(count));
            SetProgress(static_cast<float>(count) / static_cast<float>(total));
            continue;
        }

        return count == total ? juce::Result::ok() : Fail();
    }
}

juce::Result DownloaderWithProgress::DownloaderThread::Fail() const
{
    return juce::Result::fail(TRANS("Failed to download from") + ": " + url);
}

void DownloaderWithProgress::DownloaderThread::SetStatus(const juce::String& text)
{
    // The popup is replaced only after this thread has ended.
    if (auto* shown = owner.popup.get())
        shown->GetStatusLabel().SetTextAsync(text);
}

void DownloaderWithProgress::DownloaderThread::SetProgress(double fraction)
{
    if (auto* shown = owner.popup.get())
        shown->GetProgressBar().SetProgress(fraction);
}

} // namespace Corvane::Common
