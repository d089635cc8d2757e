/*
 * Tests ShapeTable, a shared table of sampled shape curves, together with the step shape
 * descriptor that names each shape and maps it to a stored number. Each shapeRows entry gives a
 * shape's index, its display name, its stored number and five reference samples; the first test
 * checks all of them against GetPoint and against the descriptor's text and storage conversions.
 * Further tests pin the float constants that shapes 1 to 4 are computed from, bound shapes 5 to
 * 54, and check that Build fills a fresh table exactly as the shared one.
 */
#include "SubRate/Components/RhythmicStepGenerator/ShapeTable.h"

#include "Parameter/Static/StepDescriptors.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>

using namespace Corvane;

namespace
{

/** A row of the table: its list name, its stored Shape number and its values at 0, 90, 180, 270 and
    359 degrees, to four decimals. */
struct ShapeRow
{
    // The shape index, as passed to GetPoint and to the descriptor.
    int shape;
    const char* name;
    // The stored number, which differs from the index: "All On" is shape 0 but stores 4, and "All
    // Off" stores 99.
    int32_t stored;
    // Compared within 0.00005 at the points 0, 90, 180, 270 and 359.
    float points[5];
};

// Entries must run in shape index order, and the count must equal numShapes.
constexpr ShapeRow shapeRows[] = {
    {0, "All On", 4, {1.0000f, 1.0000f, 1.0000f, 1.0000f, 1.0000f}},
    {1, "Triangle", 0, {0.0000f, 0.5000f, 1.0000f, 0.5000f, 0.0056f}},
    {2, "Sine", 1, {0.0000f, 1.0000f, 0.0000f, -1.0000f, -0.0175f}},
    {3, "Saw Down", 3, {1.0000f, 0.7493f, 0.4986f, 0.2479f, 0.0000f}},
    {4, "Saw Up", 2, {0.0000f, 0.2507f, 0.5014f, 0.7521f, 1.0000f}},
    {5, "Exp Down", 20, {0.9986f, 0.2057f, 0.0410f, 0.0020f, 0.0000f}},
    {6, "Exp Up", 21, {0.0008f, 0.0755f, 0.2123f, 0.5043f, 0.9925f}},
    {7, "Log Down", 22, {0.9986f, 0.9887f, 0.8831f, 0.5590f, 0.0070f}},
    {8, "Log Up", 23, {0.0236f, 0.7935f, 0.9306f, 0.9786f, 0.0394f}},
    {9, "25% Pulse Long", 5, {0.9986f, 0.9557f, 0.2268f, 0.0192f, 0.0000f}},
    {10, "25% Pulse Short", 6, {0.9986f, 0.5798f, 0.0865f, 0.0054f, 0.0000f}},
    {11, "50% Pulse Long", 7, {0.9986f, 0.9986f, 0.9759f, 0.3393f, 0.0032f}},
    {12, "50% Pulse Mid", 8, {0.9986f, 0.9986f, 0.8733f, 0.1530f, 0.0000f}},
    {13, "50% Pulse Short", 9, {0.9986f, 0.9986f, 0.5102f, 0.0231f, 0.0000f}},
    {14, "75% Pulse Log", 10, {0.9986f, 0.9986f, 0.9986f, 0.9427f, 0.0231f}},
    {15, "ADSR Fast", 11, {0.0588f, 0.4999f, 0.4983f, 0.0429f, 0.0000f}},
    {16, "ADSR Mid", 12, {0.0243f, 0.9959f, 0.5055f, 0.4994f, 0.0018f}},
    {17, "ADSR Slow", 13, {0.0110f, 0.8008f, 0.6738f, 0.4995f, 0.0020f}},
    {18, "A-R Punchy", 16, {0.5103f, 0.4236f, 0.1505f, 0.0514f, 0.0005f}},
    {19, "A-R Fast", 14, {0.0638f, 0.7091f, 0.3068f, 0.1145f, 0.0012f}},
    {20, "A-R Mid", 15, {0.0241f, 0.9952f, 0.4221f, 0.1147f, 0.0010f}},
    {21, "A-R Slow", 17, {0.0132f, 0.8030f, 0.9858f, 0.1718f, 0.0011f}},
    {22, "Ducked Long", 18, {0.0000f, 0.0213f, 0.7839f, 0.9986f, 0.0394f}},
    {23, "Ducked Short", 19, {0.0000f, 0.9701f, 0.9986f, 0.9986f, 0.0394f}},
    {24, "Sforzando", 24, {0.9986f, 0.2235f, 0.2226f, 0.5668f, 0.1570f}},
    {25, "Swell Sine", 25, {0.0112f, 0.7708f, 0.9570f, 0.7708f, 0.0112f}},
    {26, "2x 50% Exp", 27, {0.9986f, 0.9047f, 0.3940f, 0.7397f, 0.0021f}},
    {27, "2x A-R Chug", 28, {0.2452f, 0.3065f, 0.1219f, 0.1909f, 0.0017f}},
    {28, "2x A-R Full", 29, {0.1238f, 0.3971f, 0.0025f, 0.5023f, 0.0034f}},
    {29, "2x A-R Tight", 30, {0.1238f, 0.2588f, 0.0019f, 0.2174f, 0.0013f}},
    {30, "2x Exp Even", 31, {0.9986f, 0.1995f, 0.2767f, 0.1820f, 0.0000f}},
    {31, "2x Exp Punchy", 32, {0.9986f, 0.1989f, 0.3940f, 0.1915f, 0.0017f}},
    {32, "2x Exp-Soft", 33, {0.9986f, 0.2239f, 0.3313f, 0.5418f, 0.0062f}},
    {33, "2x Exp Up", 34, {0.0019f, 0.2118f, 0.0016f, 0.1847f, 0.8099f}},
    {34, "2x Log", 35, {0.9975f, 0.8229f, 0.4970f, 0.8035f, 0.0125f}},
    {35, "2x Log-Exp Full", 36, {0.9986f, 0.9604f, 0.2637f, 0.4283f, 0.0000f}},
    {36, "2x Log-Exp Fast", 37, {0.9986f, 0.9604f, 0.5907f, 0.1889f, 0.0001f}},
    {37, "2x Soft", 38, {0.1238f, 0.9905f, 0.0395f, 0.9904f, 0.0394f}},
    {38, "2x Tri", 39, {0.5159f, 0.4940f, 0.4942f, 0.5042f, 0.4935f}},
    {39, "3x Accent A", 40, {0.9986f, 0.5094f, 0.3088f, 0.9986f, 0.0000f}},
    {40, "3x Accent B", 41, {0.9986f, 0.5094f, 0.3261f, 0.9986f, 0.0195f}},
    {41, "3x Accent C", 42, {0.9986f, 0.2928f, 0.3696f, 0.9794f, 0.0042f}},
    {42, "3x Chug Sharp", 43, {0.9986f, 0.1831f, 0.2264f, 0.9794f, 0.0040f}},
    {43, "3x Chug Smooth", 44, {0.0741f, 0.2928f, 0.2264f, 0.9794f, 0.0042f}},
    {44, "3x Even Sharp", 45, {0.9986f, 0.0337f, 0.3433f, 0.9986f, 0.0000f}},
    {45, "3x Even Smooth", 46, {0.0741f, 0.2928f, 0.4099f, 0.9794f, 0.0042f}},
    {46, "3x Even Tight", 47, {0.0985f, 0.1766f, 0.2891f, 0.9879f, 0.0037f}},
    {47, "3x Tri", 48, {0.9827f, 0.4988f, 0.0418f, 0.4995f, 0.9819f}},
    {48, "4x Chug A", 49, {0.9986f, 0.4213f, 0.2020f, 0.2686f, 0.0000f}},
    {49, "4x Chug B", 50, {0.9986f, 0.8426f, 0.9921f, 0.5506f, 0.0000f}},
    {50, "4x Pttrn Full", 51, {0.9985f, 0.7514f, 0.3937f, 0.4761f, 0.0072f}},
    {51, "4x Pttrn Punchy", 52, {0.9986f, 0.1914f, 0.3937f, 0.4761f, 0.0049f}},
    {52, "4x Even", 53, {0.7665f, 0.1213f, 0.8638f, 0.0000f, 0.0000f}},
    {53, "4x Log-Exp", 54, {0.9986f, 0.9604f, 0.5255f, 0.3812f, 0.0142f}},
    {54, "4x Tri", 55, {0.9763f, 0.9786f, 0.9807f, 0.9783f, 0.9768f}},
    {55, "All Off", 99, {0.0000f, 0.0000f, 0.0000f, 0.0000f, 0.0000f}},
};

} // namespace

TEST(ShapeTableTest, EveryRowReadsItsSamplePointsAndStoresItsShapeNumber)
{
    const ShapeTable& table = ShapeTable::Get();
    const auto& descriptor = StepDescriptors::Get().shape;
    ASSERT_EQ(std::size(shapeRows), static_cast<size_t>(ShapeTable::numShapes));
    // The table and the descriptor must agree on the shape count, so a new shape needs both of
    // them changed and a row added here.
    ASSERT_EQ(descriptor.GetMaxInt(), ShapeTable::numShapes - 1);
    for (const ShapeRow& row : shapeRows)
    {
        SCOPED_TRACE(row.name);
        const int points[] = {0, 90, 180, 270, 359};
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(table.GetPoint(row.shape, points[i]), row.points[i], 0.00005f)
                << "point " << points[i];
        EXPECT_EQ(descriptor.ConvertValueToText(Value(row.shape)), row.name);
        EXPECT_EQ(descriptor.ConvertValueToStorage(Value(row.shape)), Value(row.stored));
        // Converting to storage and back must return the same shape for every row.
        EXPECT_EQ(descriptor.ConvertValueFromStorage(Value(row.stored)), Value(row.shape));
    }
    // Stored numbers that name no row, the reserved 26 among them, read as "Triangle".
    for (const int32_t unknown : {26, 56, 98, 100, 7777, -1, INT32_MIN, INT32_MAX})
        EXPECT_EQ(descriptor.ConvertValueFromStorage(Value(unknown)), Value(1)) << unknown;
}

TEST(ShapeTableTest, ComputedRowsUseTheirFloatConstants)
{
    const ShapeTable& table = ShapeTable::Get();
    // Pins the exact bit pattern of the constant, so digits that round to a neighbouring float
    // fail here.
    EXPECT_EQ(std::bit_cast<uint32_t>(0.017453294f), 0x3C8EFA36u);
    // Triangle at 180 is exactly 180 times the constant, listed above as 1.0000; at 359 it is the
    // constant itself, listed as 0.0056.
    EXPECT_EQ(table.GetPoint(1, 180), 180 * 0.0055555557f);
    EXPECT_EQ(table.GetPoint(1, 359), 0.0055555557f);
    // Exact equality means the table must evaluate the same float expression, not a double one.
    EXPECT_EQ(table.GetPoint(2, 45), std::sin(45.0f * 0.017453294f));
    // Saw Down starts at 359 times its constant, listed as 1.0000, and ends at exactly 0; Saw Up
    // at 359 is the same product.
    EXPECT_EQ(table.GetPoint(3, 0), 359 * 0.0027855153f);
    EXPECT_EQ(table.GetPoint(3, 359), 0.0f);
    EXPECT_EQ(table.GetPoint(4, 359), 359 * 0.0027855153f);
}

TEST(ShapeTableTest, StoredRowsStayInTheirRangeAndRepeatTheirFirstPoint)
{
    const ShapeTable& table = ShapeTable::Get();
    // These are the shapes between the computed ones (0 to 4) and "All Off" (55).
    for (int shape = 5; shape <= 54; ++shape)
    {
        // The first point repeats the second.
        EXPECT_EQ(table.GetPoint(shape, 0), table.GetPoint(shape, 1)) << shape;
        for (int point = 0; point < ShapeTable::numPoints; ++point)
        {
            EXPECT_GE(table.GetPoint(shape, point), -0.000001f) << shape << " " << point;
            // The upper bound sits just above the 0.9986 peak that many rows reach.
            EXPECT_LE(table.GetPoint(shape, point), 0.998609f) << shape << " " << point;
        }
    }
}

TEST(ShapeTableTest, BuildFillsAnyTableAlike)
{
    // A separately built table, so the comparison does not depend on the shared instance.
    auto fresh = std::make_unique<ShapeTable>();
    ShapeTable::Build(*fresh);
    for (int shape = 0; shape < ShapeTable::numShapes; ++shape)
        for (int point = 0; point < ShapeTable::numPoints; ++point)
            ASSERT_EQ(fresh->GetPoint(shape, point), ShapeTable::Get().GetPoint(shape, point));
}
