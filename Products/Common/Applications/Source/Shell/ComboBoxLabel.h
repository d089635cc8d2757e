#pragma once

#include "Shell/CachedGlyphLabel.h"

//==============================================================================
/**
    The text of a combo box: a cached-glyph label painted into a buffered image, with a small
    left and right inset.
*/
class ComboBoxLabel : public Corvane::Common::CachedGlyphLabel
{
public:
    ComboBoxLabel(const juce::String& nameAndText, juce::Font newFont)
        : CachedGlyphLabel(nameAndText, newFont, juce::Justification::centredLeft)
    {
        setBufferedToImage(true);
        setBorderSize(juce::BorderSize<int>(0, 4, 0, 2));
        setComponentID("ComboBoxCachedGlyphLabel");
    }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ComboBoxLabel)
};
