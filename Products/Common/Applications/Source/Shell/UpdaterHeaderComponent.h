#pragma once

#include "Shell/AsyncLabel.h"
#include "Shell/ZelmLogoHeaderComponent.h"

#include <memory>

namespace Corvane::Common
{

//==============================================================================
/**
    The header strip of the install screens: the maker's logo with two lines that name the device
    being installed and the version to install.

    Each line stays hidden until it has a value. SetDevice and SetVersion may be called from any
    thread (the validation step fills them in from the package it reads).
*/
class UpdaterHeaderComponent : public ZelmLogoHeaderComponent
{
public:
    UpdaterHeaderComponent();
    ~UpdaterHeaderComponent() override;

    /** Shows "Device: <value>", or hides the line when value is empty. */
    void SetDevice(const juce::String& value);

    /** Shows "Version to install: <value>", or hides the line when value is empty. */
    void SetVersion(const juce::String& value);

    //==============================================================================
    void resized() override;

    AsyncLabel& GetDeviceLabel() noexcept { return *deviceLabel; }
    AsyncLabel& GetVersionLabel() noexcept { return *versionLabel; }

private:
    static void SetLine(AsyncLabel& label, const juce::String& caption, const juce::String& value);

    std::unique_ptr<AsyncLabel> deviceLabel;
    std::unique_ptr<AsyncLabel> versionLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(UpdaterHeaderComponent)
};

} // namespace Corvane::Common
