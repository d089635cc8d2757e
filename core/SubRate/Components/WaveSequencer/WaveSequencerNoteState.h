#pragma once

#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"

#include <array>
#include <cstdint>

namespace Corvane
{

class Voice;
class WQ6WaveSequencer;

/** What a wave sequence keeps for one note: the note's two voices, which of them plays the current
    step, and the step generator's state, whose outputs 0 and 2 are the active and the other voice's
    values. The engine keeps one per note that plays a wave sequence; the sequencer reaches it
    through WaveSequencerVoices.
*/
struct WaveSequencerNoteState
{
    static constexpr int32_t waitingForVoices = 1;
    static constexpr int32_t running = 2;

    int32_t attachState = waitingForVoices;
    int32_t numVoicesAttached = 0;
    std::array<Voice*, 2> voices{};
    int32_t activeVoice = 0;
    bool started = false;
    WQ6WaveSequencer* owner = nullptr;
    /** The running note of the same sequence whose position a synchronised note follows. */
    WaveSequencerNoteState* master = nullptr;
    RhythmicStepGeneratorSubRateParams generator;
};

} // namespace Corvane
