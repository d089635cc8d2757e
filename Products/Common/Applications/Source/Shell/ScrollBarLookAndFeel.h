#pragma once

#include "Shell/CommonLookAndFeel.h"

//==============================================================================
/**
    The look and feel of the main window's viewport scroll bars: wider than the common ones, with
    a framed track behind a rounded thumb.
*/
class ScrollBarLookAndFeel : public Corvane::Common::CommonLookAndFeel
{
public:
    ScrollBarLookAndFeel() = default;

    void drawScrollbar(juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                       bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                       bool isMouseDown) override;
    int getDefaultScrollbarWidth() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ScrollBarLookAndFeel)
};
