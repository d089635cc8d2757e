/*
 * Builds each restore test's world and drives restores through it. The constructor makes a
 * temporary folder tree holding a volume for drive E, registers the hardware-detection service,
 * resets the simulated module and only then creates the recording screen, after the member layers
 * are in place. Restore goes through the screen: it hands over the package, waits for the
 * validation's answer, presses Start and runs the message loop until the worker has ended,
 * capturing standard output meanwhile. TransferDirectly skips the screen and validation and calls
 * the worker's TransferFiles on the calling thread.
 */
#include "RestoreFixture.h"

#include "../../Shell/ShellTestSupport.h"

namespace RestoreTesting
{

using Corvane::Common::Testing::FindSignature;
using Corvane::Common::Testing::localHeaderSignature;
using Corvane::Common::Testing::PutLittleEndian;
using Corvane::Common::Testing::RunMessagesUntil;
using Corvane::Common::Testing::RunPendingMessages;

namespace
{
constexpr std::int32_t getFileSize = 0;
constexpr std::int32_t readFile = 1;
constexpr std::int32_t done = 2;
} // namespace

juce::MemoryBlock WithBrokenLocalHeader(juce::MemoryBlock archive, int entryIndex)
{
    // The archive is taken by value, so the caller's copy stays whole; overwriting the signature
    // of the chosen entry's local header means that header no longer reads as one.
    PutLittleEndian(archive, FindSignature(archive, localHeaderSignature, entryIndex), 0x08074b50);
    return archive;
}

//==============================================================================
RestoreTest::RestoreTest()
{
    // The temp subfolder is the one handed to the simulated temporary files.
    folders.createDirectory();
    folders.getChildFile("temp").createDirectory();

    ResetModule();
    // The abort flag lives outside the fixture, so a value left by an earlier test is cleared
    // before this one boots.
    usb_boot_abort = 0;

    SimulatedService service;
    service.name = "ShellHWDetection";
    services.AddService(service);

    const auto volume = MakeVolume(folders, volumeLetter, "raspberrypi");
    volumes.AddVolume(volume);
    volumeFolder = volume.folder;

    // The screen comes last, once the clock, service, volume and temporary-file layers exist.
    screen = std::make_unique<RecordingScreen>(context, header);
    screen->setSize(900, 700);
}

RestoreTest::~RestoreTest()
{
    // Destroying the screen first stops its worker before the flag is cleared and the folders are
    // deleted.
    screen = nullptr;
    usb_boot_abort = 0;
    folders.deleteRecursively();
}

void RestoreTest::ResetModule()
{
    module.Reset(clock);
    // The module asks for the size of start.elf, then reads it, then reports done.
    module.fileRequests = {UsbSimulation::FileRequest::Make(getFileSize, "start.elf"),
                           UsbSimulation::FileRequest::Make(readFile, "start.elf"),
                           UsbSimulation::FileRequest::Make(done, "start.elf")};
}

SimulatedVolume RestoreTest::MakeVolume(const juce::File& parent, char driveLetter, const juce::String& label)
{
    SimulatedVolume volume;
    volume.driveLetter = driveLetter;
    volume.label = label;
    // The folder is named by the letter, so drive 'E' below parent becomes parent/E.
    volume.folder = parent.getChildFile(juce::String::charToString(driveLetter));
    volume.folder.createDirectory();
    return volume;
}

juce::MemoryBlock RestoreTest::MakePackage(const juce::MemoryBlock& restoreArchive)
{
    RestorePackageBuilder builder;
    builder.restoreArchive = restoreArchive;
    return builder.Build();
}

void RestoreTest::Restore(const juce::MemoryBlock& packageToRestore)
{
    package = packageToRestore;
    // Cleared so the wait below sees only states entered for this package.
    screen->states.clear();
    screen->SetPackage(package.getData(), package.getSize(), {});
    // The screen already starts in the ready state, so the wait needs validating to have been
    // entered and then left.
    ASSERT_TRUE(RunMessagesUntil(
        [this]
        {
            const auto& entered = screen->states;
            return std::find(entered.begin(), entered.end(), (int)State::validating) != entered.end() &&
                   screen->GetCurrentState() != State::validating;
        }));
    ASSERT_EQ(screen->GetCurrentState(), State::ready) << GetStatusLine();

    // Standard output is captured around the whole run, so output holds what the boot client
    // prints.
    testing::internal::CaptureStdout();
    screen->buttonClicked(&screen->GetStartButton());
    const bool ended = RunMessagesUntil(
        [this] {
            return screen->GetCurrentState() >= State::transferring &&
                   !screen->GetThread()->isThreadRunning();
        });
    // Delivers the messages the worker posted before it ended.
    RunPendingMessages();
    output = testing::internal::GetCapturedStdout();
    // The assertion comes after the capture is taken, so a failure never leaves standard output
    // captured.
    ASSERT_TRUE(ended) << "the restore did not end";
}

juce::String RestoreTest::RestoreArchive(const juce::MemoryBlock& restoreArchive)
{
    Restore(MakePackage(restoreArchive));
    return GetStatusLine();
}

juce::String RestoreTest::TransferDirectly(const juce::MemoryBlock& packageToTransfer)
{
    package = packageToTransfer;
    juce::MemoryInputStream stream(package, false);
    return TransferDirectly(stream);
}

juce::String RestoreTest::TransferDirectly(juce::InputStream& packageStream)
{
    // The worker reads the package through this ZipFile on the calling thread.
    juce::ZipFile zip(packageStream);

    testing::internal::CaptureStdout();
    const auto result = screen->GetThread()->TransferFiles(zip);
    output = testing::internal::GetCapturedStdout();
    RunPendingMessages();
    return result;
}

bool RestoreTest::ServiceRuns()
{
    return services.GetStatus("ShellHWDetection").currentState == ServiceState::running;
}

juce::StringArray RestoreTest::ListTree(const juce::File& folder)
{
    juce::StringArray tree;
    for (const auto& entry :
         juce::RangedDirectoryIterator(folder, true, "*", juce::File::findFilesAndDirectories))
    {
        const auto& file = entry.getFile();
        // Folders get a trailing "/", so a folder and a file of the same name stay distinct.
        tree.add(file.getRelativePathFrom(folder) + (entry.isDirectory() ? "/" : ""));
    }
    // The sort is case-sensitive, so the order does not hang on letter case.
    tree.sort(false);
    return tree;
}

} // namespace RestoreTesting
