/*
 * Posts label changes to the message thread; each lambda carries a copy of the safe pointer and
 * checks it when it runs there.
 */
#include "Shell/AsyncLabel.h"

namespace Corvane::Common
{

AsyncLabel::AsyncLabel(const juce::String& newComponentName, const juce::String& labelText)
    : juce::Label(newComponentName, labelText)
    , self(this)
{
}

AsyncLabel::~AsyncLabel() = default;

bool AsyncLabel::SetTextAsync(const juce::String& text)
{
    return juce::MessageManager::callAsync(
        [label = self, text]
        {
            // Null once the label has been deleted, so a change that arrives late is dropped.
            if (auto* target = label.getComponent())
                target->setText(text, juce::dontSendNotification);
        });
}

void AsyncLabel::SetVisibleAsync(bool visible)
{
    juce::MessageManager::callAsync(
        [label = self, visible]
        {
            if (auto* target = label.getComponent())
                target->setVisible(visible);
        });
}

} // namespace Corvane::Common
