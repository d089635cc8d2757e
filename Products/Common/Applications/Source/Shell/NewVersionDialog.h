#pragma once

#include "Shell/CachedGlyphLabel.h"
#include "Shell/OverlayDialogComponent.h"

#include <memory>

namespace Corvane::Common
{
class ApplicationContext;

//==============================================================================
/**
    The offer of a newer version of the application, shown over a component.

    Update opens the version's address in the browser (only an http or https address: it came from the
    network) and forgets any declined version; Not Now remembers the version as declined when "Don't ask
    me again" is ticked, and forgets it otherwise (the setting "DontAskAgainForUpdateToVersion"). The
    dialog is made once and shown again for every offer; the tick stays between showings.
*/
class NewVersionDialog : public OverlayDialogComponent
{
public:
    NewVersionDialog(ApplicationContext& context, const juce::String& title, const juce::Font& titleFont,
                     juce::Justification titleJustification);
    ~NewVersionDialog() override;

    /** Shows the offer of the version, downloadable from the address, over the parent. */
    void Show(juce::Component& parent, const juce::String& version, const juce::String& url);

    /** The result codes with which the buttons close the dialog. */
    enum Result
    {
        notNowResult = 0,
        updateResult = 1
    };

    juce::Label& GetMessageLabel() noexcept { return *messageLabel; }
    juce::Label& GetHintLabel() noexcept { return *hintLabel; }
    juce::ToggleButton& GetDontAskToggle() noexcept { return *dontAskToggle; }
    juce::TextButton& GetNotNowButton() noexcept { return *notNowButton; }
    juce::TextButton& GetUpdateButton() noexcept { return *updateButton; }

    //==============================================================================
    void resized() override;

private:
    void HandleResult(int result, const juce::String& version, const juce::String& url);

    std::unique_ptr<CachedGlyphLabel> messageLabel;
    std::unique_ptr<CachedGlyphLabel> hintLabel;
    std::unique_ptr<juce::ToggleButton> dontAskToggle;
    std::unique_ptr<juce::TextButton> notNowButton;
    std::unique_ptr<juce::TextButton> updateButton;
    ApplicationContext& context;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NewVersionDialog)
};

} // namespace Corvane::Common
