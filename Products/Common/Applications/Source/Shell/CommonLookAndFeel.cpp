/*
 * Builds the shell's dark look and feel: the constructor fills the palette ids and a set of the
 * toolkit's colour ids, and sets the shared flag that picks the Japanese typeface. The embedded
 * typefaces are loaded on first use into function-local statics, and GetFont and GetUiFontFor
 * choose between them from that flag. Most font getters go through that choice; GetTableCellFont,
 * GetDefaultFont and getComboBoxFont build a plain toolkit font instead.
 */
#include "Shell/CommonLookAndFeel.h"

#include "BinaryData.h"
#include "Shell/JapaneseUserLanguage.h"

namespace Corvane::Common
{

std::atomic<bool> CommonLookAndFeel::useJapaneseFont{false};

namespace
{
// Ids 0 to 44, in order.
const juce::uint32 paletteColours[CommonLookAndFeel::numPaletteColours] = {
    0xff0060d4, 0xff1c1c1c, 0xff333333, 0xff262626, 0xff262626, 0x8a000000, 0xff505050, 0xff555555,
    0xffffffff, 0xffd48600, 0xff2d2d2d, 0x00000000, 0xff2d2d2d, 0xff555555, 0xff1b1b1b, 0xff242424,
    0xff292929, 0xff333333, 0xff393939, 0xff0060d4, 0xffa0a0a0, 0xff555555, 0xff555555, 0xff0060d4,
    0xffa0a0a0, 0xff4d4d4d, 0xff358fff, 0xff6dd400, 0xfff7b500, 0xffe02020, 0xff505050, 0xff505050,
    0xff1c1c1c, 0xff505050, 0xffb3b3b3, 0xff3c9a54, 0xffb3b3b3, 0xff686868, 0xffd9d9d9, 0xffd9d9d9,
    0xff01cc70, 0xff00b120, 0xffdf0505, 0xff111111, 0xff3c9a54};

struct JuceColour
{
    int id;
    juce::uint32 argb;
};

const JuceColour juceColours[] = {
    {juce::Label::textColourId, 0xffb3b3b3},
    {juce::CaretComponent::caretColourId, 0xffb3b3b3},
    {juce::TextEditor::textColourId, 0xffb3b3b3},
    {juce::TextEditor::backgroundColourId, 0xff1c1c1c},
    {juce::TextEditor::highlightColourId, 0xffbbbbbb},
    {juce::TextEditor::highlightedTextColourId, 0xff000000},
    {juce::TextEditor::outlineColourId, 0x00000000},
    {juce::TextEditor::focusedOutlineColourId, 0x00000000},
    {juce::ComboBox::textColourId, 0xffb3b3b3},
    {juce::ComboBox::backgroundColourId, 0xff1c1c1c},
    {juce::ComboBox::arrowColourId, 0xffb3b3b3},
    {juce::ComboBox::outlineColourId, 0x00000000},
    {juce::PopupMenu::backgroundColourId, 0xff4a4a4a},
    {juce::PopupMenu::textColourId, 0xffb3b3b3},
    {juce::PopupMenu::highlightedBackgroundColourId, 0xff0060d4},
    {juce::PopupMenu::highlightedTextColourId, 0xffffffff},
    {juce::TextButton::buttonColourId, 0xff333333},
    {juce::TextButton::buttonOnColourId, 0xff555555},
    {juce::TextButton::textColourOffId, 0xffb3b3b3},
    {juce::TextButton::textColourOnId, 0xffffffff},
    {juce::ToggleButton::textColourId, 0xffb3b3b3},
    {juce::AlertWindow::backgroundColourId, 0xff262626},
    {juce::AlertWindow::textColourId, 0xffb3b3b3},
    {juce::ScrollBar::backgroundColourId, 0xff1d1d1d},
    {juce::ScrollBar::thumbColourId, 0xff484848},
    {juce::ScrollBar::trackColourId, 0xff1d1d1d},
    {juce::Slider::trackColourId, 0xff003c84}, // the accent darkened by 0.6
    {juce::Slider::thumbColourId, 0xff0060d4},
    {juce::Slider::backgroundColourId, 0xff1c1c1c},
    {juce::TooltipWindow::textColourId, 0xffb3b3b3},
    {juce::TooltipWindow::backgroundColourId, 0xff1c1c1c},
    {juce::ListBox::textColourId, 0xffb3b3b3},
    {juce::ListBox::backgroundColourId, 0xff1b1b1b},
    {juce::TableHeaderComponent::textColourId, 0xff000000},
    {juce::TableHeaderComponent::backgroundColourId, 0xffa3a3a3},
};
} // namespace

CommonLookAndFeel::CommonLookAndFeel()
{
    useJapaneseFont = IsJapaneseInterface();

    for (int id = 0; id < numPaletteColours; ++id)
        setColour(id, juce::Colour(paletteColours[id]));

    // Set after the palette, so an id present in both would take this table's colour.
    for (const auto& colour : juceColours)
        setColour(colour.id, juce::Colour(colour.argb));
}

CommonLookAndFeel::~CommonLookAndFeel() = default;

//==============================================================================
juce::Font CommonLookAndFeel::CreateTypefaceFromResource(const char* resourceName)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource(resourceName, size);

    // A missing resource yields null or a zero size, and the caller then gets the toolkit's
    // default font.
    if (data == nullptr || size <= 0)
        return {};

    // Windows needs the bytes registered as a private font as well; with FreeType the typeface
    // made straight from the bytes is all the toolkit draws with, so nothing else is registered.
    if (auto typeface = juce::Typeface::createSystemTypefaceFor(data, (size_t)size))
    {
        // Loading a glyph now sets up the toolkit's glyph bookkeeping before the font that keeps
        // this typeface, so that at exit it is torn down after the font, not before.
        juce::Path outline;
        typeface->getOutlineForGlyph('A', outline);

        return juce::Font(typeface);
    }

    return {};
}

juce::Font CommonLookAndFeel::GetRobotoFont()
{
    // Made once per process on the first call; a missing resource leaves the default font cached
    // for good.
    static const juce::Font font = CreateTypefaceFromResource("RobotoRegular_ttf");
    return font;
}

juce::Font CommonLookAndFeel::GetNotoSansJpFont()
{
    static const juce::Font font = CreateTypefaceFromResource("NotoSansJPRegular_ttf");
    return font;
}

bool CommonLookAndFeel::UsesJapaneseFont() noexcept
{
    return useJapaneseFont;
}

juce::Font CommonLookAndFeel::GetFont(float height)
{
    if (useJapaneseFont)
    {
        auto font = GetNotoSansJpFont();
        // The Japanese typeface is drawn 1.2 times larger, so GetFont(15) gives height 18 there.
        font.setHeight(height * 1.2f);
        return font;
    }

    auto font = GetRobotoFont();
    font.setHeight(height);
    return font;
}

juce::Font CommonLookAndFeel::GetUiFontFor(const juce::Font& font)
{
    if (useJapaneseFont)
    {
        const auto japanese = GetNotoSansJpFont();

        // The name is compared first so that a font by name is not resolved just to be told apart.
        if (font.getTypefaceName() == japanese.getTypefaceName() &&
            font.getTypefacePtr() == japanese.getTypefacePtr())
            return font;
    }

    // Any other font is replaced by the plain UI font at its height, so its style is dropped: the
    // bold 18 asked for by getAlertWindowTitleFont becomes regular Roboto 18, or Noto Sans JP 21.6
    // in Japanese.
    return GetFont(font.getHeight());
}

juce::TextLayout CommonLookAndFeel::LayoutTooltipText(const juce::String& text, juce::Colour colour)
{
    juce::AttributedString string;
    string.setJustification(juce::Justification::centred);
    // Built directly rather than through GetFont, so the 1.2 scaling for Japanese does not apply
    // to tooltips.
    string.append(text, juce::Font(13.0f, juce::Font::bold), colour);

    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths(string, 400.0f);
    return layout;
}

void CommonLookAndFeel::StyleAccentButton(juce::Component& button)
{
    button.setColour(juce::TextButton::buttonColourId, ButtonAccentColour);
    // Both colours are set on the component itself, so they override the look and feel's colours
    // for that button only.
    button.setColour(juce::TextButton::textColourOffId, juce::Colour(0xccffffff));
}

//==============================================================================
juce::Font CommonLookAndFeel::GetTableCellFont()
{
    // Built directly at 14, not through GetFont, so it ignores the Japanese choice.
    return juce::Font(14.0f);
}

juce::Font CommonLookAndFeel::GetButtonFont()
{
    return GetFont(13.0f);
}

juce::Font CommonLookAndFeel::GetDefaultFont()
{
    // Built directly at 13, not through GetFont, so it ignores the Japanese choice.
    return juce::Font(13.0f);
}

int CommonLookAndFeel::GetComboBoxArrowMargin()
{
    return 7;
}

bool CommonLookAndFeel::QueryFlag()
{
    return true;
}

juce::Font CommonLookAndFeel::getTextButtonFont(juce::TextButton&, int buttonHeight)
{
    // The height follows the button: a 20-high button gets 12, while a 30-high one would get 18
    // and is capped to 16.
    return GetUiFontFor(juce::Font(juce::jmin((float)buttonHeight * 0.6f, 16.0f)));
}

juce::Font CommonLookAndFeel::getAlertWindowTitleFont()
{
    return GetUiFontFor(juce::Font(18.0f, juce::Font::bold));
}

juce::Font CommonLookAndFeel::getAlertWindowMessageFont()
{
    return GetUiFontFor(juce::Font(16.0f));
}

juce::Font CommonLookAndFeel::getAlertWindowFont()
{
    return GetUiFontFor(juce::Font(14.0f));
}

juce::Font CommonLookAndFeel::getPopupMenuFont()
{
    return GetFont(15.0f);
}

juce::Font CommonLookAndFeel::getMenuBarFont(juce::MenuBarComponent& menuBar, int, const juce::String&)
{
    // Scales with the bar, e.g. a 24-high bar asks for 16.8 before GetUiFontFor replaces the font.
    return GetUiFontFor(juce::Font((float)menuBar.getHeight() * 0.7f));
}

juce::Font CommonLookAndFeel::getComboBoxFont(juce::ComboBox&)
{
    // Goes through the virtual GetDefaultFont, so a subclass that overrides it also changes the
    // combo box text.
    return GetDefaultFont();
}

int CommonLookAndFeel::getDefaultScrollbarWidth()
{
    return 8;
}

} // namespace Corvane::Common
