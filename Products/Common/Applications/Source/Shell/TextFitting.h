#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Corvane::Common
{

//==============================================================================
/**
    Line breaking and shrinking for texts that must fit an area: Japanese as well as English.

    JUCE breaks lines only at blanks, and Japanese puts none between words, so a Japanese sentence
    stays one line as wide as it is long. BreakLines also breaks between Japanese characters (never
    before closing punctuation nor after an opening bracket), and inside a run that is wider than the
    line on its own. The shrinking functions take a text's preferred font down, in half-pixel steps to
    a smallest height, until the text fits.
*/
struct TextFitting
{
    /** The text with line breaks added so that no line is wider than maxWidth, where it can be broken
        at all (a single character wider than the line stays). Breaks already in the text stay. */
    static juce::String BreakLines(const juce::String& text, const juce::Font& font, float maxWidth);

    /** As BreakLines, but each paragraph that needs breaking is broken into lines of about equal width,
        as few lines as at maxWidth. */
    static juce::String BreakLinesBalanced(const juce::String& text, const juce::Font& font, float maxWidth);

    /** True when every line of the text (broken only where it holds breaks) is at most width wide and
        all lines together are at most height high. */
    static bool Fits(const juce::String& text, const juce::Font& font, float width, float height);

    /** The widest line of the text, broken only where it holds breaks. */
    static float GetWidestLine(const juce::String& text, const juce::Font& font);

    struct Fitted
    {
        juce::Font font;
        juce::String text; // with the breaks that make it fit
        bool fits = false;
    };

    /** The largest font from the preferred one down to minimumHeight at which the text, broken into
        lines, fits the area; the smallest font (with fits false) when none does. */
    static Fitted FitToArea(const juce::String& text, const juce::Font& preferred, float width, float height,
                            float minimumHeight);

    /** A label's text as it is drawn in an area: unchanged when it fits as it stands (a single line
        taller than the area included), else as FitToArea has it, down to GetMinimumHeight; unchanged
        (with fits false) when even that does not fit. */
    static Fitted FitLabelText(const juce::String& text, const juce::Font& font, juce::Rectangle<float> area);

    /** Gives a word-wrapping editor the largest font from the preferred one down to minimumHeight at
        which all of its text shows within its bounds. False when even the smallest does not do. */
    static bool FitEditorFont(juce::TextEditor& editor, const juce::Font& preferred, float minimumHeight);

    /** True when all of a word-wrapping editor's text shows within its bounds. */
    static bool EditorTextFits(const juce::TextEditor& editor);

    /** The smallest height shrinking goes to: half the preferred height, not below 8 pixels. */
    static float GetMinimumHeight(const juce::Font& preferred);
};

} // namespace Corvane::Common
