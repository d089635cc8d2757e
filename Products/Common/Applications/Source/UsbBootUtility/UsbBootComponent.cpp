#include "UsbBootUtility/UsbBootComponent.h"

#include "Shell/CommonLookAndFeel.h"
#include "Shell/TextFitting.h"
#include "Shell/UpdaterHeaderComponent.h"
#include "UsbBootClient.h"

#include <utility>

namespace Corvane::Common
{

namespace
{
constexpr int columnInset = 150;
constexpr float instructionFontHeight = 15.0f;
constexpr int fillDestination = juce::RectanglePlacement::fillDestination;
constexpr int quitPollIntervalMs = 20;

void StyleInstructionEditor(juce::TextEditor& editor)
{
    editor.setReadOnly(true);
    editor.setMultiLine(true, true);
    editor.setScrollbarsShown(false);
    editor.setLineSpacing(1.2f);
    editor.setColour(CommonLookAndFeel::readOnlyEditorBackgroundColourId, juce::Colour(0x00000000));
    editor.setFont(CommonLookAndFeel::GetFont(instructionFontHeight));
}
} // namespace

UsbBootComponent::UsbBootComponent(ApplicationContext& applicationContext,
                                   UpdaterHeaderComponent& headerComponent)
    : UpdaterInstallComponentBase(applicationContext, TRANS("USB Boot Utility"), &headerComponent)
    , instructionsText(std::make_unique<juce::TextEditor>())
    , warningText(std::make_unique<juce::TextEditor>())
    , instructionsPicture(std::make_unique<juce::ImageComponent>())
    , productList(std::make_unique<CompatibleProductListComponent>())
{
    SetThread(std::make_unique<InstallContentThread>(applicationContext, *this));

    StyleInstructionEditor(*instructionsText);
    StyleInstructionEditor(*warningText);
    warningText->setText(GetDriveWarning(), false);

    instructionsPicture->setImage(juce::Image(), juce::RectanglePlacement::centred);

    addAndMakeVisible(*instructionsText);
    addAndMakeVisible(*warningText);
    addAndMakeVisible(*instructionsPicture);
    addAndMakeVisible(*productList);
}

juce::String UsbBootComponent::GetDriveWarning()
{
#if JUCE_LINUX || JUCE_BSD
    // Only Windows offers to scan or repair a drive that appears; here the user is only warned off.
    return TRANS("WARNING!\nDO NOT SCAN, FIX, OR RE-FORMAT THE DRIVE.\n"
                 "The instrument will temporarily appear as a connected USB drive.\n"
                 "Changing this drive may render the instrument inoperable.");
#else
    return TRANS("WARNING!\nDO NOT SCAN, FIX, OR RE-FORMAT THE DRIVE.\n"
                 "The instrument will temporarily appear as a connected USB drive.\n"
                 "Windows may request to scan, \"fix,\" or re-format this drive.\n"
                 "Dismiss this request, since it may render the instrument inoperable.");
#endif
}

UsbBootComponent::~UsbBootComponent()
{
    stopTimer();
    // The worker writes this screen's own members; it has to end before they go.
    StopWorkerAndBoot();
}

//==============================================================================
void UsbBootComponent::SetPackage(const void* data, std::size_t size,
                                  const juce::String& incompatibleProductsText)
{
    // The previous worker may still write the list below or read the previous bytes.
    StopWorkerAndBoot();
    {
        const std::lock_guard<std::mutex> guard(writingLock);
        finishingBeforeQuit = false;
    }

    incompatibleProducts.clear();
    if (incompatibleProductsText.isNotEmpty())
        AddIncompatibleProducts(incompatibleProductsText);

    usb_boot_abort = 0;

    header->SetDevice({});
    header->SetVersion({});

    instructionsText->setVisible(false);
    warningText->setVisible(false);
    instructionsPicture->setVisible(false);
    productList->setVisible(false);

    SetInstallFile(data, size);
}

void UsbBootComponent::AddIncompatibleProducts(const juce::String& text)
{
    juce::StringArray tokens;
    tokens.addTokens(text, ",", {});

    for (const auto& token : tokens)
        incompatibleProducts.addIfNotAlreadyThere(token);
}

void UsbBootComponent::Cancel()
{
    usb_boot_abort = 1;
    StopWorkerAndBoot();
}

void UsbBootComponent::StopWorkerAndBoot()
{
    if (thread == nullptr)
        return;

    // Either it stops, or it finishes the restore it has begun writing (written, verified, flushed and
    // dismounted): either way it ends.
    AskWorkerToStop();
    thread->waitForThreadToExit(-1);
}

bool UsbBootComponent::AskWorkerToStop()
{
    // Under the lock the worker takes to begin writing: either it has begun, or it never will.
    const std::lock_guard<std::mutex> guard(writingLock);
    if (writing)
    {
        finishingBeforeQuit = true;
        return false;
    }

    // The boot client's device search looks only at the abort flag, not at the thread's cancel flag.
    if (thread->isThreadRunning())
        usb_boot_abort = 1;
    thread->cancelRequested = true;
    thread->signalThreadShouldExit();
    return true;
}

bool UsbBootComponent::QuitWhenWorkerHasEnded(std::function<void()> quitNow)
{
    if (thread == nullptr || !thread->isThreadRunning())
        return false;

    quitWhenWorkerHasEnded = std::move(quitNow);
    if (!AskWorkerToStop())
        // After the texts the worker has already sent; it sends none while the quit waits.
        statusLabel->SetTextAsync(GetFinishingText());

    // The message loop goes on meanwhile: the window answers while the worker ends.
    startTimer(quitPollIntervalMs);
    return true;
}

bool UsbBootComponent::IsFinishingBeforeQuit() const
{
    const std::lock_guard<std::mutex> guard(writingLock);
    return finishingBeforeQuit;
}

juce::String UsbBootComponent::GetFinishingText()
{
    return TRANS("Finishing the restore before quitting...");
}

void UsbBootComponent::timerCallback()
{
    if (thread != nullptr && thread->isThreadRunning())
        return;

    stopTimer();
    const auto quit = std::exchange(quitWhenWorkerHasEnded, {});
    {
        // A restore that failed after it had begun writing may leave the instrument unusable: the user
        // has to read why. The error stays until the user quits again, which then needs no wait.
        const std::lock_guard<std::mutex> guard(writingLock);
        if (finishingBeforeQuit && requestedState == failed)
        {
            finishingBeforeQuit = false;
            return;
        }
    }
    if (quit)
        quit();
}

bool UsbBootComponent::BeginWriting()
{
    const std::lock_guard<std::mutex> guard(writingLock);
    if (thread->cancelRequested || thread->threadShouldExit())
        return false;
    writing = true;
    return true;
}

bool UsbBootComponent::EndWriting()
{
    const std::lock_guard<std::mutex> guard(writingLock);
    writing = false;
    return finishingBeforeQuit;
}

//==============================================================================
void UsbBootComponent::SetStatusText(const juce::String& text)
{
    // While a quit waits, the status line keeps saying so; the progress bar still shows the steps.
    // Posted under the lock, so that no text can follow the one that says so.
    const std::lock_guard<std::mutex> guard(writingLock);
    if (!finishingBeforeQuit)
        UpdaterInstallComponentBase::SetStatusText(text);
}

void UsbBootComponent::SetBootStage(int stage)
{
    thread->SetProgress((std::uint64_t)juce::jmax(0, stage));

    if (stage >= 1)
        RequestState(transferringLocked);
}

juce::String UsbBootComponent::GetDisplayProduct() const
{
    return packageProduct.replace(" (original)", {});
}

//==============================================================================
void UsbBootComponent::UpdateState()
{
    const int previousState = currentState;
    UpdaterInstallComponentBase::UpdateState();

    switch (currentState)
    {
    case failed:
        // A refused package is no package to install: nothing of it stays in the header or the bar.
        if (previousState == validating)
        {
            header->SetDevice({});
            header->SetVersion({});
            progressBar->SetProgress(0.0);
        }
        break;

    case ready:
        instructionsText->setText(startInstructions, false);
        instructionsPicture->setImage(instructionsImage, fillDestination);
        productList->SetProducts(juce::StringArray(packageProduct), incompatibleProducts);
        statusLabel->setText(
            TRANS("Start the $product in USB Boot Mode.").replace("$product", GetDisplayProduct()),
            juce::dontSendNotification);
        instructionsText->setVisible(true);
        instructionsPicture->setVisible(true);
        productList->setVisible(true);
        progressBar->setVisible(false);
        break;

    case transferring:
        statusLabel->setText(
            TRANS("Waiting for $product in USB Boot Mode...").replace("$product", GetDisplayProduct()),
            juce::dontSendNotification);
        instructionsText->setVisible(false);
        warningText->setVisible(true);
        instructionsPicture->setVisible(false);
        productList->setVisible(false);
        progressBar->setVisible(true);
        break;

    case done:
        instructionsText->setText(completionInstructions, false);
        instructionsText->setVisible(true);
        warningText->setVisible(false);
        progressBar->setVisible(false);
        startButton->setVisible(false);
        cancelButton->setVisible(true);
        cancelButton->setButtonText(TRANS("Done"));
        break;

    default:
        break;
    }

    // Only the ready state's status lines up with the instructions below it; every other state centres
    // it, the validation after a ready state too.
    statusLabel->setJustificationType(currentState == ready ? juce::Justification::centredLeft
                                                            : juce::Justification::centred);
    resized();
}

//==============================================================================
void UsbBootComponent::resized()
{
    const juce::Rectangle<int> column(columnInset, 0, juce::jmax(0, getWidth() - 2 * columnInset),
                                      getHeight());

    if (currentState == ready)
        LayoutReady(column);
    else if (currentState == done)
        LayoutDone(column);
    else
        LayoutProgress(column);

    FitInstructionFonts();
}

void UsbBootComponent::FitInstructionFonts()
{
    // The areas are fixed; instructions longer than their area (Japanese ones above all) are shrunk
    // rather than cut off.
    const auto preferred = CommonLookAndFeel::GetFont(instructionFontHeight);

    for (auto* editor : {instructionsText.get(), warningText.get()})
        if (editor->isVisible() && !editor->getBounds().isEmpty())
            TextFitting::FitEditorFont(*editor, preferred, TextFitting::GetMinimumHeight(preferred));
}

void UsbBootComponent::LayoutReady(juce::Rectangle<int> column)
{
    column.removeFromTop(20);
    statusLabel->setBounds(column.removeFromTop(20));
    column.removeFromTop(8);
    instructionsText->setBounds(column.removeFromTop(250));

    auto band = column.removeFromTop(305);
    productList->setBounds(band.removeFromRight(150));
    band.removeFromRight(5);
    instructionsPicture->setBounds(band.removeFromTop(240));
    band.removeFromTop(40);
    LayoutButtons(band.removeFromTop(25));
}

void UsbBootComponent::LayoutStatusLine(juce::Rectangle<int>& column)
{
    column.removeFromTop(70);
    statusLabel->setBounds(column.removeFromTop(20));
    column.removeFromTop(40);
}

void UsbBootComponent::LayoutDone(juce::Rectangle<int> column)
{
    LayoutStatusLine(column);
    instructionsText->setBounds(column.removeFromTop(100));
    column.removeFromTop(30);
    cancelButton->setBounds(column.removeFromTop(25).withSizeKeepingCentre(100, 25));
}

void UsbBootComponent::LayoutProgress(juce::Rectangle<int> column)
{
    LayoutStatusLine(column);
    progressBar->setBounds(column.removeFromTop(8));
    column.removeFromTop(40);

    if (warningText->isVisible())
    {
        warningText->setBounds(column.removeFromTop(130));
        column.removeFromTop(40);
    }

    LayoutButtons(column.removeFromTop(25).withSizeKeepingCentre(230, 25));
}

} // namespace Corvane::Common
