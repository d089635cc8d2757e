/*
 * Tests CachedGlyphLabel, which lays its text out into a glyph arrangement when its size or text
 * changes and paints from that layout. The LookAndFeelTest fixture renders it into images. Layout
 * checks read the glyphs through GetGlyphs, and paint checks compare the set of colours in the
 * rendered image.
 */
#include "ShellTestSupport.h"

#include "Shell/CachedGlyphLabel.h"
#include "Shell/CommonLookAndFeel.h"

#include <gtest/gtest.h>

#include <set>

namespace Corvane::Common
{
namespace
{
using Testing::Pixel;

class CachedGlyphLabelTest : public Testing::LookAndFeelTest
{
protected:
    // Glyphs on one line share a baseline, so the number of distinct baseline values is the number
    // of lines.
    static int CountLines(const CachedGlyphLabel& label)
    {
        std::set<float> baselines;
        auto& glyphs = const_cast<juce::GlyphArrangement&>(label.GetGlyphs());

        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
            baselines.insert(glyphs.getGlyph(i).getBaselineY());

        return (int)baselines.size();
    }

    // Collects each distinct ARGB value, so a test can require that only the background and
    // outline colours appear.
    static std::set<juce::uint32> Colours(const juce::Image& image)
    {
        std::set<juce::uint32> colours;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                colours.insert(Pixel(image, x, y));

        return colours;
    }
};

TEST_F(CachedGlyphLabelTest, LabelWithoutRoomOrTextPaintsOnlyBackgroundAndOutline)
{
    struct Case
    {
        const char* text;
        juce::BorderSize<int> border;
    };
    // Empty text, borders of 60 + 60 that use all 120 px of width, and borders of 10 + 10 that use
    // all 20 px of height: each leaves nothing to lay out.
    const Case cases[] = {{"", {1, 5, 1, 5}},
                          {"Waiting for device...", {0, 60, 0, 60}},  // no width left
                          {"Waiting for device...", {10, 0, 10, 0}}}; // no height left

    for (const auto& c : cases)
    {
        CachedGlyphLabel label("Status", CommonLookAndFeel::GetFont(14.0f), juce::Justification::centredLeft);
        label.setBorderSize(c.border);
        label.setColour(juce::Label::backgroundColourId, juce::Colour(0xff102030));
        label.setColour(juce::Label::outlineColourId, juce::Colour(0xff405060));
        label.setText(c.text, juce::dontSendNotification);
        label.setSize(120, 20);

        EXPECT_EQ(label.GetGlyphs().getNumGlyphs(), 0) << c.text;
        const auto image = Testing::Render(label);
        EXPECT_EQ(Colours(image), (std::set<juce::uint32>{0xff102030, 0xff405060})) << c.text;
        // The outline runs along the edges, checked here on the left edge and at the bottom-right
        // corner.
        EXPECT_EQ(Pixel(image, 0, 10), 0xff405060u);
        EXPECT_EQ(Pixel(image, 119, 19), 0xff405060u);
    }
}

TEST_F(CachedGlyphLabelTest, LinesAllowedFollowTheAreaHeightOverTheFontHeight)
{
    const juce::String longText =
        "Turn off the instrument and connect it with a USB cable, then hold the buttons";

    // At 12 the text does not fit three lines: it is shrunk until all of it fits, in four. At 40 not
    // even half the size fits: the toolkit fits it into the one line there is room for.
    for (const auto& [fontHeight, expectedLines] : {std::pair{12.0f, 4}, std::pair{40.0f, 1}})
    {
        CachedGlyphLabel label("Instructions", juce::Font(fontHeight), juce::Justification::topLeft);
        // The 2 px top and bottom borders leave 36 of the 40 px for lines.
        label.setBorderSize(juce::BorderSize<int>(2, 0, 2, 0));
        // A scale of 1 rules out squeezing glyphs sideways, so the text can only be wrapped or
        // shrunk to fit.
        label.setMinimumHorizontalScale(1.0f);
        label.setSize(90, 40);
        label.setText(longText, juce::dontSendNotification);

        EXPECT_EQ(CountLines(label), expectedLines) << "font " << fontHeight;
    }
}

TEST_F(CachedGlyphLabelTest, LayoutIsRebuiltOnTextChangeAndResize)
{
    CachedGlyphLabel label("Title", CommonLookAndFeel::GetFont(14.0f), juce::Justification::centred);
    EXPECT_EQ(label.getName(), "Title");
    EXPECT_EQ(label.getText(), "Title");
    // The text is set, but no layout is built until the label has a size.
    EXPECT_EQ(label.GetGlyphs().getNumGlyphs(), 0) << "nothing laid out before the first resize";

    label.setSize(200, 30);
    // One glyph per character: five for the name, and six after setText.
    EXPECT_EQ(label.GetGlyphs().getNumGlyphs(), 5);

    label.setText("Update", juce::dontSendNotification);
    EXPECT_EQ(label.GetGlyphs().getNumGlyphs(), 6);

    // Centred in the label, not at its left.
    const auto box = const_cast<juce::GlyphArrangement&>(label.GetGlyphs()).getBoundingBox(0, -1, true);
    EXPECT_NEAR(box.getCentreX(), 100.0f, 1.0f);
}

TEST_F(CachedGlyphLabelTest, DisabledLabelUsesTheDisabledTextColourAndADarkerOutline)
{
    CachedGlyphLabel label("Version", CommonLookAndFeel::GetFont(30.0f), juce::Justification::centredLeft);
    label.setText("IIIII", juce::dontSendNotification);
    label.setColour(juce::Label::outlineColourId, juce::Colour(0xff50a0f0));
    label.setSize(120, 40);

    auto colours = Colours(Testing::Render(label));
    EXPECT_TRUE(colours.count(0xffb3b3b3)) << "enabled text";
    EXPECT_TRUE(colours.count(0xff50a0f0)) << "enabled outline";

    label.setEnabled(false);
    EXPECT_EQ(label.GetTextColour().getARGB(), 0xff686868u);
    // Worked through the channels: red 0x50 = 80 × 0.714 = 57.1, giving 0x39; green 160 gives
    // 114.3, so 0x72; blue 240 gives 171.4, so 0xab.
    EXPECT_EQ(label.GetOutlineColour().getARGB(), 0xff3972abu); // each channel x 0.71428573, truncated

    // After disabling, neither enabled colour remains anywhere in the image.
    colours = Colours(Testing::Render(label));
    EXPECT_TRUE(colours.count(0xff686868));
    EXPECT_TRUE(colours.count(0xff3972ab));
    EXPECT_FALSE(colours.count(0xffb3b3b3));
    EXPECT_FALSE(colours.count(0xff50a0f0));
}

} // namespace
} // namespace Corvane::Common
