#pragma once

#include <array>
#include <cstddef>

namespace Corvane
{

/** The 56 contours that a shape step can select, 360 points each, one per degree of a step.

    Row 0 is a constant full level, 1 a triangle, 2 a sine, 3 and 4 falling and rising ramps, 5 to 54
    stored contours (single shapes, then patterns repeated two, three and four times per step) and
    55 a constant zero. The shared table is built before the entry function runs and is read-only
    afterwards, so the audio thread reads it without a lock.
*/
class ShapeTable
{
public:
    static constexpr int numShapes = 56;
    static constexpr int numPoints = 360;

    /** The shared table, built on first use. */
    static const ShapeTable& Get();

    /** Fills every row of a table. */
    static void Build(ShapeTable& table);

    /** The 360 points of a shape (0 to 55). */
    const float* GetShape(int shape) const { return &points[static_cast<size_t>(shape) * numPoints]; }

    float GetPoint(int shape, int point) const { return GetShape(shape)[point]; }

private:
    std::array<float, numShapes * numPoints> points{};
};

} // namespace Corvane
