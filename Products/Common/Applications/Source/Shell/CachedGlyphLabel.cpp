#include "Shell/CachedGlyphLabel.h"

#include "Shell/CommonLookAndFeel.h"

namespace Corvane::Common
{

CachedGlyphLabel::CachedGlyphLabel(const juce::String& nameAndText, juce::Font font,
                                   juce::Justification justification)
    : juce::Label(nameAndText, nameAndText)
{
    setFont(font);

    if (getJustificationType() != justification)
        setJustificationType(justification);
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

    const auto border = getBorderSize();
    const int width = getWidth() - border.getLeft() - border.getRight();
    const int height = getHeight() - border.getTop() - border.getBottom();
    const auto text = getText();

    if (text.isEmpty() || width <= 0 || height <= 0)
        return;

    const auto font = getFont();
    const int maximumLines = juce::jmax(1, (int)((float)height / font.getHeight()));

    glyphs.addFittedText(font, text, (float)border.getLeft(), (float)border.getTop(), (float)width,
                         (float)height, getJustificationType(), maximumLines, getMinimumHorizontalScale());
}

void CachedGlyphLabel::paint(juce::Graphics& g)
{
    g.fillAll(findColour(juce::Label::backgroundColourId));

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
    if (auto* editor = getCurrentTextEditor())
        editor->setBounds(getLocalBounds());

    UpdateGlyphs();
}

void CachedGlyphLabel::textWasChanged()
{
    UpdateGlyphs();
}

} // namespace Corvane::Common
