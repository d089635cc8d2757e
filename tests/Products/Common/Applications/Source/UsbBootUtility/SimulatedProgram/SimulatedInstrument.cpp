/*
 * Builds the world of one simulated restore. It creates a zip boot volume and a restore package
 * carrying instructions in two languages, serves them with a product list and an update feed from
 * a local HTTP fixture server, and points the program's environment at that server. It then adds
 * the hardware-detection service, a volume backed by a folder and the USB module in boot mode.
 * HoldingClock passes every wait at once except the single one its predicate picks: that wait
 * blocks on a condition variable until Release or until the wait's stop says so.
 * CompareVolumeWithArchive checks the volume folder entry by entry against the archive, and then
 * for extras.
 */
#include "SimulatedInstrument.h"

#include "../PatternBytes.h"
#include "../RestorePackageBuilder.h"

#include "Shell/NetworkAddresses.h"
#include "SimulatedModule.h"
#include "UsbBootClient.h"

#include "Shell/JapaneseUserLanguage.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace Corvane::Common::Testing
{

namespace
{
// The product list's URL and the path the server serves are both built from this, so the two must
// match.
constexpr const char* packagePath = "/packages/ZelmFour_3.0.1.zip";

/** The instrument's boot volume: folders, each before its files, small files and ones of several
    blocks, deflated and stored. */
juce::MemoryBlock MakeInstrumentArchive()
{
    // kernel8.img is 5 × 131072 + 321 = 655681 bytes, so it does not end on a 131072-byte
    // boundary.
    return MakeZip({{"overlays/", {}},
                    {"config.txt", TextBytes("arm_64bit=1\ndtoverlay=zelm-four\n")},
                    {"cmdline.txt", TextBytes("console=tty1 root=/dev/mmcblk0p2 rootwait quiet\n")},
                    {"kernel8.img", PatternBytes(5 * 131072 + 321, 41)},
                    {"overlays/zelm-four.dtbo", PatternBytes(3000, 42)},
                    {"overlays/README", TextBytes("Overlays of the Zelm Four.\n")},
                    {"start4.elf", PatternBytes(131072, 43)}},
                   6);
}

// The package's completion instructions in each language, as the version information holds them.
const char* const completionEnglish =
    "Disconnect the $product's power cable, reconnect it and turn the $product on.";
// The text is kept as UTF-8 bytes and turned into a juce::String with fromUTF8 wherever it is
// used.
const char* const completionJapanese =
    "$product の電源ケーブルを抜いて接続し直し、$product の電源を入れてください。";

// The "\\n" in the start instructions puts a backslash and an n into the version information, not
// a line break.
juce::MemoryBlock MakeInstrumentPackage(const juce::MemoryBlock& restoreArchive)
{
    // The instructions in both languages, so that the restore runs in Japanese as in English.
    RestorePackageBuilder builder;
    builder.Set("product", SimulatedInstrument::product)
        .Set("version", "3.0.1")
        .Set("architecture", "arm64")
        .Set("startInstructions-en", "Turn off the $product.\\nConnect it with a USB cable.\\nHold SHIFT and "
                                     "EXIT while you turn it on, then press Start.")
        .Set("startInstructions-ja",
             juce::String::fromUTF8("$product の電源を切ってください。\\nUSB ケーブルで接続してください。\\n"
                                    "SHIFT と EXIT を押したまま電源を入れ、「開始」を押してください。"))
        .Set("completionInstructions-en", completionEnglish)
        .Set("completionInstructions-ja", juce::String::fromUTF8(completionJapanese));
    builder.restoreArchive = restoreArchive;
    builder.versionInfoName = "ZelmFour.versioninfo.xml";
    builder.restoreArchiveName = "ZelmFour-bootRestore.zip";
    builder.imageName = "ZelmFour-InstructionsImage.png";
    builder.image = MakePng(420, 240, juce::Colour(0xff3a6ea5));
    return builder.Build();
}

// The URL joins the server's base URL with packagePath, so the download goes to the package served
// in the constructor.
std::string ProductList(const std::string& base)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ProductVersionInfo>\n"
           "  <UsbBootVersionInfo product=\"" +
           std::string(SimulatedInstrument::product) + "\" version=\"3.0.1\" architecture=\"arm64\" url=\"" +
           base + packagePath + "\" incompatibleProducts=\"Zelm Four Prototype\"/>\n</ProductVersionInfo>\n";
}

/** A feed whose only version is older than any build: no offer interrupts the walk. */
std::string UpdateFeed()
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">\n"
           "  <channel><item><title>Zelm USB Boot Utility</title><category>Windows</category>\n"
           "    <enclosure sparkle:version=\"0.0.1\" url=\"https://downloads.zelm.example/old.exe\"/>\n"
           "  </item></channel>\n</rss>\n";
}
} // namespace

//==============================================================================
void HoldingClock::Sleep(int milliseconds)
{
    // Hold gets no stop, so a wait that is held here ends only through Release; the simulated
    // clock then advances.
    Hold(milliseconds, {});
    clock.Sleep(milliseconds);
}

bool HoldingClock::SleepUnless(int milliseconds, const std::function<bool()>& stop)
{
    // The && skips the simulated sleep when the hold ended through stop, and false is returned at
    // once.
    return Hold(milliseconds, stop) && clock.SleepUnless(milliseconds, stop);
}

void HoldingClock::HoldAt(std::function<bool(int)> when)
{
    // Hold reads holdAt under the same lock on the restore's thread, so the predicate is swapped
    // while holding it.
    const std::lock_guard<std::mutex> guard(lock);
    holdAt = std::move(when);
}

bool HoldingClock::Hold(int milliseconds, const std::function<bool()>& stop)
{
    std::unique_lock<std::mutex> guard(lock);
    // hasHeld allows only one hold per clock: once a wait has been held, or Release has been
    // called, every later wait passes.
    if (hasHeld || !holdAt(milliseconds))
        return true;

    hasHeld = holding = true;
    // Nothing signals a stop: it is looked at now and then.
    while (holding)
    {
        if (stop && stop())
        {
            holding = false;
            return false;
        }
        // Stop cannot signal the condition variable, so the loop wakes every 10 ms to ask it;
        // Release ends the wait sooner by notifying.
        released.wait_for(guard, std::chrono::milliseconds(10));
    }
    return true;
}

bool HoldingClock::IsHolding() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return holding;
}

void HoldingClock::Release()
{
    {
        const std::lock_guard<std::mutex> guard(lock);
        // Setting hasHeld here means a hold that has not yet been reached will never happen
        // either.
        hasHeld = true;
        holding = false;
    }
    // The notification is sent after the lock is dropped, so a woken waiter can take the lock at
    // once.
    released.notify_all();
}

//==============================================================================
SimulatedInstrument::SimulatedInstrument(const juce::File& folderToUse, bool flushFails)
    : folder(folderToUse)
    , volumeFolder(folderToUse.getChildFile("volume"))
    , restoreArchive(MakeInstrumentArchive())
    , temporaryFiles(folderToUse.getChildFile("temp"))
{
    // The folder is emptied, so the comparison and VolumeIsUntouched see only what this run wrote.
    volumeFolder.deleteRecursively();
    volumeFolder.createDirectory();
    folder.getChildFile("temp").createDirectory();

    const auto package = MakeInstrumentPackage(restoreArchive);
    server.Serve(NetworkAddresses::usbBootProductListPath, ProductList(server.GetBaseUrl()));
    server.Serve(NetworkAddresses::updateFeedPath, UpdateFeed());
    server.Serve(packagePath, std::string(static_cast<const char*>(package.getData()), package.getSize()));
    // Both variables are overwritten (the last argument is 1) with the server's base URL before
    // the program reads them.
    setenv("ZELM_PRODUCT_LIST_URL", server.GetBaseUrl().c_str(), 1);
    setenv("ZELM_UPDATE_SERVICE_URL", server.GetBaseUrl().c_str(), 1);

    Platform::SimulatedService service;
    service.name = "ShellHWDetection";
    service.waitHint = 3000;
    service.stopDuration = 1500;
    service.startDuration = 1500;
    service.checkPointInterval = 500;
    services.AddService(service);

    Platform::SimulatedVolume volume;
    // The drive letter 'E' is the one that VolumeWasFlushed looks for in the journal and that
    // VolumeIsDismounted checks.
    volume.driveLetter = 'E';
    volume.label = "raspberrypi";
    volume.folder = volumeFolder;
    volume.flushFails = flushFails;
    volumes.AddVolume(volume);

    // The instrument is on the bus in its boot mode; its first stage asks for one file, then boots.
    auto& module = UsbSimulation::SimulatedModule::Get();
    // The module is shared by the whole process, so it is reset and tied to this clock for each
    // instrument.
    module.Reset(clock);
    module.fileRequests = {UsbSimulation::FileRequest::Make(0, "start4.elf"),
                           UsbSimulation::FileRequest::Make(1, "start4.elf"),
                           UsbSimulation::FileRequest::Make(2, "start4.elf")};
    module.bootRom = {0x2711, 3, 2};
    module.firstStage = {0x2711, 4, 2};
}

SimulatedInstrument::~SimulatedInstrument()
{
    // Releasing first lets a restore thread that is still held return before the clock and the
    // layers are destroyed.
    clock.Release();
}

juce::String SimulatedInstrument::GetCompletionInstructions()
{
    // The language is checked on each call, so the text follows the interface as it is at that
    // moment.
    const auto text =
        IsJapaneseInterface() ? juce::String::fromUTF8(completionJapanese) : juce::String(completionEnglish);
    return text.replace("$product", product);
}

// This replaces the default 2000 ms predicate, so the first look for the volume is no longer held.
// It must be set before any hold, because only one hold ever happens. The predicate runs on each
// wait, under the clock's lock, and compares the whole volume on every 1000 ms wait.
void SimulatedInstrument::HoldBeforeTheDismount()
{
    // The pause before the dismount is the only wait of a second once the volume holds the archive and
    // before it is dismounted.
    clock.HoldAt(
        [this](int milliseconds)
        { return milliseconds == 1000 && !VolumeIsDismounted() && CompareVolumeWithArchive().isEmpty(); });
}

bool SimulatedInstrument::VolumeIsUntouched() const
{
    // The folder must be empty and the volume manager's journal must have no entries at all.
    return volumeFolder.getNumberOfChildFiles(juce::File::findFilesAndDirectories) == 0 &&
           volumes.GetJournal().isEmpty();
}

bool SimulatedInstrument::VolumeWasFlushed() const
{
    return volumes.GetJournal().contains("Flush E:");
}

juce::String SimulatedInstrument::CompareVolumeWithArchive() const
{
    // The stream reads the archive in place instead of copying it.
    juce::MemoryInputStream stream(restoreArchive, false);
    juce::ZipFile archive(stream);
    juce::StringArray expected, differences;

    for (int i = 0; i < archive.getNumEntries(); ++i)
    {
        const auto name = archive.getEntry(i)->filename;
        expected.add(name);
        const auto onVolume = volumeFolder.getChildFile(name);
        // Folder entries end with "/"; for them only the existence of the folder is checked, not
        // any content.
        if (name.endsWith("/"))
        {
            if (!onVolume.isDirectory())
                differences.add("missing folder " + name);
            continue;
        }

        juce::MemoryBlock written, original;
        const std::unique_ptr<juce::InputStream> entry(archive.createStreamForEntry(i));
        entry->readIntoMemoryBlock(original);
        // A missing file fails loadFileAsData and is reported as different, just like a size or
        // byte mismatch.
        if (!onVolume.loadFileAsData(written) || written.getSize() != original.getSize() ||
            !std::equal(written.begin(), written.end(), original.begin()))
            differences.add("different file " + name);
    }

    // This second pass finds files and folders on the volume that the archive lacks. A folder gets
    // a trailing "/" so its name matches the archive's folder entries.
    for (const auto& item :
         juce::RangedDirectoryIterator(volumeFolder, true, "*", juce::File::findFilesAndDirectories))
    {
        const auto name = item.getFile().getRelativePathFrom(volumeFolder) + (item.isDirectory() ? "/" : "");
        if (!expected.contains(name))
            differences.add("unexpected " + name);
    }
    // Empty when nothing was added, which is how callers tell a match from a difference.
    return differences.joinIntoString("; ");
}

bool SimulatedInstrument::ServiceRuns()
{
    // The state is read from this instrument's simulated manager, so it reflects the utility's own
    // stops and starts.
    return services.GetStatus("ShellHWDetection").currentState == Platform::ServiceState::running;
}

bool SimulatedInstrument::VolumeIsDismounted() const
{
    return volumes.IsDismounted('E');
}

} // namespace Corvane::Common::Testing
