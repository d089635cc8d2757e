#pragma once

#include <cstdint>

namespace Corvane
{

class Voice;
class WQ6WaveSequencer;
struct WaveSequencerNoteState;

/** What a wave sequence asks of the engine's voices, their note records and the engine's pool of
    wave-sequence note states, which sit in layers above the sequencer. The engine implements it and
    installs it; until then no note has a wave-sequence state.
*/
class WaveSequencerVoices
{
public:
    virtual ~WaveSequencerVoices() = default;

    /** The state of the voice's note; null when the note plays no wave sequence. */
    virtual WaveSequencerNoteState* GetNoteState(Voice& voice) = 0;

    /** Sets the voice's cross-fade gain in its patch's value block and marks its start row (-1);
        nothing when the patch keeps no value block.
    */
    virtual void SetCrossfadeGain(Voice& voice, float gain) = 0;

    /** Gives the second voice's note record the first one's bipolar random value. */
    virtual void ShareNoteRandom(Voice& first, Voice& second) = 0;

    /** The running state of another note of the voice's transition slot that plays the sequence;
        null when none.
    */
    virtual WaveSequencerNoteState* FindRunningState(Voice& voice, WQ6WaveSequencer& sequencer) = 0;

    /** The installed voices, or null. */
    static WaveSequencerVoices* GetInstance();
    static void SetInstance(WaveSequencerVoices* voices);
};

} // namespace Corvane
