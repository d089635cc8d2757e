#pragma once

#include "Shell/CachedGlyphLabel.h"

#include <memory>

namespace Corvane::Common
{

//==============================================================================
/**
    The base of the shell's in-window dialogs.

    Instead of opening a window, an overlay covers a parent component, dims it and draws a panel of
    fixed size in its middle, with an optional title row at the top of the panel, and runs modally
    over the parent. The owner keeps the overlay: ShowOver adds it to the parent and makes it modal,
    Close ends it with a result code and takes it off the parent again. Only the subclass's own
    buttons or the owner close it; Escape and clicks do not.

    A subclass sets the panel's size in its constructor and lays its children out inside the panel
    after calling the base's resized().
*/
class OverlayDialogComponent : public juce::Component
{
public:
    /** The component name by which overlays recognise each other. */
    static constexpr const char* componentName = "OverlayDialog";

    OverlayDialogComponent(const juce::String& title, const juce::Font& titleFont,
                           juce::Justification titleJustification);
    ~OverlayDialogComponent() override;

    /** Shows the overlay modally over the parent. Other modal components that are not overlays are
        dismissed (result 0); overlays already shown stay modal underneath. The callback, which
        JUCE's modal manager owns from here on, receives the result given to Close. */
    void ShowOver(juce::Component& parent, juce::ModalComponentManager::Callback* callback);

    /** Ends the dialog with the result and removes it from its parent. The overlay is not deleted. */
    void Close(int result);

    /** The panel inside the overlay. */
    juce::Rectangle<int> GetPanelBounds() const noexcept { return panelBounds; }

    //==============================================================================
    void paint(juce::Graphics&) override;
    void resized() override;

protected:
    const int verticalMargin = 16;
    const int horizontalMargin = 16;
    const int titleHeight = 38;

    /** Width and height are set by the subclass; resized() centres the panel. */
    juce::Rectangle<int> panelBounds;

    /** Present only when the title is not empty. */
    std::unique_ptr<CachedGlyphLabel> titleLabel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OverlayDialogComponent)
};

} // namespace Corvane::Common
