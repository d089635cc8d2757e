#include "SubRate/Components/RhythmicStepGenerator/ShapeTable.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>

using namespace Corvane;

namespace
{

struct ShapeSamples
{
    int shape;
    float at0, at90, at180, at270, at359;
};

// Rows as they read at their sample points, to four decimals.
constexpr ShapeSamples samples[] = {
    {0, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
    {1, 0.0f, 0.5f, 1.0f, 0.5f, 0.0056f},
    {2, 0.0f, 1.0f, 0.0f, -1.0f, -0.0175f},
    {3, 1.0f, 0.7493f, 0.4986f, 0.2479f, 0.0f},
    {4, 0.0f, 0.2507f, 0.5014f, 0.7521f, 1.0f},
    {5, 0.9986f, 0.2057f, 0.0410f, 0.0020f, 0.0f},
    {8, 0.0236f, 0.7935f, 0.9306f, 0.9786f, 0.0394f},
    {18, 0.5103f, 0.4236f, 0.1505f, 0.0514f, 0.0005f},
    {33, 0.0019f, 0.2118f, 0.0016f, 0.1847f, 0.8099f},
    {38, 0.5159f, 0.4940f, 0.4942f, 0.5042f, 0.4935f},
    {52, 0.7665f, 0.1213f, 0.8638f, 0.0f, 0.0f},
    {54, 0.9763f, 0.9786f, 0.9807f, 0.9783f, 0.9768f},
    {55, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
};

} // namespace

TEST(ShapeTableTest, RowsReadTheirSamplePoints)
{
    const ShapeTable& table = ShapeTable::Get();
    for (const ShapeSamples& row : samples)
    {
        const float expected[] = {row.at0, row.at90, row.at180, row.at270, row.at359};
        const int points[] = {0, 90, 180, 270, 359};
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(table.GetPoint(row.shape, points[i]), expected[i], 0.00005f)
                << "shape " << row.shape << " point " << points[i];
    }
}

TEST(ShapeTableTest, ComputedRowsUseTheirFloatConstants)
{
    const ShapeTable& table = ShapeTable::Get();
    EXPECT_EQ(std::bit_cast<uint32_t>(0.017453294f), 0x3C8EFA36u);
    EXPECT_EQ(table.GetPoint(1, 180), 180 * 0.0055555557f);
    EXPECT_EQ(table.GetPoint(1, 359), 0.0055555557f);
    EXPECT_EQ(table.GetPoint(2, 45), std::sin(45.0f * 0.017453294f));
    EXPECT_EQ(table.GetPoint(3, 0), 359 * 0.0027855153f);
    EXPECT_EQ(table.GetPoint(3, 359), 0.0f);
    EXPECT_EQ(table.GetPoint(4, 359), 359 * 0.0027855153f);
}

TEST(ShapeTableTest, StoredRowsStayInTheirRangeAndRepeatTheirFirstPoint)
{
    const ShapeTable& table = ShapeTable::Get();
    for (int shape = 5; shape <= 54; ++shape)
    {
        EXPECT_EQ(table.GetPoint(shape, 0), table.GetPoint(shape, 1)) << shape;
        for (int point = 0; point < ShapeTable::numPoints; ++point)
        {
            EXPECT_GE(table.GetPoint(shape, point), -0.000001f) << shape << " " << point;
            EXPECT_LE(table.GetPoint(shape, point), 0.998609f) << shape << " " << point;
        }
    }
}

TEST(ShapeTableTest, BuildFillsAnyTableAlike)
{
    auto fresh = std::make_unique<ShapeTable>();
    ShapeTable::Build(*fresh);
    for (int shape = 0; shape < ShapeTable::numShapes; ++shape)
        for (int point = 0; point < ShapeTable::numPoints; ++point)
            ASSERT_EQ(fresh->GetPoint(shape, point), ShapeTable::Get().GetPoint(shape, point));
}
