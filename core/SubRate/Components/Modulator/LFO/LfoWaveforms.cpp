/*
 * Evaluates the LFO's 19 waveforms for four lanes from the phase rows of an LfoSubRateParams
 * block. Evaluate clamps the waveform number and calls one entry of a table of template instances.
 * Phase waveforms compute b from the current phase, and a as the clamped difference from the value
 * at previousPhase. Random waveforms keep their levels and speeds in the block and step the seeds
 * of masked lanes on every update. They replace a level or speed only where the lane's wrapped row
 * is set. Table-based shapes read LfoWaveformTables::Get.
 */
#include "SubRate/Components/Modulator/LFO/LfoWaveforms.h"

#include "Parameter/Signal/RandomSeed.h"
#include "SubRate/Components/Modulator/LFO/LfoWaveformTables.h"

#include <algorithm>
#include <cmath>

namespace Corvane
{

namespace
{

// This turns a 31-bit phase into a fraction from 0 to below 1; phase 2^30 gives 0.5.
constexpr float phaseToFraction = 1.0f / static_cast<float>(LfoWaveforms::fullCycle);
constexpr uint32_t quarter = LfoWaveforms::fullCycle / 4;
constexpr uint32_t half = LfoWaveforms::fullCycle / 2;
constexpr uint32_t threeQuarters = 3 * quarter;
// floor(k x 2^31 / 6), k = 1 to 5.
constexpr uint32_t sixths[5] = {0x15555555u, 0x2AAAAAAAu, 0x40000000u, 0x55555555u, 0x6AAAAAAAu};
static_assert(sixths[0] == LfoWaveforms::fullCycle / 6 && sixths[2] == half, "sixths of the 31-bit cycle");

// A table point's share of the cycle: the phase's top 7 bits index the 128 points.
constexpr uint32_t pointPhase = LfoWaveforms::fullCycle / LfoWaveformTables::numPoints;
static_assert(pointPhase == 1u << 24, "128 points over a 31-bit cycle");

// A 32-bit state's top seven bits pick one of the speeds.
constexpr int speedIndexBits = 7;
constexpr int speedIndexShift = 32 - speedIndexBits;
static_assert(1 << speedIndexBits == LfoWaveformTables::numSpeeds, "one speed for each index");

using ValueOfPhase = float (*)(uint32_t phase);

float Fraction(uint32_t phase)
{
    return static_cast<float>(phase) * phaseToFraction;
}

float Triangle(uint32_t phase)
{
    // Adding 0.75 before folding starts the triangle at 0, rising. Phase 0 gives shifted 0.75 and
    // value 0. A quarter cycle gives shifted 0 and value 1, half gives 0, and three quarters gives
    // -1.
    const float shifted = std::fmod(Fraction(phase) + 0.75f, 1.0f);
    return 2.0f * std::fabs(2.0f * shifted - 1.0f) - 1.0f;
}

float SawDown(uint32_t phase)
{
    return 1.0f - 2.0f * Fraction(phase);
}

float SawUp(uint32_t phase)
{
    return 2.0f * Fraction(phase) - 1.0f;
}

float Square(uint32_t phase)
{
    return phase < half ? 1.0f : -1.0f;
}

template <const LfoWaveformTables::GuardedTable LfoWaveformTables::*Table> float FromTable(uint32_t phase)
{
    const LfoWaveformTables::GuardedTable& p = LfoWaveformTables::Get().*Table;
    // Each point covers 2^24 of phase, so position is the phase in table points. Phase 3 x 2^24 +
    // 2^23 gives 3.5, halfway between points 3 and 4.
    const float position = static_cast<float>(phase) * (1.0f / static_cast<float>(pointPhase));
    // The min keeps j at or below 127 even when float rounding lifts a phase just under 2^31 to
    // position 128; the guard point then supplies p[j + 1].
    const auto j =
        std::min(static_cast<size_t>(position), static_cast<size_t>(LfoWaveformTables::numPoints - 1));
    return p[j] + (position - static_cast<float>(j)) * (p[j + 1] - p[j]);
}

float StepTriangle4(uint32_t phase)
{
    return phase < quarter ? -1.0f : phase < half ? 0.0f : phase < threeQuarters ? 1.0f : 0.0f;
}

float StepSawDown4(uint32_t phase)
{
    return phase < quarter ? 1.0f : phase < half ? 1.0f / 3.0f : phase < threeQuarters ? -1.0f / 3.0f : -1.0f;
}

template <const float (&Steps)[6]> float BySixths(uint32_t phase)
{
    size_t step = 0;
    // This counts the sixth boundaries the phase has reached. Phase 2^30 reaches the first three
    // boundaries, the third being exactly 2^30. So step is 3, and triangleSixths gives 1.
    while (step < 5 && phase >= sixths[step])
        ++step;
    return Steps[step];
}

constexpr float triangleSixths[6] = {-1.0f, -1.0f / 3.0f, 1.0f / 3.0f, 1.0f, 1.0f / 3.0f, -1.0f / 3.0f};
constexpr float sawDownSixths[6] = {1.0f, 0.6f, 0.2f, -0.2f, -0.6f, -1.0f};

/** A waveform of the phase alone; the jump is b - b' within the limits, or none. */
template <ValueOfPhase ValueAt, int JumpMinimum, int JumpMaximum>
void PhaseWaveform(LfoSubRateParams& block, const IntLanes&, FloatLanes& b, FloatLanes& a)
{
    for (size_t lane = 0; lane < 4; ++lane)
    {
        b[lane] = ValueAt(block.phase[lane]);
        // Equal limits mean the waveform never jumps, so a is 0 and previousPhase is unread.
        // Otherwise the limits keep only the step's direction. For example, a saw-down's reset
        // from -1 to 1 is +2, which is clamped to 1, and its small per-update fall is clamped to
        // 0.
        a[lane] = JumpMinimum == JumpMaximum
                      ? 0.0f
                      : std::clamp(b[lane] - ValueAt(block.previousPhase[lane]),
                                   static_cast<float>(JumpMinimum), static_cast<float>(JumpMaximum));
    }
}

enum class LevelDraw
{
    value,    // a level of -1 to 1
    sign,     // -1 or +1 by the draw's sign
    alternate // no draw for the level: it flips sign at every wrap
};

/** The sample-and-hold waveforms 13 to 15: the level, and its jump, changes only where a lane wrapped. */
template <LevelDraw Draw, bool RandomTime>
void SampleAndHold(LfoSubRateParams& block, const IntLanes& mask, FloatLanes& b, FloatLanes& a)
{
    for (size_t lane = 0; lane < 4; ++lane)
    {
        // The old level is kept so that a reports this update's change of level, clamped to -1..1;
        // the change is 0 wherever the level was not redrawn.
        const float oldLevel = block.level[lane];
        if (mask[lane] != 0)
        {
            const bool wrapped = block.wrapped[lane] != 0;
            // A masked lane draws on every update, wrapped or not, so its seed keeps advancing
            // between wraps. Only at a wrap does the draw become the level.
            const float drawn = LfoWaveforms::DrawLevel(block.laneSeeds[lane]);
            if (wrapped)
                block.level[lane] = Draw == LevelDraw::sign ? (drawn < 0.0f ? -1.0f : 1.0f) : drawn;
            if (RandomTime)
            {
                // A second draw advances the seed for the speed; SpeedOf reads the new state's top
                // seven bits.
                LfoWaveforms::DrawLevel(block.laneSeeds[lane]);
                if (wrapped)
                    block.timeMultiplier[lane] = LfoWaveforms::SpeedOf(block.laneSeeds[lane]);
            }
        }
        b[lane] = block.level[lane];
        a[lane] = std::clamp(block.level[lane] - oldLevel, -1.0f, 1.0f);
    }
}

/** The continuous random waveforms 16 to 18: straight segments from the previous level to the next. */
template <LevelDraw Draw, bool RandomTime>
void Continuous(LfoSubRateParams& block, const IntLanes& mask, FloatLanes& b, FloatLanes& a)
{
    for (size_t lane = 0; lane < 4; ++lane)
    {
        if (mask[lane] != 0)
        {
            const bool wrapped = block.wrapped[lane] != 0;
            // At a wrap the old target becomes the start of the next segment, so the new line
            // begins where the last one ended.
            if (wrapped)
                block.previousLevel[lane] = block.level[lane];
            if (Draw == LevelDraw::alternate)
            {
                if (wrapped)
                    block.level[lane] = block.previousLevel[lane] > 0.0f ? -1.0f : 1.0f;
                LfoWaveforms::DrawLevel(block.laneSeeds[lane]);
                if (wrapped)
                    block.timeMultiplier[lane] = LfoWaveforms::SpeedOf(block.laneSeeds[lane]);
            }
            else
            {
                const float drawn = LfoWaveforms::DrawLevel(block.laneSeeds[lane]);
                if (wrapped)
                    block.level[lane] = drawn;
                if (RandomTime)
                {
                    LfoWaveforms::DrawLevel(block.laneSeeds[lane]);
                    if (wrapped)
                        block.timeMultiplier[lane] = LfoWaveforms::SpeedOf(block.laneSeeds[lane]);
                }
            }
        }
        const float start = block.previousLevel[lane];
        // The value runs linearly over the cycle. With start -0.2, target 0.6 and a quarter-cycle
        // phase, b = -0.2 + 0.8 x 0.25 = 0.
        b[lane] = start + (block.level[lane] - start) * Fraction(block.phase[lane]);
        // Each segment starts at the previous target, so the output never steps and there is no
        // jump to report.
        a[lane] = 0.0f;
    }
}

using Evaluator = void (*)(LfoSubRateParams&, const IntLanes&, FloatLanes&, FloatLanes&);

// Indexed by the waveform number, so that the waveform is chosen once per update.
constexpr Evaluator evaluators[LfoWaveforms::numWaveforms] = {
    PhaseWaveform<Triangle, 0, 0>,
    PhaseWaveform<SawDown, 0, 1>,
    PhaseWaveform<SawUp, -1, 0>,
    PhaseWaveform<Square, -1, 1>,
    PhaseWaveform<FromTable<&LfoWaveformTables::sine>, 0, 0>,
    PhaseWaveform<FromTable<&LfoWaveformTables::guitar>, 0, 0>,
    PhaseWaveform<FromTable<&LfoWaveformTables::exponentialTriangle>, 0, 0>,
    PhaseWaveform<FromTable<&LfoWaveformTables::exponentialSawDown>, 0, 1>,
    PhaseWaveform<FromTable<&LfoWaveformTables::exponentialSawUp>, -1, 0>,
    PhaseWaveform<StepTriangle4, -1, 1>,
    PhaseWaveform<BySixths<triangleSixths>, -1, 1>,
    PhaseWaveform<StepSawDown4, -1, 1>,
    PhaseWaveform<BySixths<sawDownSixths>, -1, 1>,
    SampleAndHold<LevelDraw::value, false>,
    SampleAndHold<LevelDraw::value, true>,
    SampleAndHold<LevelDraw::sign, true>,
    Continuous<LevelDraw::value, false>,
    Continuous<LevelDraw::value, true>,
    Continuous<LevelDraw::alternate, true>,
};

} // namespace

float LfoWaveforms::DrawLevel(uint32_t& state)
{
    state = RandomSeed::Advance(state);
    return RandomSeed::ToBipolar(state);
}

int32_t LfoWaveforms::SpeedOf(uint32_t state)
{
    // Shifting by 25 leaves the top seven bits, 0 to 127, so every state picks one of the 128
    // speeds.
    return LfoWaveformTables::Get().randomSpeed[state >> speedIndexShift];
}

void LfoWaveforms::Evaluate(int32_t w, LfoSubRateParams& block, const IntLanes& mask, FloatLanes& b,
                            FloatLanes& a)
{
    // An out-of-range number picks the nearest end of the table: -3 gives the triangle and 40 the
    // last random waveform.
    evaluators[std::clamp(w, 0, numWaveforms - 1)](block, mask, b, a);
}

} // namespace Corvane
