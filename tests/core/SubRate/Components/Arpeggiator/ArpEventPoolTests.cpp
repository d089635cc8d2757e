/*
 * Tests the ArpEventPool alone: how it hands out, grows and recycles its records, and how Flush
 * and PlayDueDelayed play queued events through an ArpNoteTable. Both return the ticks to wait
 * before the next gate end, delayed start or step. The note, marker and delayed lambdas fill
 * records by hand, so each tick and gate end here is chosen by the test.
 */
#include "ArpeggiatorTesting.h"

#include "SubRate/Components/Arpeggiator/ArpEngine.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ArpeggiatorTesting;

// The 65th allocation exceeds the 64 records, so the store grows by eight to 72 and 7 stay free.
// Flush then frees the 64 marker records, giving 71; the idle record leaves the queue without
// returning to the free list.
TEST(ArpEventPool, RecordsAreRecycledAndTheStoreGrowsByEight)
{
    ArpEventPool pool;
    EXPECT_EQ(pool.GetNumEvents(), 64);
    EXPECT_EQ(pool.GetNumFree(), 64);

    ArpEvent& first = pool.Allocate();
    EXPECT_EQ(first.type, ArpEvent::idle);
    EXPECT_EQ(first.tick, -1);
    EXPECT_EQ(first.legato, 1);
    EXPECT_EQ(pool.GetNumPending(), 1);
    for (int32_t i = 1; i < 65; ++i)
        pool.Allocate().type = ArpEvent::releaseMarker;
    EXPECT_EQ(pool.GetNumEvents(), 72);
    EXPECT_EQ(pool.GetNumFree(), 7);
    EXPECT_EQ(pool.GetNumPending(), 65);

    // Flushing frees every queued kind; an idle record is no event and stays out.
    first.type = ArpEvent::idle;
    TestArpeggiatorOwner owner;
    ArpNoteTable table;
    table.SetOwner(&owner);
    ArpEngine core;
    pool.Flush(table, core);
    EXPECT_EQ(pool.GetNumPending(), 0);
    EXPECT_EQ(pool.GetNumFree(), 71);
    EXPECT_EQ(pool.GetNumEvents(), 72);
}

TEST(ArpEventPool, FlushPlaysInOrderAndAnswersTheWait)
{
    TestArpeggiatorOwner owner;
    ArpNoteTable table;
    table.SetOwner(&owner);
    ArpEngine core; // its clock: at 0, next step at 120
    ArpEventPool& pool = owner.pool;

    auto note = [&pool](int32_t tick, int32_t key, int32_t offTick)
    {
        ArpEvent& event = pool.Allocate();
        event.type = ArpEvent::noteEvent;
        event.tick = tick;
        event.flag = 1;
        event.velocity = 99;
        event.note.note = static_cast<int8_t>(key);
        event.note.offTick = offTick;
    };
    auto marker = [&pool](ArpEvent::Type type, int32_t tick)
    {
        ArpEvent& event = pool.Allocate();
        event.type = type;
        event.tick = tick;
        event.flag = 1;
    };

    note(0, 60, 90);
    note(0, 64, 30);
    marker(ArpEvent::releaseMarker, 40);
    // Woken for the next gate end (90), not the next step (120): both counted from 40.
    EXPECT_EQ(pool.Flush(table, core), 50u);
    // Key 64's gate ended at 30, before the marker at 40, so it is released; key 60 ends at 90 and
    // keeps sounding.
    EXPECT_EQ(owner.sent, (std::vector<Sent>{{0, true, 60, 99}, {0, true, 64, 99}, {0, false, 64, 64}}));

    // A rewind moves the gate ends by its tick and counts from the clock.
    marker(ArpEvent::rewind, 60);
    // The rewind at 60 moves key 60's end from 90 to 30, and the wait counts from the clock at 0.
    EXPECT_EQ(pool.Flush(table, core), 30u);
    marker(ArpEvent::releaseAll, 0);
    // releaseAll ends key 60 and empties the table, leaving only the next step at 120.
    EXPECT_EQ(pool.Flush(table, core), 120u);
    EXPECT_EQ(owner.sent.back(), (Sent{0, false, 60, 64}));
    EXPECT_EQ(table.GetCount(), 0);

    // The wait is at least one tick.
    marker(ArpEvent::releaseMarker, 120);
    // The next step at 120 minus the marker's 120 is 0, raised to the one-tick minimum.
    EXPECT_EQ(pool.Flush(table, core), 1u);
}

TEST(ArpEventPool, ANoteThatStartsLaterWaitsAmongTheDelayed)
{
    TestArpeggiatorOwner owner;
    ArpNoteTable table;
    table.SetOwner(&owner);
    ArpEngine core;
    ArpEventPool& pool = owner.pool;

    auto delayed = [&pool](int32_t startTick, int32_t key, int32_t offTick)
    {
        ArpEvent& event = pool.Allocate();
        event.type = ArpEvent::noteEvent;
        event.tick = 0;
        event.startTick = startTick;
        event.flag = 1;
        event.velocity = 50;
        event.note.note = static_cast<int8_t>(key);
        event.note.offTick = offTick;
    };
    delayed(30, 60, 100);
    delayed(70, 62, 80);
    // Delayed notes are held rather than sent, and the wait is to the earliest start, 30.
    EXPECT_EQ(pool.Flush(table, core), 30u);
    EXPECT_EQ(pool.GetNumDelayed(), 2);
    EXPECT_TRUE(owner.sent.empty());

    // At tick 30 key 60 plays, and the wait is 70 minus 30, until the next start.
    EXPECT_EQ(pool.PlayDueDelayed(30, table), 40u);
    EXPECT_EQ(owner.sent, (std::vector<Sent>{{0, true, 60, 50}}));
    EXPECT_EQ(pool.GetNumDelayed(), 1);

    // A rewind beyond a delayed start brings it to 0, its gate end with it, never below 0.
    pool.RebaseDelayed(100, table);
    EXPECT_EQ(table.GetEntry(0).offTick, 0);
    // Rebasing by 100 moves key 60's end from 100 to 0, and the delayed start 70 and end 80 to 0
    // rather than below. With nothing left delayed, the call returns 0xFFFFFFFFu.
    EXPECT_EQ(pool.PlayDueDelayed(0, table), 0xFFFFFFFFu);
    EXPECT_EQ(owner.sent.back(), (Sent{0, true, 62, 50}));
    EXPECT_EQ(pool.GetNumDelayed(), 0);
    EXPECT_EQ(table.GetEntry(1).note, 62);
    EXPECT_EQ(table.GetEntry(1).offTick, 0);
}
