/*
 * Builds the panel that offers a newer version, fills its message for each offer, and turns the
 * button that closed it into a change of the declined-version setting. Show hands ShowOver a
 * callback that holds only a safe pointer to the dialog. If the dialog is deleted before a result
 * arrives, the result is dropped. Close, called by either button, delivers the result through the
 * modal manager to HandleResult.
 */
#include "Shell/NewVersionDialog.h"

#include "Platform/UrlOpener.h"
#include "Shell/ApplicationContext.h"
#include "Shell/CommonLookAndFeel.h"
#include "Shell/UserSettings.h"

namespace Corvane::Common
{

NewVersionDialog::NewVersionDialog(ApplicationContext& applicationContext, const juce::String& title,
                                   const juce::Font& titleFont, juce::Justification titleJustification)
    : OverlayDialogComponent(title, titleFont, titleJustification)
    , messageLabel(std::make_unique<CachedGlyphLabel>("new version", CommonLookAndFeel::GetFont(13.0f),
                                                      juce::Justification::centredLeft))
    , hintLabel(std::make_unique<CachedGlyphLabel>(TRANS("Press Update to begin download."),
                                                   CommonLookAndFeel::GetFont(13.0f),
                                                   juce::Justification::centredLeft))
    , dontAskToggle(std::make_unique<juce::ToggleButton>(TRANS("Don't ask me again")))
    , notNowButton(std::make_unique<juce::TextButton>(TRANS("Not Now")))
    , updateButton(std::make_unique<juce::TextButton>(TRANS("Update")))
    , context(applicationContext)
{
    // Only the size is set here; the base's resized() centres the 480 by 180 panel in the overlay.
    panelBounds.setSize(480, 180);

    for (auto* label : {messageLabel.get(), hintLabel.get()})
    {
        label->setColour(juce::Label::textColourId, findColour(CommonLookAndFeel::dialogTextColourId));
        addAndMakeVisible(*label);
    }

    // The buttons do not take keyboard focus, so clicking one leaves the focus where it was.
    for (juce::Button* button :
         {static_cast<juce::Button*>(dontAskToggle.get()), static_cast<juce::Button*>(notNowButton.get()),
          static_cast<juce::Button*>(updateButton.get())})
    {
        button->setWantsKeyboardFocus(false);
        addAndMakeVisible(*button);
    }

    // Close also takes the dialog off its parent but does not delete it, so the same object can
    // show the next offer.
    notNowButton->onClick = [this] { Close(notNowResult); };
    updateButton->onClick = [this] { Close(updateResult); };
}

NewVersionDialog::~NewVersionDialog() = default;

void NewVersionDialog::Show(juce::Component& parent, const juce::String& version, const juce::String& url)
{
    // The template is translated before the placeholders are replaced, so a translation must keep
    // both placeholders. The message is rebuilt on every showing.
    const auto text = TRANS("Version %VERSION% of %APPNAME% is now available.")
                          .replace("%VERSION%", version)
                          .replace("%APPNAME%", context.GetApplicationName());
    messageLabel->setText(text, juce::dontSendNotification);

    // The version and address are captured by value, so the result is handled with the offer that
    // was shown.
    ShowOver(parent,
             juce::ModalCallbackFunction::create(
                 [dialog = juce::Component::SafePointer<NewVersionDialog>(this), version, url](int result)
                 {
                     if (auto* shown = dialog.getComponent())
                         shown->HandleResult(result, version, url);
                 }));
}

void NewVersionDialog::HandleResult(int result, const juce::String& version, const juce::String& url)
{
    auto* settings = context.GetUserSettings();

    // Every result other than updateResult takes the Not Now branch.
    if (result == updateResult)
    {
        // The address came from the network: only a web address is handed to the browser.
        Platform::UrlOpener::OpenWebAddress(url);

        // Without user settings the choice is not stored in either branch.
        if (settings != nullptr)
            settings->setValue(UserSettings::DontAskAgainForUpdateToVersion, juce::String());
    }
    else if (settings != nullptr)
    {
        // A ticked box stores this version as declined and an unticked one clears it. The tick is
        // never reset, so it carries over to the next offer.
        settings->setValue(UserSettings::DontAskAgainForUpdateToVersion,
                           dontAskToggle->getToggleState() ? version : juce::String());
    }
}

void NewVersionDialog::resized()
{
    // The base centres panelBounds first, so the rows below are placed inside the panel's final
    // position.
    OverlayDialogComponent::resized();

    // Worked through for the 480 by 180 panel: 16 off each side and 10 more gives a width of 428.
    // The 38-pixel title row, the 16-pixel bottom margin and a 15-pixel gap leave 111 pixels,
    // starting 53 below the panel's top.
    auto area = panelBounds.reduced(horizontalMargin, 0);
    area.removeFromTop(titleHeight);
    area.removeFromBottom(verticalMargin);
    area.removeFromTop(15);
    area.reduce(10, 0);

    messageLabel->setBounds(area.removeFromTop(15));
    area.removeFromTop(3);
    hintLabel->setBounds(area.removeFromTop(15));
    area.removeFromTop(13);
    dontAskToggle->setBounds(area.removeFromTop(15));
    // The three 15-pixel rows and their gaps take 86 of the 111 pixels, which leaves a 25-pixel
    // strip for the 20-pixel buttons.
    area.removeFromTop(25);

    // The buttons sit 10 pixels either side of the centre, so the 20-pixel gap between them is
    // centred in the panel.
    const int centre = area.getX() + area.getWidth() / 2;
    notNowButton->setBounds(centre - 95, area.getY(), 85, 20);
    updateButton->setBounds(centre + 10, area.getY(), 85, 20);
}

} // namespace Corvane::Common
