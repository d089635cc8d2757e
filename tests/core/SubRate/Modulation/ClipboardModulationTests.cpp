/*
 * Checks the clipboard's parameter snapshots. After a single note object is copied,
 * CopyModulations records the values and modulation routes of a list of parameters.
 * PasteModulations then applies them directly, with no undo step, to a parameter list of the same
 * length. A failed copy keeps the earlier snapshot, and a clipboard holding several objects
 * neither takes nor gives a snapshot.
 */
#include "ObjectFileTesting.h"
#include "ParameterTesting.h"

#include "Object/Clipboard.h"

#include <gtest/gtest.h>

using namespace ParameterTesting;
using ObjectFileTesting::NoteText;
using ObjectFileTesting::SetNote;

namespace
{

/** Two notes in a performance's modulation scope and a clipboard. */
struct ClipboardModulationTest : ::testing::Test, ParameterFixture
{
    ClipboardModulationTest()
    {
        // Both notes join the performance, which supplies the modulation scope and the undo
        // manager checked below.
        performance.AddChild(&source);
        performance.AddChild(&target);
    }

    // Lists each modulation child as source id x intensity, for example "4x10", in child order.
    static std::vector<std::string> Modulations(ParameterBase& parameter)
    {
        std::vector<std::string> routes;
        for (int32_t i = 0; i < parameter.GetNumChildren(); ++i)
        {
            Modulation& modulation = *parameter.GetModulation(i);
            routes.push_back(std::to_string(modulation.GetSourceId()) + "x" +
                             std::to_string(modulation.GetIntensityValue()));
        }
        return routes;
    }

    TestNote source{"Source"};
    TestNote target{"Target"};
    Clipboard clipboard{nullptr};
};

} // namespace

TEST_F(ClipboardModulationTest, ValuesAndModulationsArePastedDirectly)
{
    SetNote(source, 70, 80);
    AddModulation(source.note, 4, 10);
    AddModulation(source.note, 6, -5);
    ASSERT_TRUE(clipboard.CopyObject(&source, "Note"));
    ASSERT_TRUE(clipboard.CopyModulations({&source.note, &source.velocity}));

    AddModulation(target.note, 4, 1);
    // The target's own 4x1 route is replaced by the copied routes, not merged with them.
    ASSERT_TRUE(clipboard.PasteModulations({&target.note, &target.velocity}));
    EXPECT_EQ(NoteText(target), "70/80");
    EXPECT_EQ(Modulations(target.note), (std::vector<std::string>{"4x10", "6x-5"}));
    EXPECT_FALSE(performance.undoManager.CanUndo()) << "direct, not undoable";

    // Another number of parameters than were snapshotted changes nothing.
    SetNote(target, 1, 1);
    EXPECT_FALSE(clipboard.PasteModulations({&target.note}));
    EXPECT_EQ(NoteText(target), "1/1");
}

TEST_F(ClipboardModulationTest, AnIncompleteSnapshotKeepsThePreviousOne)
{
    SetNote(source, 70, 80);
    ASSERT_TRUE(clipboard.CopyObject(&source, "Note"));
    ASSERT_TRUE(clipboard.CopyModulations({&source.velocity}));

    // A missing parameter fails the copy after the first was taken: the earlier snapshot stays.
    EXPECT_FALSE(clipboard.CopyModulations({&source.note, nullptr}));
    ASSERT_EQ(clipboard.GetItem()->parameterSnapshots.size(), 1u);
    // Pasting the surviving one-parameter snapshot sets the target's velocity to the copied 80.
    ASSERT_TRUE(clipboard.PasteModulations({&target.velocity}));
    EXPECT_EQ(target.velocity.GetValue().ToInt(), 80);

    // Several copied objects carry no snapshot.
    ASSERT_TRUE(clipboard.CopyObjects({&source, &target}, std::nullopt, "Notes"));
    EXPECT_FALSE(clipboard.CopyModulations({&source.note}));
    EXPECT_FALSE(clipboard.PasteModulations({}));
}
