#pragma once

#include "SubRate/Components/Modulator/LFO/LfoSubRateParams.h"

namespace Corvane
{

/** The 19 waveforms of the LFO, each evaluated for four lanes from the block's phase rows: a raw
    value b and the raw jump a that the waveform made since the previous phase. The random waveforms
    step the lane seeds of the lanes in the mask and draw new levels (and speeds) where a lane wrapped.
*/
struct LfoWaveforms
{
    enum Waveform
    {
        triangle = 0,
        sawDown,
        sawUp,
        square,
        sine,
        guitar,
        exponentialTriangle,
        exponentialSawDown,
        exponentialSawUp,
        stepTriangle4,
        stepTriangle6,
        stepSawDown4,
        stepSawDown6,
        random1,
        random2,
        random3,
        random4,
        random5,
        random6,
        numWaveforms
    };

    /** A cycle's phase runs over 31 bits, so that the bit above them marks the wrap of an advance. */
    static constexpr int32_t phaseBits = 31;
    static constexpr uint32_t fullCycle = 1u << phaseBits;

    /** The random waveforms, 13 to 18: no start phase, levels from the lane seeds. */
    static bool IsRandom(int32_t waveform) { return waveform >= random1 && waveform <= random6; }

    /** The random waveforms whose cycles last a random time: 14, 15, 17 and 18. */
    static bool HasRandomTime(int32_t waveform)
    {
        return waveform == random2 || waveform == random3 || waveform == random5 || waveform == random6;
    }

    /** Evaluates waveform w (clamped into the table) into b and a for all four lanes. */
    static void Evaluate(int32_t w, LfoSubRateParams& block, const IntLanes& mask, FloatLanes& b,
                         FloatLanes& a);

    /** The random generator's step, in place, and the new state as a level of -1 to 1. */
    static float DrawLevel(uint32_t& state);

    /** A speed factor x LfoWaveformTables::speedOne from a state's top seven bits. */
    static int32_t SpeedOf(uint32_t state);
};

} // namespace Corvane
