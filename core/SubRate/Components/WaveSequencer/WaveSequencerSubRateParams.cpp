/*
 * Builds and clears a note's wave-sequence block; clearing resets the step generator's part and
 * every own field except the scratch area.
 */
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParams.h"

namespace Corvane
{

WaveSequencerSubRateParams::WaveSequencerSubRateParams()
{
    Clear();
}

void WaveSequencerSubRateParams::Clear(SequenceRowPool* pool)
{
    // The generator's part goes first, with the given row pool or none.
    Reset(pool);
    startBlock = 0;
    slot = 0;
    sequencer = nullptr;
    state = taken;
    numAttachedVoices = 0;
    activeVoice = 0;
    userA = nullptr;
    userB = nullptr;
    voiceA = nullptr;
    voiceB = nullptr;
    master = nullptr;
}

} // namespace Corvane
