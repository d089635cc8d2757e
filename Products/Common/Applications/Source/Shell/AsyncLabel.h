#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Corvane::Common
{

//==============================================================================
/**
    A label whose text and visibility any thread may change.

    The change is posted to the message thread and carried out there; a change that arrives after
    the label is gone does nothing. Status lines that worker threads write use it.
*/
class AsyncLabel : public juce::Label
{
public:
    explicit AsyncLabel(const juce::String& componentName = {}, const juce::String& labelText = {});
    ~AsyncLabel() override;

    /** Posts setText (without notification); answers whether the call could be posted. */
    bool SetTextAsync(const juce::String& text);

    /** Posts setVisible. */
    void SetVisibleAsync(bool visible);

private:
    // Made on the message thread, so that other threads only ever copy it.
    const juce::Component::SafePointer<AsyncLabel> self;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AsyncLabel)
};

} // namespace Corvane::Common
