/*
 * Runs the install screen's state machine. Any thread requests a state through an atomic plus an
 * async update, and the message thread enters it in UpdateState, which shows or hides the status
 * line, progress bar and buttons and starts the worker for validation and transfer. The worker
 * thread carries a cancel flag. It is cleared when a step is requested and raised by StopWorker,
 * which then waits for the thread. That is why every call that changes the package or the worker
 * stops it first.
 */
#include "Shell/UpdaterInstallComponentBase.h"

#include "Shell/ApplicationContext.h"
#include "Shell/CommonLookAndFeel.h"

namespace Corvane::Common
{

UpdaterInstallComponentBase::UpdaterInstallComponentBase(ApplicationContext& applicationContext,
                                                         const juce::String& newComponentName,
                                                         UpdaterHeaderComponent* headerComponent)
    : juce::Component(newComponentName)
    , context(applicationContext)
    , header(headerComponent)
    , statusLabel(std::make_unique<AsyncLabel>("Message", TRANS("Please wait")))
    , startButton(std::make_unique<juce::TextButton>(TRANS("Start")))
    , cancelButton(std::make_unique<juce::TextButton>(TRANS("Cancel")))
    , progressBar(std::make_unique<ProgressBarComponent>())
{
    statusLabel->setFont(CommonLookAndFeel::GetFont(20.0f));
    statusLabel->setJustificationType(juce::Justification::centred);
    addAndMakeVisible(*statusLabel);

    CommonLookAndFeel::StyleAccentButton(*startButton);
    startButton->addListener(this);
    addAndMakeVisible(*startButton);

    cancelButton->addListener(this);
    addAndMakeVisible(*cancelButton);

    addChildComponent(*progressBar);
}

UpdaterInstallComponentBase::~UpdaterInstallComponentBase()
{
    // The worker is stopped first, so it can no longer request states. The pending update is then
    // cancelled so UpdateState never runs on a screen being destroyed, and the thread is deleted
    // last.
    StopWorker();
    cancelPendingUpdate();
    thread = nullptr;
}

//==============================================================================
void UpdaterInstallComponentBase::SetInstallFile(const void* data, std::size_t size)
{
    // The worker may still read the previous package: it has to end before the bytes change hands.
    StopWorker();
    // Safe to swap only now, because StopWorker has waited for any step still reading the old
    // bytes.
    packageData = data;
    packageSize = size;
    // Cleared before the request, so a Cancel arriving before validation starts is kept.
    ClearCancel();
    ForceRequest(validating);
}

void UpdaterInstallComponentBase::Cancel()
{
    StopWorker();
}

void UpdaterInstallComponentBase::StopWorker()
{
    if (thread == nullptr)
        return;

    // Both flags are raised, because a step may poll either cancelRequested or threadShouldExit.
    thread->cancelRequested = true;
    thread->signalThreadShouldExit();
    // The steps poll the flags; they never wait for the message thread, so this cannot dead-lock.
    thread->waitForThreadToExit(-1);
}

void UpdaterInstallComponentBase::SetThread(std::unique_ptr<UpdaterThread> newThread)
{
    StopWorker();
    thread = std::move(newThread);
}

void UpdaterInstallComponentBase::ClearCancel()
{
    // With no thread there is no flag to clear.
    if (thread != nullptr)
        thread->cancelRequested = false;
}

void UpdaterInstallComponentBase::StartWorker()
{
    if (thread == nullptr)
        return;

    // The previous step may still be returning after its last request; a running thread would not
    // start again.
    thread->waitForThreadToExit(-1);
    // startThread does nothing on a thread that is still running, hence the wait above.
    thread->startThread();
}

//==============================================================================
void UpdaterInstallComponentBase::RequestState(int state)
{
    // Comparing with the current state lets a worker repeat a request without re-entering the
    // state.
    if (currentState != state)
        ForceRequest(state);
}

void UpdaterInstallComponentBase::ForceRequest(int state)
{
    requestedState = state;
    // Only the last requestedState before the update runs is entered; earlier requests are
    // overwritten.
    triggerAsyncUpdate();
}

void UpdaterInstallComponentBase::ReportError(const juce::String& message)
{
    statusLabel->SetTextAsync(message);
    // The text is set before the request, so the failed state finds the message already in place.
    RequestState(failed);
}

void UpdaterInstallComponentBase::SetStatusText(const juce::String& text)
{
    statusLabel->SetTextAsync(text);
}

void UpdaterInstallComponentBase::UpdateState()
{
    // The requested state is read once here, so a request arriving during the switch waits for its
    // own update.
    currentState = requestedState.load();

    switch (currentState)
    {
    case validating:
        // Only validating begins an operation on the context; ready, failed and done end it.
        context.BeginOperation();
        statusLabel->setText(TRANS("Validating files..."), juce::dontSendNotification);
        cancelButton->setButtonText(TRANS("Cancel"));
        progressBar->setVisible(true);
        statusLabel->setVisible(true);
        // The worker starts only after the progress bar is visible, since it may report progress
        // straight away.
        StartWorker();
        startButton->setVisible(false);
        cancelButton->setVisible(true);
        break;

    case ready:
        context.EndOperation();
        statusLabel->setText(TRANS("Press Start to begin install."), juce::dontSendNotification);
        startButton->setButtonText(TRANS("Start"));
        progressBar->SetProgress(0.0);
        progressBar->setVisible(false);
        startButton->setVisible(true);
        cancelButton->setVisible(true);
        break;

    case transferring:
        statusLabel->setText(TRANS("Transferring files..."), juce::dontSendNotification);
        progressBar->setVisible(true);
        startButton->setVisible(false);
        // The same thread object runs again, now for the transfer step.
        StartWorker();
        break;

    case transferringLocked:
        cancelButton->setVisible(false);
        break;

    case failed:
        context.EndOperation();
        cancelButton->setVisible(true);
        startButton->setVisible(false);
        break;

    case done:
        context.EndOperation();
        break;

    default:
        break;
    }

    // Children were shown or hidden, so the subclass's layout runs again.
    resized();
}

void UpdaterInstallComponentBase::handleAsyncUpdate()
{
    UpdateState();
}

//==============================================================================
void UpdaterInstallComponentBase::buttonClicked(juce::Button* button)
{
    if (button == startButton.get())
    {
        // Start means two things: in ready it begins the transfer with a cleared cancel flag, and
        // in done it returns to ready.
        if (currentState == ready)
        {
            ClearCancel();
            ForceRequest(transferring);
        }
        else if (currentState == done)
        {
            ForceRequest(ready);
        }
    }
    else if (button == cancelButton.get())
    {
        // Read before Cancel, which subclasses may extend.
        const bool wasDone = currentState == done;
        Cancel();
        if (onClose)
            onClose(wasDone);
    }
}

void UpdaterInstallComponentBase::LayoutButtons(juce::Rectangle<int> area)
{
    const int x = area.getX();
    const int y = area.getY();
    const int w = area.getWidth();
    const bool startShown = startButton->isVisible();
    const bool cancelShown = cancelButton->isVisible();

    if (startShown && cancelShown)
    {
        // E.g. w 300 puts Start in the rightmost 100 pixels and Cancel at the left, 100 wide. When
        // w is 100 or less, Start takes all of it and Cancel gets zero width.
        const int s = juce::jmin(w, 100);
        startButton->setBounds(x + w - s, y, s, 25);
        cancelButton->setBounds(x, y, juce::jmin(w - s, 100), 25);
    }
    else if (startShown || cancelShown)
    {
        auto& shown = startShown ? *startButton : *cancelButton;
        // Centred at 100 wide. When the area is narrower than 100, the offset goes negative and
        // the button overhangs both sides.
        shown.setBounds(x + (w - 100) / 2, y, 100, 25);
    }
}

void UpdaterInstallComponentBase::paint(juce::Graphics& g)
{
    // The whole screen is filled with one fixed dark colour behind the children.
    g.fillAll(juce::Colour(0xff1c1c1c));
}

} // namespace Corvane::Common
