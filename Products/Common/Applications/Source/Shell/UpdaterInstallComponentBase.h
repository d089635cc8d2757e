#pragma once

#include "Object/Progress/ProgressUpdater.h"
#include "Shell/AsyncLabel.h"
#include "Shell/ProgressBarComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace Corvane
{
/** The index of the first entry, in the archive's order, whose file name ends with suffix (exact,
    case-sensitive); -1 when there is none. */
int FindZipEntryBySuffix(juce::ZipFile& zip, const juce::String& suffix);
} // namespace Corvane

namespace Corvane::Common
{
class ApplicationContext;
class UpdaterHeaderComponent;

//==============================================================================
/**
    The base of an install screen: it validates a package (an in-memory zip archive) on a worker
    thread, waits for the user to press Start, then transfers the package on the same thread, with a
    status line, a progress bar and Start and Cancel buttons throughout.

    A subclass creates its UpdaterThread (which supplies the two steps) in its constructor, lays the
    children out in resized() (LayoutButtons places the buttons) and may extend UpdateState and
    Cancel, calling the base's first. The owner hands the package over with SetInstallFile and keeps
    the bytes alive until the screen has stopped its worker: Cancel, the next SetInstallFile and the
    destructor all wait for the worker to end before they return.

    States (GetCurrentState): validating, ready, transferring, transferring past the point of no
    return, failed, done. A state is entered only on the message thread, by UpdateState, in answer to
    a request; requests made before the update runs coalesce, so only the last one is entered.
*/
class UpdaterInstallComponentBase : public juce::Component,
                                    public juce::Button::Listener,
                                    public juce::AsyncUpdater
{
public:
    enum State
    {
        validating = 0,
        ready = 1,
        transferring = 2,
        transferringLocked = 3, // past the point of no return: Cancel is hidden
        failed = 4,
        done = 5
    };

    //==============================================================================
    /**
        The screen's worker thread ("UpdaterThread"): run() validates the package in state 0 and
        transfers it otherwise. It is started once per step; it reaches the screen only through the
        thread-safe calls (RequestState, ReportError, SetStatusText, the progress bar). The message
        thread waits for it when it cancels, so a step polls cancelRequested (or threadShouldExit)
        and never waits for the message thread itself.
    */
    class UpdaterThread : public juce::Thread, public ProgressUpdater
    {
    public:
        explicit UpdaterThread(UpdaterInstallComponentBase& owner);
        ~UpdaterThread() override;

        void run() override;

        /** Checks the package; the empty text on success, else the error to show. */
        virtual juce::String ValidateFiles(juce::ZipFile& zip) = 0;

        /** Transfers the package; the empty text on success (the step requests state 5 itself), else
            the error to show. */
        virtual juce::String TransferFiles(juce::ZipFile& zip) = 0;

        /** The empty text when the first entry whose name ends with nameSuffix has the MD5 digest
            expectedHex (lowercase, compared exactly), else the error text naming nameSuffix. */
        juce::String VerifyZipEntryChecksum(juce::ZipFile& zip, const juce::String& nameSuffix,
                                            const juce::String& expectedHex, int pauseMs);

        /** Digests the next length bytes of stream, adding each block to current and reporting the
            progress; stops early (answering true with the digest of what was read) when a cancel is
            raised. False when the stream ends early or memory runs out; digest is then not written. */
        bool ComputeMd5WithProgress(juce::InputStream& stream, std::int64_t length, unsigned char digest[16],
                                    int pauseMs);

        /** Starts a step's count of work afresh: total = newTotal, current = 0. A raised cancel stays
            raised, so a Cancel that came before the step is not lost. */
        void ResetProgress(std::uint64_t newTotal);

    protected:
        UpdaterInstallComponentBase& owner;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(UpdaterThread)
    };

    //==============================================================================
    /** The component takes componentName as its name; header is the owner's and may be null. */
    UpdaterInstallComponentBase(ApplicationContext& context, const juce::String& componentName,
                                UpdaterHeaderComponent* header);

    /** Stops the worker (see StopWorker) before anything it uses goes. */
    ~UpdaterInstallComponentBase() override;

    /** Hands over a new package (not copied) and requests validation, whatever the current state.
        A worker still running on the previous package is stopped first. */
    virtual void SetInstallFile(const void* data, std::size_t size);

    /** Asks the running step to stop and waits until the worker has ended, so the owner may free the
        package afterwards. Subclasses that extend it call the base's. */
    virtual void Cancel();

    /** Enters the requested state (message thread only). Subclasses extend it, calling the base first. */
    virtual void UpdateState();

    /** Requests a state from any thread; nothing happens when it is the current one. */
    void RequestState(int state);

    /** Shows message in the status line and requests the failed state; from any thread. */
    void ReportError(const juce::String& message);

    /** Sets the status line from any thread. */
    void SetStatusText(const juce::String& text);

    /** Places Start and Cancel in area (its height is not used): both side by side, or the one
        visible centred. */
    void LayoutButtons(juce::Rectangle<int> area);

    int GetCurrentState() const noexcept { return currentState; }
    int GetRequestedState() const noexcept { return requestedState; }

    /** True once state has been entered and no other state is requested: until the message thread
        has run the update, the current state is still the previous one (a fresh screen is ready
        before its first validation has even begun). */
    bool IsSettledIn(int state) const noexcept { return currentState == state && requestedState == state; }

    /** Called when Cancel (in state 5 labelled by subclasses as they like) is pressed, with true when
        the screen is in the done state. */
    std::function<void(bool)> onClose;

    //==============================================================================
    void paint(juce::Graphics&) override;
    void buttonClicked(juce::Button*) override;
    void handleAsyncUpdate() override;

    // The package, for the worker's steps; set by SetInstallFile.
    const void* GetPackageData() const noexcept { return packageData; }
    std::size_t GetPackageSize() const noexcept { return packageSize; }

    AsyncLabel& GetStatusLabel() noexcept { return *statusLabel; }
    juce::TextButton& GetStartButton() noexcept { return *startButton; }
    juce::TextButton& GetCancelButton() noexcept { return *cancelButton; }
    ProgressBarComponent& GetProgressBar() noexcept { return *progressBar; }
    UpdaterThread* GetThread() const noexcept { return thread.get(); }

protected:
    /** Raises the worker's cancel and exit flags and waits until it has ended. Subclasses whose
        thread uses their own members call it first thing in their destructors. */
    void StopWorker();

    /** Makes thread the screen's worker, stopping and deleting any earlier one. */
    void SetThread(std::unique_ptr<UpdaterThread> newThread);

    ApplicationContext& context;
    UpdaterHeaderComponent* header;
    std::unique_ptr<AsyncLabel> statusLabel;
    std::unique_ptr<juce::TextButton> startButton;
    std::unique_ptr<juce::TextButton> cancelButton;
    std::unique_ptr<ProgressBarComponent> progressBar;
    std::unique_ptr<UpdaterThread> thread;
    std::atomic<int> currentState{ready};
    std::atomic<int> requestedState{ready};
    const void* packageData = nullptr;
    std::size_t packageSize = 0;
    juce::String packageProduct; // filled by the validation step

private:
    /** Sets the requested state and triggers the update, without comparing with the current one. */
    void ForceRequest(int state);

    /** Lets a new step start: clears the cancel flag when the step is requested, not when it starts,
        so that a Cancel in between is kept. */
    void ClearCancel();

    void StartWorker();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(UpdaterInstallComponentBase)
};

} // namespace Corvane::Common
