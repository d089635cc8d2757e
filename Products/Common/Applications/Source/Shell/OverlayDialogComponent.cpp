/*
 * Covers a parent with a dimmed overlay holding a centred panel, run as a modal component.
 * ShowOver dismisses every modal component not named as an overlay, attaches and raises this one,
 * and enters modal state only when it is not modal already. Close leaves modal state and detaches
 * the overlay. The name given in the constructor is what ShowOver compares to tell overlays from
 * other modal components.
 */
#include "Shell/OverlayDialogComponent.h"

#include "Shell/CommonLookAndFeel.h"

namespace Corvane::Common
{

OverlayDialogComponent::OverlayDialogComponent(const juce::String& title, const juce::Font& titleFont,
                                               juce::Justification titleJustification)
    : juce::Component(componentName)
{
    setWantsKeyboardFocus(true);

    // With an empty title there is no label, and resized() skips the title row.
    if (title.isNotEmpty())
    {
        titleLabel = std::make_unique<CachedGlyphLabel>(title, titleFont, juce::Justification::centredLeft);
        titleLabel->setJustificationType(titleJustification);
        titleLabel->setBorderSize(juce::BorderSize<int>(0));
        titleLabel->setColour(juce::Label::textColourId, findColour(CommonLookAndFeel::dialogTextColourId));
        addAndMakeVisible(*titleLabel);
    }
}

OverlayDialogComponent::~OverlayDialogComponent() = default;

void OverlayDialogComponent::ShowOver(juce::Component& parent,
                                      juce::ModalComponentManager::Callback* callback)
{
    // The callback is owned from here, so when the overlay is already modal it is deleted unused
    // at return instead of being passed on.
    std::unique_ptr<juce::ModalComponentManager::Callback> ownedCallback(callback);

    // Collect first: dismissing one modal component must not make us skip another.
    auto& modalManager = *juce::ModalComponentManager::getInstance();
    juce::Array<juce::Component::SafePointer<juce::Component>> modal;

    for (int i = 0; i < modalManager.getNumModalComponents(); ++i)
        modal.add(modalManager.getModalComponent(i));

    // A component destroyed while earlier ones exit reads as null through its SafePointer and is
    // skipped.
    for (auto& component : modal)
        if (component != nullptr && component->getName() != componentName)
            component->exitModalState(0);

    setVisible(true);
    parent.addAndMakeVisible(this);
    // Raising with focus lets the overlay take keyboard focus, which the constructor asked for.
    toFront(true);

    // Shown already: only raised again (JUCE refuses to make a component modal twice).
    if (!isCurrentlyModal(false))
        enterModalState(true, ownedCallback.release(), false);
}

void OverlayDialogComponent::Close(int result)
{
    // An overlay that is not modal is still detached, so calling Close twice does no harm.
    if (isCurrentlyModal(false))
        exitModalState(result);

    if (auto* parent = getParentComponent())
        parent->removeChildComponent(this);
}

void OverlayDialogComponent::paint(juce::Graphics& g)
{
    g.fillAll(findColour(CommonLookAndFeel::dialogOverlayColourId));
    g.setColour(findColour(CommonLookAndFeel::dialogBackgroundColourId));
    g.fillRect(panelBounds);
    g.setColour(findColour(CommonLookAndFeel::dialogOutlineColourId));
    g.drawRect(panelBounds.toFloat(), 1.0f);
}

void OverlayDialogComponent::resized()
{
    // Integer halves centre the panel. For example, an 800 by 600 overlay with a 480 by 180 panel
    // puts the panel at (160, 210).
    panelBounds.setPosition(getWidth() / 2 - panelBounds.getWidth() / 2,
                            getHeight() / 2 - panelBounds.getHeight() / 2);

    if (titleLabel != nullptr)
    {
        // The title takes the top 38 pixels of the panel, inset 16 on each side.
        auto area = panelBounds.reduced(horizontalMargin, 0);
        area.removeFromBottom(verticalMargin);
        titleLabel->setBounds(area.removeFromTop(titleHeight));
    }
}

} // namespace Corvane::Common
