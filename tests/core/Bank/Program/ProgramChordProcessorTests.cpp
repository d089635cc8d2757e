/*
 * Tests ProgramChordProcessor, an object with Enable, Fixed Velocity and Notes children that turns
 * one played key into several chord voices. Helpers read and write the Notes list as (note,
 * velocity) pairs and build the older stored chord form of relative offsets with velocity scales.
 * The cases cover which entries count as active, how played key plus offset folds into keys 0 to
 * 127, how velocity is scaled and clamped, round trips through the stored message, and the
 * clamping of hostile stored values. They also cover converting the older form with middle C (60)
 * as its root.
 */
#include "Bank/Program/ProgramChordProcessor.h"

#include "Parameter/ParameterDescriptor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace Corvane;
using StoredChordProcessor = ZelmProtocolMessage::ProgramChordProcessor;

namespace
{

using Entry = std::pair<int32_t, int32_t>; // note, velocity

// Reads every entry in list order, including unused -1 entries, and skips any index for which
// GetNote gives null.
std::vector<Entry> Entries(ProgramChordProcessor& chord)
{
    std::vector<Entry> entries;
    for (int32_t i = 0; i < chord.GetNotes().GetNumChildren(); ++i)
        if (NoteAndVelocity* note = chord.GetNote(i))
            entries.emplace_back(note->GetNote(), note->GetVelocity());
    return entries;
}

void SetEntries(ProgramChordProcessor& chord, const std::vector<Entry>& entries)
{
    // The list is resized first so that every index below the new size has a note to fill.
    chord.GetNotes().SetNumChildren(static_cast<int32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i)
    {
        NoteAndVelocity* note = chord.GetNote(static_cast<int32_t>(i));
        note->GetNoteParameter().SetValue(Value(entries[i].first), ServerObject::directChangeMode);
        note->GetVelocityParameter().SetValue(Value(entries[i].second), ServerObject::directChangeMode);
    }
}

// The older chord form is only read; the tests write it as older files did.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
ZelmProtocolMessage::RelativeNote* AddLegacyNote(StoredChordProcessor& message)
{
    return message.add_note();
}
#pragma GCC diagnostic pop

/** An older chord: offsets from middle C with velocity scales; hasOffset false leaves it absent. */
struct LegacyNote
{
    bool hasOffset;
    int32_t offset;
    float scale;
};

// An unset note_offset is kept distinct from an offset of 0. The velocity scale is always written.
StoredChordProcessor Legacy(const std::vector<LegacyNote>& notes)
{
    StoredChordProcessor message;
    for (const LegacyNote& note : notes)
    {
        ZelmProtocolMessage::RelativeNote* stored = AddLegacyNote(message);
        if (note.hasOffset)
            stored->mutable_note_offset()->set_value(note.offset);
        stored->mutable_velocity_scale()->set_value(note.scale);
    }
    return message;
}

// Reads a parameter's value as an integer, so a bool parameter gives 0 or 1.
int32_t Value0(ServerObject& object)
{
    return object.GetValue().GetInt();
}

} // namespace

TEST(ProgramChordProcessor, ANewChordIsOffAndEmpty)
{
    ProgramChordProcessor chord("Chord Processor");
    EXPECT_STREQ(chord.GetName(), "Chord Processor");
    // The children come in a fixed order, Enable, Fixed Velocity, Notes, and both switches use
    // Bool descriptors.
    ASSERT_EQ(chord.GetNumChildren(), 3);
    EXPECT_EQ(chord.GetChild(0), &chord.GetEnableParameter());
    EXPECT_STREQ(chord.GetChild(0)->GetName(), "Enable");
    EXPECT_STREQ(chord.GetEnableParameter().GetParameterDescriptor()->GetName(), "Bool Modulatable");
    EXPECT_STREQ(chord.GetChild(1)->GetName(), "Fixed Velocity");
    EXPECT_STREQ(chord.GetFixedVelocityParameter().GetParameterDescriptor()->GetName(),
                 "Bool Non-Modulatable");
    EXPECT_STREQ(chord.GetChild(2)->GetName(), "Notes");
    EXPECT_EQ(Value0(chord.GetEnableParameter()), 0);
    EXPECT_EQ(Value0(chord.GetFixedVelocityParameter()), 0);
    EXPECT_EQ(chord.GetNotes().GetNumChildren(), 0);
    EXPECT_EQ(chord.GetNumActiveNotes(), 0);
    // With no active notes, the lowest note is 128, one past the highest key.
    EXPECT_EQ(chord.GetLowestNote(), 128);
    EXPECT_EQ(chord.GetActiveNote(0), nullptr);
}

TEST(ProgramChordProcessor, OnlyEntriesWithANoteAreActive)
{
    struct Case
    {
        const char* name;
        std::vector<Entry> entries;
        std::vector<int32_t> activeNotes;
        int32_t lowest;
    };
    // A note of -1 marks an unused entry. Active notes keep their stored order (67 before 60), the
    // lowest note is their minimum, key 0 counts, and duplicate keys each count.
    const Case cases[] = {
        {"one note", {{64, 100}}, {64}, 64},
        {"unused entries between", {{-1, 127}, {67, 90}, {-1, 127}, {60, 80}}, {67, 60}, 60},
        {"only unused entries", {{-1, 127}, {-1, 127}}, {}, 128},
        {"key 0 counts", {{12, 1}, {0, 1}}, {12, 0}, 0},
        {"the same key twice", {{72, 1}, {72, 127}}, {72, 72}, 72},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProgramChordProcessor chord("Chord Processor");
        SetEntries(chord, c.entries);
        const auto active = static_cast<int32_t>(c.activeNotes.size());
        EXPECT_EQ(chord.GetNumActiveNotes(), active);
        EXPECT_EQ(chord.GetLowestNote(), c.lowest);
        for (int32_t i = 0; i < active; ++i)
        {
            ASSERT_NE(chord.GetActiveNote(i), nullptr) << i;
            EXPECT_EQ(chord.GetActiveNote(i)->GetNote(), c.activeNotes[static_cast<size_t>(i)]);
        }
        // Indexes at or past the active count, negative indexes and very large indexes all give
        // nullptr.
        EXPECT_EQ(chord.GetActiveNote(active), nullptr);
        EXPECT_EQ(chord.GetActiveNote(-1), nullptr);
        EXPECT_EQ(chord.GetActiveNote(1000), nullptr);
    }
}

TEST(ProgramChordProcessor, AChordVoiceMovesThePlayedKeyAndFoldsItIntoTheKeys)
{
    // Sums within 0 to 127 are used as they are. Sums below 0 fold to their pitch class in 0 to
    // 11: for example, 10 − 127 = −117 gives 3. Sums above 127 fold to 116 + (sum − 128) mod 12:
    // for example, 127 + 13 = 140 gives 116, and 120 + 12 = 132 gives 120. The int32 extremes
    // expect values computed in 64 bits, so the fold must not overflow.
    const struct
    {
        int32_t played;
        int32_t offset;
        int32_t note;
    } cases[] = {
        {60, 0, 60},
        {60, 4, 64},
        {60, 7, 67},
        {127, 0, 127},
        {0, 0, 0},
        // Below key 0: the lowest octave by pitch class.
        {5, -12, 5},
        {0, -1, 11},
        {3, -15, 0},
        {10, -127, 3},
        // Above key 127: 116 to 127.
        {127, 1, 116},
        {120, 12, 120},
        {127, 12, 127},
        {127, 13, 116},
        // Hostile offsets stay within the keys.
        {60, std::numeric_limits<int32_t>::max(), 116 + (60 + 2147483647LL - 128) % 12},
        {60, std::numeric_limits<int32_t>::min(), static_cast<int32_t>(((60 - 2147483648LL) % 12 + 12) % 12)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.played) + " + " + std::to_string(c.offset));
        EXPECT_EQ(ProgramChordProcessor::GetChordNote(c.played, c.offset), c.note);
    }
}

TEST(ProgramChordProcessor, AChordVoiceTakesItsVelocityFixedOrScaledByTheKey)
{
    // When not fixed, the velocity is about chordVelocity × played / 127: 100 × 64 / 127 ≈ 50.4
    // gives 50, and 63 × 1 / 127 gives 0. When fixed, it is chordVelocity alone. Either way the
    // result is held within 0 to 127, as is an out-of-range played velocity.
    const struct
    {
        int32_t chordVelocity;
        int32_t played;
        bool fixed;
        int32_t velocity;
    } cases[] = {
        {127, 100, false, 100},
        {100, 127, false, 100},
        {100, 64, false, 50},
        {63, 1, false, 0},
        {100, 64, true, 100},
        {1, 127, true, 1},
        // Held within 0 to 127 whatever comes in.
        {200, 127, false, 127},
        {200, 10, true, 127},
        {-5, 100, false, 0},
        {-5, 100, true, 0},
        {127, 300, false, 127},
        {127, -20, false, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.chordVelocity) + " x " + std::to_string(c.played) +
                     (c.fixed ? " fixed" : ""));
        EXPECT_EQ(ProgramChordProcessor::GetChordVelocity(c.chordVelocity, c.played, c.fixed), c.velocity);
    }
}

TEST(ProgramChordProcessor, TheChordAndItsSwitchesSurviveARoundTrip)
{
    ProgramChordProcessor chord("Chord Processor");
    chord.GetEnableParameter().SetValue(Value(1), ServerObject::directChangeMode);
    chord.GetFixedVelocityParameter().SetValue(Value(1), ServerObject::directChangeMode);
    SetEntries(chord, {{48, 100}, {-1, 127}, {55, 20}});

    StoredChordProcessor written;
    // An older-form note is seeded so the test shows that WriteToMessage clears it.
    AddLegacyNote(written); // a reused message with an older chord in it
    chord.WriteToMessage(written);
    EXPECT_FALSE(ProgramChordProcessor::HasLegacyNotes(written)) << "it would hide the chord from readers";
    EXPECT_TRUE(written.enable().value());
    EXPECT_TRUE(written.fixed_velocity().value());
    // The unused -1 entry is written too, so the list keeps its full size of 3.
    ASSERT_EQ(written.note_and_velocity_size(), 3);

    ProgramChordProcessor read("Chord Processor");
    // The reader starts with 5 entries and ends with 3, so reading replaces the list rather than
    // appending to it.
    SetEntries(read, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}});
    read.ReadFromMessage(written);
    EXPECT_EQ(Value0(read.GetEnableParameter()), 1);
    EXPECT_EQ(Value0(read.GetFixedVelocityParameter()), 1);
    EXPECT_EQ(Entries(read), (std::vector<Entry>{{48, 100}, {-1, 127}, {55, 20}}));

    // Writing again into the same message replaces its notes.
    chord.WriteToMessage(written);
    // A second write replaces the notes rather than appending, so the count is 3, not 6.
    EXPECT_EQ(written.note_and_velocity_size(), 3);
}

TEST(ProgramChordProcessor, HostileStoredNotesAreHeldInRangeAndCut)
{
    StoredChordProcessor stored;
    const std::vector<std::pair<int32_t, int32_t>> values{
        {200, 0}, {-50, 500}, {std::numeric_limits<int32_t>::min(), -3}, {64, 64}};
    for (const auto& [note, velocity] : values)
    {
        ZelmProtocolMessage::NoteAndVelocity* entry = stored.add_note_and_velocity();
        entry->mutable_note()->set_value(note);
        entry->mutable_velocity()->set_value(velocity);
    }
    stored.mutable_enable()->set_value(true);
    ProgramChordProcessor chord("Chord Processor");
    chord.ReadFromMessage(stored);
    EXPECT_EQ(Entries(chord), (std::vector<Entry>{{127, 1}, {-1, 127}, {-1, 1}, {64, 64}}));
    EXPECT_EQ(Value0(chord.GetEnableParameter()), 1);

    // A flood of notes: one per key at most.
    StoredChordProcessor flooded;
    // Keys cycle from 0 to 127. Reading cuts the list at maxNotes, and a later CreateChild fails.
    for (int32_t i = 0; i < 5000; ++i)
        flooded.add_note_and_velocity()->mutable_note()->set_value(i % 128);
    chord.ReadFromMessage(flooded);
    EXPECT_EQ(chord.GetNotes().GetNumChildren(), ProgramChordProcessor::maxNotes);
    EXPECT_EQ(chord.GetNumActiveNotes(), 128);
    EXPECT_EQ(chord.GetNotes().CreateChild(-1, 1, ServerObject::directChangeMode), 0) << "full";

    // Absent everything: off and empty.
    chord.ReadFromMessage(StoredChordProcessor::default_instance());
    EXPECT_EQ(Value0(chord.GetEnableParameter()), 0);
    EXPECT_EQ(chord.GetNotes().GetNumChildren(), 0);
}

TEST(ProgramChordProcessor, AnOlderChordBecomesNotesWithMiddleCAsTheRoot)
{
    struct Case
    {
        const char* name;
        std::vector<LegacyNote> notes;
        std::vector<Entry> entries;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // A root of 60 at velocity 127 is put first, unless an offset of 0 exists, in which case that
    // entry is the root in its own place. Offsets are clamped into 0 to 127 (−61 gives 0) rather
    // than folded. Velocity is 127 × scale / 100 with the fraction dropped (50 gives 63, 80 gives
    // 101), held within 1 to 127. NaN and negative scales give 1, and an infinite scale gives 127.
    const Case cases[] = {
        {"root added first", {{true, 4, 50.0f}, {true, 7, 120.0f}}, {{60, 127}, {64, 63}, {67, 127}}},
        {"an offset of 0 is the root", {{true, 4, 50.0f}, {true, 0, 80.0f}}, {{64, 63}, {60, 101}}},
        {"an absent offset is 0", {{false, 0, 100.0f}, {true, -5, 10.0f}}, {{60, 127}, {55, 12}}},
        {"below the keys", {{true, -12, 100.0f}}, {{60, 127}, {48, 127}}},
        {"hostile offsets stay on the keys",
         {{true, std::numeric_limits<int32_t>::max(), 100.0f},
          {true, std::numeric_limits<int32_t>::min(), 100.0f},
          {true, -61, 100.0f}},
         {{60, 127}, {127, 127}, {0, 127}, {0, 127}}},
        // A velocity below 1 is held at the velocity's bottom.
        {"hostile scales",
         {{true, 0, nan}, {true, 1, -50.0f}, {true, 2, infinity}, {true, 3, 0.5f}},
         {{60, 1}, {61, 1}, {62, 127}, {63, 1}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ProgramChordProcessor chord("Chord Processor");
        // Fixed velocity is set beforehand so that the expected 0 shows reading the older form
        // clears it.
        chord.GetFixedVelocityParameter().SetValue(Value(1), ServerObject::directChangeMode);
        StoredChordProcessor stored = Legacy(c.notes);
        // The newer fields are ignored beside the older form.
        stored.mutable_enable()->set_value(true);
        stored.mutable_fixed_velocity()->set_value(true);
        stored.add_note_and_velocity()->mutable_note()->set_value(30);
        chord.ReadFromMessage(stored);
        EXPECT_EQ(Entries(chord), c.entries);
        // The older form leaves both switches off even though the message sets them and the chord
        // had fixed velocity on.
        EXPECT_EQ(Value0(chord.GetEnableParameter()), 0);
        EXPECT_EQ(Value0(chord.GetFixedVelocityParameter()), 0);
    }
}

TEST(ProgramChordProcessor, AnOversizedOlderChordKeepsRoomForItsRoot)
{
    std::vector<LegacyNote> notes;
    // Offsets run from 1 to 60 and none is 0, so the added root takes one slot and the list ends
    // at the 127th stored note.
    for (int32_t i = 1; i <= 300; ++i)
        notes.push_back({true, i % 60 + 1, 100.0f});
    ProgramChordProcessor chord("Chord Processor");
    chord.ReadFromMessage(Legacy(notes));
    ASSERT_EQ(chord.GetNotes().GetNumChildren(), ProgramChordProcessor::maxNotes);
    EXPECT_EQ(Entries(chord).front(), (Entry{60, 127}));
    EXPECT_EQ(Entries(chord).back(), (Entry{60 + 127 % 60 + 1, 127})) << "the 127th stored note";

    // With an offset of 0 first, that stored note becomes the root, so one more stored note fits
    // and the list ends at the 128th.
    notes.front().offset = 0;
    chord.ReadFromMessage(Legacy(notes));
    ASSERT_EQ(chord.GetNotes().GetNumChildren(), ProgramChordProcessor::maxNotes);
    EXPECT_EQ(Entries(chord).front(), (Entry{60, 127}));
    EXPECT_EQ(Entries(chord).back(), (Entry{60 + 128 % 60 + 1, 127}));
}
