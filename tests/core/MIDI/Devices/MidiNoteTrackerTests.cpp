/*
 * Tests that the note tracker, which records notes under a key (60 here), sends one note-off per
 * recorded note to the group's outputs and forgets them. The channel is limited to 15 and the
 * velocity 200 to 127, so note 72 on channel 20 ends as 0x8F 72 127; a second call finds nothing
 * left.
 */
#include "MIDI/Devices/MidiDeviceGroup.h"
#include "MIDI/Devices/MidiNoteTracker.h"

#include "MidiDeviceTesting.h"

// A namespace of its own: the test sources are compiled in batches.
namespace MidiNoteTrackerTests
{

using namespace MidiTesting;

TEST_F(LoopbackDevices, TheNoteTrackerEndsEveryNoteAKeyEchoed)
{
    MidiDeviceGroup group(context, "External MIDI");
    std::shared_ptr<LoopbackMidiDeviceType::Output> output = Output("A");
    group.AddOutput(output);

    MidiNoteTracker tracker;
    tracker.AddNote(60, 64, 2);
    tracker.AddNote(61, 65, 0);
    tracker.AddNote(60, 72, 20);
    tracker.SendNoteOffs(group, 60, 200);
    EXPECT_EQ(output->GetSent(), (ByteList{{0x82, 64, 127}, {0x8F, 72, 127}}));
    EXPECT_EQ(tracker.GetNumNotes(60), 0u);
    EXPECT_EQ(tracker.GetNumNotes(61), 1u);
    tracker.SendNoteOffs(group, 60, 0);
    EXPECT_EQ(output->GetSent().size(), 2u);
}

} // namespace MidiNoteTrackerTests
