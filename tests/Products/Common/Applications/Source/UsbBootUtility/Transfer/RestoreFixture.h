// Whole restores on the USB boot screen: the simulated module boots, the simulated service manager
// holds the hardware-detection service, and the instrument's volume is a temporary folder.

#pragma once

#include "../PatternBytes.h"
#include "../RestorePackageBuilder.h"
#include "../ZipRecords.h"

#include "Platform/SimulatedClock.h"
#include "Platform/SimulatedServiceControlManager.h"
#include "Platform/SimulatedTemporaryFiles.h"
#include "Platform/SimulatedVolumeManager.h"
#include "Shell/ApplicationContext.h"
#include "Shell/UpdaterHeaderComponent.h"
#include "SimulatedModule.h"
#include "UsbBootClient.h"
#include "UsbBootUtility/UsbBootComponent.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

namespace RestoreTesting
{
using namespace Corvane::Common;
using namespace Corvane::Platform;
using Corvane::Common::Testing::MakeZip;
using Corvane::Common::Testing::PatternBytes;
using Corvane::Common::Testing::RestorePackageBuilder;
using Corvane::Common::Testing::TextBytes;
using Corvane::Common::Testing::WithDeclaredSize;
using Corvane::Common::Testing::ZipEntryData;
using State = UpdaterInstallComponentBase::State;

class TestContext : public ApplicationContext
{
public:
    juce::String GetProductName() const override { return "Zelm USB Boot Utility"; }
};

/** The screen, keeping every status text, boot stage and entered state; onStatus runs on the worker
    thread before the text is shown, and onProgress after each report of progress, so that a test can
    act at a moment of the restore. */
class RecordingScreen : public UsbBootComponent
{
public:
    RecordingScreen(ApplicationContext& applicationContext, UpdaterHeaderComponent& headerComponent)
        : UsbBootComponent(applicationContext, headerComponent)
    {
        SetThread(std::make_unique<ReportingThread>(applicationContext, *this));
    }

    ~RecordingScreen() override { StopWorker(); }

    void SetStatusText(const juce::String& text) override
    {
        {
            const std::lock_guard<std::mutex> guard(lock);
            texts.add(text);
        }
        if (onStatus)
            onStatus(text);
        UsbBootComponent::SetStatusText(text);
    }

    void SetBootStage(int stage) override
    {
        {
            const std::lock_guard<std::mutex> guard(lock);
            stages.push_back(stage);
        }
        UsbBootComponent::SetBootStage(stage);
    }

    void UpdateState() override
    {
        UsbBootComponent::UpdateState();
        states.push_back(GetCurrentState());
    }

    juce::StringArray GetTexts() const
    {
        const std::lock_guard<std::mutex> guard(lock);
        return texts;
    }

    std::vector<int> GetStages() const
    {
        const std::lock_guard<std::mutex> guard(lock);
        return stages;
    }

    std::function<void(const juce::String&)> onStatus;
    std::function<void()> onProgress;
    std::vector<int> states; // message thread only

private:
    /** The screen's own worker, telling the screen of its progress. */
    class ReportingThread : public InstallContentThread
    {
    public:
        ReportingThread(ApplicationContext& applicationContext, RecordingScreen& recordingScreen)
            : InstallContentThread(applicationContext, recordingScreen)
            , recorder(recordingScreen)
        {
        }

        void UpdateProgress(float fraction) override
        {
            InstallContentThread::UpdateProgress(fraction);
            if (recorder.onProgress)
                recorder.onProgress();
        }

    private:
        RecordingScreen& recorder;
    };

    mutable std::mutex lock;
    juce::StringArray texts;
    std::vector<int> stages;
};

/** What the restore says after the boot client's own texts, in order, on success. */
inline const juce::StringArray restoreTexts{"Target device connected. Looking for mount point...",
                                            "Mount point found...",
                                            "Writing files to device...",
                                            "Validating files on device...",
                                            "Unmounting device...",
                                            "Files written successfully."};

/** A package in memory that counts the bytes read from it. */
class CountingStream : public juce::MemoryInputStream
{
public:
    explicit CountingStream(const juce::MemoryBlock& bytes)
        : juce::MemoryInputStream(bytes, false)
    {
    }

    int read(void* destination, int howMany) override
    {
        const int n = juce::MemoryInputStream::read(destination, howMany);
        bytesRead += n;
        return n;
    }

    std::int64_t bytesRead = 0;
};

/** A restore archive's bytes whose given entry no longer has a readable local header. */
juce::MemoryBlock WithBrokenLocalHeader(juce::MemoryBlock archive, int entryIndex);

//==============================================================================
class RestoreTest : public testing::Test
{
public:
    static constexpr char volumeLetter = 'E';

    RestoreTest();
    ~RestoreTest() override;

    /** The module boots at once and asks for one file. */
    void ResetModule();

    /** A volume with its folder, made below parent and named after the letter. */
    static SimulatedVolume MakeVolume(const juce::File& parent, char driveLetter, const juce::String& label);

    /** A package around the restore archive, as the selection screen would hand it over. */
    static juce::MemoryBlock MakePackage(const juce::MemoryBlock& restoreArchive);

    /** Hands the package over, waits for the ready state, presses Start and waits until the worker
        has ended and the screen has entered the state it asked for. */
    void Restore(const juce::MemoryBlock& package);

    /** Restore of a package around this restore archive; answers the status line at the end. */
    juce::String RestoreArchive(const juce::MemoryBlock& restoreArchive);

    /** Runs the transfer step on this thread with the package as it is (no validation first). */
    juce::String TransferDirectly(const juce::MemoryBlock& package);

    /** The same with the package read from a stream of the test's own. */
    juce::String TransferDirectly(juce::InputStream& packageStream);

    juce::String GetStatusLine() { return screen->GetStatusLabel().getText(); }

    /** The volume's root as the restore names it in its texts (its folder with a separator). */
    juce::String RootText() const { return volumeFolder.getFullPathName() + "/"; }

    bool ServiceRuns();

    /** Every file and folder below a folder, relative, sorted (folders end with "/"). */
    static juce::StringArray ListTree(const juce::File& folder);

    juce::File folders = juce::File(std::filesystem::temp_directory_path().string())
                             .getChildFile("zelm-restore-" + juce::Uuid().toString());
    SimulatedClock clock;
    ScopedLayer<Clock> clockLayer{clock};
    SimulatedServiceControlManager services{clock};
    ScopedLayer<ServiceControlManager> servicesLayer{services};
    SimulatedVolumeManager volumes{clock};
    ScopedLayer<VolumeManager> volumesLayer{volumes};
    SimulatedTemporaryFiles temporaryFiles{folders.getChildFile("temp")};
    ScopedLayer<TemporaryFiles> temporaryFilesLayer{temporaryFiles};
    UsbSimulation::SimulatedModule& module = UsbSimulation::SimulatedModule::Get();

    TestContext context;
    UpdaterHeaderComponent header;
    std::unique_ptr<RecordingScreen> screen;
    juce::MemoryBlock package; // kept alive while the screen may read it
    juce::File volumeFolder;
    std::string output;
};

} // namespace RestoreTesting
