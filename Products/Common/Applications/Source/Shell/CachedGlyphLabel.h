#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Corvane::Common
{

//==============================================================================
/**
    A label that lays its text out once and repaints from that layout.

    The layout (a glyph arrangement fitted into the area inside the border) is rebuilt when the
    label is resized or its text changes; a change of font, justification or border shows at the
    next of those. Painting replays the cached glyphs, so repainting a label costs no text layout.
*/
class CachedGlyphLabel : public juce::Label
{
public:
    CachedGlyphLabel(const juce::String& nameAndText, juce::Font font, juce::Justification justification);
    ~CachedGlyphLabel() override;

    /** The text colour: the label's text colour, or the palette's disabled-label colour when disabled. */
    virtual juce::Colour GetTextColour();

    /** The outline colour: the label's outline colour, darkened when disabled. */
    virtual juce::Colour GetOutlineColour();

    /** Lays the text out again into the area inside the border. */
    void UpdateGlyphs();

    /** The cached layout. */
    const juce::GlyphArrangement& GetGlyphs() const noexcept { return glyphs; }

    //==============================================================================
    void paint(juce::Graphics&) override;
    void resized() override;

protected:
    void textWasChanged() override;

private:
    juce::GlyphArrangement glyphs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CachedGlyphLabel)
};

} // namespace Corvane::Common
