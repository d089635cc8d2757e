// A USB boot screen with its header and context, on a simulated clock, for the screen's tests.

#pragma once

#include "../../Shell/ShellTestSupport.h"
#include "../RestorePackageBuilder.h"
#include "Platform/SimulatedClock.h"
#include "Shell/ApplicationContext.h"
#include "Shell/UpdaterHeaderComponent.h"
#include "UsbBootClient.h"
#include "UsbBootUtility/UsbBootComponent.h"

#include <gtest/gtest.h>

#include <functional>

namespace Corvane::Common::Testing
{

class ScreenTestContext : public ApplicationContext
{
public:
    juce::String GetProductName() const override { return "Zelm USB Boot Utility"; }
};

/** The screen's worker with a transfer step given by the test (the real one boots a device). */
class ScriptedWorker : public UsbBootComponent::InstallContentThread
{
public:
    using InstallContentThread::InstallContentThread;

    juce::String TransferFiles(juce::ZipFile&) override { return transfer ? transfer() : juce::String(); }

    std::function<juce::String()> transfer;
};

/** The screen with a ScriptedWorker in place of its own. */
class ScriptedUsbBootComponent : public UsbBootComponent
{
public:
    ScriptedUsbBootComponent(ApplicationContext& applicationContext, UpdaterHeaderComponent& headerComponent)
        : UsbBootComponent(applicationContext, headerComponent)
    {
        auto scripted = std::make_unique<ScriptedWorker>(applicationContext, *this);
        worker = scripted.get();
        SetThread(std::move(scripted));
    }

    /** Enters a state at once, as the next asynchronous update would. */
    void Enter(int state)
    {
        requestedState = state;
        triggerAsyncUpdate();
        handleUpdateNowIfNeeded();
    }

    ScriptedWorker* worker = nullptr;
};

/** Installs language-file mappings for the scope. */
class ScopedMappings
{
public:
    explicit ScopedMappings(const juce::String& languageFile)
    {
        juce::LocalisedStrings::setCurrentMappings(new juce::LocalisedStrings(languageFile, false));
    }

    ~ScopedMappings() { juce::LocalisedStrings::setCurrentMappings(nullptr); }

    ScopedMappings(const ScopedMappings&) = delete;
    ScopedMappings& operator=(const ScopedMappings&) = delete;
};

/**
    The screen as the main component has it: 800 x 644 below a 66-pixel header. Waits of the steps run
    on a simulated clock; the abort flag starts lowered.
*/
class UsbBootScreenTest : public LookAndFeelTest
{
protected:
    UsbBootScreenTest()
    {
        usb_boot_abort = 0;
        screen.setSize(800, 644);
    }

    ~UsbBootScreenTest() override { usb_boot_abort = 0; }

    UsbBootComponent::InstallContentThread& Worker()
    {
        return static_cast<UsbBootComponent::InstallContentThread&>(*screen.GetThread());
    }

    /** Runs the validation on the calling thread, as the worker would. */
    juce::String Validate(const juce::MemoryBlock& package)
    {
        juce::MemoryInputStream stream(package, false);
        juce::ZipFile zip(stream);
        return Worker().ValidateFiles(zip);
    }

    /** Hands a package over (the bytes stay in package) and waits until the validation has ended. */
    void Load(const juce::MemoryBlock& package, const juce::String& incompatibleProducts = {})
    {
        screen.SetPackage(package.getData(), package.getSize(), incompatibleProducts);
        screen.handleUpdateNowIfNeeded(); // enters validation, so the wait below is for its end
        ASSERT_TRUE(RunMessagesUntil(
            [this]
            {
                return screen.GetCurrentState() == UsbBootComponent::ready ||
                       screen.GetCurrentState() == UsbBootComponent::failed;
            }));
        RunPendingMessages();
    }

    juce::String Status() { return screen.GetStatusLabel().getText(); }

    Platform::SimulatedClock clock;
    Platform::ScopedLayer<Platform::Clock> clockLayer{clock};
    ScreenTestContext context;
    UpdaterHeaderComponent header;
    ScriptedUsbBootComponent screen{context, header};
};

} // namespace Corvane::Common::Testing
