/*
 * Tests ArpNoteTable, which sounds notes through its owner and ends them when a release reaches
 * their gate end. Play takes a note, a legato flag, a slot, an event flag and a velocity.
 * ReleaseUntil ends notes up to a tick, NextEventDelta gives the wait to the next gate end capped
 * by a limit, and Rebase moves every end back.
 */
#include "ArpeggiatorTesting.h"

#include "SubRate/Components/Arpeggiator/ArpNoteTable.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ArpeggiatorTesting;

namespace
{

// Builds an ArpNote from an int key and tick; by default it has no octave copies.
ArpNote Note(int32_t note, int32_t offTick, uint8_t octaveCopies = 0)
{
    ArpNote played;
    played.note = static_cast<int8_t>(note);
    played.offTick = offTick;
    played.octaveCopies = octaveCopies;
    return played;
}

class ArpNoteTableTest : public ::testing::Test
{
protected:
    ArpNoteTableTest() { table.SetOwner(&owner); }

    TestArpeggiatorOwner owner;
    ArpNoteTable table;
};

} // namespace

TEST_F(ArpNoteTableTest, AFullTableRefusesTheNextNote)
{
    for (int32_t i = 0; i < ArpNoteTable::numEntries; ++i)
        table.Play(Note(40 + i, 100 + i), 1, 0, 1, 90);
    EXPECT_EQ(table.GetCount(), 20);
    EXPECT_EQ(owner.sent.size(), 20u);

    table.Play(Note(100, 500), 1, 0, 1, 90);
    EXPECT_EQ(table.GetCount(), 20);
    EXPECT_EQ(owner.sent.size(), 20u) << "no note-on for a note the table cannot end";

    // A sounding note is only extended, full or not.
    table.Play(Note(45, 900), 1, 0, 1, 90);
    EXPECT_EQ(owner.sent.size(), 20u);
    // Replaying key 45 moved its end to 900, so releasing up to 200 ends the other 19 notes, the
    // last of them 59.
    table.ReleaseUntil(200, 1);
    EXPECT_EQ(table.GetCount(), 1);
    EXPECT_EQ(owner.sent.back(), (Sent{0, false, 59, 64}));
    table.ReleaseUntil(0xFFFFFFFFu, 1);
    EXPECT_EQ(table.GetCount(), 0);
    EXPECT_EQ(owner.sent.back(), (Sent{0, false, 45, 64}));
    EXPECT_EQ(owner.sent.size(), 40u);
}

TEST_F(ArpNoteTableTest, SlotsOctaveCopiesAndDisabledEvents)
{
    // Without legato the slot's entry is used; the note it held ends after the new one starts.
    table.Play(Note(60, 10), 0, 3, 1, 80);
    table.Play(Note(62, 20), 0, 3, 1, 81);
    EXPECT_EQ(table.GetCount(), 1);
    EXPECT_EQ(owner.sent, (std::vector<Sent>{{0, true, 60, 80}, {0, true, 62, 81}, {0, false, 60, 64}}));
    owner.sent.clear();

    // numEntries is 20, as the first test's count shows, so slots 20 and 0xFFFF both lie outside.
    table.Play(Note(70, 10), 0, ArpNoteTable::numEntries, 1, 80);
    table.Play(Note(70, 10), 0, 0xFFFF, 1, 80);
    EXPECT_TRUE(owner.sent.empty()) << "a slot outside the table is refused";

    // Octave copies sound while they stay within the keys.
    table.Play(Note(100, 10, 2), 1, 0, 1, 70);
    table.Play(Note(120, 10, 1), 1, 0, 1, 70);
    // Key 100 with copies value 2 also sounds 124; key 120 with value 1 sounds alone.
    EXPECT_EQ(owner.sent, (std::vector<Sent>{{0, true, 100, 70}, {0, true, 124, 70}, {0, true, 120, 70}}));
    owner.sent.clear();
    table.ReleaseUntil(10, 1);
    EXPECT_EQ(owner.sent, (std::vector<Sent>{{0, false, 100, 64}, {0, false, 124, 64}, {0, false, 120, 64}}));
    owner.sent.clear();

    // Events whose flag is 0 do nothing; a note -1 takes no entry.
    table.Play(Note(50, 10), 1, 0, 0, 70);
    table.Play(Note(-1, 10), 1, 0, 1, 70);
    table.ReleaseUntil(0xFFFFFFFFu, 0);
    EXPECT_TRUE(owner.sent.empty());
    EXPECT_EQ(table.GetCount(), 1); // note 62 in slot 3
}

TEST_F(ArpNoteTableTest, GateEndsMoveWithARewindAndTellTheNextWake)
{
    table.Play(Note(60, 500), 1, 0, 1, 90);
    table.Play(Note(64, 380), 1, 0, 1, 90);
    // From base 300, key 64's end at 380 is 80 ahead, and a limit of 50 caps that wait. From base
    // 400, only key 60's end at 500 counts.
    EXPECT_EQ(table.NextEventDelta(300, 1000), 80u);
    EXPECT_EQ(table.NextEventDelta(300, 50), 50u);
    // A gate end behind the base does not count.
    EXPECT_EQ(table.NextEventDelta(400, 1000), 100u);

    table.Rebase(360);
    // Rebasing by 360 moves the ends to 140 and 20, so from 0 the next is 20; an empty table
    // returns the limit.
    EXPECT_EQ(table.NextEventDelta(0, 1000), 20u);
    table.ReleaseUntil(20, 1);
    EXPECT_EQ(owner.sent.back(), (Sent{0, false, 64, 64}));
    table.Clear();
    EXPECT_EQ(table.GetCount(), 0);
    EXPECT_EQ(table.NextEventDelta(0, 1000), 1000u);
}
