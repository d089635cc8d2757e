/*
 * Keeps a glyph arrangement of the label's text that UpdateGlyphs rebuilds whenever resized or
 * textWasChanged runs; paint replays it in the enabled or disabled colours and draws a one-pixel
 * outline.
 */
#include "Shell/CachedGlyphLabel.h"

#include "Shell/CommonLookAndFeel.h"
#include "Shell/TextFitting.h"

namespace Corvane::Common
{

CachedGlyphLabel::CachedGlyphLabel(const juce::String& nameAndText, juce::Font newFont,
                                   juce::Justification newJustification)
    : juce::Label(nameAndText, nameAndText)
{
    setFont(newFont);

    if (getJustificationType() != newJustification)
        setJustificationType(newJustification);
}

CachedGlyphLabel::~CachedGlyphLabel() = default;

juce::Colour CachedGlyphLabel::GetTextColour()
{
    return isEnabled() ? findColour(juce::Label::textColourId)
                       : findColour(CommonLookAndFeel::disabledLabelTextColourId);
}

juce::Colour CachedGlyphLabel::GetOutlineColour()
{
    const auto outline = findColour(juce::Label::outlineColourId);
    return isEnabled() ? outline : outline.darker(0.4f);
}

void CachedGlyphLabel::UpdateGlyphs()
{
    glyphs.clear();

    const auto labelBorder = getBorderSize();
    const int width = getWidth() - labelBorder.getLeft() - labelBorder.getRight();
    const int height = getHeight() - labelBorder.getTop() - labelBorder.getBottom();
    const auto text = getText();

    // Leaves the arrangement empty, so paint then draws only the background and the outline.
    if (text.isEmpty() || width <= 0 || height <= 0)
        return;

    // A text that does not fit the area as it stands is broken into lines and shrunk until it does.
    const auto fitted = TextFitting::FitLabelText(
        text, getFont(),
        juce::Rectangle<int>(labelBorder.getLeft(), labelBorder.getTop(), width, height).toFloat());
    // Unchanged means the fitter kept both the text and the font height, that is, the text already
    // fitted as it was.
    const bool unchanged = fitted.text == text && fitted.font.getHeight() == getFont().getHeight();
    // A fitted text keeps the line count its breaks give, e.g. "a\nb" gives 2; otherwise as many
    // lines as the height holds, e.g. height 40 at font height 13 gives 3, and never fewer than 1.
    const int maximumLines = unchanged ? juce::jmax(1, (int)((float)height / fitted.font.getHeight()))
                                       : juce::StringArray::fromLines(fitted.text).size();

    // Horizontal squeezing is allowed only for the unfitted text; a fitted one is drawn at full
    // width since the fitter has already shrunk it.
    glyphs.addFittedText(fitted.font, fitted.text, (float)labelBorder.getLeft(), (float)labelBorder.getTop(),
                         (float)width, (float)height, getJustificationType(), maximumLines,
                         unchanged ? getMinimumHorizontalScale() : 1.0f);
}

void CachedGlyphLabel::paint(juce::Graphics& g)
{
    g.fillAll(findColour(juce::Label::backgroundColourId));

    // While being edited the text editor shows the text, so no glyphs are drawn and the outline
    // colour is set only when the label is enabled.
    if (!isBeingEdited())
    {
        if (g.clipRegionIntersects(getLocalBounds()))
        {
            g.setColour(GetTextColour());
            g.setFont(getFont());
            glyphs.draw(g, juce::AffineTransform());
        }

        g.setColour(GetOutlineColour());
    }
    else if (isEnabled())
    {
        g.setColour(GetOutlineColour());
    }

    g.drawRect(0, 0, getWidth(), getHeight(), 1);
}

void CachedGlyphLabel::resized()
{
    // Keeps an open editor covering the whole label.
    if (auto* textEditor = getCurrentTextEditor())
        textEditor->setBounds(getLocalBounds());

    UpdateGlyphs();
}

void CachedGlyphLabel::textWasChanged()
{
    UpdateGlyphs();
}

} // namespace Corvane::Common
