/*
 * Draws the main viewport's scroll bars. The background colour shows as a one-pixel frame around
 * the track, and the thumb is a rounded rectangle inset from its slot that brightens while the
 * mouse is over the bar.
 */
#include "Shell/ScrollBarLookAndFeel.h"

void ScrollBarLookAndFeel::drawScrollbar(juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width,
                                         int height, bool isScrollbarVertical, int thumbStartPosition,
                                         int thumbSize, bool isMouseOver, bool)
{
    g.setColour(bar.findColour(juce::ScrollBar::backgroundColourId));
    g.fillRect(x, y, width, height);
    g.setColour(bar.findColour(juce::ScrollBar::trackColourId));
    // One pixel in from every edge, so the background shows as a frame. jmax keeps a bar under two
    // pixels wide from giving a negative size.
    g.fillRect(x + 1, y + 1, juce::jmax(0, width - 2), juce::jmax(0, height - 2));

    const auto thumb = isScrollbarVertical ? juce::Rectangle<int>(x, thumbStartPosition, width, thumbSize)
                                           : juce::Rectangle<int>(thumbStartPosition, y, thumbSize, height);
    // Three pixels off each side of the thumb's slot: the default width of 12 leaves a thumb 6
    // pixels across.
    const juce::Rectangle<int> inset(thumb.getX() + 3, thumb.getY() + 3, juce::jmax(0, thumb.getWidth() - 6),
                                     juce::jmax(0, thumb.getHeight() - 6));

    auto colour = bar.findColour(juce::ScrollBar::thumbColourId);

    if (isMouseOver)
        colour = colour.brighter(0.25f);

    g.setColour(colour);
    g.fillRoundedRectangle(inset.toFloat(), 4.0f);
}

int ScrollBarLookAndFeel::getDefaultScrollbarWidth()
{
    // Wider than the common look and feel's bars, which leaves room for the framed track around
    // the inset thumb.
    return 12;
}
