/*
 * Fills a shared table of 56 step contours of 360 points each. Rows 0 to 4 and row 55 are computed
 * point by point. Rows 5 to 54 are drawn as straight lines between five stored anchor values each.
 * The table is built once through a function-local static that a namespace-scope reference forces
 * at static initialisation, and nothing writes to it afterwards.
 */
#include "SubRate/Components/RhythmicStepGenerator/ShapeTable.h"

#include <cmath>

namespace Corvane
{

namespace
{

constexpr int firstStoredShape = 5;
constexpr int lastStoredShape = 54;

// The stored contours through their points at 0, 90, 180, 270 and 359 degrees; point 1 repeats
// point 0 and the points between follow straight lines. Flat tops sit at 0.998606.
constexpr float storedContours[lastStoredShape - firstStoredShape + 1][5] = {
    {0.998606f, 0.2057f, 0.0410f, 0.0020f, 0.0000f},     // 5
    {0.0008f, 0.0755f, 0.2123f, 0.5043f, 0.9925f},       // 6
    {0.998606f, 0.9887f, 0.8831f, 0.5590f, 0.0070f},     // 7
    {0.0236f, 0.7935f, 0.9306f, 0.9786f, 0.0394f},       // 8
    {0.998606f, 0.9557f, 0.2268f, 0.0192f, 0.0000f},     // 9
    {0.998606f, 0.5798f, 0.0865f, 0.0054f, 0.0000f},     // 10
    {0.998606f, 0.998606f, 0.9759f, 0.3393f, 0.0032f},   // 11
    {0.998606f, 0.998606f, 0.8733f, 0.1530f, 0.0000f},   // 12
    {0.998606f, 0.998606f, 0.5102f, 0.0231f, 0.0000f},   // 13
    {0.998606f, 0.998606f, 0.998606f, 0.9427f, 0.0231f}, // 14
    {0.0588f, 0.4999f, 0.4983f, 0.0429f, 0.0000f},       // 15
    {0.0243f, 0.9959f, 0.5055f, 0.4994f, 0.0018f},       // 16
    {0.0110f, 0.8008f, 0.6738f, 0.4995f, 0.0020f},       // 17
    {0.5103f, 0.4236f, 0.1505f, 0.0514f, 0.0005f},       // 18
    {0.0638f, 0.7091f, 0.3068f, 0.1145f, 0.0012f},       // 19
    {0.0241f, 0.9952f, 0.4221f, 0.1147f, 0.0010f},       // 20
    {0.0132f, 0.8030f, 0.9858f, 0.1718f, 0.0011f},       // 21
    {0.0000f, 0.0213f, 0.7839f, 0.998606f, 0.0394f},     // 22
    {0.0000f, 0.9701f, 0.998606f, 0.998606f, 0.0394f},   // 23
    {0.998606f, 0.2235f, 0.2226f, 0.5668f, 0.1570f},     // 24
    {0.0112f, 0.7708f, 0.9570f, 0.7708f, 0.0112f},       // 25
    {0.998606f, 0.9047f, 0.3940f, 0.7397f, 0.0021f},     // 26
    {0.2452f, 0.3065f, 0.1219f, 0.1909f, 0.0017f},       // 27
    {0.1238f, 0.3971f, 0.0025f, 0.5023f, 0.0034f},       // 28
    {0.1238f, 0.2588f, 0.0019f, 0.2174f, 0.0013f},       // 29
    {0.998606f, 0.1995f, 0.2767f, 0.1820f, 0.0000f},     // 30
    {0.998606f, 0.1989f, 0.3940f, 0.1915f, 0.0017f},     // 31
    {0.998606f, 0.2239f, 0.3313f, 0.5418f, 0.0062f},     // 32
    {0.0019f, 0.2118f, 0.0016f, 0.1847f, 0.8099f},       // 33
    {0.9975f, 0.8229f, 0.4970f, 0.8035f, 0.0125f},       // 34
    {0.998606f, 0.9604f, 0.2637f, 0.4283f, 0.0000f},     // 35
    {0.998606f, 0.9604f, 0.5907f, 0.1889f, 0.0001f},     // 36
    {0.1238f, 0.9905f, 0.0395f, 0.9904f, 0.0394f},       // 37
    {0.5159f, 0.4940f, 0.4942f, 0.5042f, 0.4935f},       // 38
    {0.998606f, 0.5094f, 0.3088f, 0.998606f, 0.0000f},   // 39
    {0.998606f, 0.5094f, 0.3261f, 0.998606f, 0.0195f},   // 40
    {0.998606f, 0.2928f, 0.3696f, 0.9794f, 0.0042f},     // 41
    {0.998606f, 0.1831f, 0.2264f, 0.9794f, 0.0040f},     // 42
    {0.0741f, 0.2928f, 0.2264f, 0.9794f, 0.0042f},       // 43
    {0.998606f, 0.0337f, 0.3433f, 0.998606f, 0.0000f},   // 44
    {0.0741f, 0.2928f, 0.4099f, 0.9794f, 0.0042f},       // 45
    {0.0985f, 0.1766f, 0.2891f, 0.9879f, 0.0037f},       // 46
    {0.9827f, 0.4988f, 0.0418f, 0.4995f, 0.9819f},       // 47
    {0.998606f, 0.4213f, 0.2020f, 0.2686f, 0.0000f},     // 48
    {0.998606f, 0.8426f, 0.9921f, 0.5506f, 0.0000f},     // 49
    {0.9985f, 0.7514f, 0.3937f, 0.4761f, 0.0072f},       // 50
    {0.998606f, 0.1914f, 0.3937f, 0.4761f, 0.0049f},     // 51
    {0.7665f, 0.1213f, 0.8638f, 0.0000f, 0.0000f},       // 52
    {0.998606f, 0.9604f, 0.5255f, 0.3812f, 0.0142f},     // 53
    {0.9763f, 0.9786f, 0.9807f, 0.9783f, 0.9768f},       // 54
};

// Built before the entry function, so that no lane ever waits for it.
[[maybe_unused]] const ShapeTable& builtAtStartUp = ShapeTable::Get();

// Writes one stored row. Point 0 takes the first anchor, and four straight pieces then run from
// point 1 to 90, 90 to 180, 180 to 270 and 270 to 359. Each shared end point is written twice with
// the same value, because a piece ends at the anchor where the next one starts. For example, in
// the piece from 90 to 180, point 135 gets exactly the mean of anchors 1 and 2.
void FillStoredContour(float* row, const float (&anchors)[5])
{
    constexpr int positions[] = {1, 90, 180, 270, 359};
    row[0] = anchors[0];
    for (int piece = 0; piece < 4; ++piece)
    {
        const int from = positions[piece];
        const int to = positions[piece + 1];
        const float start = anchors[piece];
        const float end = anchors[piece + 1];
        for (int i = from; i <= to; ++i)
            row[i] = start + (end - start) * static_cast<float>(i - from) / static_cast<float>(to - from);
    }
}

} // namespace

const ShapeTable& ShapeTable::Get()
{
    // C++ runs a function-local static's initialiser once, even when several threads make the
    // first call at the same time. Later calls only return the reference.
    static const ShapeTable table = []
    {
        ShapeTable built;
        Build(built);
        return built;
    }();
    return table;
}

void ShapeTable::Build(ShapeTable& table)
{
    // The shape's row starts at shape * 360 in the flat array, so row 55 begins at point 19800.
    auto row = [&table](int shape) { return &table.points[static_cast<size_t>(shape) * numPoints]; };

    constexpr float oneOver180 = 0.0055555557f;
    constexpr float oneOver359 = 0.0027855153f;
    // One unit in the last place above the float nearest to pi/180 (bit pattern 0x3C8EFA36).
    constexpr float radiansPerDegree = 0.017453294f;

    for (int i = 0; i < numPoints; ++i)
    {
        const auto point = static_cast<float>(i);
        row(0)[i] = 1.0f;
        // The triangle rises from 0 at point 0 to 1 at point 180 and falls back, so points 90 and
        // 270 are both 0.5 and point 359 is 1/180.
        row(1)[i] = i < 180 ? point * oneOver180 : static_cast<float>(360 - i) * oneOver180;
        // The sine runs over one full cycle per step: near 1 around point 90 and near -1 around
        // point 270, the only row here that goes below zero.
        row(2)[i] = std::sin(point * radiansPerDegree);
        // The falling ramp goes from 359/359 = 1 at point 0 to 0 at point 359, and the rising ramp
        // in row 4 is its mirror image. Both reach their ends exactly on the step's last point.
        row(3)[i] = static_cast<float>(359 - i) * oneOver359;
        row(4)[i] = point * oneOver359;
        row(55)[i] = 0.0f;
    }

    // Each stored row reads its anchors at shape - 5, so shape 5 takes the first entry and shape
    // 54 the fiftieth.
    for (int shape = firstStoredShape; shape <= lastStoredShape; ++shape)
        FillStoredContour(row(shape), storedContours[shape - firstStoredShape]);
}

} // namespace Corvane
