// The text drawing of CommonLookAndFeel that fits its area: message boxes and labels.

#include "Shell/CommonLookAndFeel.h"

#include <cmath>

namespace Corvane::Common
{

namespace
{
// The margin a message box keeps left of its text when it shows an icon (JUCE's layout).
constexpr int alertIconSpace = 80;
constexpr int alertTextTop = 30;
constexpr int largestAlertIcon = 48;

/** The text of a message box, broken into lines when JUCE's own layout would make it wider than the
    box may be. JUCE lays the text out about 300 + 2 * sqrt(font height * text width) pixels wide and
    breaks lines only at blanks; a text that it lays out narrower is left as it is. */
juce::String FitAlertText(const juce::String& text, const juce::Font& font)
{
    const auto maximum = CommonLookAndFeel::maximumAlertTextWidth;
    const auto natural = 300.0f + 2.0f * std::sqrt(font.getHeight() * font.getStringWidthFloat(text));

    bool fitsAsItIs = natural <= maximum;
    juce::StringArray words;
    words.addTokens(text, " \t\r\n", {});
    for (const auto& word : words)
        fitsAsItIs = fitsAsItIs && font.getStringWidthFloat(word) <= maximum;

    return fitsAsItIs ? text : TextFitting::BreakLinesBalanced(text, font, maximum);
}
} // namespace

//==============================================================================
juce::AlertWindow*
CommonLookAndFeel::createAlertWindow(const juce::String& title, const juce::String& message,
                                     const juce::String& button1, const juce::String& button2,
                                     const juce::String& button3, juce::MessageBoxIconType iconType,
                                     int numButtons, juce::Component* associatedComponent)
{
    // A box not attached to a component takes its width from the screen, not from the window.
    return LookAndFeel_V4::createAlertWindow(FitAlertText(title, getAlertWindowTitleFont()),
                                             FitAlertText(message, getAlertWindowMessageFont()), button1,
                                             button2, button3, iconType, numButtons, associatedComponent);
}

juce::Rectangle<int> CommonLookAndFeel::GetAlertIconBounds(const juce::AlertWindow& alert)
{
    const auto bounds = alert.getLocalBounds().reduced(1);
    const auto size = juce::jlimit(0, largestAlertIcon, bounds.getBottom() - alertTextTop - 10);
    return {bounds.getX() + (alertIconSpace - size) / 2, alertTextTop, size, size};
}

void CommonLookAndFeel::drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                     juce::TextLayout& textLayout)
{
    // JUCE's own box draws an oversized icon from beyond its top-left corner, under the title; here the
    // icon sits whole in the margin left of the text.
    constexpr float cornerSize = 4.0f;

    g.setColour(alert.findColour(juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle(alert.getLocalBounds().toFloat(), cornerSize, 2.0f);

    const auto bounds = alert.getLocalBounds().reduced(1);
    g.reduceClipRegion(bounds);

    g.setColour(alert.findColour(juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle(bounds.toFloat(), cornerSize);

    int iconSpaceUsed = 0;

    if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        const auto iconRect = GetAlertIconBounds(alert).toFloat();
        juce::Path icon;
        char character;
        juce::Colour colour;

        if (alert.getAlertType() == juce::MessageBoxIconType::WarningIcon)
        {
            character = '!';
            icon.addTriangle(iconRect.getCentreX(), iconRect.getY(), iconRect.getRight(),
                             iconRect.getBottom(), iconRect.getX(), iconRect.getBottom());
            icon = icon.createPathWithRoundedCorners(3.0f);
            colour = juce::Colour(0x66ff2a00);
        }
        else
        {
            character = alert.getAlertType() == juce::MessageBoxIconType::InfoIcon ? 'i' : '?';
            icon.addEllipse(iconRect);
            colour = juce::Colour(0xff00b0b9).withAlpha(0.4f);
        }

        // The mark is cut out of the shape, in its lower part where the triangle is wide enough.
        juce::GlyphArrangement mark;
        mark.addFittedText(juce::Font(iconRect.getHeight() * 0.6f, juce::Font::bold),
                           juce::String::charToString((juce::juce_wchar)(juce::uint8)character),
                           iconRect.getX(), iconRect.getY() + iconRect.getHeight() * 0.2f,
                           iconRect.getWidth(), iconRect.getHeight() * 0.8f, juce::Justification::centred, 1);
        mark.createPath(icon);

        icon.setUsingNonZeroWinding(false);
        g.setColour(colour);
        g.fillPath(icon);

        iconSpaceUsed = alertIconSpace;
    }

    g.setColour(alert.findColour(juce::AlertWindow::textColourId));
    const juce::Rectangle<int> textBounds(bounds.getX() + iconSpaceUsed, alertTextTop, bounds.getWidth(),
                                          bounds.getHeight() - getAlertWindowButtonHeight() - 20);
    textLayout.draw(g, textBounds.toFloat());
}

//==============================================================================
TextFitting::Fitted CommonLookAndFeel::GetFittedLabelText(juce::LookAndFeel& lookAndFeel, juce::Label& label)
{
    const auto area = lookAndFeel.getLabelBorderSize(label).subtractedFrom(label.getLocalBounds()).toFloat();
    return TextFitting::FitLabelText(label.getText(), lookAndFeel.getLabelFont(label), area);
}

void CommonLookAndFeel::drawLabel(juce::Graphics& g, juce::Label& label)
{
    const auto fitted = GetFittedLabelText(*this, label);
    if (label.isBeingEdited() ||
        (fitted.text == label.getText() && fitted.font.getHeight() == getLabelFont(label).getHeight()))
    {
        LookAndFeel_V4::drawLabel(g, label);
        return;
    }

    // As JUCE draws a label, with the font and line breaks that fit.
    g.fillAll(label.findColour(juce::Label::backgroundColourId));

    const auto alpha = label.isEnabled() ? 1.0f : 0.5f;
    const auto area = getLabelBorderSize(label).subtractedFrom(label.getLocalBounds());
    g.setColour(label.findColour(juce::Label::textColourId).withMultipliedAlpha(alpha));
    g.setFont(fitted.font);
    g.drawFittedText(fitted.text, area, label.getJustificationType(),
                     juce::StringArray::fromLines(fitted.text).size(), 1.0f);

    g.setColour(label.findColour(juce::Label::outlineColourId).withMultipliedAlpha(alpha));
    g.drawRect(label.getLocalBounds());
}

} // namespace Corvane::Common
