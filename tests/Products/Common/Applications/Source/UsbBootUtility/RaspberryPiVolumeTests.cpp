// Finding the instrument's volume by its label, waiting for it, flushing and dismounting it.

#include "Platform/SimulatedClock.h"
#include "Platform/SimulatedVolumeManager.h"
#include "UsbBootUtility/RaspberryPiVolume.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace Corvane::Platform;

namespace
{
// Members are declared in the order they depend on each other: the clock before the manager that
// takes it, and each ScopedLayer after the object it wraps. Destruction runs in reverse, so each
// layer goes before its object.
class VolumeTest : public testing::Test
{
protected:
    // The destructor removes the whole folder, including the per-letter subfolders that AddVolume
    // makes.
    VolumeTest() { folders.createDirectory(); }
    ~VolumeTest() override { folders.deleteRecursively(); }

    // Each volume gets its own subfolder named by its letter (for example 'E' gives folders/E). It
    // returns the root as the manager reports it, which is the form FlushAndDismountVolume takes.
    juce::String AddVolume(char driveLetter, const juce::String& label)
    {
        SimulatedVolume volume;
        volume.driveLetter = driveLetter;
        volume.label = label;
        volume.folder = folders.getChildFile(juce::String::charToString(driveLetter));
        volume.folder.createDirectory();
        volumes.AddVolume(volume);
        return volumes.GetRoot(driveLetter);
    }

    /** The instrument's volume on E:, mounted from the given time. */
    SimulatedVolume InstrumentVolume(std::int64_t appearsAt) const
    {
        SimulatedVolume volume;
        volume.driveLetter = 'E';
        volume.label = "raspberrypi";
        // Unlike AddVolume, this uses the fixture's folder itself, so nothing has to be created
        // for it.
        volume.folder = folders;
        volume.appearsAt = appearsAt;
        return volume;
    }

    /** The root found (empty for none) and what was printed. */
    std::pair<juce::String, std::string> Find(bool (*search)(juce::String&) = FindRaspberryPiVolume)
    {
        juce::String root;
        testing::internal::CaptureStdout();
        // The result must agree with whether root was filled, so a search that returns true but
        // leaves root empty fails the test.
        const bool found = search(root);
        const auto printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(found, root.isNotEmpty());
        return {root, printed};
    }

    // A fresh Uuid gives each test a folder of its own under the system temporary folder.
    juce::File folders = juce::File(std::filesystem::temp_directory_path().string())
                             .getChildFile("zelm-volumes-" + juce::Uuid().toString());
    SimulatedClock clock;
    ScopedLayer<Clock> clockLayer{clock};
    SimulatedVolumeManager volumes{clock};
    ScopedLayer<VolumeManager> volumesLayer{volumes};
};

struct LabelCase
{
    const char* title;
    std::vector<std::pair<char, const char*>> volumes; // in the order they are added
    char expected;                                     // 0: none found
};
} // namespace

TEST_F(VolumeTest, LabelRules)
{
    // The label match is case-sensitive and may be a substring. Letters are tried from C to Y, and
    // the lowest match wins whatever the order of adding: G is added before D, yet D is found.
    const LabelCase cases[] = {
        {"exact label", {{'E', "raspberrypi"}}, 'E'},
        {"upper case is not the label", {{'E', "RASPBERRYPI"}}, 0},
        {"capitalised is not the label", {{'E', "Raspberrypi"}}, 0},
        {"label containing it", {{'C', "rootfs"}, {'F', "my-raspberrypi-boot"}}, 'F'},
        {"lowest letter wins", {{'G', "raspberrypi"}, {'D', "raspberrypi2"}}, 'D'},
        {"Y is the last letter tried", {{'Y', "raspberrypi"}}, 'Y'},
        {"Z is never tried", {{'Z', "raspberrypi"}}, 0},
        {"A and B are not tried", {{'A', "raspberrypi"}, {'B', "raspberrypi"}}, 0},
        {"no volumes", {}, 0},
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.title);
        // Each case has a manager of its own, so no case sees volumes added by an earlier one.
        SimulatedVolumeManager caseVolumes(clock);
        const ScopedLayer<VolumeManager> layer(caseVolumes);
        juce::String expectedRoot;
        for (const auto& [letter, label] : test.volumes)
        {
            SimulatedVolume volume;
            volume.driveLetter = letter;
            volume.label = label;
            volume.folder = folders.getChildFile(juce::String::charToString(letter));
            caseVolumes.AddVolume(volume);
            // The expected root stays empty when expected is 0, which the checks below rely on.
            if (letter == test.expected)
                expectedRoot = caseVolumes.GetRoot(letter);
        }

        const auto [root, printed] = Find();

        EXPECT_EQ(root, expectedRoot);
        EXPECT_EQ(printed, test.expected != 0 ? "mount disk is " + expectedRoot.toStdString() + "\n" : "");
    }
}

TEST_F(VolumeTest, SearchTriesTenTimesTwoSecondsApart)
{
    struct Case
    {
        std::int64_t appearsAt; // negative: never
        std::size_t attempts;
    };
    // A 2000 ms pause comes before each look, up to ten looks, so the last look is at 20000. For
    // 7000 the looks at 2000, 4000 and 6000 miss and the one at 8000 finds it: 4 pauses. For 0 one
    // pause is still made, and for 20001 all ten looks miss.
    for (const auto& test : {Case{0, 1}, Case{7000, 4}, Case{20000, 10}, Case{20001, 10}, Case{-1, 10}})
    {
        SCOPED_TRACE(test.appearsAt);
        SimulatedVolumeManager caseVolumes(clock);
        const ScopedLayer<VolumeManager> layer(caseVolumes);
        const auto start = clock.GetMilliseconds();
        // "Never" is the largest time, which the clock cannot reach.
        caseVolumes.AddVolume(InstrumentVolume(test.appearsAt < 0 ? std::numeric_limits<std::int64_t>::max()
                                                                  : start + test.appearsAt));
        // Pauses already made on the fixture's clock are cleared, so only the search's own pauses
        // are counted.
        clock.ClearSleeps();

        const auto [root, printed] =
            Find([](juce::String& found) { return WaitForRaspberryPiVolume(found, {}); });

        EXPECT_EQ(root.isNotEmpty(), test.appearsAt >= 0 && test.appearsAt <= 20000);
        EXPECT_EQ(clock.GetSleeps(), std::vector<int>(test.attempts, 2000));
    }
}

TEST_F(VolumeTest, AStopEndsTheSearchWithoutAnotherLook)
{
    SimulatedVolumeManager lateVolumes(clock);
    const ScopedLayer<VolumeManager> layer(lateVolumes);
    // Following the timing above, the fourth look, at 8000, would be the first to find it.
    lateVolumes.AddVolume(InstrumentVolume(clock.GetMilliseconds() + 7000)); // at the fourth look
    clock.ClearSleeps();

    // Raised during the third pause.
    bool stop = false;
    // The stop is raised during the third pause, so it is seen before the third look. That leaves
    // exactly three pauses and no root.
    clock.onSleep = [this, &stop](std::int64_t) { stop = clock.GetSleeps().size() == 3; };
    juce::String root;
    EXPECT_FALSE(WaitForRaspberryPiVolume(root, [&stop] { return stop; }));

    EXPECT_TRUE(root.isEmpty());
    EXPECT_EQ(clock.GetSleeps(), std::vector<int>(3, 2000));
}

TEST_F(VolumeTest, FlushedVolumeIsLockedAndDismounted)
{
    const auto root = AddVolume('E', "raspberrypi");

    // An empty message means success.
    EXPECT_EQ(FlushAndDismountVolume(root), "");

    // The flush goes through a read-write handle that is closed first. A separate read handle then
    // locks and dismounts. Every open has its close, so no handles stay open.
    EXPECT_EQ(volumes.GetJournal(),
              juce::StringArray({"Open E: readWrite", "Flush E:", "Close E:", "Open E: read",
                                 "Lock E:", "Dismount E:", "Close E:"}));
    EXPECT_TRUE(volumes.IsDismounted('E'));
    EXPECT_EQ(volumes.GetOpenHandleCount(), 0);
}

TEST_F(VolumeTest, VolumeThatCannotBeFlushedIsAFailureAndStaysMounted)
{
    SimulatedVolume failing;
    failing.driveLetter = 'F';
    failing.label = "raspberrypi";
    failing.folder = folders.getChildFile("F");
    failing.flushFails = true;
    volumes.AddVolume(failing);
    // G copies F's setup but cannot be opened at all. It still gets the same flush failure
    // message.
    SimulatedVolume unopenable = failing;
    unopenable.driveLetter = 'G';
    unopenable.folder = folders.getChildFile("G");
    unopenable.flushFails = false;
    unopenable.cannotBeOpened = true;
    volumes.AddVolume(unopenable);

    const auto rootF = volumes.GetRoot('F');
    const auto rootG = volumes.GetRoot('G');
    EXPECT_EQ(FlushAndDismountVolume(rootF), "Failed to flush device: " + rootF);
    EXPECT_EQ(FlushAndDismountVolume(rootG), "Failed to flush device: " + rootG);

    // Neither volume is locked or dismounted after a failure. G's failed open is logged without
    // any close.
    EXPECT_EQ(volumes.GetJournal(),
              juce::StringArray({"Open F: readWrite", "Flush F:", "Close F:", "Open G: readWrite"}));
    EXPECT_FALSE(volumes.IsDismounted('F'));
    EXPECT_FALSE(volumes.IsDismounted('G'));
}
