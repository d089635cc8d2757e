#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Corvane::Common
{

//==============================================================================
/**
    The base of a selection screen: a title, a list of rows delivered by the update service and a
    Select button, laid out in a centred column.

    The screen owns the list's model. Select starts disabled; subclasses enable it and give it its
    action.
*/
class UpdaterSelectionComponentBase : public juce::Component
{
public:
    /** The list shows the model (owned from here on); the title label starts with title. */
    UpdaterSelectionComponentBase(juce::ListBoxModel* model, const juce::String& title);
    ~UpdaterSelectionComponentBase() override;

    /** Reloads the list, clears its selection and repaints the screen. */
    virtual void RefreshList();

    juce::ListBox& GetList() noexcept { return *list; }
    juce::Label& GetTitleLabel() noexcept { return *titleLabel; }
    juce::TextButton& GetSelectButton() noexcept { return *selectButton; }

    //==============================================================================
    void resized() override;

protected:
    std::unique_ptr<juce::ListBoxModel> model;
    std::unique_ptr<juce::ListBox> list;
    std::unique_ptr<juce::Label> titleLabel;
    std::unique_ptr<juce::TextButton> selectButton;
    int rowsShown = 10; // the rows the list's height is made for

    static constexpr int rowHeight = 44;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(UpdaterSelectionComponentBase)
};

} // namespace Corvane::Common
