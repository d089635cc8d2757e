/*
 * Adjusts the common look and feel for the updater screens. The constructor gives even and odd
 * list rows one colour and brightens the accent for hyperlink text. Row painting adds a separator
 * on top of the common background, and button text is drawn in the size-15 font from GetFont.
 */
#include "Shell/UpdaterLookAndFeel.h"

namespace Corvane::Common
{

UpdaterLookAndFeel::UpdaterLookAndFeel()
{
    // Even and odd rows share one colour, so the list does not alternate; the separator drawn in
    // PaintListRowBackground is what sets rows apart.
    setColour(evenRowColourId, juce::Colour(0xff202020));
    setColour(oddRowColourId, juce::Colour(0xff202020));
    setColour(juce::HyperlinkButton::textColourId, ButtonAccentColour.brighter(0.4f));
}

void UpdaterLookAndFeel::PaintListRowBackground(juce::Graphics& g, int rowNumber, int width, int height,
                                                bool rowIsSelected)
{
    CommonLookAndFeel::PaintListRowBackground(g, rowNumber, width, height, rowIsSelected);

    // A one-pixel separator along the bottom of the row.
    const auto clip = g.getClipBounds();
    g.setColour(findColour(evenRowColourId).brighter(0.1f));
    // The line is placed from the clip bounds, which match the row only when the whole row is
    // repainted; jmin keeps it inside a clip less than one pixel tall.
    g.fillRect(clip.withTop(clip.getBottom() - juce::jmin(1, clip.getHeight())));
}

void UpdaterLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button,
                                        bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    DrawButtonTextInFont(g, button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown, GetFont(15.0f));
}

} // namespace Corvane::Common
