#pragma once

#include "Shell/CachedGlyphLabel.h"
#include "Shell/CopyableComponentBase.h"

namespace Corvane::Common
{

//==============================================================================
/**
    A cached-glyph label bound to a framework object, with the right-click copy and paste menu of
    CopyableComponentBase.
*/
class CopyableCachedGlyphLabel : public CopyableComponentBase<CachedGlyphLabel>
{
public:
    CopyableCachedGlyphLabel(CopySource& source, const juce::String& nameAndText, juce::Font newFont,
                             juce::Justification newJustification)
        : CopyableComponentBase<CachedGlyphLabel>(source, nameAndText, newFont, newJustification)
    {
    }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CopyableCachedGlyphLabel)
};

} // namespace Corvane::Common
