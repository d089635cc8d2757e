/*
 * Breaks text into lines no wider than a limit and shrinks fonts until a text fits an area. Text
 * is first split into paragraphs at its own newlines. Each paragraph is cut into pieces at the
 * places a line may break, and the pieces are packed greedily into lines. A line still too wide on
 * its own is then cut between characters. The balanced variant bisects the width for the narrowest
 * one that gives no more lines, and the shrinking functions re-break and re-test with Fits at each
 * half-pixel font step.
 */
#include "Shell/TextFitting.h"

#include <vector>

namespace Corvane::Common
{

namespace
{
// Text is compared with widths measured in floating point; a hair over does not show.
constexpr float tolerance = 0.5f;

bool IsJapanese(juce::juce_wchar c)
{
    return (c >= 0x3000 && c <= 0x30ff)     // punctuation, hiragana, katakana
           || (c >= 0x3400 && c <= 0x4dbf)  // ideographs
           || (c >= 0x4e00 && c <= 0x9fff)  //
           || (c >= 0xf900 && c <= 0xfaff)  //
           || (c >= 0xff00 && c <= 0xffef); // full-width forms
}

bool MayNotStartALine(juce::juce_wchar c)
{
    static const juce::String closing = juce::CharPointer_UTF8(
        ")]}.,:;!?"
        "\xe3\x80\x81\xe3\x80\x82\xef\xbc\x8c\xef\xbc\x8e\xe3\x83\xbb\xef\xbc\x9a\xef\xbc\x9b\xef\xbc\x9f"
        "\xef\xbc\x81\xe3\x83\xbc\xef\xbc\x89\xe3\x80\x8d\xe3\x80\x8f\xe3\x80\x91\xe3\x80\x95\xe3\x80\x89"
        "\xe3\x80\x8b\xe2\x80\x99\xe2\x80\x9d\xe3\x80\x85\xe3\x81\x81\xe3\x81\x83\xe3\x81\x85\xe3\x81\x87"
        "\xe3\x81\x89\xe3\x81\xa3\xe3\x82\x83\xe3\x82\x85\xe3\x82\x87\xe3\x82\xa1\xe3\x82\xa3\xe3\x82\xa5"
        "\xe3\x82\xa7\xe3\x82\xa9\xe3\x83\x83\xe3\x83\xa3\xe3\x83\xa5\xe3\x83\xa7\xe2\x80\xa6");
    return closing.containsChar(c);
}

bool MayNotEndALine(juce::juce_wchar c)
{
    static const juce::String opening = juce::CharPointer_UTF8(
        "([{"
        "\xef\xbc\x88\xe3\x80\x8c\xe3\x80\x8e\xe3\x80\x90\xe3\x80\x94\xe3\x80\x88\xe3\x80\x8a\xe2\x80\x98"
        "\xe2\x80\x9c");
    return opening.containsChar(c);
}

// A break falls before a character and never before a blank, so blanks stay at the end of the
// piece before them, where trimEnd can drop them. After a blank anything may start a piece.
// Otherwise a Japanese character is needed on one side, e.g. two Latin letters never part, while
// two kana part unless the second is listed as closing or the first as opening.
bool MayBreakBetween(juce::juce_wchar before, juce::juce_wchar after)
{
    if (juce::CharacterFunctions::isWhitespace(after))
        return false;
    if (juce::CharacterFunctions::isWhitespace(before))
        return true;
    return (IsJapanese(before) || IsJapanese(after)) && !MayNotStartALine(after) && !MayNotEndALine(before);
}

float Width(const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat(text);
}

/** The pieces between the places where a line may break; each keeps the blanks that follow it. */
std::vector<juce::String> SplitAtBreaks(const juce::String& paragraph)
{
    std::vector<juce::String> pieces;
    juce::String piece;
    juce::juce_wchar previous = 0;

    // previous is only read once piece holds a character, so its starting 0 never reaches
    // MayBreakBetween.
    for (auto p = paragraph.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (piece.isNotEmpty() && MayBreakBetween(previous, c))
        {
            pieces.push_back(piece);
            piece.clear();
        }
        piece += c;
        previous = c;
    }

    if (piece.isNotEmpty())
        pieces.push_back(piece);
    return pieces;
}

/** Moves whole lines off the front of line while it is wider than maxWidth, breaking between
    characters (at least one character a line). */
void BreakBetweenCharacters(juce::String& line, juce::StringArray& lines, const juce::Font& font,
                            float maxWidth)
{
    // Widths are measured without trailing blanks, which hang past the line end. A single
    // character is never split, even when it is wider than maxWidth.
    while (line.trimEnd().length() > 1 && Width(font, line.trimEnd()) > maxWidth + tolerance)
    {
        int count = 1;
        // count starts at 1 and grows while one more character still fits, so each pass moves at
        // least one character off and the loop ends.
        while (count < line.length() && Width(font, line.substring(0, count + 1)) <= maxWidth + tolerance)
            ++count;

        lines.add(line.substring(0, count).trimEnd());
        // The remainder stays in line, so the next piece can join it.
        line = line.substring(count);
    }
}

juce::StringArray BreakParagraph(const juce::String& paragraph, const juce::Font& font, float maxWidth)
{
    juce::StringArray lines;
    juce::String line;

    for (const auto& piece : SplitAtBreaks(paragraph))
    {
        const auto candidate = line + piece;
        // An empty line takes the piece whatever its width, so an over-wide piece is never lost;
        // BreakBetweenCharacters cuts it down right after.
        if (line.isEmpty() || Width(font, candidate.trimEnd()) <= maxWidth + tolerance)
        {
            line = candidate;
        }
        else
        {
            lines.add(line.trimEnd());
            line = piece;
        }

        BreakBetweenCharacters(line, lines, font, maxWidth);
    }

    // An empty paragraph yields no pieces, and this still adds one empty line for it, so blank
    // lines between paragraphs survive.
    if (line.isNotEmpty() || lines.isEmpty())
        lines.add(line.trimEnd());
    return lines;
}

juce::StringArray Paragraphs(const juce::String& text)
{
    juce::StringArray paragraphs;
    // Carriage returns are removed first, so text with CR LF line ends splits at each newline with
    // no stray characters left on the lines.
    paragraphs.addTokens(text.removeCharacters("\r"), "\n", {});
    return paragraphs;
}

float WidestLine(const juce::StringArray& lines, const juce::Font& font)
{
    float widest = 0.0f;
    for (const auto& line : lines)
        widest = juce::jmax(widest, Width(font, line));
    return widest;
}
} // namespace

//==============================================================================
juce::String TextFitting::BreakLines(const juce::String& text, const juce::Font& font, float maxWidth)
{
    juce::StringArray lines;
    for (const auto& paragraph : Paragraphs(text))
        lines.addArray(BreakParagraph(paragraph, font, maxWidth));
    return lines.joinIntoString("\n");
}

juce::String TextFitting::BreakLinesBalanced(const juce::String& text, const juce::Font& font, float maxWidth)
{
    juce::StringArray lines;
    for (const auto& paragraph : Paragraphs(text))
    {
        auto broken = BreakParagraph(paragraph, font, maxWidth);

        // The narrowest width that still gives as few lines.
        if (broken.size() > 1)
        {
            // maxWidth over the line count is the lower bound, and wide always gives no more lines
            // than maxWidth did. E.g. 300 pixels and 3 lines searches 100 to 300, for at most 12
            // halvings or until the bounds are within a pixel.
            float narrow = maxWidth / (float)broken.size(), wide = maxWidth;
            for (int step = 0; step < 12 && wide - narrow > 1.0f; ++step)
            {
                const auto middle = (narrow + wide) / 2.0f;
                if (BreakParagraph(paragraph, font, middle).size() <= broken.size())
                    wide = middle;
                else
                    narrow = middle;
            }
            // The last middle tested may have been a narrower one that failed, so the paragraph is
            // broken again at wide.
            broken = BreakParagraph(paragraph, font, wide);
        }

        lines.addArray(broken);
    }
    return lines.joinIntoString("\n");
}

float TextFitting::GetWidestLine(const juce::String& text, const juce::Font& font)
{
    return WidestLine(Paragraphs(text), font);
}

bool TextFitting::Fits(const juce::String& text, const juce::Font& font, float width, float height)
{
    const auto lines = Paragraphs(text);
    // Only the breaks already in the text count. jmax makes empty text need one line of height.
    return WidestLine(lines, font) <= width + tolerance &&
           (float)juce::jmax(1, lines.size()) * font.getHeight() <= height + tolerance;
}

float TextFitting::GetMinimumHeight(const juce::Font& preferred)
{
    // E.g. a 30-pixel font shrinks to 15, and a 12-pixel one to 8.
    return juce::jmax(8.0f, preferred.getHeight() * 0.5f);
}

TextFitting::Fitted TextFitting::FitToArea(const juce::String& text, const juce::Font& preferred, float width,
                                           float height, float minimumHeight)
{
    Fitted fitted;
    // E.g. preferred 15 and minimum 8 try 15, 14.5 and so on down to 8.5, then 8 itself. When the
    // steps would skip past minimumHeight, the last try uses it exactly. A preferred height
    // already below the minimum is tried once and returned.
    for (float size = preferred.getHeight();; size -= 0.5f)
    {
        const auto last = size - 0.5f < minimumHeight;
        fitted.font = preferred.withHeight(last ? juce::jmin(minimumHeight, preferred.getHeight()) : size);
        fitted.text = BreakLines(text, fitted.font, width);
        fitted.fits = Fits(fitted.text, fitted.font, width, height);

        if (fitted.fits || last)
            return fitted;
    }
}

TextFitting::Fitted TextFitting::FitLabelText(const juce::String& text, const juce::Font& font,
                                              juce::Rectangle<float> area)
{
    // Raising the height to one line lets a single unbroken line taller than the area count as
    // fitting.
    if (Fits(text, font, area.getWidth(), juce::jmax(area.getHeight(), font.getHeight())))
        return {font, text, true};

    // What does not fit even at the smallest size is left to the toolkit's squeezing and ellipsis.
    const auto fitted = FitToArea(text, font, area.getWidth(), area.getHeight(), GetMinimumHeight(font));
    // Returning the original text and font leaves it to the label's own drawing to squeeze or
    // elide.
    return fitted.fits ? fitted : Fitted{font, text, false};
}

bool TextFitting::EditorTextFits(const juce::TextEditor& editor)
{
    // The editor's text area grows past its bounds when the text does not fit.
    const auto border = editor.getBorder();
    // The laid-out text size is compared with the bounds less the border.
    return editor.getTextHeight() <= editor.getHeight() - border.getTopAndBottom() &&
           editor.getTextWidth() <= editor.getWidth() - border.getLeftAndRight();
}

bool TextFitting::FitEditorFont(juce::TextEditor& editor, const juce::Font& preferred, float minimumHeight)
{
    for (float size = preferred.getHeight();; size -= 0.5f)
    {
        // The same stepping as FitToArea. Each try applies the font to all of the text and then
        // measures the editor's layout again.
        const auto last = size - 0.5f < minimumHeight;
        editor.applyFontToAllText(
            preferred.withHeight(last ? juce::jmin(minimumHeight, preferred.getHeight()) : size));

        const auto fits = EditorTextFits(editor);
        if (fits || last)
            return fits;
    }
}

} // namespace Corvane::Common
