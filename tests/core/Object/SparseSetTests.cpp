#include "Object/SparseSet.h"

#include <gtest/gtest.h>

using Corvane::SparseSet;

namespace
{

SparseSet<int64_t> Ranges(std::initializer_list<std::pair<int64_t, int64_t>> ranges)
{
    SparseSet<int64_t> set;
    for (const auto& [first, last] : ranges)
        set.AppendRange(first, last);
    return set;
}

struct AddCase
{
    const char* name;
    int64_t first;
    int64_t last;
    SparseSet<int64_t> expected;
};

class SparseSetAddTest : public ::testing::TestWithParam<AddCase>
{
};

TEST_P(SparseSetAddTest, MergesWithTheRangesItTouches)
{
    SparseSet<int64_t> set = Ranges({{3, 6}, {9, 10}});
    set.AddRange(GetParam().first, GetParam().last);
    EXPECT_EQ(set, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Ranges, SparseSetAddTest,
                         ::testing::Values(AddCase{"Inside", 4, 5, Ranges({{3, 6}, {9, 10}})},
                                           AddCase{"Bridging", 5, 9, Ranges({{3, 10}})},
                                           AddCase{"Before", 0, 1, Ranges({{0, 1}, {3, 6}, {9, 10}})},
                                           AddCase{"TouchingStart", 1, 3, Ranges({{1, 6}, {9, 10}})},
                                           AddCase{"AtTheEnd", 10, 12, Ranges({{3, 6}, {9, 12}})},
                                           AddCase{"Covering", 0, 20, Ranges({{0, 20}})},
                                           AddCase{"Empty", 5, 5, Ranges({{3, 6}, {9, 10}})}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(SparseSetTest, RemoveRangeCutsThroughRanges)
{
    SparseSet<int64_t> set = Ranges({{3, 6}, {9, 12}});
    set.RemoveRange(4, 10);
    EXPECT_EQ(set, Ranges({{3, 4}, {10, 12}}));
    set.RemoveRange(20, 30);
    EXPECT_EQ(set, Ranges({{3, 4}, {10, 12}}));
    set.RemoveRange(0, 100);
    EXPECT_TRUE(set.IsEmpty());
}

TEST(SparseSetTest, CountsAndMembers)
{
    const SparseSet<int64_t> set = Ranges({{-2, 1}, {5, 6}});
    EXPECT_EQ(set.GetNumValues(), 4u);
    EXPECT_TRUE(set.Contains(-2));
    EXPECT_FALSE(set.Contains(1));
    EXPECT_TRUE(set.Contains(5));
    std::vector<int64_t> members;
    set.ForEach([&](int64_t v) { members.push_back(v); });
    EXPECT_EQ(members, (std::vector<int64_t>{-2, -1, 0, 5}));
}

} // namespace
