#pragma once

#include "EmbeddedBootFiles.h"
#include "Platform/SimulatedClock.h"
#include "Platform/SimulatedTemporaryFiles.h"
#include "SimulatedModule.h"
#include "UsbBootClient.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

/** Keeps what the client reports to its screen. */
class RecordingScreen final : public Corvane::Common::UsbBootScreen
{
public:
    void SetStatusText(const juce::String& text) override { texts.add(text); }
    void SetBootStage(int stage) override { stages.push_back(stage); }

    juce::StringArray texts;
    std::vector<int> stages;
};

/** A boot against the simulated module, on simulated time, with served files copied into a folder of
    the test's own. */
class UsbBootTest : public testing::Test
{
protected:
    UsbBootTest()
    {
        module.Reset(clock);
        usb_boot_abort = 0;
        copies.createDirectory();
    }

    ~UsbBootTest() override { copies.deleteRecursively(); }

    /** Runs usb_boot_main, keeping what it printed. */
    int Boot()
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int result = usb_boot_main(screen);
        output = testing::internal::GetCapturedStdout();
        errors = testing::internal::GetCapturedStderr();
        return result;
    }

    static const UsbBootEmbeddedFile& Embedded(const char* name)
    {
        const auto* file = usb_boot_find_embedded_file(name);
        EXPECT_NE(file, nullptr) << name;
        return *file;
    }

    static std::vector<unsigned char> BytesOf(const char* name)
    {
        const auto& file = Embedded(name);
        return {file.data, file.data + file.size};
    }

    /** Every boot leaves nothing open and no copy of a served file behind. */
    void ExpectAllReleased() const
    {
        EXPECT_EQ(module.openHandles, 0);
        EXPECT_EQ(module.openLists, 0);
        EXPECT_EQ(module.openConfigs, 0);
        EXPECT_EQ(module.openContexts, 0);
        EXPECT_EQ(copies.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
    }

    UsbSimulation::SimulatedModule& module = UsbSimulation::SimulatedModule::Get();
    Corvane::Platform::SimulatedClock clock;
    Corvane::Platform::ScopedLayer<Corvane::Platform::Clock> clockLayer{clock};
    juce::File copies = juce::File(std::filesystem::temp_directory_path().string())
                            .getChildFile("zelm-bootclient-" + juce::Uuid().toString());
    Corvane::Platform::SimulatedTemporaryFiles temporaryFiles{copies};
    Corvane::Platform::ScopedLayer<Corvane::Platform::TemporaryFiles> temporaryFilesLayer{temporaryFiles};
    RecordingScreen screen;
    std::string output;
    std::string errors;
};

//==============================================================================
// The transfers the client makes, as the simulated module describes them.
namespace Wire
{
inline std::string Announce(int length)
{
    char text[96];
    std::snprintf(text, sizeof text, "control 40 00 value %04x index %04x length 0 timeout 1000",
                  length & 0xFFFF, length >> 16);
    return text;
}

/** An announcement and the bulk blocks of at most 16 KiB that follow it. */
inline std::vector<std::string> EndpointWrite(int length, int endpoint)
{
    std::vector<std::string> transfers{Announce(length)};
    for (int sent = 0; sent < length; sent += 16384)
        transfers.push_back("bulk ep " + std::to_string(endpoint) + " length " +
                            std::to_string(std::min(length - sent, 16384)) + " timeout 5000");
    return transfers;
}

inline const std::string readBootResult = "control c0 00 value 0004 index 0000 length 4 timeout 3000";
inline const std::string readFileRequest = "control c0 00 value 0104 index 0000 length 260 timeout 3000";

inline void Append(std::vector<std::string>& to, const std::vector<std::string>& more)
{
    to.insert(to.end(), more.begin(), more.end());
}
} // namespace Wire

namespace Command
{
constexpr std::int32_t getFileSize = 0;
constexpr std::int32_t readFile = 1;
constexpr std::int32_t done = 2;
} // namespace Command
