#pragma once

#include "Shell/AsyncLabel.h"
#include "Shell/OverlayDialogComponent.h"
#include "Shell/ProgressBarComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Corvane::Common
{

//==============================================================================
/**
    A mix-in for components that fetch one file over the network into memory behind a progress popup.

    StartDownload shows a DownloadProgressPopup over a parent component and runs the transfer on a
    "Downloader" thread. When all announced bytes have arrived, DownloadFinished is called on the message
    thread and the bytes are in GetData(). A failure shows the "Download Failed" box; Cancel ends the
    transfer silently. Only one download runs per owner: starting another stops the running one first.

    The parent component must outlive the download, or the owner must be destroyed first: destroying the
    owner stops its thread before anything the thread uses goes away.
*/
class DownloaderWithProgress
{
public:
    class DownloaderThread;
    class DownloadProgressPopup;

    DownloaderWithProgress();
    virtual ~DownloaderWithProgress();

    /** Starts downloading the address and shows the popup, titled with the title, over the parent. An
        empty address starts nothing. */
    void StartDownload(juce::Component& parent, const juce::String& title, const juce::String& url);

    /** Stops a running download (exit flag, then waits for the thread) without a message or callback,
        and closes the popup. */
    void StopDownload();

    /** What the popup's Cancel button does: asks the running transfer to end at its next step; its
        completion then closes the popup without a message. */
    void CancelDownload();

    /** True from StartDownload until the completion has been handled on the message thread. */
    bool IsDownloading() const noexcept { return thread != nullptr; }

    /** The downloaded bytes: the last download's, or what a subclass put there. Its size is a size_t and
        may exceed what an int holds. */
    juce::MemoryBlock& GetData() noexcept { return *data; }

    /** Replaces the bytes by a new, empty block (the old one is freed); a running download is stopped
        first, as it writes into the old block. */
    void ReplaceData();

    /** The popup of the last download; null before the first. */
    DownloadProgressPopup* GetPopup() const noexcept { return popup.get(); }

    /** Ends a download on the message thread: closes the popup, then tells the subclass or the user. */
    void OnDownloadComplete(const juce::String& errorMessage);

    /** How long connecting may take, and how long a transfer may stall. */
    static constexpr int connectionTimeoutMs = 5000;

    /** The most bytes one step of the transfer copies. */
    static constexpr int bytesPerStep = 8192;

protected:
    /** Called on the message thread after a successful download; the bytes are in GetData(). */
    virtual void DownloadFinished() {}

private:
    void StopThread();
    void CompleteDownload(int number, const juce::String& errorMessage);

    std::unique_ptr<DownloaderThread> thread;
    std::unique_ptr<DownloadProgressPopup> popup;
    std::unique_ptr<juce::MemoryBlock> data;
    // Counts the downloads started and stopped, so that a completion finds out whether it is still the
    // current one.
    int downloadNumber = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE(DownloaderWithProgress)
    JUCE_DECLARE_NON_COPYABLE(DownloaderWithProgress)
};

//==============================================================================
/**
    The transfer of one download, on a thread named "Downloader". Cancellation is the thread's exit flag,
    which the transfer checks before every step.
*/
class DownloaderWithProgress::DownloaderThread : public juce::Thread
{
public:
    /** Starts the thread at once; the number tells the owner which download completes. */
    DownloaderThread(DownloaderWithProgress& owner, const juce::String& url, int downloadNumber);
    ~DownloaderThread() override;

    /** Fetches the address into the block; an empty error message means success. */
    juce::Result Download(juce::MemoryBlock& block);

    void run() override;

private:
    juce::Result Fail() const;
    void SetStatus(const juce::String& text);
    void SetProgress(double fraction);

    DownloaderWithProgress& owner;
    const juce::String url;
    const int downloadNumber;
    // Made on the message thread; the completion reads it there.
    const juce::WeakReference<DownloaderWithProgress> weakOwner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DownloaderThread)
};

//==============================================================================
/**
    The modal popup of a download: its title, a status line, a progress bar and a Cancel button, on a
    panel over the dimmed parent.
*/
class DownloaderWithProgress::DownloadProgressPopup : public OverlayDialogComponent
{
public:
    DownloadProgressPopup(DownloaderWithProgress& owner, const juce::String& title);
    ~DownloadProgressPopup() override;

    juce::Label& GetTitleLabel() noexcept { return *title; }
    AsyncLabel& GetStatusLabel() noexcept { return *status; }
    ProgressBarComponent& GetProgressBar() noexcept { return *progressBar; }
    juce::TextButton& GetCancelButton() noexcept { return *cancelButton; }

    //==============================================================================
    void resized() override;

private:
    std::unique_ptr<juce::Label> title;
    std::unique_ptr<AsyncLabel> status;
    std::unique_ptr<ProgressBarComponent> progressBar;
    std::unique_ptr<juce::TextButton> cancelButton;
    DownloaderWithProgress& owner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DownloadProgressPopup)
};

} // namespace Corvane::Common
