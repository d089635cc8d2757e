#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Corvane::Common
{

//==============================================================================
/**
    The content of the About box: the application icon on a dark gradient, the rights line and
    the version. ShowAsDialog opens it in a modal window of its own; the component outlives the
    window and can be shown again.
*/
class AboutComponent : public juce::Component
{
public:
    /** The icon is the embedded image of that resource name; without one no icon is drawn. */
    explicit AboutComponent(const juce::String& iconResourceName);
    ~AboutComponent() override;

    /** Opens the About box: a 600 x 400 modal window centred on the screen, closed by its close
        button or Escape. */
    void ShowAsDialog();

    //==============================================================================
    void paint(juce::Graphics&) override;
    void resized() override;

private:
    juce::Image icon;
    std::unique_ptr<juce::Label> rightsLabel;
    std::unique_ptr<juce::Label> versionLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AboutComponent)
};

} // namespace Corvane::Common
