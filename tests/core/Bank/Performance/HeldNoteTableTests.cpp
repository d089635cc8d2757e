/*
 * Tests of HeldNoteTable that insert entries and compare whole tables. They check that entries
 * stay ordered by key, with equal keys in insertion order, and that FindFirst returns the first
 * index whose key is not below the one asked for. They also check that RemoveAt ignores an index
 * past the end, that reserved capacity survives Clear and moves with Swap, and that RemoveIf and
 * HasEntryFor match entries by target. Note builds entries and Contents flattens a table into
 * {key, offset} pairs, so each expectation compares a whole table at once.
 */
#include "Bank/Performance/HeldNoteTable.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace Corvane;

namespace
{

// Only key and offset are set; every other field keeps the default that Entry gives it.
HeldNoteTable::Entry Note(int32_t key, int32_t offset)
{
    HeldNoteTable::Entry entry;
    entry.key = key;
    entry.offset = offset;
    return entry;
}

/** Each entry as {key, offset}, in table order. */
std::vector<std::pair<int32_t, int32_t>> Contents(const HeldNoteTable& table)
{
    std::vector<std::pair<int32_t, int32_t>> contents;
    for (size_t i = 0; i < table.GetSize(); ++i)
        contents.emplace_back(table[i].key, table[i].offset);
    return contents;
}

} // namespace

TEST(HeldNoteTableTest, EntriesStaySortedByKeyWithEqualKeysInInsertionOrder)
{
    HeldNoteTable table;
    for (const auto& [key, offset] : std::vector<std::pair<int32_t, int32_t>>{
             {64, 0}, {60, 1}, {72, 2}, {60, 3}, {0, 4}, {127, 5}, {60, 6}})
        table.Insert(Note(key, offset));

    EXPECT_EQ(Contents(table), (std::vector<std::pair<int32_t, int32_t>>{
                                   {0, 4}, {60, 1}, {60, 3}, {60, 6}, {64, 0}, {72, 2}, {127, 5}}));
    // Key 60 first appears at index 1, right after the {0, 4} entry.
    EXPECT_EQ(table.FindFirst(60), 1u);
    // Key 61 falls between the three 60s and the 64, so the answer is the index of 64, which is 4.
    EXPECT_EQ(table.FindFirst(61), 4u) << "the first entry not below the key";
    EXPECT_EQ(table.FindFirst(-1), 0u);
    // A key above every entry returns the size, one past the last index.
    EXPECT_EQ(table.FindFirst(128), table.GetSize());

    // Index 2 is {60, 3}, the middle of the three equal keys; the other two keep their relative
    // order.
    table.RemoveAt(2);
    table.RemoveAt(table.GetSize()); // beyond the end: nothing
    EXPECT_EQ(Contents(table), (std::vector<std::pair<int32_t, int32_t>>{
                                   {0, 4}, {60, 1}, {60, 6}, {64, 0}, {72, 2}, {127, 5}}));
}

TEST(HeldNoteTableTest, ReservedRoomTakesNotesWithoutGrowingAndSurvivesClear)
{
    HeldNoteTable table;
    table.Reserve(16 * 128);
    const size_t room = table.GetCapacity();
    // Keys run from 127 down to 0, sixteen times over, so most inserts land before entries already
    // in the table.
    for (int32_t i = 0; i < 16 * 128; ++i)
        table.Insert(Note(127 - i % 128, i));
    // The capacity is unchanged after 2048 inserts, so the reserved room was enough.
    EXPECT_EQ(table.GetCapacity(), room);
    table.Clear();
    EXPECT_TRUE(table.IsEmpty());
    EXPECT_EQ(table.GetCapacity(), room);

    // Handing the room over: the engine swaps an emptied table in off the engine thread.
    HeldNoteTable other;
    other.Swap(table);
    EXPECT_EQ(other.GetCapacity(), room);
    // The new table had no room of its own, and after the swap the emptied table holds none.
    EXPECT_EQ(table.GetCapacity(), 0u);
}

TEST(HeldNoteTableTest, RemoveIfAndTargetLookUp)
{
    HeldNoteTable table;
    auto* first = reinterpret_cast<Track*>(&table); // an identity only, never used as a track
    HeldNoteTable::Entry entry = Note(60, 0);
    entry.target = first;
    table.Insert(entry);
    table.Insert(Note(61, 0));
    EXPECT_TRUE(table.HasEntryFor(first));
    // The predicate selects by target alone, so only the key-60 entry goes and the key-61 entry
    // without a target stays.
    table.RemoveIf([first](const HeldNoteTable::Entry& candidate) { return candidate.target == first; });
    EXPECT_FALSE(table.HasEntryFor(first));
    EXPECT_EQ(Contents(table), (std::vector<std::pair<int32_t, int32_t>>{{61, 0}}));
}
