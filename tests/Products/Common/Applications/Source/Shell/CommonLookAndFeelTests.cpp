/*
 * Tests CommonLookAndFeel and two variants, UpdaterLookAndFeel and ScrollBarLookAndFeel, in three
 * groups. The first covers the colour each palette id and JUCE colour id yields, the second the
 * fonts chosen from the display language, and the third drawing, checked pixel by pixel in images
 * from the Draw and Render helpers. The font choice is process-wide state set by each
 * construction, so the font tests set the language with ScopedDisplayLanguage before constructing,
 * and their fixture leaves an English instance behind. Drawing tests call the LookAndFeelTest
 * fixture's lookAndFeel member.
 */
#include "ShellTestSupport.h"

#include "Shell/CachedGlyphLabel.h"
#include "Shell/CommonLookAndFeel.h"
#include "Shell/JapaneseUserLanguage.h"
#include "Shell/ScrollBarLookAndFeel.h"
#include "Shell/UpdaterLookAndFeel.h"

#include <gtest/gtest.h>

namespace Corvane::Common
{
namespace
{
using Testing::Draw;
using Testing::Pixel;

// The palette, ids 0 to 44, as the look and feel must hand it out.
const juce::uint32 expectedPalette[] = {
    0xff0060d4, 0xff1c1c1c, 0xff333333, 0xff262626, 0xff262626, 0x8a000000, 0xff505050, 0xff555555, // 0-7
    0xffffffff, 0xffd48600, 0xff2d2d2d, 0x00000000, 0xff2d2d2d, 0xff555555, 0xff1b1b1b, 0xff242424, // 8-15
    0xff292929, 0xff333333, 0xff393939, 0xff0060d4, 0xffa0a0a0, 0xff555555, 0xff555555, 0xff0060d4, // 16-23
    0xffa0a0a0, 0xff4d4d4d, 0xff358fff, 0xff6dd400, 0xfff7b500, 0xffe02020, 0xff505050, 0xff505050, // 24-31
    0xff1c1c1c, 0xff505050, 0xffb3b3b3, 0xff3c9a54, 0xffb3b3b3, 0xff686868, 0xffd9d9d9, 0xffd9d9d9, // 32-39
    0xff01cc70, 0xff00b120, 0xffdf0505, 0xff111111, 0xff3c9a54};                                    // 40-44

// JUCE's colour ids by their numeric values, so that a wrong id constant shows too.
const std::pair<int, juce::uint32> expectedJuceColours[] = {
    {0x1000281, 0xffb3b3b3}, {0x1000204, 0xffb3b3b3}, {0x1000201, 0xffb3b3b3}, {0x1000200, 0xff1c1c1c},
    {0x1000202, 0xffbbbbbb}, {0x1000203, 0xff000000}, {0x1000205, 0x00000000}, {0x1000206, 0x00000000},
    {0x1000a00, 0xffb3b3b3}, {0x1000b00, 0xff1c1c1c}, {0x1000e00, 0xffb3b3b3}, {0x1000c00, 0x00000000},
    {0x1000700, 0xff4a4a4a}, {0x1000600, 0xffb3b3b3}, {0x1000900, 0xff0060d4}, {0x1000800, 0xffffffff},
    {0x1000100, 0xff333333}, {0x1000101, 0xff555555}, {0x1000102, 0xffb3b3b3}, {0x1000103, 0xffffffff},
    {0x1006501, 0xffb3b3b3}, {0x1001800, 0xff262626}, {0x1001810, 0xffb3b3b3}, {0x1000300, 0xff1d1d1d},
    {0x1000400, 0xff484848}, {0x1000401, 0xff1d1d1d}, {0x1001310, 0xff003c84}, {0x1001300, 0xff0060d4},
    {0x1001200, 0xff1c1c1c}, {0x1001c00, 0xffb3b3b3}, {0x1001b00, 0xff1c1c1c}, {0x1002820, 0xffb3b3b3},
    {0x1002800, 0xff1b1b1b}, {0x1003800, 0xff000000}, {0x1003810, 0xffa3a3a3}};

TEST(CommonLookAndFeelPalette, EveryPaletteEntryAndJuceColourHasItsValue)
{
    CommonLookAndFeel lookAndFeel;

    // The size check runs first, so the loop cannot index past the table if the palette grows or
    // shrinks.
    ASSERT_EQ(std::size(expectedPalette), (size_t)CommonLookAndFeel::numPaletteColours);

    for (int id = 0; id < CommonLookAndFeel::numPaletteColours; ++id)
        EXPECT_EQ(lookAndFeel.findColour(id).getARGB(), expectedPalette[id]) << "palette id " << id;

    // Printed in hex so that a failure names the id as the table writes it.
    for (const auto& [id, argb] : expectedJuceColours)
        EXPECT_EQ(lookAndFeel.findColour(id).getARGB(), argb) << std::hex << "JUCE id 0x" << id;
}

// The named ids are fixed positions in the palette, so moving one fails here even if the colours
// still match.
TEST(CommonLookAndFeelPalette, NamedIdsAndSharedColoursHaveTheirValues)
{
    // AccentColour equals palette entry 0, while ButtonAccentColour appears nowhere in the
    // palette.
    EXPECT_EQ(AccentColour.getARGB(), 0xff0060d4u);
    EXPECT_EQ(ButtonAccentColour.getARGB(), 0xff2e7cd5u);

    const std::pair<int, int> named[] = {
        {CommonLookAndFeel::selectedRowColourId, 0},
        {CommonLookAndFeel::dialogBackgroundColourId, 4},
        {CommonLookAndFeel::dialogOverlayColourId, 5},
        {CommonLookAndFeel::dialogOutlineColourId, 6},
        {CommonLookAndFeel::readOnlyEditorBackgroundColourId, 10},
        {CommonLookAndFeel::readOnlyEditorOutlineColourId, 11},
        {CommonLookAndFeel::disabledComboBoxBackgroundColourId, 12},
        {CommonLookAndFeel::evenRowColourId, 14},
        {CommonLookAndFeel::oddRowColourId, 15},
        {CommonLookAndFeel::tooltipBackgroundColourId, 32},
        {CommonLookAndFeel::disabledLabelTextColourId, 37},
        {CommonLookAndFeel::dialogTextColourId, 38},
        {CommonLookAndFeel::progressBarBackgroundColourId, 43},
        {CommonLookAndFeel::progressBarColourId, 44},
    };

    for (const auto& [id, value] : named)
        EXPECT_EQ(id, value);
}

// Even and odd rows share one colour and hyperlinks get their own; the selected row keeps the
// common accent.
TEST(CommonLookAndFeelPalette, UpdaterLookAndFeelChangesRowsAndHyperlinksOnly)
{
    UpdaterLookAndFeel lookAndFeel;

    EXPECT_EQ(lookAndFeel.findColour(CommonLookAndFeel::evenRowColourId).getARGB(), 0xff202020u);
    EXPECT_EQ(lookAndFeel.findColour(CommonLookAndFeel::oddRowColourId).getARGB(), 0xff202020u);
    EXPECT_EQ(lookAndFeel.findColour(juce::HyperlinkButton::textColourId).getARGB(), 0xff69a1e1u);
    EXPECT_EQ(lookAndFeel.findColour(CommonLookAndFeel::selectedRowColourId).getARGB(), 0xff0060d4u);
}

TEST(CommonLookAndFeelPalette, AnIdThatNothingSetIsBlack)
{
    CommonLookAndFeel lookAndFeel;
    juce::Component component;
    component.setLookAndFeel(&lookAndFeel);

    // 45 equals numPaletteColours, one past the last id, and 0x7654321 is no id at all; both give
    // opaque black rather than an error.
    EXPECT_EQ(lookAndFeel.findColour(45).getARGB(), 0xff000000u);
    EXPECT_EQ(component.findColour(0x7654321).getARGB(), 0xff000000u);
    // A component with no colour of its own asks its look and feel, so the palette's progress-bar
    // colour comes back.
    EXPECT_EQ(component.findColour(CommonLookAndFeel::progressBarColourId).getARGB(), 0xff3c9a54u);

    component.setLookAndFeel(nullptr);
}

//==============================================================================
// The font choice is process-wide and made by the last construction; each test builds its own.
class CommonLookAndFeelFonts : public ::testing::Test
{
protected:
    // Constructing an English instance last resets the process-wide choice, and the
    // ScopedDisplayLanguage then restores the previous language.
    void TearDown() override
    {
        const ScopedDisplayLanguage english("en-US");
        CommonLookAndFeel reset;
    }
};

TEST_F(CommonLookAndFeelFonts, OtherLanguagesUseRegularRobotoAtTheAskedHeight)
{
    const ScopedDisplayLanguage language("en-US");
    CommonLookAndFeel lookAndFeel;

    // GetFont is static, yet its result follows the choice made by the construction above.
    const auto font = CommonLookAndFeel::GetFont(13.0f);
    EXPECT_FALSE(CommonLookAndFeel::UsesJapaneseFont());
    EXPECT_FLOAT_EQ(font.getHeight(), 13.0f);
    EXPECT_EQ(font.getTypefacePtr(), CommonLookAndFeel::GetRobotoFont().getTypefacePtr());
    EXPECT_EQ(font.getTypefaceName(), "Roboto");

    // Bold and italic are dropped: the UI font keeps only the height.
    const auto ui = CommonLookAndFeel::GetUiFontFor(juce::Font(18.0f, juce::Font::bold | juce::Font::italic));
    EXPECT_FLOAT_EQ(ui.getHeight(), 18.0f);
    EXPECT_FALSE(ui.isBold());
    EXPECT_FALSE(ui.isItalic());
    EXPECT_EQ(ui.getTypefacePtr(), CommonLookAndFeel::GetRobotoFont().getTypefacePtr());
}

TEST_F(CommonLookAndFeelFonts, JapaneseUsesNotoSansJpAtOnePointTwoTimesTheHeight)
{
    const ScopedDisplayLanguage language("ja-JP");
    CommonLookAndFeel lookAndFeel;
    ASSERT_TRUE(CommonLookAndFeel::UsesJapaneseFont());

    const auto japanese = CommonLookAndFeel::GetFont(13.0f);
    // 13 × 1.2 = 15.6.
    EXPECT_FLOAT_EQ(japanese.getHeight(), 15.6f);
    EXPECT_EQ(japanese.getTypefacePtr(), CommonLookAndFeel::GetNotoSansJpFont().getTypefacePtr());
    EXPECT_TRUE(japanese.getTypefaceName().contains("JP")) << japanese.getTypefaceName();

    // Already Japanese: answered unchanged, not enlarged again.
    EXPECT_FLOAT_EQ(CommonLookAndFeel::GetUiFontFor(japanese).getHeight(), 15.6f);

    const auto fromRoboto =
        CommonLookAndFeel::GetUiFontFor(CommonLookAndFeel::GetRobotoFont().withHeight(13.0f));
    // A Roboto font is turned into the Japanese one and enlarged by the same factor of 1.2.
    EXPECT_FLOAT_EQ(fromRoboto.getHeight(), 15.6f);
    EXPECT_EQ(fromRoboto.getTypefacePtr(), japanese.getTypefacePtr());

    // The typeface draws Japanese text (it has glyphs for it).
    juce::GlyphArrangement glyphs;
    // Four characters must give four glyphs with a combined width over 20 px, so the typeface
    // really has glyphs for them.
    glyphs.addLineOfText(
        japanese, juce::String(juce::CharPointer_UTF8("\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab")), 0,
        0);
    ASSERT_EQ(glyphs.getNumGlyphs(), 4);
    EXPECT_GT(glyphs.getBoundingBox(0, 4, false).getWidth(), 20.0f);
}

TEST_F(CommonLookAndFeelFonts, TheLastConstructionDecidesForEveryInstance)
{
    std::unique_ptr<CommonLookAndFeel> japanese;
    {
        const ScopedDisplayLanguage language("ja");
        // Construction here chooses Japanese; the inner scope then restores the language, but the
        // choice stays until the next construction.
        japanese = std::make_unique<CommonLookAndFeel>();
    }
    EXPECT_TRUE(CommonLookAndFeel::UsesJapaneseFont());

    const ScopedDisplayLanguage language("en-GB");
    // Constructing the updater variant counts as well, and it switches the shared choice back.
    UpdaterLookAndFeel english;
    EXPECT_FALSE(CommonLookAndFeel::UsesJapaneseFont());
    // The earlier instance follows the new choice, so its button font is the 13 px one and not
    // 15.6.
    EXPECT_FLOAT_EQ(japanese->GetButtonFont().getHeight(), 13.0f);
}

TEST_F(CommonLookAndFeelFonts, WidgetFontsFollowTheirSizeRules)
{
    const ScopedDisplayLanguage language("en-US");
    CommonLookAndFeel lookAndFeel;
    juce::TextButton button;

    // The button font depends on the button's height: 20 gives 12, and 40 is held at the cap of
    // 16.
    EXPECT_FLOAT_EQ(lookAndFeel.getTextButtonFont(button, 40).getHeight(), 16.0f); // capped
    EXPECT_FLOAT_EQ(lookAndFeel.getTextButtonFont(button, 20).getHeight(), 12.0f);
    EXPECT_FLOAT_EQ(lookAndFeel.getAlertWindowTitleFont().getHeight(), 18.0f);
    EXPECT_FALSE(lookAndFeel.getAlertWindowTitleFont().isBold());
    EXPECT_FLOAT_EQ(lookAndFeel.getAlertWindowMessageFont().getHeight(), 16.0f);
    EXPECT_FLOAT_EQ(lookAndFeel.getAlertWindowFont().getHeight(), 14.0f);
    EXPECT_FLOAT_EQ(lookAndFeel.getPopupMenuFont().getHeight(), 15.0f);
    EXPECT_FLOAT_EQ(lookAndFeel.GetButtonFont().getHeight(), 13.0f);
    EXPECT_FLOAT_EQ(lookAndFeel.GetDefaultFont().getHeight(), 13.0f);
    EXPECT_FLOAT_EQ(lookAndFeel.GetTableCellFont().getHeight(), 14.0f);
    EXPECT_EQ(lookAndFeel.GetComboBoxArrowMargin(), 7);

    juce::MenuBarComponent menuBar;
    menuBar.setSize(300, 20);
    // Checked with a bar 20 px high.
    EXPECT_FLOAT_EQ(lookAndFeel.getMenuBarFont(menuBar, 0, "File").getHeight(), 14.0f);
}

//==============================================================================
class CommonLookAndFeelDrawing : public Testing::LookAndFeelTest
{
};

TEST_F(CommonLookAndFeelDrawing, ScrollBarThumbIsNarrowedAndRounded)
{
    juce::ScrollBar bar(true);
    // The common scroll bar is 8 px wide.
    EXPECT_EQ(lookAndFeel.getDefaultScrollbarWidth(), 8);

    for (const bool mouseOver : {false, true})
    {
        const auto image =
            Draw(8, 120,
                 [&](juce::Graphics& g)
                 { lookAndFeel.drawScrollbar(g, bar, 0, 0, 8, 120, true, 30, 50, mouseOver, false); });

        // 0xff484848, or brightened by 0.25 (255 - 183 * 0.8, truncated) under the mouse.
        const juce::uint32 thumb = mouseOver ? 0xff6c6c6c : 0xff484848;
        // With thumbStart 30 and thumbSize 50, rows 31 and 78 are thumb while rows 28 and 81 stay
        // clear, and columns 3 and 4 are thumb while columns 1 and 6 stay clear.
        EXPECT_EQ(Pixel(image, 3, 55), thumb);
        EXPECT_EQ(Pixel(image, 4, 31), thumb);
        EXPECT_EQ(Pixel(image, 4, 78), thumb);
        EXPECT_EQ(Pixel(image, 1, 55), 0u);
        EXPECT_EQ(Pixel(image, 6, 55), 0u);
        EXPECT_EQ(Pixel(image, 4, 28), 0u);
        EXPECT_EQ(Pixel(image, 4, 81), 0u);
        EXPECT_NE(Pixel(image, 2, 30), thumb) << "the corner is rounded";
    }
}

TEST_F(CommonLookAndFeelDrawing, ScrollBarLookAndFeelFramesTheTrackAndInsetsTheThumb)
{
    ScrollBarLookAndFeel scrollBarLookAndFeel;
    juce::ScrollBar bar(true);
    bar.setColour(juce::ScrollBar::backgroundColourId, juce::Colour(0xff000000));
    bar.setColour(juce::ScrollBar::trackColourId, juce::Colour(0xff202020));
    bar.setColour(juce::ScrollBar::thumbColourId, juce::Colour(0xff808080));
    // 12 px wide, against 8 for the common look and feel.
    EXPECT_EQ(scrollBarLookAndFeel.getDefaultScrollbarWidth(), 12);

    const auto image =
        Draw(12, 120,
             [&](juce::Graphics& g)
             { scrollBarLookAndFeel.drawScrollbar(g, bar, 0, 0, 12, 120, true, 30, 50, false, false); });

    // The background colour frames everything in a 1 px border, the track sits inside that border,
    // and the thumb is inset further within the track.
    EXPECT_EQ(Pixel(image, 0, 60), 0xff000000u); // frame
    EXPECT_EQ(Pixel(image, 11, 60), 0xff000000u);
    EXPECT_EQ(Pixel(image, 5, 0), 0xff000000u);
    EXPECT_EQ(Pixel(image, 1, 60), 0xff202020u); // track (1, 1, 10, 118)
    EXPECT_EQ(Pixel(image, 2, 60), 0xff202020u);
    EXPECT_EQ(Pixel(image, 5, 31), 0xff202020u);
    EXPECT_EQ(Pixel(image, 5, 1), 0xff202020u);
    EXPECT_EQ(Pixel(image, 3, 60), 0xff808080u); // thumb (3, 33, 6, 44)
    EXPECT_EQ(Pixel(image, 8, 60), 0xff808080u);
    EXPECT_EQ(Pixel(image, 6, 36), 0xff808080u);
    EXPECT_EQ(Pixel(image, 6, 73), 0xff808080u);
    EXPECT_NE(Pixel(image, 3, 33), 0xff808080u) << "the corner is rounded";
    EXPECT_EQ(Pixel(image, 9, 60), 0xff202020u);
    EXPECT_EQ(Pixel(image, 5, 77), 0xff202020u);
}

TEST_F(CommonLookAndFeelDrawing, ButtonsFillFlatAndDarkenWhenDisabled)
{
    juce::TextButton button("OK");
    button.setSize(60, 24);

    auto image = Testing::Render(button);
    // A flat fill reaches every corner.
    EXPECT_EQ(Pixel(image, 0, 0), 0xff333333u);
    EXPECT_EQ(Pixel(image, 59, 23), 0xff333333u) << "square corners, no outline";

    button.setEnabled(false);
    image = Testing::Render(button);
    // The disabled fill is darker: 0xff282828 instead of 0xff333333.
    EXPECT_EQ(Pixel(image, 0, 0), 0xff282828u);

    // StyleAccentButton sets the accent fill and white text at alpha 0xcc, which is 204 of 255, or
    // 80%.
    CommonLookAndFeel::StyleAccentButton(button);
    EXPECT_EQ(button.findColour(juce::TextButton::buttonColourId).getARGB(), 0xff2e7cd5u);
    EXPECT_EQ(button.findColour(juce::TextButton::textColourOffId).getARGB(), 0xccffffffu);
}

TEST_F(CommonLookAndFeelDrawing, ToggleButtonDrawsItsBoxAtTheLeftAndItsTextAfterIt)
{
    juce::ToggleButton toggle("Don't ask me again");
    toggle.setSize(200, 20);
    toggle.setColour(juce::ToggleButton::tickDisabledColourId, juce::Colour(0xffff0000));
    toggle.setColour(juce::ToggleButton::tickColourId, juce::Colour(0xff00ff00));

    auto image = Testing::Render(toggle);
    // While off, the box is drawn in the tick-disabled colour and no tick colour appears.
    EXPECT_EQ(Pixel(image, 4, 10), 0xffff0000u); // box (4, 4, 12, 12)
    EXPECT_EQ(Pixel(image, 15, 10), 0xffff0000u);
    EXPECT_EQ(Pixel(image, 10, 4), 0xffff0000u);
    // The box ends at x 15, so pixels right of x 17 with any alpha belong to the text, which must
    // start at x 22 or later.
    const auto text =
        Testing::BoundsOfPixels(image, [](int x, int, juce::Colour c) { return x > 17 && c.getAlpha() > 0; });
    EXPECT_GE(text.getX(), 22);
    EXPECT_TRUE(
        Testing::BoundsOfPixels(image, [](int, int, juce::Colour c) { return c.getARGB() == 0xff00ff00; })
            .isEmpty());

    toggle.setToggleState(true, juce::dontSendNotification);
    image = Testing::Render(toggle);
    // Green above 0x80 with red below it picks out the tick's pixels, which must lie inside the
    // box inset by 2 px.
    const auto tick = Testing::BoundsOfPixels(image, [](int, int, juce::Colour c)
                                              { return c.getGreen() > 0x80 && c.getRed() < 0x80; });
    EXPECT_TRUE(juce::Rectangle<int>(6, 6, 8, 8).contains(tick)) << tick.toString();
    EXPECT_FALSE(tick.isEmpty());
}

TEST_F(CommonLookAndFeelDrawing, ListRowsAlternateAndShowTheSelection)
{
    struct Case
    {
        int row;
        bool selected;
        juce::uint32 common;
        juce::uint32 updater;
    };
    // Odd row 3 gives palette 15 (0xff242424) and even row 4 gives palette 14 (0xff1b1b1b);
    // selected rows, row 0 included, use the selection colour whatever their parity.
    const Case cases[] = {{3, false, 0xff242424, 0xff202020},
                          {4, false, 0xff1b1b1b, 0xff202020},
                          {3, true, 0xff0060d4, 0xff0060d4},
                          {0, true, 0xff0060d4, 0xff0060d4}};
    UpdaterLookAndFeel updater;

    for (const auto& c : cases)
    {
        const auto common = Draw(50, 10,
                                 [&](juce::Graphics& g)
                                 { lookAndFeel.PaintListRowBackground(g, c.row, 50, 10, c.selected); });
        EXPECT_EQ(Pixel(common, 25, 5), c.common) << "row " << c.row;
        EXPECT_EQ(Pixel(common, 25, 9), c.common) << "row " << c.row;

        // The updater's rows end in a separator: the even-row colour brightened by 0.1.
        const auto rows = Draw(
            50, 10, [&](juce::Graphics& g) { updater.PaintListRowBackground(g, c.row, 50, 10, c.selected); });
        EXPECT_EQ(Pixel(rows, 25, 5), c.updater) << "row " << c.row;
        // The separator is the bottom pixel row alone: y 9 has it, while y 8 still shows the row
        // colour.
        EXPECT_EQ(Pixel(rows, 25, 9), 0xff343434u) << "row " << c.row;
        EXPECT_EQ(Pixel(rows, 25, 8), c.updater) << "row " << c.row;
    }
}

TEST_F(CommonLookAndFeelDrawing, TooltipBoundsStayBesideTheMouseInsideTheArea)
{
    const juce::String text = "Starts the transfer to the instrument";
    const auto layout = CommonLookAndFeel::LayoutTooltipText(text, juce::Colours::black);
    // The tip's size is the text layout plus 14 px of width and 6 px of height, truncated to ints.
    const int w = (int)(layout.getWidth() + 14.0f);
    const int h = (int)(layout.getHeight() + 6.0f);
    ASSERT_GT(w, 14);
    ASSERT_GT(h, 6);

    const juce::Rectangle<int> screen(0, 0, 1920, 1080);
    struct Case
    {
        juce::Point<int> mouse;
        juce::Rectangle<int> expected;
    };
    // Normally the tip's top-left is at the mouse x and 16 px below the mouse y, so (100, 200)
    // gives (100, 216). Near the right edge the tip sits flush with that edge, and near the bottom
    // it moves up so that its bottom lies 28 px above the area's bottom.
    const Case cases[] = {
        {{100, 200}, {100, 216, w, h}},
        {{1850, 500}, {1920 - w, 516, w, h}},      // would pass the right edge
        {{100, 1070}, {100, 1080 - h - 28, w, h}}, // would pass the bottom edge
        {{1919, 1079}, {1920 - w, 1080 - h - 28, w, h}},
        {{-50, -40}, {0, 0, w, h}}, // constrained into the area
    };

    for (const auto& c : cases)
        EXPECT_EQ(lookAndFeel.getTooltipBounds(text, c.mouse, screen), c.expected) << c.mouse.toString();

    // An area smaller than the tip shrinks it to the area.
    const juce::Rectangle<int> tiny(10, 10, 20, 5);
    // Here the 20 × 5 area is all the tip gets.
    EXPECT_EQ(lookAndFeel.getTooltipBounds(text, {12, 12}, tiny), tiny);
}

TEST_F(CommonLookAndFeelDrawing, TooltipFillsItsBackgroundWithoutOutline)
{
    const auto image = Draw(120, 24, [&](juce::Graphics& g) { lookAndFeel.drawTooltip(g, "Tip", 120, 24); });
    // The tooltip background, palette 32, fills to the corners with no outline.
    EXPECT_EQ(Pixel(image, 0, 0), 0xff1c1c1cu);
    EXPECT_EQ(Pixel(image, 119, 23), 0xff1c1c1cu);
    // Pixels with red above 0x40 are the text, which must be centred within 3 px of the middle.
    const auto text =
        Testing::BoundsOfPixels(image, [](int, int, juce::Colour c) { return c.getRed() > 0x40; });
    EXPECT_NEAR(text.getCentreX(), 60, 3);
}

TEST_F(CommonLookAndFeelDrawing, MenusDrawTheirFramesAndBars)
{
    const auto menu =
        Draw(40, 30, [&](juce::Graphics& g) { lookAndFeel.drawPopupMenuBackground(g, 40, 30); });
    // An outer 1 px frame, then a second 1 px ring, then the fill from x 2 inwards.
    EXPECT_EQ(Pixel(menu, 0, 15), 0xff060606u);
    EXPECT_EQ(Pixel(menu, 39, 29), 0xff060606u);
    EXPECT_EQ(Pixel(menu, 1, 15), 0xff555555u);
    EXPECT_EQ(Pixel(menu, 38, 28), 0xff555555u);
    EXPECT_EQ(Pixel(menu, 2, 2), 0xff4a4a4au);
    EXPECT_EQ(Pixel(menu, 37, 27), 0xff4a4a4au);

    juce::MenuBarComponent bar;
    const auto menuBar =
        Draw(40, 20, [&](juce::Graphics& g) { lookAndFeel.drawMenuBarBackground(g, 40, 20, false, bar); });
    // The menu bar has a line at its top and bottom with its fill in between.
    EXPECT_EQ(Pixel(menuBar, 20, 0), 0xff555555u);
    EXPECT_EQ(Pixel(menuBar, 20, 19), 0xff555555u);
    EXPECT_EQ(Pixel(menuBar, 20, 1), 0xff262626u);
    EXPECT_EQ(Pixel(menuBar, 20, 18), 0xff262626u);

    const auto thin =
        Draw(40, 1, [&](juce::Graphics& g) { lookAndFeel.drawMenuBarBackground(g, 40, 1, false, bar); });
    // At 1 px high only the line is drawn.
    EXPECT_EQ(Pixel(thin, 20, 0), 0xff555555u);
}

TEST_F(CommonLookAndFeelDrawing, TextEditorsShowReadOnlyBackgroundAndNoOutline)
{
    juce::TextEditor editor;
    editor.setSize(100, 24);

    EXPECT_EQ(Pixel(Testing::Render(editor), 50, 12), 0xff1c1c1cu);
    EXPECT_EQ(Pixel(Testing::Render(editor), 0, 0), 0xff1c1c1cu) << "outline is transparent";

    editor.setReadOnly(true);
    // Read-only and disabled editors both use the read-only background, palette 10.
    EXPECT_EQ(Pixel(Testing::Render(editor), 50, 12), 0xff2d2d2du);

    editor.setReadOnly(false);
    editor.setEnabled(false);
    EXPECT_EQ(Pixel(Testing::Render(editor), 50, 12), 0xff2d2d2du);

    editor.setEnabled(true);
    editor.setColour(juce::TextEditor::outlineColourId, juce::Colour(0xffff0000));
    // An outline colour set on the editor is drawn at its edge.
    EXPECT_EQ(Pixel(Testing::Render(editor), 0, 12), 0xffff0000u);
}

TEST_F(CommonLookAndFeelDrawing, ComboBoxesFillFlatAndPutTheirTextInACachedGlyphLabel)
{
    juce::ComboBox box;
    box.setSize(120, 24);
    box.addItem("Zelm One", 1);

    auto image = Testing::Render(box);
    // The box is filled flat out to its corners.
    EXPECT_EQ(Pixel(image, 1, 1), 0xff1c1c1cu);
    EXPECT_EQ(Pixel(image, 119, 23), 0xff1c1c1cu);

    // A transparent arrow needs no image at all.
    box.setColour(juce::ComboBox::arrowColourId, juce::Colours::transparentBlack);
    box.setEnabled(false);
    image = Testing::Render(box);
    // Disabled combo boxes use palette 12, and with a transparent arrow the arrow area shows only
    // that fill.
    EXPECT_EQ(Pixel(image, 110, 12), 0xff2d2d2du);

    // The look and feel puts the box's text in a child with this ID, the one ComboBoxLabel gives
    // itself.
    auto* label = box.findChildWithID("ComboBoxCachedGlyphLabel");
    ASSERT_NE(label, nullptr);
    // The label spans the box's full height but stops 14 px short of its right edge (120 - 106).
    EXPECT_EQ(label->getBounds(), juce::Rectangle<int>(0, 0, 106, 24));
    EXPECT_NE(dynamic_cast<CachedGlyphLabel*>(label), nullptr);
}

TEST_F(CommonLookAndFeelDrawing, ComboBoxStyleLabelDrawsItsTextInsideTheBorders)
{
    juce::Label label("Product", {});
    label.setSize(200, 24);
    // Borders of 150 on the left and 10 on the right leave x 150 to 190 for the text.
    label.setBorderSize(juce::BorderSize<int>(0, 150, 0, 10));
    label.setColour(juce::ComboBox::textColourId, juce::Colour(0xffffffff));

    const auto image = Draw(200, 24,
                            [&](juce::Graphics& g) {
                                lookAndFeel.DrawComboBoxStyleLabel(g, label, "IIIIIIIIIIIIIIIIIII",
                                                                   juce::Justification::centredLeft);
                            });
    // Outside the text the label gets the combo box fill.
    EXPECT_EQ(Pixel(image, 5, 5), 0xff1c1c1cu);
    const auto text =
        Testing::BoundsOfPixels(image, [](int, int, juce::Colour c) { return c.getRed() > 0x60; });
    EXPECT_GE(text.getX(), 150);
    EXPECT_LE(text.getRight(), 190);
}

TEST_F(CommonLookAndFeelDrawing, SortArrowPointsUpForwardsAndDownBackwards)
{
    juce::TableHeaderComponent header;
    header.setColour(juce::TableHeaderComponent::textColourId, juce::Colour(0xffffffff));

    // With an empty name the arrow box is 8 x 6 at (7, 7) of a 100 x 20 column.
    const auto rowWidth = [](const juce::Image& image, int y)
    {
        int count = 0;
        for (int x = 0; x < image.getWidth(); ++x)
            count += image.getPixelAt(x, y).getAlpha() > 0x80 ? 1 : 0;
        return count;
    };

    // 0x20 and 0x40 are JUCE's sortedForwards and sortedBackwards column flags.
    const auto forwards =
        Draw(100, 20,
             [&](juce::Graphics& g)
             { lookAndFeel.drawTableHeaderColumn(g, header, {}, 1, 100, 20, false, false, 0x20); });
    const auto backwards =
        Draw(100, 20,
             [&](juce::Graphics& g)
             { lookAndFeel.drawTableHeaderColumn(g, header, {}, 1, 100, 20, false, false, 0x40); });

    EXPECT_TRUE(juce::Rectangle<int>(7, 7, 8, 6)
                    .contains(Testing::BoundsOfPixels(forwards, [](int, int, juce::Colour c)
                                                      { return c.getAlpha() > 0; })));
    EXPECT_GT(rowWidth(forwards, 12), rowWidth(forwards, 8)) << "base below, apex above";
    EXPECT_GT(rowWidth(backwards, 7), rowWidth(backwards, 11)) << "base above, apex below";

    // With neither flag set, no arrow is drawn.
    const auto unsorted =
        Draw(100, 20,
             [&](juce::Graphics& g)
             { lookAndFeel.drawTableHeaderColumn(g, header, {}, 1, 100, 20, false, false, 0); });
    EXPECT_TRUE(Testing::BoundsOfPixels(unsorted, [](int, int, juce::Colour c) { return c.getAlpha() > 0; })
                    .isEmpty());

    // Pressed: the highlight; under the mouse: the highlight with its alpha times 0.625.
    lookAndFeel.setColour(juce::TableHeaderComponent::highlightColourId, juce::Colour(0xff8040c0));
    const auto pressed = Draw(100, 20,
                              [&](juce::Graphics& g) {
                                  lookAndFeel.drawTableHeaderColumn(g, header, {}, 1, 100, 20, true, true, 0);
                              });
    EXPECT_EQ(Pixel(pressed, 50, 2), 0xff8040c0u);
    const auto hovered =
        Draw(100, 20,
             [&](juce::Graphics& g)
             { lookAndFeel.drawTableHeaderColumn(g, header, {}, 1, 100, 20, true, false, 0); });
    // 0xff × 0.625 = 159.4, truncated to 159, which is 0x9f.
    EXPECT_EQ(hovered.getPixelAt(50, 2).getAlpha(), 0x9f);
}

TEST_F(CommonLookAndFeelDrawing, TableCellsAlignTextByValueTypeAndSkipMissingIcons)
{
    const auto draw = [&](const juce::String& column, juce::var value, bool selected)
    {
        return Draw(200, 20,
                    [&](juce::Graphics& g)
                    { lookAndFeel.DrawTableCell(g, 0, 1, column, 200, 20, selected, value); });
    };
    const auto inked = [](const juce::Image& image)
    { return Testing::BoundsOfPixels(image, [](int, int, juce::Colour c) { return c.getAlpha() > 0x40; }); };

    // A void value draws nothing.
    EXPECT_TRUE(inked(draw("Name", juce::var(), false)).isEmpty());
    EXPECT_LT(inked(draw("Name", "Piano", false)).getX(), 10);
    // Strings are drawn from the left, and numbers against the right edge.
    EXPECT_GT(inked(draw("Size", 1234, false)).getRight(), 190);
    EXPECT_TRUE(inked(draw("Write Protected", "yes", false)).isEmpty()); // the program carries no icons
    EXPECT_TRUE(inked(draw("Favorite", 1, false)).isEmpty());

    // Selected rows brighten the text half way to white: 0xb3 becomes 0xd9.
    const auto selected = draw("Name", "IIIIIIII", true);
    // Takes the brightest red among fully opaque pixels, which are the insides of the glyphs.
    juce::uint8 brightest = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 200; ++x)
            if (selected.getPixelAt(x, y).getAlpha() == 0xff)
                brightest = juce::jmax(brightest, selected.getPixelAt(x, y).getRed());
    // 0xb3 is 179; half way from there to 255 is 179 + 38 = 217, which is 0xd9.
    EXPECT_EQ(brightest, 0xd9);
}

TEST_F(CommonLookAndFeelDrawing, ResizerBarAndOutlinesUseTheirFixedColours)
{
    const auto idle = Draw(6, 30,
                           [&](juce::Graphics& g)
                           { lookAndFeel.drawStretchableLayoutResizerBar(g, 6, 30, true, false, false); });
    // An idle bar draws nothing.
    EXPECT_EQ(Pixel(idle, 3, 15), 0u);

    for (const auto& [over, dragging] : {std::pair{true, false}, std::pair{false, true}})
    {
        const auto active =
            Draw(6, 30,
                 [&](juce::Graphics& g)
                 { lookAndFeel.drawStretchableLayoutResizerBar(g, 6, 30, true, over, dragging); });
        // Under the mouse or while dragging, the bar fills with the accent colour.
        EXPECT_EQ(Pixel(active, 3, 15), 0xff0060d4u);
    }

    juce::Component component;
    component.setSize(20, 10);
    const auto outline =
        Draw(20, 10, [&](juce::Graphics& g) { lookAndFeel.DrawComponentOutline(g, component); });
    // The outline is a 1 px frame in palette 9, leaving the inside untouched.
    EXPECT_EQ(Pixel(outline, 0, 0), 0xffd48600u);
    EXPECT_EQ(Pixel(outline, 19, 9), 0xffd48600u);
    EXPECT_EQ(Pixel(outline, 10, 5), 0u);
    EXPECT_TRUE(lookAndFeel.QueryFlag());
}

} // namespace
} // namespace Corvane::Common
