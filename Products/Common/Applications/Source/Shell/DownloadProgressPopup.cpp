/*
 * Builds and lays out the download popup: a centred title, a status line that the downloader
 * thread updates through the AsyncLabel, a progress bar and a Cancel button, stacked in a 410 by
 * 195 panel over the parent. Cancel only asks the owner to end the transfer; the popup closes
 * later, when the owner handles the completion.
 */
#include "Shell/CommonLookAndFeel.h"
#include "Shell/DownloaderWithProgress.h"

namespace Corvane::Common
{

DownloaderWithProgress::DownloadProgressPopup::DownloadProgressPopup(DownloaderWithProgress& downloader,
                                                                     const juce::String& titleText)
    : OverlayDialogComponent({}, CommonLookAndFeel::GetFont(20.0f), juce::Justification::centred)
    , title(std::make_unique<juce::Label>(titleText, titleText))
    , status(std::make_unique<AsyncLabel>("Downloading...", TRANS("Downloading...")))
    , progressBar(std::make_unique<ProgressBarComponent>())
    , cancelButton(std::make_unique<juce::TextButton>(TRANS("Cancel")))
    , owner(downloader)
{
    panelBounds.setSize(410, 195);

    title->setFont(CommonLookAndFeel::GetFont(20.0f));
    title->setJustificationType(juce::Justification::centred);

    status->setFont(CommonLookAndFeel::GetUiFontFor(status->getFont()));
    status->setJustificationType(juce::Justification::centred);

    for (auto* label : {title.get(), static_cast<juce::Label*>(status.get())})
        label->setColour(juce::Label::textColourId, findColour(CommonLookAndFeel::dialogTextColourId));

    cancelButton->setWantsKeyboardFocus(false);
    // This only sets the thread's exit flag; the transfer returns "Canceled" at its next step, and
    // OnDownloadComplete then closes the popup and shows no message for it.
    cancelButton->onClick = [this] { owner.CancelDownload(); };

    addAndMakeVisible(*title);
    addAndMakeVisible(*status);
    addAndMakeVisible(*progressBar);
    addAndMakeVisible(*cancelButton);
}

DownloaderWithProgress::DownloadProgressPopup::~DownloadProgressPopup() = default;

void DownloaderWithProgress::DownloadProgressPopup::resized()
{
    OverlayDialogComponent::resized();

    // Inside the margins the rows take 10 gap, 24 title, 20 gap, 20 status, 20 gap, 8 bar, 30 gap
    // and 22 button, 154 pixels in all; the bar is inset 20 on each side and the button is 80
    // wide, centred.
    auto area = panelBounds.reduced(horizontalMargin, verticalMargin);
    area.removeFromTop(10);
    title->setBounds(area.removeFromTop(24));
    area.removeFromTop(20);
    status->setBounds(area.removeFromTop(20));
    area.removeFromTop(20);
    progressBar->setBounds(area.removeFromTop(8).reduced(20, 0));
    area.removeFromTop(30);
    cancelButton->setBounds(area.removeFromTop(22).withSizeKeepingCentre(80, 22));
}

} // namespace Corvane::Common
