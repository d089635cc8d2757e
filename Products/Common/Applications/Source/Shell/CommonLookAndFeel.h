#pragma once

#include "Shell/TextFitting.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace Corvane::Common
{

/** The shell's accent: selection, highlighted menu items and the active resizer bar. */
inline const juce::Colour AccentColour{0xff0060d4};

/** The background of the main buttons of the install and selection screens. */
inline const juce::Colour ButtonAccentColour{0xff2e7cd5};

//==============================================================================
/**
    The shell's dark look and feel.

    It gives every window of the application one palette (the ids of ColourIds, looked up with
    findColour like JUCE's own ids), one pair of embedded typefaces and its own flat drawing of
    scroll bars, buttons, editors, combo boxes, menus, tooltips, list rows and tables.

    Text is drawn in the font of GetFont: Roboto, or Noto Sans JP at 1.2 times the height when the
    interface runs in Japanese. Each construction decides that anew, and the last one holds for the
    whole process.
*/
class CommonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** The palette. Ids without a name keep their ids and colours but nothing here reads them. */
    enum ColourIds
    {
        selectedRowColourId = 0,
        dialogBackgroundColourId = 4,
        dialogOverlayColourId = 5,
        dialogOutlineColourId = 6,
        readOnlyEditorBackgroundColourId = 10,
        readOnlyEditorOutlineColourId = 11,
        disabledComboBoxBackgroundColourId = 12,
        evenRowColourId = 14,
        oddRowColourId = 15,
        tooltipBackgroundColourId = 32,
        disabledLabelTextColourId = 37,
        dialogTextColourId = 38,
        progressBarBackgroundColourId = 43,
        progressBarColourId = 44
    };

    /** The number of palette entries (ids 0 to 44). */
    static constexpr int numPaletteColours = 45;

    CommonLookAndFeel();
    ~CommonLookAndFeel() override;

    //==============================================================================
    /** The user-interface font at the given height (Noto Sans JP at 1.2 times it in Japanese). */
    static juce::Font GetFont(float height);

    /** The user-interface font for a font asked for elsewhere: regular, at the font's height. A font
        that already uses the Japanese typeface is answered unchanged in Japanese. */
    static juce::Font GetUiFontFor(const juce::Font& font);

    /** The embedded typefaces, made on first use and kept until the process ends. */
    static juce::Font GetRobotoFont();
    static juce::Font GetNotoSansJpFont();

    /** True when the last construction chose the Japanese typeface. */
    static bool UsesJapaneseFont() noexcept;

    /** The tooltip text laid out as tooltips show it: bold 13, centred, lines balanced within 400. */
    static juce::TextLayout LayoutTooltipText(const juce::String& text, juce::Colour colour);

    /** The widest a message box's text is laid out, so that a box is never wider than the main window. */
    static constexpr float maximumAlertTextWidth = 520.0f;

    /** Where a message box draws its icon: whole, in the margin left of the text. */
    static juce::Rectangle<int> GetAlertIconBounds(const juce::AlertWindow& alert);

    /** A label's text with the font and the line breaks it is drawn with, shrunk (down to half its
        height) and broken where it would not fit the label's area otherwise. */
    static TextFitting::Fitted GetFittedLabelText(juce::LookAndFeel& lookAndFeel, juce::Label& label);

    /** Gives a button the accent colours of the main buttons of the install and selection screens. */
    static void StyleAccentButton(juce::Component& button);

    //==============================================================================
    virtual juce::Font GetTableCellFont();
    virtual void DrawTableCell(juce::Graphics&, int rowNumber, int columnId, const juce::String& columnName,
                               int width, int height, bool rowIsSelected, juce::var value);
    /** Fills one list row: the selection colour, else the even or odd row colour. */
    virtual void PaintListRowBackground(juce::Graphics&, int rowNumber, int width, int height,
                                        bool rowIsSelected);
    virtual void DrawComponentOutline(juce::Graphics&, juce::Component&);
    virtual int GetComboBoxArrowMargin();
    /** Draws a label so that it looks like a combo box showing the given text. */
    virtual void DrawComboBoxStyleLabel(juce::Graphics&, juce::Label&, juce::String text,
                                        juce::Justification justification);
    virtual juce::Font GetButtonFont();
    virtual juce::Font GetDefaultFont();
    virtual bool QueryFlag();

    //==============================================================================
    void drawScrollbar(juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                       bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                       bool isMouseDown) override;
    int getDefaultScrollbarWidth() override;

    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont(juce::TextButton&, int buttonHeight) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;
    void drawToggleButton(juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                          bool shouldDrawButtonAsDown) override;
    void drawTickBox(juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                     bool isEnabled, bool shouldDrawButtonAsHighlighted,
                     bool shouldDrawButtonAsDown) override;

    void fillTextEditorBackground(juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline(juce::Graphics&, int width, int height, juce::TextEditor&) override;

    juce::AlertWindow* createAlertWindow(const juce::String& title, const juce::String& message,
                                         const juce::String& button1, const juce::String& button2,
                                         const juce::String& button3, juce::MessageBoxIconType iconType,
                                         int numButtons, juce::Component* associatedComponent) override;
    void drawAlertBox(juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                      juce::TextLayout&) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    void drawLabel(juce::Graphics&, juce::Label&) override;

    void drawPopupMenuBackground(juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    void drawMenuBarBackground(juce::Graphics&, int width, int height, bool isMouseOverBar,
                               juce::MenuBarComponent&) override;
    juce::Font getMenuBarFont(juce::MenuBarComponent&, int itemIndex, const juce::String& itemText) override;

    void drawComboBox(juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont(juce::ComboBox&) override;
    juce::Label* createComboBoxTextBox(juce::ComboBox&) override;
    void positionComboBoxText(juce::ComboBox&, juce::Label&) override;

    juce::Rectangle<int> getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                          juce::Rectangle<int> parentArea) override;
    void drawTooltip(juce::Graphics&, const juce::String& text, int width, int height) override;

    void drawTableHeaderColumn(juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                               int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                               int columnFlags) override;

    void drawStretchableLayoutResizerBar(juce::Graphics&, int w, int h, bool isVerticalBar, bool isMouseOver,
                                         bool isMouseDragging) override;

    //==============================================================================
    /** Makes a font from an embedded typeface resource; the default font when it is missing. */
    static juce::Font CreateTypefaceFromResource(const char* resourceName);

protected:
    /** Draws a text button's text, centred on one line, in the colours of drawButtonText. */
    static void DrawButtonTextInFont(juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                                     bool shouldDrawButtonAsDown, const juce::Font& font);

private:
    void DrawComboBoxBackgroundAndArrow(juce::Graphics&, juce::Component&, int width, int height);

    static std::atomic<bool> useJapaneseFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CommonLookAndFeel)
};

} // namespace Corvane::Common
