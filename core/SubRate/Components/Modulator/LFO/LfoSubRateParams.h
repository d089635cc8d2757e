#pragma once

#include "SubRate/Modulation/Modulators/ModulatorBaseSubRateParams.h"

#include <array>
#include <cstdint>

namespace Corvane
{

/** The running state of an LFO for four voice lanes: the per-voice random values, the phase with the
    tempo clocks not yet turned into phase, the random levels, the delay and the fade.
*/
struct LfoSubRateParams : ModulatorWithTriggerBaseSubRateParams
{
    /** The base part, then every row of the lane; wrapped as a mask. */
    void CopyLane(int32_t destinationLane, int32_t sourceLane,
                  const ModulatorBaseSubRateParams& source) override;

    FloatLanes frequencyRandom{}; // r0 of the voice, for the frequency variation
    FloatLanes delayRandom{};     // r1, for the delay variation
    FloatLanes fadeRandom{};      // r2, for the fade variation

    std::array<uint32_t, 4> phase{};          // 0 to 2^31 - 1; 2^31 is one cycle
    std::array<uint32_t, 4> previousPhase{};  // before the current update
    std::array<double, 4> tempoAccumulator{}; // clocks not yet turned into phase

    FloatLanes previousLevel{}; // start of the running random segment
    FloatLanes level{};         // the random level, or the segment's target
    IntLanes timeMultiplier{};  // random speed factor x 8192 of the random-time waveforms
    IntLanes wrapped{};         // -1 where the phase completed a cycle in the last update

    IntLanes delayCounter{}; // updates left before the lane moves
    FloatLanes fadeGain{};
    FloatLanes fadeIncrement{};

    std::array<uint8_t, 4> syncFlag{}; // Sync Notes when the lane last started
};

static_assert(sizeof(LfoSubRateParams) <= ModulatorBaseSubRateParams::bufferSize,
              "an LFO's block must fit the buffer that slots reserve");

} // namespace Corvane
