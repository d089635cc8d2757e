#pragma once

#include "Shell/CommonLookAndFeel.h"

namespace Corvane::Common
{

//==============================================================================
/**
    The look and feel the updater applications install: the common one with flatter list rows
    separated by a thin line, larger button text and accent-coloured hyperlinks.
*/
class UpdaterLookAndFeel : public CommonLookAndFeel
{
public:
    UpdaterLookAndFeel();

    void PaintListRowBackground(juce::Graphics&, int rowNumber, int width, int height,
                                bool rowIsSelected) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(UpdaterLookAndFeel)
};

} // namespace Corvane::Common
