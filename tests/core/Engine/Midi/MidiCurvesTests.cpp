/*
 * Checks the MIDI velocity and aftertouch mappings against expected outputs at nine sample inputs.
 * It also checks that every curve except the irregular aftertouch curve 7 never falls as the input
 * rises, and that the stepped aftertouch curves take a fixed number of distinct levels. Curve
 * numbers and input values out of range are expected to be held to the nearest valid entry rather
 * than rejected.
 */
#include "Engine/Midi/MidiCurves.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

// A namespace of its own: the test sources are compiled in batches.
namespace MidiCurvesTests
{

using namespace Corvane;

// The nine sample inputs for both tables, steps of 16 from 0 plus the top value 127, so column k
// of each table row is the expected output for inputs[k].
constexpr std::array<int32_t, 9> inputs{0, 16, 32, 48, 64, 80, 96, 112, 127};

TEST(MidiCurves, VelocityCurvesGiveTheTabulatedValues)
{
    // One row per velocity curve, indexed by curve number. The loop indexes this table for every
    // curve below numVelocityCurves, so it needs at least that many rows.
    const std::vector<std::array<int32_t, 9>> table{
        {1, 4, 10, 16, 22, 30, 48, 86, 127},     {1, 7, 13, 21, 30, 45, 68, 98, 127},
        {1, 9, 19, 30, 45, 62, 85, 106, 127},    {1, 16, 32, 48, 64, 80, 96, 112, 127},
        {1, 20, 39, 63, 79, 95, 108, 118, 127},  {1, 26, 55, 81, 96, 109, 118, 125, 127},
        {1, 36, 63, 82, 93, 101, 108, 117, 127}, {1, 48, 70, 83, 93, 101, 108, 117, 127},
        {1, 6, 8, 32, 59, 78, 97, 113, 127}};
    for (int32_t curve = 0; curve < MidiCurves::numVelocityCurves; ++curve)
    {
        SCOPED_TRACE("velocity curve " + std::to_string(curve));
        // Starting from 1 also requires that no velocity maps below 1, because input 0 is the
        // first value compared.
        int32_t previous = 1;
        for (int32_t input = 0; input < 128; ++input)
        {
            const int32_t value = MidiCurves::MapVelocity(curve, input);
            EXPECT_GE(value, previous) << "input " << input;
            previous = value;
        }
        for (size_t point = 0; point < inputs.size(); ++point)
            EXPECT_EQ(MidiCurves::MapVelocity(curve, inputs[point]), table[static_cast<size_t>(curve)][point])
                << "input " << inputs[point];
    }
    // The normal curve is the identity from 1 upward. Input 0 is left out because every row maps
    // it to 1.
    for (int32_t input = 1; input < 128; ++input)
        EXPECT_EQ(MidiCurves::MapVelocity(MidiCurves::normalVelocityCurve, input), input);
}

TEST(MidiCurves, AftertouchCurvesGiveTheTabulatedValues)
{
    // Unlike the velocity rows, aftertouch rows start at 0. Row 7 is the irregular curve that the
    // rising check skips.
    const std::vector<std::array<int32_t, 9>> table{
        {0, 0, 0, 0, 2, 11, 43, 85, 127},          {0, 0, 4, 14, 28, 50, 77, 105, 127},
        {0, 16, 32, 48, 64, 80, 96, 112, 127},     {0, 32, 63, 81, 92, 103, 112, 120, 127},
        {0, 48, 84, 103, 112, 117, 121, 124, 127}, {0, 16, 32, 48, 64, 80, 95, 111, 127},
        {0, 21, 32, 53, 64, 85, 95, 116, 127},     {0, 3, 76, 55, 15, 43, 25, 5, 127}};
    for (int32_t curve = 0; curve < MidiCurves::numAftertouchCurves; ++curve)
    {
        SCOPED_TRACE("aftertouch curve " + std::to_string(curve));
        for (size_t point = 0; point < inputs.size(); ++point)
            EXPECT_EQ(MidiCurves::MapAftertouch(curve, inputs[point]),
                      table[static_cast<size_t>(curve)][point])
                << "input " << inputs[point];
        if (curve == 7)
            continue; // the random curve is irregular on purpose
        // Starting from 0 also requires that no aftertouch output is negative.
        int32_t previous = 0;
        for (int32_t input = 0; input < 128; ++input)
        {
            const int32_t value = MidiCurves::MapAftertouch(curve, input);
            EXPECT_GE(value, previous) << "input " << input;
            previous = value;
        }
    }
    // Here the identity holds over the whole range, input 0 included.
    for (int32_t input = 0; input < 128; ++input)
        EXPECT_EQ(MidiCurves::MapAftertouch(MidiCurves::normalAftertouchCurve, input), input);
}

TEST(MidiCurves, SteppedAftertouchCurvesTakeTheirLevels)
{
    struct Case
    {
        int32_t curve;
        size_t levels;
        std::vector<int32_t> lowest;
    };
    // Curve 5 should take 25 distinct values and curve 6 should take 13, both ending at 127.
    // `lowest` lists only the smallest few in ascending order, which is the order a std::set
    // iterates in.
    for (const Case& one : {Case{5, 25, {0, 5, 10, 16, 21}}, Case{6, 13, {0, 10, 21, 32}}})
    {
        SCOPED_TRACE("curve " + std::to_string(one.curve));
        std::set<int32_t> values;
        for (int32_t input = 0; input < 128; ++input)
            values.insert(MidiCurves::MapAftertouch(one.curve, input));
        EXPECT_EQ(values.size(), one.levels);
        // Only the first lowest.size() elements of the set are compared, so a case need not spell
        // out every level.
        EXPECT_EQ(std::vector<int32_t>(values.begin(),
                                       std::next(values.begin(), static_cast<long>(one.lowest.size()))),
                  one.lowest);
        EXPECT_EQ(*values.rbegin(), 127);
    }
}

TEST(MidiCurves, NumbersOutOfRangeAreHeldToTheNearestEntry)
{
    // Curve -4 is held to curve 0, and input 300 is held to 127.
    EXPECT_EQ(MidiCurves::MapVelocity(-4, 300), MidiCurves::MapVelocity(0, 127));
    // Curve 99 is expected to be held to curve 8, and input -20 to input 0.
    EXPECT_EQ(MidiCurves::MapVelocity(99, -20), MidiCurves::MapVelocity(8, 0));
    // Any curve at input 127 gives 127, as every aftertouch row ends there.
    EXPECT_EQ(MidiCurves::MapAftertouch(-1, 1000), 127);
    // Input -1000 is held to 0, which every aftertouch row maps to 0, whatever curve 42 is held
    // to.
    EXPECT_EQ(MidiCurves::MapAftertouch(42, -1000), 0);
}

} // namespace MidiCurvesTests
