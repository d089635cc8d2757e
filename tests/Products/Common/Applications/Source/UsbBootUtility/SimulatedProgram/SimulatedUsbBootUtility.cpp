// The USB boot utility's test build (the walk-through behind the program as it ships), linked with a
// simulated instrument in place of the USB library and run against simulated services, volumes and web
// service (see SimulatedInstrument). With ZELM_SCREENSHOT_DIR set it walks through a whole restore by itself:
// the product list, the download, the confirmation, the validation, Start, the boot, the writing and
// verification, the done state with the completion instructions, and quits. It saves a PNG of each screen
// (among them "transfer" and "done") and fails (exit code 1) unless the volume then holds exactly the restore
// archive.
//
// ZELM_SIMULATED_QUIT makes the user quit during the restore instead: "awaiting-volume" closes the window
// while the restore looks for the instrument's volume (the program must end at once, having written
// nothing), "finishing" gives the Quit command once everything is written and verified (the screen must
// say that it finishes, then the program must end by itself with the volume flushed and dismounted),
// "finishing-fails" does the same with a volume that cannot be flushed (the program must stay open with
// the restore's error on screen until the window is closed).
// What the volume holds is checked once the program has shut down. The interface speaks Japanese when
// the locale (LANG) says so.
//
// It needs administrator rights as the utility does (root); without them it ends at once with 77, which
// the test runner counts as skipped.

#include "SimulatedInstrument.h"

#include "Platform/Elevation.h"
#include "Shell/ApplicationContext.h"
#include "Shell/MainWindow.h"
#include "UsbBootUtility/UsbBootComponent.h"
#include "UsbBootUtility/UsbBootUtilityMainComponent.h"
#include "UsbBootWalkThroughApplication.h"

#include <cstdlib>
#include <iostream>

namespace Corvane::Common::Testing
{

using State = UpdaterInstallComponentBase::State;

class SimulatedUsbBootUtility : public UsbBootWalkThroughApplication
{
public:
    // Test runs of several checkouts share the machine, and the toolkit's instance lock is machine-wide.
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String& commandLine) override
    {
        if (!Platform::Elevation::Current().IsElevated())
        {
            std::cout << "skipped: the utility needs administrator rights (root)" << std::endl;
            setApplicationReturnValue(skipped);
            quit();
            return;
        }

        const auto output = GetScreenshotFolder();
        if (output.isNotEmpty())
        {
            const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile(output);
            folder.createDirectory();
            // Settings of its own, fresh for every run.
            const auto home = folder.getChildFile("home");
            home.deleteRecursively();
            home.createDirectory();
            setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
            instrument = std::make_unique<SimulatedInstrument>(folder.getChildFile("instrument"),
                                                               quitMoment == "finishing-fails");
        }

        UsbBootWalkThroughApplication::initialise(commandLine);
    }

    void shutdown() override
    {
        if (instrument != nullptr)
            instrument->GetClock().Release();
        UsbBootWalkThroughApplication::shutdown();
        if (instrument != nullptr && quitMoment.isNotEmpty())
            CheckVolumeAfterTheQuit();
        instrument = nullptr;
    }

protected:
    std::unique_ptr<UsbBootWalkThrough> CreateWalkThrough(const juce::File& outputFolder) override
    {
        auto walk = std::make_unique<UsbBootWalkThrough>(*this, outputFolder);
        walk->AddProductListSteps();
        walk->AddDownloadAndConfirmSteps();
        walk->AddValidationSteps("downloaded package");

        if (quitMoment == "awaiting-volume")
            AddQuitWhileAwaitingTheVolumeSteps(*walk);
        else if (quitMoment == "finishing")
        {
            AddQuitWhileFinishingSteps(*walk);
            AddClosesByItselfStep(*walk);
        }
        else if (quitMoment == "finishing-fails")
        {
            AddQuitWhileFinishingSteps(*walk);
            AddErrorStaysUntilClosedSteps(*walk);
        }
        else if (quitMoment.isEmpty())
        {
            AddRestoreSteps(*walk);
            walk->AddQuitSteps();
        }
        else
            walk->AddStep(
                "the quit moment is known", [] { return true; },
                [&walk = *walk, moment = quitMoment]
                { walk.Fail("unknown ZELM_SIMULATED_QUIT: " + moment); });
        return walk;
    }

private:
    static constexpr int skipped = 77;

    UsbBootComponent& Screen() const { return GetMainComponent()->GetUsbBootScreen(); }

    void PressStart(UsbBootWalkThrough& walk)
    {
        walk.AddStep(
            "Start is pressed", [this] { return Screen().GetStartButton().isVisible(); },
            [this] { Screen().GetStartButton().triggerClick(); });
    }

    /** The walk's last step: the program closes by itself before its step time runs out. */
    static void AddClosesByItselfStep(UsbBootWalkThrough& walk)
    {
        walk.AddStep(
            "the program closes by itself", [] { return false; }, [] {});
    }

    void AddQuitWhileAwaitingTheVolumeSteps(UsbBootWalkThrough& walk)
    {
        PressStart(walk);
        walk.AddStep(
            "the instrument has booted and its volume is looked for",
            [this] { return instrument->GetClock().IsHolding(); },
            [this, &walk]
            {
                walk.SaveWindow("awaiting-volume");
                std::cout << "the window's close button is pressed" << std::endl;
                GetMainWindow()->closeButtonPressed();
            });
        AddClosesByItselfStep(walk);
    }

    void AddQuitWhileFinishingSteps(UsbBootWalkThrough& walk)
    {
        instrument->HoldBeforeTheDismount();
        PressStart(walk);
        walk.AddStep(
            "everything is written and verified", [this] { return instrument->GetClock().IsHolding(); },
            [this]
            {
                std::cout << "the Quit command is given" << std::endl;
                GetContext()->GetCommandManager()->invokeDirectly(juce::StandardApplicationCommandIDs::quit,
                                                                  false);
            });
        walk.AddStep(
            "the screen says that the restore finishes before the program quits",
            [this] { return Screen().GetStatusLabel().getText() == UsbBootComponent::GetFinishingText(); },
            [this, &walk]
            {
                walk.SaveWindow("finishing");
                if (Screen().GetCancelButton().isVisible())
                    walk.Fail("the finishing restore offers Cancel");
                instrument->GetClock().Release();
            });
    }

    /** The restore fails after the quit: the program gives the quit up and shows the error, and closes
        when the user closes the window. */
    void AddErrorStaysUntilClosedSteps(UsbBootWalkThrough& walk)
    {
        walk.AddStep(
            "the restore's error stays on screen",
            [this]
            {
                return Screen().IsSettledIn(State::failed) && !Screen().GetThread()->isThreadRunning() &&
                       !Screen().IsFinishingBeforeQuit() &&
                       Screen().GetStatusLabel().getText() != UsbBootComponent::GetFinishingText();
            },
            [this, &walk]
            {
                walk.SaveWindow("failed-after-quit");
                const auto status = Screen().GetStatusLabel().getText();
                if (!status.startsWith(TRANS("Failed to flush device")))
                    walk.Fail("the status line reads \"" + status + "\"");
                if (!Screen().GetCancelButton().isVisible())
                    walk.Fail("the failed restore offers no Cancel");
                errorStayedUntilClosed = true;
                std::cout << "the window's close button is pressed" << std::endl;
                GetMainWindow()->closeButtonPressed();
            });
        walk.AddStep(
            "the program closes", [] { return false; }, [] {});
    }

    /** After a quit during the restore: what the volume holds, and that it was left safe to unplug. */
    void CheckVolumeAfterTheQuit()
    {
        juce::StringArray failures;
        if (!instrument->ServiceRuns())
            failures.add("the hardware-detection service was not started again");

        if (quitMoment == "awaiting-volume")
        {
            if (!instrument->VolumeIsUntouched())
                failures.add("the volume was written to or opened");
        }
        else if (quitMoment == "finishing-fails")
        {
            if (!errorStayedUntilClosed)
                failures.add("the program closed by itself over the restore's error");
            const auto differences = instrument->CompareVolumeWithArchive();
            if (differences.isNotEmpty())
                failures.add("the volume differs from the archive: " + differences);
        }
        else
        {
            const auto differences = instrument->CompareVolumeWithArchive();
            if (differences.isNotEmpty())
                failures.add("the volume differs from the archive: " + differences);
            if (!instrument->VolumeWasFlushed() || !instrument->VolumeIsDismounted())
                failures.add("the volume was not flushed and dismounted");
        }

        std::cout << "after the quit: "
                  << (failures.isEmpty() ? "the volume is as it should be" : failures.joinIntoString("; "))
                  << std::endl;
        if (!failures.isEmpty())
            setApplicationReturnValue(1);
    }

    void AddRestoreSteps(UsbBootWalkThrough& walk)
    {
        PressStart(walk);

        walk.AddStep(
            "the instrument has booted and its volume is looked for",
            [this]
            {
                return instrument->GetClock().IsHolding() &&
                       Screen().GetCurrentState() == State::transferringLocked &&
                       Screen().GetStatusLabel().getText() ==
                           TRANS("Target device connected. Looking for mount point...");
            },
            [this, &walk]
            {
                walk.SaveWindow("transfer");
                if (Screen().GetCancelButton().isVisible() || !Screen().GetWarningText().isVisible())
                    walk.Fail("the transfer shows Cancel or hides the drive warning");
                instrument->GetClock().Release();
            });

        walk.AddStep(
            "the files are written and verified",
            [this]
            {
                // The service is started again as the worker ends, after it has asked for the state.
                const auto state = Screen().GetCurrentState();
                return (state == State::done || state == State::failed) &&
                       !Screen().GetThread()->isThreadRunning();
            },
            [this, &walk]
            {
                walk.SaveWindow(Screen().GetCurrentState() == State::done ? "done" : "restore-failed");
                CheckRestore(walk);
            });

        walk.AddStep(
            "Done returns to the product list", [] { return true; },
            [this] { Screen().GetCancelButton().triggerClick(); });
    }

    void CheckRestore(UsbBootWalkThrough& walk)
    {
        auto& screen = Screen();
        if (screen.GetCurrentState() != State::done)
        {
            walk.Fail("the restore failed: " + screen.GetStatusLabel().getText());
            return;
        }

        const auto differences = instrument->CompareVolumeWithArchive();
        std::cout << "volume: " << (differences.isEmpty() ? "the restore archive exactly" : differences)
                  << std::endl;
        if (differences.isNotEmpty())
            walk.Fail("the volume differs from the archive: " + differences);
        if (!screen.GetInstructionsText().isVisible() ||
            screen.GetInstructionsText().getText() != SimulatedInstrument::GetCompletionInstructions())
            walk.Fail("the done state shows \"" + screen.GetInstructionsText().getText() + "\"");
        if (screen.GetCancelButton().getButtonText() != TRANS("Done"))
            walk.Fail("the done state's button reads \"" + screen.GetCancelButton().getButtonText() + "\"");
        if (!instrument->ServiceRuns())
            walk.Fail("the hardware-detection service was not started again");
        if (!instrument->VolumeIsDismounted())
            walk.Fail("the volume was not dismounted");
    }

    std::unique_ptr<SimulatedInstrument> instrument;
    bool errorStayedUntilClosed = false;
    const juce::String quitMoment = juce::SystemStats::getEnvironmentVariable("ZELM_SIMULATED_QUIT", {});
};

} // namespace Corvane::Common::Testing

START_ZELM_APPLICATION(Corvane::Common::Testing::SimulatedUsbBootUtility)
