#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Corvane::Common
{

//==============================================================================
/**
    Draws the shape of an image (its alpha) filled with one colour, placed in the component by
    RectanglePlacement flags. The tint is the component's Label::textColourId, so it can be
    changed with setColour like any colour.
*/
class TintedImageComponent : public juce::Component
{
public:
    TintedImageComponent(const juce::Image& image, int placement, juce::Colour tint);
    ~TintedImageComponent() override;

    void paint(juce::Graphics&) override;
    void colourChanged() override;

private:
    juce::Image image;
    int placement;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TintedImageComponent)
};

} // namespace Corvane::Common
