/*
 * The installer's header strip: the logo component with two centred lines that show the device and
 * the version to install. Each line stays hidden until a non-empty value is set, and its text is
 * always rebuilt from its caption plus the value.
 */
#include "Shell/UpdaterHeaderComponent.h"

#include "Shell/CommonLookAndFeel.h"

namespace Corvane::Common
{

namespace
{
std::unique_ptr<AsyncLabel> MakeLine(const juce::String& name, const juce::String& caption)
{
    // The starting text is the caption alone, with ": " and no value; the line stays hidden until
    // SetLine runs.
    auto label = std::make_unique<AsyncLabel>(name, caption + ": ");
    label->setJustificationType(juce::Justification::centred);
    label->setFont(CommonLookAndFeel::GetFont(15.0f));
    return label;
}
} // namespace

UpdaterHeaderComponent::UpdaterHeaderComponent()
    : ZelmLogoHeaderComponent({})
    , deviceLabel(MakeLine("Device", TRANS("Device")))
    , versionLabel(MakeLine("NewVersion", TRANS("Version to install")))
{
    // Added hidden; only SetLine makes a line visible.
    addChildComponent(*deviceLabel);
    addChildComponent(*versionLabel);
}

UpdaterHeaderComponent::~UpdaterHeaderComponent() = default;

void UpdaterHeaderComponent::SetDevice(const juce::String& value)
{
    SetLine(*deviceLabel, TRANS("Device"), value);
}

void UpdaterHeaderComponent::SetVersion(const juce::String& value)
{
    SetLine(*versionLabel, TRANS("Version to install"), value);
}

void UpdaterHeaderComponent::SetLine(AsyncLabel& label, const juce::String& caption,
                                     const juce::String& value)
{
    // The caption is prefixed on every call, so the line always reads caption, colon, value. An
    // empty value hides the line rather than showing the bare caption.
    label.SetTextAsync(caption + ": " + value);
    label.SetVisibleAsync(value.isNotEmpty());
}

void UpdaterHeaderComponent::resized()
{
    auto area = getLocalBounds();
    area.removeFromTop(13);
    deviceLabel->setBounds(area.removeFromTop(18));
    area.removeFromTop(3);
    versionLabel->setBounds(area.removeFromTop(18));
}

} // namespace Corvane::Common
