/*
 * Draws an image's alpha channel filled with the component's Label::textColourId, placed by
 * RectanglePlacement flags. Changing that colour with setColour repaints the component.
 */
#include "Shell/TintedImageComponent.h"

namespace Corvane::Common
{

TintedImageComponent::TintedImageComponent(const juce::Image& imageToDraw, int placementFlags,
                                           juce::Colour tint)
    : image(imageToDraw)
    , placement(placementFlags)
{
    // Stored as a component colour, so a later setColour reaches colourChanged and a repaint.
    setColour(juce::Label::textColourId, tint);
}

TintedImageComponent::~TintedImageComponent() = default;

void TintedImageComponent::paint(juce::Graphics& g)
{
    // The current colour is the brush that the alpha-fill flag of drawImageTransformed paints
    // with.
    g.setColour(findColour(juce::Label::textColourId));

    if (!image.isValid())
        return;

    // The target is kept a hundredth of a pixel inside the bounds on every side, and clamped at
    // zero for an empty component.
    const juce::Rectangle<float> target(0.01f, 0.01f, juce::jmax((float)getWidth() - 0.02f, 0.0f),
                                        juce::jmax((float)getHeight() - 0.02f, 0.0f));
    const auto transform =
        juce::RectanglePlacement(placement).getTransformToFit(image.getBounds().toFloat(), target);

    g.drawImageTransformed(image, transform, true);
}

void TintedImageComponent::colourChanged()
{
    repaint();
}

} // namespace Corvane::Common
