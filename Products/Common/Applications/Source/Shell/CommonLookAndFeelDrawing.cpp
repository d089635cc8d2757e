// The drawing overrides of CommonLookAndFeel; its palette and fonts are in CommonLookAndFeel.cpp.

#include "Shell/CommonLookAndFeel.h"

#include "BinaryData.h"
#include "Shell/ComboBoxLabel.h"
#include "Shell/ResourceImage.h"

namespace Corvane::Common
{

namespace
{
// Icons the tables and combo boxes draw when the program carries them; without the resource they
// are left out.
std::unique_ptr<juce::Drawable> CreateResourceDrawable(const char* resourceName)
{
    // The lookup reports the resource's length through size, which the check below uses to reject
    // an empty resource.
    int size = 0;
    const auto* data = BinaryData::getNamedResource(resourceName, size);

    // A missing or empty resource gives a null result, so DrawRecolouredIcon simply draws nothing
    // for that icon.
    if (data == nullptr || size <= 0)
        return {};

    // Data that cannot be parsed as an image also comes back as null.
    return juce::Drawable::createFromImageData(data, (size_t)size);
}

// Loads the icon again on every call, turns its black parts into the given colour and centres it
// in area at its own aspect ratio. The table header and table cell icons both go through here, so
// they follow the header or list text colour.
void DrawRecolouredIcon(juce::Graphics& g, const char* resourceName, juce::Colour colour,
                        juce::Rectangle<float> area)
{
    if (auto icon = CreateResourceDrawable(resourceName))
    {
        // Only parts drawn in exactly opaque black take the new colour; any other colour in the
        // image stays as it is.
        icon->replaceColour(juce::Colours::black, colour);
        icon->drawWithin(g, area, juce::RectanglePlacement::centred, 1.0f);
    }
}

// The thumb runs along the bar's axis from thumbStart for thumbSize pixels and spans the whole bar
// across it. For example, a vertical bar at x 0, width 10, with thumbStart 40 and size 30 gives
// (0, 40, 10, 30).
juce::Rectangle<int> ThumbBounds(int x, int y, int width, int height, bool isVertical, int thumbStart,
                                 int thumbSize)
{
    return isVertical ? juce::Rectangle<int>(x, thumbStart, width, thumbSize)
                      : juce::Rectangle<int>(thumbStart, y, thumbSize, height);
}
} // namespace

//==============================================================================
void CommonLookAndFeel::drawScrollbar(juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width,
                                      int height, bool isScrollbarVertical, int thumbStartPosition,
                                      int thumbSize, bool isMouseOver, bool)
{
    // The thumb is then inset 2 pixels on each side across the bar. A bar 10 wide gets a thumb 6
    // wide at x + 2, and jmax keeps the width at zero for bars under 4 pixels.
    auto thumb = ThumbBounds(x, y, width, height, isScrollbarVertical, thumbStartPosition, thumbSize);

    // Narrower than the bar across it, full length along it.
    if (isScrollbarVertical)
        thumb = thumb.withX(x + 2).withWidth(juce::jmax(0, width - 4));
    else
        thumb = thumb.withY(y + 2).withHeight(juce::jmax(0, height - 4));

    // The colour is looked up on the bar itself, so a colour set on a single scrollbar overrides
    // the look's own colour.
    auto colour = bar.findColour(juce::ScrollBar::thumbColourId);

    // Hovering brightens the thumb by a quarter; the unnamed pressed flag is ignored, so pressing
    // adds no change of its own.
    if (isMouseOver)
        colour = colour.brighter(0.25f);

    g.setColour(colour);
    g.fillRoundedRectangle(thumb.toFloat(), 2.0f);
}

//==============================================================================
void CommonLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button,
                                             const juce::Colour& backgroundColour, bool, bool)
{
    // The highlight and down flags are ignored. Only a disabled button differs, drawn 25% darker.
    g.fillAll(button.isEnabled() ? backgroundColour : backgroundColour.darker(0.25f));
}

// Passes the look's button font, so DrawButtonTextInFont can also be called with other fonts.
void CommonLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button,
                                       bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    DrawButtonTextInFont(g, button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown, GetButtonFont());
}

void CommonLookAndFeel::DrawButtonTextInFont(juce::Graphics& g, juce::TextButton& button,
                                             bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown,
                                             const juce::Font& font)
{
    // Hovering, pressing or being toggled on all choose the "on" text colour.
    const bool on = shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown || button.getToggleState();
    auto colour =
        button.findColour(on ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId);

    if (!button.isEnabled())
        colour = colour.darker(0.25f);

    g.setColour(colour);
    g.setFont(font);
    // The text fills the whole button with no margin, on one line, at a minimum horizontal scale
    // of 1, so it is never squeezed narrower.
    g.drawFittedText(button.getButtonText(), 0, 0, button.getWidth(), button.getHeight(),
                     juce::Justification::centred, 1, 1.0f);
}

void CommonLookAndFeel::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button,
                                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The 12-pixel box sits 4 pixels from the left and is centred vertically; a button 20 high
    // gives y = 4. The text starts at 22, which leaves 6 pixels after the box's right edge at 16.
    drawTickBox(g, button, 4.0f, (float)(button.getHeight() - 12) * 0.5f, 12.0f, 12.0f,
                button.getToggleState(), button.isEnabled(), shouldDrawButtonAsHighlighted,
                shouldDrawButtonAsDown);

    g.setColour(button.findColour(juce::ToggleButton::textColourId));
    g.setFont(GetButtonFont());

    // Called after setColour, so the text colour is drawn at half its opacity.
    if (!button.isEnabled())
        g.setOpacity(0.5f);

    auto textArea = button.getLocalBounds();
    textArea.removeFromLeft(22);
    textArea.removeFromRight(2);
    g.drawFittedText(button.getButtonText(), textArea, juce::Justification::centredLeft, 1, 1.0f);
}

// The enabled, hover and down flags are ignored; the outline always uses the tick-disabled colour,
// and only the tick uses tickColourId.
void CommonLookAndFeel::drawTickBox(juce::Graphics& g, juce::Component& component, float x, float y, float w,
                                    float h, bool ticked, bool, bool, bool)
{
    g.setColour(component.findColour(juce::ToggleButton::tickDisabledColourId));
    g.drawRect(juce::Rectangle<float>(x, y, w, h), 1.0f);

    if (ticked)
    {
        g.setColour(component.findColour(juce::ToggleButton::tickColourId));
        const auto tick = getTickShape(0.75f);
        // The tick is stretched, not kept in proportion, into the box inset by 2 pixels. A 12 by
        // 12 box gives an 8 by 8 tick at (x + 2, y + 2).
        g.fillPath(tick, tick.getTransformToScaleToFit(x + 2.0f, y + 2.0f, juce::jmax(0.0f, w - 4.0f),
                                                       juce::jmax(0.0f, h - 4.0f), false));
    }
}

//==============================================================================
void CommonLookAndFeel::fillTextEditorBackground(juce::Graphics& g, int, int, juce::TextEditor& editor)
{
    // Read-only and disabled editors share one background colour id. The unnamed size arguments go
    // unused because fillAll covers the whole clip.
    const bool readOnly = editor.isReadOnly() || !editor.isEnabled();
    g.fillAll(editor.findColour(readOnly ? (int)readOnlyEditorBackgroundColourId
                                         : (int)juce::TextEditor::backgroundColourId));
}

void CommonLookAndFeel::drawTextEditorOutline(juce::Graphics& g, int width, int height,
                                              juce::TextEditor& editor)
{
    int colourId = juce::TextEditor::outlineColourId;

    // The order matters: a read-only or disabled editor keeps its read-only outline even while it
    // has focus.
    if (editor.isReadOnly() || !editor.isEnabled())
        colourId = readOnlyEditorOutlineColourId;
    else if (editor.hasKeyboardFocus(true))
        colourId = juce::TextEditor::focusedOutlineColourId;

    g.setColour(editor.findColour(colourId));
    g.drawRect(0, 0, width, height, 1);
}

//==============================================================================
void CommonLookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    // Two 1-pixel rings frame the menu, one inside the other. The fill starts 2 pixels in so it
    // leaves both rings uncovered, and jmax keeps sizes at zero for menus under 4 pixels.
    g.setColour(juce::Colour(0xff060606));
    g.drawRect(0, 0, width, height, 1);
    g.setColour(juce::Colour(0xff555555));
    g.drawRect(1, 1, juce::jmax(0, width - 2), juce::jmax(0, height - 2), 1);
    g.setColour(findColour(juce::PopupMenu::backgroundColourId));
    g.fillRect(2, 2, juce::jmax(0, width - 4), juce::jmax(0, height - 4));
}

void CommonLookAndFeel::drawMenuBarBackground(juce::Graphics& g, int width, int height, bool,
                                              juce::MenuBarComponent&)
{
    // edge is 1 unless the height is zero or less, so the two edge lines and the middle fill add
    // up to exactly the height. A height of 20 puts lines on rows 0 and 19 and fills rows 1 to 18.
    const int edge = juce::jlimit(0, 1, height);

    g.setColour(juce::Colour(0xff555555));
    g.fillRect(0, 0, width, edge);
    g.fillRect(0, height - edge, width, edge);
    g.setColour(juce::Colour(0xff262626));
    g.fillRect(0, edge, width, juce::jmax(0, height - 2 * edge));
}

//==============================================================================
void CommonLookAndFeel::DrawComboBoxBackgroundAndArrow(juce::Graphics& g, juce::Component& box, int width,
                                                       int height)
{
    // Takes any Component, so DrawComboBoxStyleLabel can give labels the same background and arrow
    // as a combo box.
    g.setColour(box.findColour(box.isEnabled() ? (int)juce::ComboBox::backgroundColourId
                                               : (int)disabledComboBoxBackgroundColourId));
    g.fillRect(0, 0, width, height);

    auto arrowColour = box.findColour(juce::ComboBox::arrowColourId);

    if (!box.isEnabled())
        arrowColour = arrowColour.darker(0.25f);

    // A fully transparent arrow colour skips loading the image altogether.
    if (arrowColour.getAlpha() == 0)
        return;

    // Without the image, the box is drawn with no arrow.
    const auto arrowImage = GetResourceImage("iconArrowDown_png");

    if (!arrowImage.isValid())
        return;

    juce::DrawableImage arrow(arrowImage);
    arrow.setOverlayColour(arrowColour);
    // The 16-pixel arrow is centred GetComboBoxArrowMargin() pixels from the right edge and
    // centred vertically. Width 100, margin 12 and height 24 give (80, 4, 16, 16). The overlay
    // colour paints the image in that colour while keeping its transparency.
    arrow.drawWithin(
        g, juce::Rectangle<int>(width - GetComboBoxArrowMargin() - 8, height / 2 - 8, 16, 16).toFloat(),
        juce::RectanglePlacement::stretchToFit, 1.0f);
}

// The button state and arrow area arguments are ignored; only the size and the box's own enabled
// state matter.
void CommonLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                     juce::ComboBox& box)
{
    DrawComboBoxBackgroundAndArrow(g, box, width, height);
}

juce::Label* CommonLookAndFeel::createComboBoxTextBox(juce::ComboBox& box)
{
    // The label is created with an empty name and the box's combo box font.
    return new ComboBoxLabel({}, getComboBoxFont(box));
}

void CommonLookAndFeel::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    // The rightmost 14 pixels are always left out of the text area, whatever
    // GetComboBoxArrowMargin() returns.
    label.setBounds(0, 0, box.getWidth() - 14, box.getHeight());
}

// Draws the given text and justification rather than the label's own, over a combo box background
// and arrow.
void CommonLookAndFeel::DrawComboBoxStyleLabel(juce::Graphics& g, juce::Label& label, juce::String text,
                                               juce::Justification justification)
{
    const int width = label.getWidth();
    const int height = label.getHeight();
    DrawComboBoxBackgroundAndArrow(g, label, width, height);

    auto colour = label.findColour(juce::ComboBox::textColourId);

    if (!label.isEnabled())
        colour = colour.darker(0.25f);

    const auto border = label.getBorderSize();
    // The border is clamped so the text width never goes negative. With width 50, left 8 and right
    // 60, left stays 8 and right becomes 42, which leaves a width of 0.
    const int left = juce::jlimit(0, juce::jmax(0, width), border.getLeft());
    const int right = juce::jlimit(0, juce::jmax(0, width - left), border.getRight());

    g.setColour(colour);
    g.setFont(label.getFont());
    // A text that does not fit is cut short with an ellipsis.
    g.drawText(text, juce::Rectangle<int>(left, 0, width - left - right, height), justification, true);
}

//==============================================================================
juce::Rectangle<int> CommonLookAndFeel::getTooltipBounds(const juce::String& tipText,
                                                         juce::Point<int> screenPos,
                                                         juce::Rectangle<int> parentArea)
{
    // The tip is the laid-out text plus 14 pixels across and 6 down. A 100 by 15 layout gives 114
    // by 21, with fractions dropped by the int casts.
    const auto layout = LayoutTooltipText(tipText, juce::Colours::black);
    const int w = (int)(layout.getWidth() + 14.0f);
    const int h = (int)(layout.getHeight() + 6.0f);

    // Below and to the right of the mouse, unless that would leave the area.
    const int x = screenPos.x + w > parentArea.getRight() ? parentArea.getRight() - w : screenPos.x;
    // When the tip does not fit below the mouse, it moves to 28 pixels above the area's bottom.
    // With bottom 1000, h 21 and mouse y 990, 990 + 16 + 21 = 1027 is past the bottom, so y
    // becomes 951.
    const int y =
        screenPos.y + 16 + h > parentArea.getBottom() ? parentArea.getBottom() - h - 28 : screenPos.y + 16;

    return juce::Rectangle<int>(x, y, w, h).constrainedWithin(parentArea);
}

void CommonLookAndFeel::drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height)
{
    // The text colour is fixed rather than taken from a colour id; the text is centred and cut
    // short with an ellipsis if too long.
    g.fillAll(findColour(tooltipBackgroundColourId));
    g.setColour(juce::Colour(0xffb3b3b3));
    g.setFont(GetDefaultFont());
    g.drawText(text, 0, 0, width, height, juce::Justification::centred, true);
}

//==============================================================================
void CommonLookAndFeel::PaintListRowBackground(juce::Graphics& g, int rowNumber, int, int, bool rowIsSelected)
{
    // Rows alternate by parity, and selection overrides both. The unnamed size arguments go unused
    // because fillAll covers the row.
    int colourId = (rowNumber % 2 == 0) ? evenRowColourId : oddRowColourId;

    if (rowIsSelected)
        colourId = selectedRowColourId;

    g.fillAll(findColour(colourId));
}

void CommonLookAndFeel::drawTableHeaderColumn(juce::Graphics& g, juce::TableHeaderComponent& header,
                                              const juce::String& columnName, int, int width, int height,
                                              bool isMouseOver, bool isMouseDown, int columnFlags)
{
    const auto highlight = findColour(juce::TableHeaderComponent::highlightColourId);

    // A pressed column gets the full highlight, and a hovered one gets it at 62.5% alpha.
    if (isMouseDown)
        g.fillAll(highlight);
    else if (isMouseOver)
        g.fillAll(highlight.withMultipliedAlpha(0.625f));

    // The text area is inset 4 pixels on each side.
    juce::Rectangle<int> area(4, 0, juce::jmax(0, width - 8), juce::jmax(0, height));
    juce::Rectangle<int> arrowArea;

    // Icon columns keep 10 pixels at the right for the sort arrow and centre the icon in the rest,
    // shifted by the area's 4-pixel inset. Width 40 leaves 22 after the arrow, so a 12-pixel icon
    // lands at x = 5 + 4 = 9.
    const auto drawColumnIcon = [&](const char* resourceName, int side)
    {
        arrowArea = area.removeFromRight(10);
        const juce::Rectangle<int> iconArea((area.getWidth() - side) / 2 + 4, (height - side) / 2, side,
                                            side);
        DrawRecolouredIcon(g, resourceName, findColour(juce::TableHeaderComponent::textColourId),
                           iconArea.toFloat());
    };

    // Columns are matched by their exact name; every other name is drawn as text.
    if (columnName == "Write Protected")
    {
        drawColumnIcon("iconLock_svg", 12);
    }
    else if (columnName == "Favorite")
    {
        drawColumnIcon("iconFavoriteOn_svg", 11);
    }
    else
    {
        g.setColour(header.findColour(juce::TableHeaderComponent::textColourId));
        g.drawFittedText(columnName, area, juce::Justification::centredLeft, 1);

        // The arrow follows the text after a 2-pixel gap but stays inside the area, and its width
        // is limited to 0 to 10. With text 50 wide and an area of 100, arrowX is 56 and the width
        // is 10.
        const int textWidth = (int)std::ceil(g.getCurrentFont().getStringWidthFloat(columnName));
        const int arrowX = 4 + juce::jmin(area.getWidth(), textWidth + 2);
        arrowArea = {arrowX, 0, juce::jlimit(0, 10, area.getRight() - arrowX), height};
    }

    const bool forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
    const bool backwards = (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0;

    if (forwards || backwards)
    {
        juce::Path arrow;
        // A negative apex points the triangle up for forward sorting. It is scaled into an 8 by 6
        // box centred in arrowArea, keeping its proportions.
        arrow.addTriangle(0.0f, 0.0f, 0.5f, forwards ? -0.8f : 0.8f, 1.0f, 0.0f);

        const juce::Rectangle<int> box((arrowArea.getWidth() - 8) / 2 + arrowArea.getX(),
                                       (arrowArea.getHeight() - 6) / 2 + arrowArea.getY(), 8, 6);
        g.setColour(header.findColour(juce::TableHeaderComponent::textColourId));
        g.fillPath(arrow, arrow.getTransformToScaleToFit(box.toFloat(), true, juce::Justification::centred));
    }
}

void CommonLookAndFeel::DrawTableCell(juce::Graphics& g, int, int, const juce::String& columnName, int width,
                                      int height, bool rowIsSelected, juce::var value)
{
    // A void value draws nothing, in icon columns too, and this method never fills a background.
    if (value.isVoid())
        return;

    const int innerWidth = juce::jmax(width - 4, 0);
    const int innerHeight = juce::jmax(height - 4, 0);

    const auto drawCellIcon = [&](const char* resourceName, int maximumSide)
    {
        // The icon shrinks to the inner height on short rows and is centred inside the 2-pixel
        // inset.
        const int side = juce::jmin(innerHeight, maximumSide);
        const juce::Rectangle<float> area((float)(innerWidth - side) * 0.5f + 2.0f,
                                          (float)(innerHeight - side) * 0.5f + 2.0f, (float)side,
                                          (float)side);
        DrawRecolouredIcon(g, resourceName, findColour(juce::ListBox::textColourId), area);
    };

    if (columnName == "Write Protected")
    {
        // Any non-empty text shows the lock, whatever that text says.
        if (value.toString().isNotEmpty())
            drawCellIcon("iconLock_svg", 12);
        return;
    }

    if (columnName == "Favorite")
    {
        // Favourites test the value converted to an int, so any non-zero number shows the icon.
        if ((int)value != 0)
            drawCellIcon("iconFavoriteOn_svg", 11);
        return;
    }

    auto colour = findColour(juce::ListBox::textColourId);

    // Selected rows get brighter text.
    if (rowIsSelected)
        colour = colour.brighter(1.0f);

    g.setColour(colour);
    g.setFont(GetTableCellFont());
    // Strings are aligned left and other values aligned right, each with a 4-pixel margin.
    g.drawFittedText(value.toString(), 4, 0, width - 8, height,
                     value.isString() ? juce::Justification::centredLeft : juce::Justification::centredRight,
                     1);
}

//==============================================================================
void CommonLookAndFeel::drawStretchableLayoutResizerBar(juce::Graphics& g, int, int, bool, bool isMouseOver,
                                                        bool isMouseDragging)
{
    // When the mouse is neither over nor dragging, the bar draws nothing at all.
    if (isMouseOver || isMouseDragging)
        g.fillAll(AccentColour);
}

// A fixed colour 1-pixel outline is drawn just inside the component's bounds.
void CommonLookAndFeel::DrawComponentOutline(juce::Graphics& g, juce::Component& component)
{
    g.setColour(juce::Colour(0xffd48600));
    g.drawRect(0, 0, component.getWidth(), component.getHeight(), 1);
}

} // namespace Corvane::Common
