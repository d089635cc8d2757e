/*
 * Lays out the compatible products as green-boxed rows, each with a check mark to its left, then,
 * after a 16-pixel gap, the incompatible ones as red-boxed, struck-through rows with the same
 * indent. SetProducts rebuilds all items from scratch, and resized stacks them from the top in
 * fixed 25-pixel rows with 8-pixel gaps. checkMarks and compatibleItems are added in pairs, so one
 * index addresses both the mark and the box of a row.
 */
#include "Shell/CommonLookAndFeel.h"
#include "Shell/ResourceImage.h"
#include "Shell/TintedImageComponent.h"
#include "UsbBootUtility/UsbBootComponent.h"

namespace Corvane::Common
{

namespace
{
const juce::Colour compatibleColour{0xff90ea83};
const juce::Colour incompatibleColour{0xffff0000};
constexpr int rowHeight = 25;
constexpr int rowGap = 8;
constexpr int checkMarkWidth = 16;
constexpr int itemIndent = checkMarkWidth + 4;
} // namespace

UsbBootComponent::CompatibleProductListComponent::BoxedItem::BoxedItem(const juce::String& itemText,
                                                                       bool isCompatible)
    : text(itemText)
    , compatible(isCompatible)
{
    setVisible(true);
}

UsbBootComponent::CompatibleProductListComponent::BoxedItem::~BoxedItem() = default;

void UsbBootComponent::CompatibleProductListComponent::BoxedItem::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds();

    g.setColour(juce::Colour(0xffd9d9d9));
    g.setFont(CommonLookAndFeel::GetFont(13.0f));
    g.drawText(text, bounds, juce::Justification::centred, true);

    g.setColour(compatible ? compatibleColour : incompatibleColour);
    g.drawRect(bounds, 1);

    if (!compatible)
    {
        g.setColour(incompatibleColour.withAlpha((juce::uint8)0xcc));
        // The diagonal from top-left to bottom-right strikes through the name, drawn in the same
        // red at about 80 percent opacity.
        g.drawLine(1.0f, 1.0f, (float)(getWidth() - 1), (float)(getHeight() - 1));
    }
}

//==============================================================================
UsbBootComponent::CompatibleProductListComponent::CompatibleProductListComponent() = default;

UsbBootComponent::CompatibleProductListComponent::~CompatibleProductListComponent() = default;

void UsbBootComponent::CompatibleProductListComponent::SetProducts(const juce::StringArray& compatibleNames,
                                                                   const juce::StringArray& incompatibleNames)
{
    // Clearing the owned arrays deletes the previous children, so each call replaces the list
    // rather than appending to it.
    compatibleItems.clear();
    incompatibleItems.clear();
    checkMarks.clear();

    for (const auto& name : compatibleNames)
    {
        addAndMakeVisible(compatibleItems.add(new BoxedItem(name, true)));
        addAndMakeVisible(checkMarks.add(new TintedImageComponent(GetResourceImage("iconCheckMark_png"),
                                                                  juce::RectanglePlacement::fillDestination,
                                                                  compatibleColour)));
    }

    for (const auto& name : incompatibleNames)
        addAndMakeVisible(incompatibleItems.add(new BoxedItem(name, false)));

    // Called directly so that the new children get bounds even when the component's size has not
    // changed.
    resized();
}

void UsbBootComponent::CompatibleProductListComponent::resized()
{
    auto area = getLocalBounds();

    for (int i = 0; i < compatibleItems.size(); ++i)
    {
        auto row = area.removeFromTop(rowHeight);
        // The mark is inset 4 pixels at the top and bottom of its row: a 25-pixel row gives a mark
        // 16 wide and 17 high.
        checkMarks[i]->setBounds(row.getX(), row.getY() + 4, juce::jmin(checkMarkWidth, row.getWidth()),
                                 juce::jmax(0, row.getHeight() - 8));
        compatibleItems[i]->setBounds(row.withTrimmedLeft(itemIndent));
        area.removeFromTop(rowGap);
    }

    area.removeFromTop(16);

    for (auto* item : incompatibleItems)
    {
        item->setBounds(area.removeFromTop(rowHeight).withTrimmedLeft(itemIndent));
        area.removeFromTop(rowGap);
    }
}

} // namespace Corvane::Common
