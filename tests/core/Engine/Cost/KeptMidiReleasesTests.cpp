/*
 * Tests KeptMidiReleases. Keep stores a release with a count, and TakeDue hands it back once the
 * count passed in reaches that count. Room is limited to numSources distinct sources at once: a
 * further source is refused until every release of one of the kept sources has been taken.
 */
#include "Engine/Cost/KeptMidiReleases.h"

#include "MIDI/Devices/MidiInputDevice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

using namespace Corvane;

namespace
{
MidiMessage NoteOffOf(uint8_t key)
{
    // A note-off on the first MIDI channel with velocity 0.
    const uint8_t bytes[] = {0x80, key, 0};
    return MidiMessage(bytes, 3);
}

MidiMessageContext ContextOf(MidiInputDevice* source)
{
    MidiMessageContext context;
    context.source = source;
    return context;
}
} // namespace

// Kept with count 3, the release is not due at 2 but is due at 3. It comes out with one repeat and
// only once.
TEST(KeptMidiReleasesTest, AReleaseIsDueOnceTheMessagesQueuedBeforeItWereTaken)
{
    KeptMidiReleases kept;
    ASSERT_TRUE(kept.Keep(MidiMessageContext{}, NoteOffOf(60), 3));
    MidiMessageContext context;
    MidiMessage message;
    int32_t repeats = 0;
    EXPECT_FALSE(kept.TakeDue(2, context, message, repeats));
    ASSERT_TRUE(kept.TakeDue(3, context, message, repeats));
    EXPECT_EQ(message.GetData1(), 60);
    EXPECT_EQ(repeats, 1);
    EXPECT_FALSE(kept.TakeDue(3, context, message, repeats)) << "taken once";
}

TEST(KeptMidiReleasesTest, SoManySourcesHaveReleasesKeptAtOnceAndTheirRoomIsFreedOnceTaken)
{
    std::vector<std::unique_ptr<MidiInputDevice>> inputs;
    // numSources + 1 inputs, so the last one has no room left.
    for (int32_t input = 0; input <= KeptMidiReleases::numSources; ++input)
        inputs.push_back(std::make_unique<MidiInputDevice>(nullptr, nullptr, "Input", 0));
    KeptMidiReleases kept;
    for (int32_t input = 0; input < KeptMidiReleases::numSources; ++input)
        ASSERT_TRUE(kept.Keep(ContextOf(inputs[static_cast<size_t>(input)].get()), NoteOffOf(60), 0));
    MidiInputDevice* const last = inputs.back().get();
    EXPECT_FALSE(kept.Keep(ContextOf(last), NoteOffOf(60), 0)) << "one source more than there is room for";
    // A source that already has room may keep more releases, here for another key.
    EXPECT_TRUE(kept.Keep(ContextOf(inputs.front().get()), NoteOffOf(61), 0)) << "a source with room";

    // The first source's releases taken, its room goes to any source.
    MidiMessageContext context;
    MidiMessage message;
    int32_t repeats = 0;
    ASSERT_TRUE(kept.TakeDue(0, context, message, repeats));
    EXPECT_EQ(context.source, inputs.front().get());
    EXPECT_FALSE(kept.Keep(ContextOf(last), NoteOffOf(60), 0)) << "the first source still has a release kept";
    // Takes releases until the first source's key 61 is out. Each take must succeed, or the loop
    // would never end, and the first source's room is freed only once all its releases have been
    // taken.
    while (context.source != inputs.front().get() || message.GetData1() != 61)
        ASSERT_TRUE(kept.TakeDue(0, context, message, repeats));
    EXPECT_TRUE(kept.Keep(ContextOf(last), NoteOffOf(60), 0));
}
