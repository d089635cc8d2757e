/*
 * Builds the LFO's waveform tables once for the process. A sine is built from its first quarter,
 * and the exponential shapes from one integer-quantised parabola. There is also a measured guitar
 * cycle, the random-speed factors and the fixed per-voice random values. Get hands out a
 * function-local static. A reference in the anonymous namespace forces its construction during
 * static initialisation, so the tables exist before any LFO reads them. They are const once built.
 */
#include "SubRate/Components/Modulator/LFO/LfoWaveformTables.h"

#include "Parameter/Signal/RandomSeed.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace Corvane
{

namespace
{

constexpr LfoWaveformTables::Table BuildBaseParabola()
{
    LfoWaveformTables::Table table{};
    for (int64_t i = 0; i < LfoWaveformTables::numPoints; ++i)
    {
        // The integer division floors the result. For i = 127, i*i is 16129, so quantised is 32767
        // and the point is exactly 1; i = 0 gives -1. For i = 64, quantised is 8321 and the point
        // is -16125/32767, about -0.492.
        const int64_t quantised = 32767 * i * i / 16129;
        table[static_cast<size_t>(i)] = static_cast<float>(2 * quantised - 32767) / 32767.0f;
    }
    return table;
}

// This is evaluated at compile time, and the constructor and GetBaseParabola both read this one
// copy.
constexpr LfoWaveformTables::Table baseParabola = BuildBaseParabola();

// The first quarter of the sine cycle and its peak; the rest follows by symmetry.
constexpr float sineQuarter[33] = {
    0.000000000f, 0.049067674f, 0.098017140f, 0.146730474f, 0.195090322f, 0.242980180f, 0.290284677f,
    0.336889853f, 0.382683432f, 0.427555093f, 0.471396737f, 0.514102744f, 0.555570233f, 0.595699304f,
    0.634393284f, 0.671558955f, 0.707106781f, 0.740951125f, 0.773010453f, 0.803207531f, 0.831469612f,
    0.857728610f, 0.881921264f, 0.903989293f, 0.923879533f, 0.941544065f, 0.956940336f, 0.970031253f,
    0.980785280f, 0.989176510f, 0.995184727f, 0.998795456f, 1.000000000f};

constexpr float guitarCycle[LfoWaveformTables::numPoints] = {
    0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, //
    0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000000f, 0.000207f, 0.002404f, //
    0.004600f, 0.016088f, 0.027575f, 0.039063f, 0.050550f, 0.062038f, 0.073525f, 0.085013f, //
    0.096500f, 0.107988f, 0.119475f, 0.130963f, 0.142450f, 0.153938f, 0.165425f, 0.176913f, //
    0.188400f, 0.204725f, 0.221050f, 0.237375f, 0.253700f, 0.270025f, 0.286350f, 0.302675f, //
    0.319000f, 0.335325f, 0.351650f, 0.367975f, 0.384300f, 0.400625f, 0.416950f, 0.433275f, //
    0.449600f, 0.470069f, 0.490538f, 0.511006f, 0.531475f, 0.551944f, 0.572412f, 0.592881f, //
    0.613350f, 0.633819f, 0.654288f, 0.674756f, 0.695225f, 0.715694f, 0.736163f, 0.756631f, //
    0.777100f, 0.796613f, 0.816125f, 0.835638f, 0.855150f, 0.874663f, 0.894175f, 0.913687f, //
    0.933200f, 0.940050f, 0.946900f, 0.953750f, 0.960600f, 0.967450f, 0.974300f, 0.981150f, //
    0.988000f, 0.988150f, 0.988250f, 0.988330f, 0.988400f, 0.988447f, 0.988100f, 0.967860f, //
    0.947620f, 0.927380f, 0.907140f, 0.886900f, 0.866660f, 0.846420f, 0.826180f, 0.805940f, //
    0.785700f, 0.736975f, 0.688250f, 0.639525f, 0.590800f, 0.542075f, 0.493350f, 0.444625f, //
    0.395900f, 0.360112f, 0.324325f, 0.288538f, 0.252750f, 0.216962f, 0.181175f, 0.145387f, //
    0.109600f, 0.099655f, 0.089709f, 0.079764f, 0.069818f, 0.059873f, 0.049927f, 0.039982f, //
    0.030036f, 0.020091f, 0.010145f, 0.000200f, 0.000000f, 0.000000f, 0.000000f, 0.000000f};

// Built before the entry function, so that no LFO ever waits for them.
[[maybe_unused]] const LfoWaveformTables& builtAtStartUp = LfoWaveformTables::Get();

} // namespace

const LfoWaveformTables& LfoWaveformTables::Get()
{
    // A function-local static is initialised once even when threads race on first use, and the
    // returned reference stays valid for the program's life.
    static const LfoWaveformTables tables;
    return tables;
}

const LfoWaveformTables::Table& LfoWaveformTables::GetBaseParabola()
{
    return baseParabola;
}

LfoWaveformTables::LfoWaveformTables()
{
    const Table& p = baseParabola;

    // Entries 0–32 hold the quarter. The loop mirrors it: 32+k reflects about the peak, 64+k
    // negates the rising quarter and 96+k negates the falling one, which fills points 0–127 of one
    // cycle.
    for (size_t k = 0; k <= 32; ++k)
        sine[k] = sineQuarter[k];
    for (size_t k = 0; k < 32; ++k)
    {
        sine[32 + k] = sine[32 - k];
        sine[64 + k] = -sine[k];
        sine[96 + k] = -sine[32 - k];
    }
    // Guard points 128 and 129 repeat points 0 and 1, so interpolating forward from point 127
    // continues into the next cycle.
    sine[128] = sine[0];
    sine[129] = sine[1];

    for (size_t k = 0; k < 64; ++k)
    {
        // The rising half takes the even parabola points 0 to 126. The falling half runs from
        // point 127 down to 1, so entry 64 is the peak, 1.0.
        exponentialTriangle[k] = p[2 * k];
        exponentialTriangle[64 + k] = p[127 - 2 * k];
    }
    exponentialTriangle[128] = exponentialTriangle[0];
    exponentialTriangle[129] = exponentialTriangle[1];

    for (size_t i = 0; i < numPoints; ++i)
        exponentialSawDown[i] = p[127 - i];
    // The saw-down ends at p[0], which is -1. Its guards hold -1 rather than jumping back to +1,
    // so the last segment never interpolates across the reset.
    exponentialSawDown[128] = exponentialSawDown[127];
    exponentialSawDown[129] = exponentialSawDown[127];

    for (size_t i = 0; i < numPoints; ++i)
        exponentialSawUp[i] = p[i];
    exponentialSawUp[128] = 1.0f;
    exponentialSawUp[129] = 1.0f;

    for (size_t i = 0; i < numPoints; ++i)
        guitar[i] = guitarCycle[i];
    guitar[128] = guitar[0];
    guitar[129] = guitar[1];

    // Cut, not rounded: the last entry is 32065.
    for (size_t j = 0; j < randomSpeed.size(); ++j)
        randomSpeed[j] = static_cast<uint16_t>(speedOne * std::exp2((static_cast<double>(j) - 64.0) / 32.0));

    // The first values are the measured ones; the rest are spread evenly over the range by a fixed
    // generator and then centred, so that variations do not lean one way.
    constexpr float measured[] = {-0.1681f, 0.0631f, -0.4306f, 0.2615f, 0.7068f};
    constexpr size_t numMeasured = std::size(measured);
    // A fixed start state gives the same sequence on every run, which is what makes a voice's
    // variation repeat.
    uint32_t state = 0x5EEDu;
    double sum = 0.0;
    for (size_t i = 0; i < voiceRandom.size(); ++i)
    {
        // The generator steps for the measured entries too, so entry i always gets the generator's
        // i-th state.
        state = RandomSeed::Advance(state);
        voiceRandom[i] = i < numMeasured ? measured[i] : 0.98f * RandomSeed::ToBipolar(state);
        // The sum includes the measured entries. Lowering each of the 251 generated entries by
        // sum/251 lowers the table's total by exactly the sum, which centres the whole table on 0
        // before clamping.
        sum += voiceRandom[i];
    }
    const double shift = sum / static_cast<double>(voiceRandom.size() - numMeasured);
    for (size_t i = numMeasured; i < voiceRandom.size(); ++i)
        voiceRandom[i] = std::clamp(static_cast<float>(voiceRandom[i] - shift), -0.98f, 0.98f);
}

} // namespace Corvane
