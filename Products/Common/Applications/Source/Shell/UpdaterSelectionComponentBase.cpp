/*
 * Builds the shared selection screen. The constructor creates the list over the given model, the
 * title label and a disabled, accent-styled Select button. resized stacks them in a column inset
 * 130 pixels from each side. The model is held in a unique_ptr and deleted with the screen, after
 * the destructor has detached it from the list.
 */
#include "Shell/UpdaterSelectionComponentBase.h"

#include "Shell/CommonLookAndFeel.h"

namespace Corvane::Common
{

UpdaterSelectionComponentBase::UpdaterSelectionComponentBase(juce::ListBoxModel* listModel,
                                                             const juce::String& title)
    : model(listModel)
    , list(std::make_unique<juce::ListBox>("List", listModel))
    , titleLabel(std::make_unique<juce::Label>("Title", title))
    , selectButton(std::make_unique<juce::TextButton>(TRANS("Select")))
{
    list->setRowHeight(rowHeight);
    list->setOutlineThickness(1);
    addAndMakeVisible(*list);

    titleLabel->setFont(CommonLookAndFeel::GetFont(19.0f));
    titleLabel->setJustificationType(juce::Justification::bottomLeft);
    addAndMakeVisible(*titleLabel);

    selectButton->setEnabled(false);
    CommonLookAndFeel::StyleAccentButton(*selectButton);
    addAndMakeVisible(*selectButton);
}

UpdaterSelectionComponentBase::~UpdaterSelectionComponentBase()
{
    // The list lets go of the model before either goes.
    list->setModel(nullptr);
}

void UpdaterSelectionComponentBase::RefreshList()
{
    list->updateContent();
    // Clearing the selection reports it to the model's selectedRowsChanged with no row selected,
    // which lets a subclass disable its buttons again.
    list->deselectAllRows();
    repaint();
}

void UpdaterSelectionComponentBase::resized()
{
    // Leaves 130 pixels at each side, and below a width of 260 the column has zero width. Example:
    // a width of 760 gives a 500-pixel column starting at x 130.
    const int columnWidth = juce::jmax(0, getWidth() - 260);
    auto column = juce::Rectangle<int>(130, 0, columnWidth, juce::jmax(0, getHeight()));

    column.removeFromTop(30);
    titleLabel->setBounds(column.removeFromTop(45));
    column.removeFromTop(6);
    // Room for rowsShown rows plus 3 pixels: with the defaults, 10 × 44 + 3 = 443.
    list->setBounds(column.removeFromTop(rowsShown * rowHeight + 3));
    column.removeFromTop(20);
    // Select sits at the column's right edge and is 100 wide, or as wide as the column when that
    // is narrower.
    selectButton->setBounds(column.removeFromTop(25).removeFromRight(juce::jmin(columnWidth, 100)));
}

} // namespace Corvane::Common
