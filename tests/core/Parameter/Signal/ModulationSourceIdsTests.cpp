/*
 * Checks the two-way mapping between internal modulation source ids and their stored form, which
 * is a type number plus an output index. storedRanges lists each contiguous run of ids that has a
 * stored form, with its first type and how many consecutive ids share one type. The first test
 * walks every listed id, derives the expected type and output index, and checks storing, the
 * output index and reading back. Further tests cover ids and stored pairs that map to 0, plus spot
 * values.
 */
#include "Parameter/Signal/ModulationSourceIds.h"

#include <gtest/gtest.h>

#include <climits>

using namespace Corvane;

namespace
{

/** A run of internal ids stored as consecutive types; idsPerType 4 for four-output sources. */
struct StoredRange
{
    int32_t firstId;
    int32_t lastId;
    int32_t firstType;
    int32_t idsPerType;
};

// Every internal id with a stored form, in the order of the id space.
constexpr StoredRange storedRanges[] = {
    {0, 0, 0, 1},         {1, 1, 265, 1},       {2, 3, 300, 1},       {4, 4, 277, 1},
    {6, 124, 1, 1},       {125, 243, 128, 1},   {244, 244, 258, 1},   {245, 246, 271, 1},
    {247, 252, 259, 1},   {253, 254, 310, 1},   {255, 258, 266, 1},   {259, 270, 400, 1},
    {271, 276, 500, 1},   {278, 279, 506, 1},   {280, 311, 600, 1},   {312, 312, 270, 1},
    {313, 316, 273, 1},   {317, 317, 312, 1},   {318, 445, 1000, 4},  {446, 449, 313, 4},
    {450, 453, 314, 4},   {454, 457, 315, 4},   {458, 585, 10000, 4}, {586, 713, 30000, 4},
    {714, 841, 20000, 4}, {842, 969, 40000, 4},
};

} // namespace

TEST(ModulationSourceIds, EveryIdStoresAsItsTypeAndOutputAndReadsBack)
{
    for (const StoredRange& range : storedRanges)
        for (int32_t id = range.firstId; id <= range.lastId; ++id)
        {
            const int32_t offset = id - range.firstId;
            // Worked example: id 324 falls in {318, 445, 1000, 4}, so its offset is 6, its type is
            // 1000 + 6 / 4 = 1001 and its output index is 6 % 4 = 2.
            const int32_t type = range.firstType + offset / range.idsPerType;
            const int32_t outputIndex = range.idsPerType == 4 ? offset % 4 : 0;
            ASSERT_EQ(ModulationSourceToStorage(id), type) << id;
            ASSERT_EQ(ModulationSourceIds::GetOutputIndex(id), outputIndex) << id;
            // Reading back must give the very id, so no two ids in the table may share a type and
            // output pair.
            ASSERT_EQ(ModulationSourceFromStorage(type, outputIndex), id) << type << "/" << outputIndex;
        }
}

TEST(ModulationSourceIds, IdsWithoutAStoredFormWriteOff)
{
    // 5 and 277 fall in the gaps between table runs, and the negative ids lie below the id space.
    for (const int32_t id : {5, 277, -1, -318, INT_MIN})
        EXPECT_EQ(ModulationSourceToStorage(id), 0) << id;
    // The voice-model range ends where the type numbers do.
    EXPECT_EQ(ModulationSourceToStorage(842 + 4 * 9998), 49998);
    // 842 + 4 * 9998 = 40834 stores as 40000 + 9998 = 49998. The next group, 40838, would need
    // type 49999, which has no stored form.
    EXPECT_EQ(ModulationSourceToStorage(842 + 4 * 9999), 0);
    EXPECT_EQ(ModulationSourceToStorage(INT_MAX), 0);
}

TEST(ModulationSourceIds, StoredSourcesOutsideTheTablesReadOff)
{
    struct Case
    {
        int32_t type;
        int32_t outputIndex;
    };
    // The types lie just outside table runs: 120 is one past the 1..119 run of {6, 124, 1, 1}, and
    // 127 is one before 128. The other rows pair a valid type with a bad output index, either
    // nonzero for a single-output type or outside 0..3 for a four-output type.
    const Case cases[] = {
        {120, 0},     {127, 0},         {247, 0},         {278, 0},   {299, 0},   {302, 0},  {316, 0},
        {412, 0},     {499, 0},         {508, 0},         {632, 0},   {700, 0},   {1032, 0}, {10032, 0},
        {15000, 0},   {19999, 0},       {20032, 0},       {30032, 0}, {49999, 0}, {-1, 0},   {INT_MIN, 0},
        {1, 1},       {119, -1},        {265, 3},         {1000, 4},  {1000, -1}, {313, 4},  {40000, 7},
        {1, INT_MAX}, {40000, INT_MAX}, {49998, INT_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ModulationSourceFromStorage(c.type, c.outputIndex), 0) << c.type << "/" << c.outputIndex;
}

TEST(ModulationSourceIds, ModulatorOutputsFromTheMessageIndex)
{
    EXPECT_EQ(ModulationSourceToStorage(324), 1001);
    EXPECT_EQ(ModulationSourceIds::GetOutputIndex(324), 2);
    EXPECT_EQ(ModulationSourceFromStorage(1001, 2), 324);
    EXPECT_EQ(ModulationSourceFromStorage(313, 3), 449);
    // Type 49998 with output 3 reads back as the last id of the voice-model range, 40837.
    EXPECT_EQ(ModulationSourceFromStorage(40000 + 9998, 3), 842 + 4 * 9998 + 3);
    // 318 opens the four-output runs at offset 0, while 317 belongs to a single-output run.
    EXPECT_EQ(ModulationSourceIds::GetOutputIndex(318), 0);
    EXPECT_EQ(ModulationSourceIds::GetOutputIndex(317), 0);
}
