/*
 * Tests text breaking and font fitting against real measured widths of the two look-and-feel
 * fonts. Latin text may break only at blanks. Japanese text, which has no blanks, breaks between
 * characters but never before closing punctuation. A run wider than the line breaks between
 * characters. The balanced variant is compared with greedy breaking at the same width. The fitting
 * functions shrink a preferred font toward a minimum height until the broken text fits an area, or
 * until a text editor shows its whole text.
 */
#include "ShellTestSupport.h"

#include "Shell/CommonLookAndFeel.h"
#include "Shell/TextFitting.h"

#include <gtest/gtest.h>

namespace Corvane::Common
{
namespace
{
// "Make sure that the product you selected matches the hardware you are updating. Selecting the wrong
// device can damage the hardware." in Japanese: no blank anywhere.
const juce::String japaneseSentence = juce::CharPointer_UTF8(
    "\xe9\x81\xb8\xe6\x8a\x9e\xe3\x81\x97\xe3\x81\x9f\xe8\xa3\xbd\xe5\x93\x81\xe3\x81\x8c\xe3\x80\x81\xe3"
    "\x82\xa2\xe3\x83\x83\xe3\x83\x97\xe3\x83\x87\xe3\x83\xbc\xe3\x83\x88\xe3\x81\x99\xe3\x82\x8b\xe3\x83"
    "\x8f\xe3\x83\xbc\xe3\x83\x89\xe3\x82\xa6\xe3\x82\xa7\xe3\x82\xa2\xe3\x81\xa8\xe4\xb8\x80\xe8\x87\xb4"
    "\xe3\x81\x97\xe3\x81\xa6\xe3\x81\x84\xe3\x82\x8b\xe3\x81\x93\xe3\x81\xa8\xe3\x82\x92\xe7\xa2\xba\xe8"
    "\xaa\x8d\xe3\x81\x97\xe3\x81\xa6\xe3\x81\x8f\xe3\x81\xa0\xe3\x81\x95\xe3\x81\x84\xe3\x80\x82\xe8\xaa"
    "\xa4\xe3\x81\xa3\xe3\x81\x9f\xe6\xa9\x9f\xe5\x99\xa8\xe3\x82\x92\xe9\x81\xb8\xe6\x8a\x9e\xe3\x81\x99"
    "\xe3\x82\x8b\xe3\x81\xa8\xe3\x80\x81\xe3\x83\x8f\xe3\x83\xbc\xe3\x83\x89\xe3\x82\xa6\xe3\x82\xa7\xe3"
    "\x82\xa2\xe3\x81\x8c\xe6\x90\x8d\xe5\x82\xb7\xe3\x81\x99\xe3\x82\x8b\xe3\x81\x8a\xe3\x81\x9d\xe3\x82"
    "\x8c\xe3\x81\x8c\xe3\x81\x82\xe3\x82\x8a\xe3\x81\xbe\xe3\x81\x99\xe3\x80\x82");

// Both font helpers take the typeface from CommonLookAndFeel and set only the height, so a test
// measures with the same font it hands to TextFitting.
juce::Font JapaneseFont(float height)
{
    return CommonLookAndFeel::GetNotoSansJpFont().withHeight(height);
}

juce::Font LatinFont(float height)
{
    return CommonLookAndFeel::GetRobotoFont().withHeight(height);
}

/** Checks the lines of a broken text: none wider than the width, nothing of the text lost. */
void ExpectBrokenWithin(const juce::String& original, const juce::String& broken, const juce::Font& font,
                        float width)
{
    const auto lines = juce::StringArray::fromLines(broken);
    // The half-pixel allowance absorbs rounding in float width measurement; a wider line fails and
    // prints the offending line.
    for (const auto& line : lines)
        EXPECT_LE(font.getStringWidthFloat(line), width + 0.5f) << line;

    // Newlines and blanks are removed from both sides before comparing, because a break may
    // replace a blank; any other character lost or added still fails.
    EXPECT_EQ(broken.removeCharacters("\n "), original.removeCharacters("\n "));
}

//==============================================================================
TEST(TextFitting, BreaksLatinTextAtBlanksOnly)
{
    const auto font = LatinFont(16.0f);
    const juce::String text = "Failed to download product info. Check your internet connection.";
    // The width is exactly that of the first sentence, so the line fits up to "info." and the next
    // word forces a break there.
    const auto width = font.getStringWidthFloat("Failed to download product info.");

    const auto broken = TextFitting::BreakLines(text, font, width);
    // The blank at the break is dropped, not carried to the start of the second line.
    EXPECT_EQ(broken, "Failed to download product info.\nCheck your internet connection.");

    // A text that fits, and the breaks it already has, stay as they are.
    EXPECT_EQ(TextFitting::BreakLines("A\nB c", font, 500.0f), "A\nB c");
}

TEST(TextFitting, BreaksJapaneseBetweenCharactersButNotBeforeClosingPunctuation)
{
    const auto font = JapaneseFont(19.2f);
    const juce::String closing = juce::CharPointer_UTF8("\xe3\x80\x81\xe3\x80\x82"); // "、。"

    // Each of the four widths makes the sentence need more than one line, so every pass exercises
    // breaks between characters; SCOPED_TRACE names the failing width.
    for (const float width : {120.0f, 200.0f, 333.0f, 480.0f})
    {
        SCOPED_TRACE(width);
        const auto broken = TextFitting::BreakLines(japaneseSentence, font, width);
        ExpectBrokenWithin(japaneseSentence, broken, font, width);

        const auto lines = juce::StringArray::fromLines(broken);
        EXPECT_GT(lines.size(), 1);
        // No line may start with one of the closing marks, so such a mark stays on the line before
        // it.
        for (const auto& line : lines)
            EXPECT_FALSE(closing.containsChar(line[0])) << line;
    }
}

TEST(TextFitting, BreaksARunWiderThanTheLineBetweenCharacters)
{
    const auto font = LatinFont(16.0f);
    const juce::String path =
        "Unable to save file at /tmp/a/very/long/folder/name/that/does/not/fit/ZelmOne.zip";

    // After "at " the path has no blank and is wider than 150, so the break must fall between its
    // characters.
    const auto broken = TextFitting::BreakLines(path, font, 150.0f);
    ExpectBrokenWithin(path, broken, font, 150.0f);

    // Not even one character fits: one character a line, nothing lost, no endless loop.
    EXPECT_EQ(TextFitting::BreakLines("abc", font, 1.0f), "a\nb\nc");
    // An empty text comes back empty, not as a blank line.
    EXPECT_EQ(TextFitting::BreakLines("", font, 10.0f), "");
}

TEST(TextFitting, BalancedLinesAreAboutEquallyWideAndAsFew)
{
    const auto font = JapaneseFont(19.2f);
    const float width = 400.0f;

    // Greedy breaking at the same width supplies the line count that the balanced result must
    // keep.
    const auto greedy = juce::StringArray::fromLines(TextFitting::BreakLines(japaneseSentence, font, width));
    const auto balancedText = TextFitting::BreakLinesBalanced(japaneseSentence, font, width);
    const auto balanced = juce::StringArray::fromLines(balancedText);
    ExpectBrokenWithin(japaneseSentence, balancedText, font, width);

    ASSERT_EQ(balanced.size(), greedy.size());
    ASSERT_GT(balanced.size(), 1);
    const auto last = font.getStringWidthFloat(balanced[balanced.size() - 1]);
    const auto first = font.getStringWidthFloat(balanced[0]);
    // The last line must be wider than 60% of the first; greedy breaking fills each line up to the
    // width and can leave a short last line.
    EXPECT_GT(last, first * 0.6f);
}

TEST(TextFitting, FitToAreaShrinksUntilTheTextFits)
{
    const auto preferred = JapaneseFont(18.0f);

    // Fits at the preferred size: unchanged font.
    auto fitted = TextFitting::FitToArea("OK", preferred, 100.0f, 20.0f, 9.0f);
    // FitToArea takes the width, the height and the minimum font height after the preferred font;
    // "OK" fits at 18 in 100 by 20, so the height stays 18.
    EXPECT_TRUE(fitted.fits);
    EXPECT_EQ(fitted.font.getHeight(), preferred.getHeight());

    // Two lines' worth in a one-and-a-half line area: smaller, broken, and fitting.
    fitted = TextFitting::FitToArea(japaneseSentence, preferred, 700.0f, 30.0f, 9.0f);
    EXPECT_TRUE(fitted.fits);
    EXPECT_LT(fitted.font.getHeight(), preferred.getHeight());
    // The returned text is the broken one, and Fits confirms that it fits the 700 by 30 area at
    // the returned font.
    EXPECT_TRUE(TextFitting::Fits(fitted.text, fitted.font, 700.0f, 30.0f));

    // Nothing fits: the smallest font, and it says so.
    fitted = TextFitting::FitToArea(japaneseSentence, preferred, 50.0f, 10.0f, 9.0f);
    EXPECT_FALSE(fitted.fits);
    // When even the 9-point minimum fails, the minimum font is still returned, with fits false.
    EXPECT_EQ(fitted.font.getHeight(), 9.0f);
}

TEST(TextFitting, AnEditorsFontShrinksUntilItsWholeTextShows)
{
    juce::TextEditor editor;
    // Multi-line with word wrap and no scrollbars, so the wrapped text must show within the 300 by
    // 60 bounds rather than scroll.
    editor.setMultiLine(true, true);
    editor.setScrollbarsShown(false);
    editor.setBounds(0, 0, 300, 60);
    const auto preferred = JapaneseFont(18.0f);
    editor.setFont(preferred);

    editor.setText(japaneseSentence, false);
    EXPECT_FALSE(TextFitting::EditorTextFits(editor));

    // FitEditorFont returns whether the text fits after shrinking, taking the preferred font and
    // the 9-point floor as FitToArea does.
    EXPECT_TRUE(TextFitting::FitEditorFont(editor, preferred, 9.0f));
    EXPECT_TRUE(TextFitting::EditorTextFits(editor));
    EXPECT_LT(editor.getFont().getHeight(), preferred.getHeight());
    // Only the font changes; no line breaks are inserted into the editor's text.
    EXPECT_EQ(editor.getText(), japaneseSentence);

    // A short text keeps the preferred size.
    editor.setText("OK", false);
    EXPECT_TRUE(TextFitting::FitEditorFont(editor, preferred, 9.0f));
    // FitEditorFont starts again from the preferred font, so a short text after a long one gets
    // the full size back.
    EXPECT_EQ(editor.getFont().getHeight(), preferred.getHeight());
}
} // namespace
} // namespace Corvane::Common
