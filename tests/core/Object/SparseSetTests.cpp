/*
 * Checks SparseSet, which holds a set of integers as an ascending vector of boundaries read in
 * pairs as half-open ranges from first up to but not including last. Tests cover range edits at
 * their edges, membership, counts and positional lookup, the clean-up of equal neighbouring
 * boundaries, the protobuf repeated-field form, and counts of ranges that span nearly every value.
 * A randomised test compares every operation with a std::set for both 64-bit and 32-bit sets and
 * checks the boundary invariants after each step.
 */
#include "Object/SparseSet.h"

#include <google/protobuf/repeated_field.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using Corvane::SparseSet;

namespace
{

using Set = SparseSet<int64_t>;
using Boundaries = std::vector<int64_t>;

Set Ranges(std::initializer_list<std::pair<int64_t, int64_t>> ranges)
{
    // Each pair goes through AddRange in order, so overlapping or touching pairs merge just as
    // separate edits would.
    Set set;
    for (const auto& [first, last] : ranges)
        set.AddRange(first, last);
    return set;
}

/** Strictly ascending and even: no empty range, no two touching. */
template <typename T> void ExpectValid(const SparseSet<T>& set)
{
    const auto& b = set.GetBoundaries();
    // An odd size would leave a range without an end; a strict order rules out both an empty
    // range, whose two boundaries are equal, and two ranges that touch, where one's end equals the
    // next one's start.
    ASSERT_EQ(b.size() % 2, 0u);
    for (size_t i = 1; i < b.size(); ++i)
        ASSERT_LT(b[i - 1], b[i]) << "at boundary " << i;
}

//==============================================================================
struct EditCase
{
    const char* name;
    Set before;
    bool add; // AddRange, else RemoveRange
    int64_t first;
    int64_t last;
    // The boundary vector the set must hold after the single edit.
    Boundaries expected;
};

TEST(SparseSetTest, AddAndRemoveRangeEdges)
{
    // A range whose first is not below its last changes nothing, whether added or removed;
    // removing the gap between two ranges also changes nothing.
    const EditCase cases[] = {
        {"add to the empty set", {}, true, 5, 10, {5, 10}},
        {"add an empty range", {}, true, 5, 5, {}},
        {"add a reversed range", {}, true, 7, 3, {}},
        {"add touching above", Ranges({{0, 10}}), true, 10, 20, {0, 20}},
        {"add touching below", Ranges({{10, 20}}), true, 0, 10, {0, 20}},
        {"add bridging two", Ranges({{0, 10}, {20, 30}}), true, 10, 20, {0, 30}},
        {"add covering", Ranges({{5, 10}}), true, 0, 20, {0, 20}},
        {"add inside", Ranges({{0, 30}}), true, 10, 20, {0, 30}},
        {"add between", Ranges({{0, 3}, {20, 30}}), true, 5, 10, {0, 3, 5, 10, 20, 30}},
        {"remove from the middle", Ranges({{0, 10}}), false, 3, 5, {0, 3, 5, 10}},
        {"remove across two", Ranges({{0, 10}, {20, 30}}), false, 5, 25, {0, 5, 25, 30}},
        {"remove all", Ranges({{0, 10}}), false, 0, 10, {}},
        {"remove past the end", Ranges({{0, 10}}), false, 5, 100, {0, 5}},
        {"remove the gap", Ranges({{0, 10}, {20, 30}}), false, 10, 20, {0, 10, 20, 30}},
        {"remove a reversed range", Ranges({{0, 10}}), false, 8, 2, {0, 10}},
        {"remove below", Ranges({{0, 10}}), false, -5, 0, {0, 10}},
    };
    for (const EditCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Set set = c.before;
        if (c.add)
            set.AddRange(c.first, c.last);
        else
            set.RemoveRange(c.first, c.last);
        EXPECT_EQ(set.GetBoundaries(), c.expected);
    }
}

TEST(SparseSetTest, MembershipCountsAndPositions)
{
    const Set range = Ranges({{1, 10}});
    EXPECT_FALSE(range.Contains(0));
    EXPECT_TRUE(range.Contains(1));
    EXPECT_TRUE(range.Contains(9));
    // Ranges are half-open, so 10 is outside the range that ends at 10.
    EXPECT_FALSE(range.Contains(10));
    EXPECT_FALSE(Set().Contains(0));

    const Set set = Ranges({{3, 6}, {9, 10}});
    EXPECT_EQ(set.Count(), 4);
    // The members are 3, 4, 5 and 9, so position 3 is 9; positions before 0 or past the count give
    // 0, and a range index out of bounds gives the pair of zeros.
    EXPECT_EQ(set.ValueAt(0), 3);
    EXPECT_EQ(set.ValueAt(3), 9);
    EXPECT_EQ(set.ValueAt(4), 0);
    EXPECT_EQ(set.ValueAt(-1), 0);
    EXPECT_EQ(set.GetRange(1), (std::pair<int64_t, int64_t>{9, 10}));
    EXPECT_EQ(set.GetRange(-1), (std::pair<int64_t, int64_t>{0, 0}));
    EXPECT_EQ(set.GetRange(static_cast<int64_t>(set.GetNumRanges())), (std::pair<int64_t, int64_t>{0, 0}));
    std::vector<int64_t> members;
    set.ForEach([&](int64_t v) { members.push_back(v); });
    EXPECT_EQ(members, (std::vector<int64_t>{3, 4, 5, 9}));
}

TEST(SparseSetTest, AddAndAppendOneValue)
{
    Set set = Ranges({{1, 4}});
    // Adding 4 to the range from 1 to 4 extends its end to 5; adding the largest value leaves the
    // set as it was, as the half-open range it would need has no end to store.
    set.Add(4);
    EXPECT_EQ(set.GetBoundaries(), (Boundaries{1, 5}));
    set.Add(std::numeric_limits<int64_t>::max());
    EXPECT_EQ(set.GetBoundaries(), (Boundaries{1, 5}));

    Set appended;
    for (const int64_t v : {3, 4, 5, 9})
        appended.Append(v);
    // Appending 3, 4 and 5 grows one range to end at 6, and 9 starts a new one.
    EXPECT_EQ(appended.GetBoundaries(), (Boundaries{3, 6, 9, 10}));
    Set below = Ranges({{5, 8}});
    below.Append(4);
    // Appending just below a range lowers its start; appending a value already inside leaves the
    // set unchanged.
    EXPECT_EQ(below.GetBoundaries(), (Boundaries{4, 8}));
    below.Append(6);
    EXPECT_EQ(below.GetBoundaries(), (Boundaries{4, 8}));
    below.Append(std::numeric_limits<int64_t>::max());
    EXPECT_EQ(below.GetBoundaries(), (Boundaries{4, 8}));

    // The smallest value has no value below it; the cut must not look there.
    Set lowest;
    lowest.AddRange(std::numeric_limits<int64_t>::min(), 0);
    lowest.RemoveRange(std::numeric_limits<int64_t>::min(), -5);
    EXPECT_EQ(lowest.GetBoundaries(), (Boundaries{-5, 0}));
}

TEST(SparseSetTest, EqualNeighbouringBoundariesVanishInPairs)
{
    // Each pair of equal neighbouring boundaries is removed, so 1, 2, 2, 2 keeps 1 and one 2, and
    // 3, 3 leaves nothing.
    const std::pair<Boundaries, Boundaries> cases[] = {
        {{0, 5, 5, 15}, {0, 15}},
        {{0, 5, 5, 10, 10, 15}, {0, 15}},
        {{1, 2, 2, 2}, {1, 2}},
        {{3, 3}, {}},
    };
    for (const auto& [before, after] : cases)
    {
        SCOPED_TRACE(testing::PrintToString(before));
        // Built by inserting boundaries, which leaves equal neighbours for the clean-up.
        Set set;
        for (const int64_t b : before)
            set.InsertBoundary(b);
        ASSERT_EQ(set.GetBoundaries(), before);
        set.RemoveEmptyRanges();
        EXPECT_EQ(set.GetBoundaries(), after);
    }
}

TEST(SparseSetTest, AnOddVectorIsRefusedByTheRangeAccessors)
{
    Set set;
    // A single inserted boundary leaves an odd vector, which Count and ValueAt refuse by throwing.
    set.InsertBoundary(4);
    EXPECT_THROW(set.Count(), std::out_of_range);
    EXPECT_THROW(set.ValueAt(0), std::out_of_range);
}

//==============================================================================
TEST(SparseSetTest, WireFormIsAscendingPairsAndAnyPairsReadAsTheirUnion)
{
    struct Case
    {
        const char* name;
        std::vector<int64_t> field;
        Boundaries expected;
    };
    const Case cases[] = {
        {"unordered, overlapping, empty, odd tail", {9, 10, 3, 5, 5, 6, 7, 7, 1}, {3, 6, 9, 10}},
        {"one value", {4}, {}},
        {"empty pair", {5, 5}, {}},
        {"reversed pair", {8, 2}, {}},
        {"nothing", {}, {}},
        {"extremes",
         {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()},
         {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The set starts with another range to show that reading replaces its contents.
        Set set = Ranges({{100, 200}}); // replaced, not added to
        set.ReadFromRepeatedField(google::protobuf::RepeatedField<int64_t>(c.field.begin(), c.field.end()));
        EXPECT_EQ(set.GetBoundaries(), c.expected);
        ExpectValid(set);
    }

    google::protobuf::RepeatedField<int64_t> field;
    // The 77 already in the field must not survive the write, and writing an empty set leaves the
    // field empty.
    field.Add(77);
    Ranges({{3, 6}, {9, 10}}).WriteToRepeatedField(field);
    EXPECT_EQ(std::vector<int64_t>(field.begin(), field.end()), (std::vector<int64_t>{3, 6, 9, 10}));
    Set().WriteToRepeatedField(field);
    EXPECT_EQ(field.size(), 0);

    // The 32-bit form travels in int32 fields alike.
    google::protobuf::RepeatedField<int32_t> indexes;
    SparseSet<int32_t>(3, 5).WriteToRepeatedField(indexes);
    SparseSet<int32_t> read;
    read.ReadFromRepeatedField(indexes);
    EXPECT_EQ(read, SparseSet<int32_t>(3, 5));
}

//==============================================================================
/** Every operation on random sets agrees with std::set, and the invariants hold after every step. */
template <typename T> void CompareWithStdSet(uint32_t seed)
{
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Picks a uniform integer from lo to hi, both included.
    const auto pick = [&random](int lo, int hi)
    { return std::uniform_int_distribution<int>(lo, hi)(random); };
    SparseSet<T> set;
    std::set<T> model;
    for (int step = 0; step < 4000; ++step)
    {
        const T first = static_cast<T>(pick(-40, 40));
        // A length from -3 to 12 lets reversed and empty ranges appear among the edits.
        const T last = static_cast<T>(first + pick(-3, 12));
        // Three in ten steps add a range, three remove one, and one each adds a value, appends a
        // value, round-trips the wire form or may clear the set.
        const int operation = pick(0, 9);
        switch (operation)
        {
        case 0:
        case 1:
        case 2:
            set.AddRange(first, last);
            for (T v = first; v < last; ++v)
                model.insert(v);
            break;
        case 3:
        case 4:
        case 5:
            set.RemoveRange(first, last);
            for (T v = first; v < last; ++v)
                model.erase(v);
            break;
        case 6:
            set.Add(first);
            model.insert(first);
            break;
        case 7:
            // The appended value is any random one, not only one above the current members, and
            // the model treats it as a plain insert.
            set.Append(first);
            model.insert(first);
            break;
        case 8:
        {
            // Round trip through the wire form.
            google::protobuf::RepeatedField<T> field;
            set.WriteToRepeatedField(field);
            SparseSet<T> copy;
            copy.ReadFromRepeatedField(field);
            ASSERT_EQ(copy, set);
            break;
        }
        default:
            if (pick(0, 20) == 0)
            {
                set.Clear();
                model.clear();
            }
            break;
        }
        ExpectValid(set);
        ASSERT_EQ(set.Count(), static_cast<int64_t>(model.size())) << "step " << step;
        // The probe reaches a little beyond the edited values so that values never touched are
        // checked too.
        const T probe = static_cast<T>(pick(-45, 55));
        ASSERT_EQ(set.Contains(probe), model.count(probe) != 0) << "step " << step << " value " << probe;
        // Positions run one past the model's size so that lookups beyond the end are checked to
        // give T{}.
        const int position = pick(0, static_cast<int>(model.size()) + 1);
        const T expected =
            position < static_cast<int>(model.size()) ? *std::next(model.begin(), position) : T{};
        ASSERT_EQ(set.ValueAt(position), expected) << "step " << step;
    }
    std::vector<T> members;
    set.ForEach([&](T v) { members.push_back(v); });
    EXPECT_EQ(members, std::vector<T>(model.begin(), model.end()));
}

TEST(SparseSetTest, RandomEditsAgreeWithAnOrderedSet)
{
    // Each seed drives both widths, so the 32-bit form meets the same sequence of operations.
    for (const uint32_t seed : {1u, 2u, 3u, 20261216u})
    {
        CompareWithStdSet<int64_t>(seed);
        CompareWithStdSet<int32_t>(seed);
    }
}

} // namespace

namespace
{

TEST(SparseSetTest, ARangeAcrossEveryValueCountsWithoutOverflow)
{
    // What a peer may send: the widest range there is, and one more past it.
    constexpr int64_t lowest = std::numeric_limits<int64_t>::min();
    constexpr int64_t highest = std::numeric_limits<int64_t>::max();
    Set set;
    set.AddRange(lowest, highest);
    // The range from the lowest to the highest value holds one less than 2^64 members, more than
    // int64 can hold, so the count stops at the largest int64.
    EXPECT_EQ(set.Count(), highest) << "held at the largest count";
    EXPECT_EQ(set.ValueAt(0), lowest);
    // Position highest - 1 is lowest plus 2^63 - 2, which is -2.
    EXPECT_EQ(set.ValueAt(highest - 1), -2);
    EXPECT_EQ(set.ValueAt(highest), -1);

    Set two = Ranges({{lowest, 0}, {1, highest}});
    // The first range alone holds 2^63 members, so the total again stops at the largest count.
    EXPECT_EQ(two.Count(), highest);
    // The last member of the first range, 2^63 - 1 positions in.
    EXPECT_EQ(two.ValueAt(-(lowest + 1)), -1);

    SparseSet<int32_t> narrow(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    // The full 32-bit range has 2^32 - 1 members, which an int64 count holds exactly.
    EXPECT_EQ(narrow.Count(), int64_t{std::numeric_limits<uint32_t>::max()});
}

} // namespace
