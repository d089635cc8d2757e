#pragma once

#include <cstdint>

namespace Corvane
{

class Voice;
class WaveSequencerBlockOwner;
class WQ6SoundSource;
struct WaveSequencerSubRateParams;

/** What a wave sequence asks of the engine's voices beyond their note records: the sound of each
    voice in its patch and the running blocks of the voice's transition slot, which sit in layers
    above the sequencer. The voice model implements it and installs it; until then the sequence
    drives no sound and no note follows another.

    Every operation runs on the audio side.
*/
class WaveSequencerVoices
{
public:
    virtual ~WaveSequencerVoices() = default;

    /** The voice's sound in its patch, as the sample lane drives it: its level is the voice's
        cross-fade gain and its start marker the row before it in the patch's value block; a step
        change starts the step's sample on it. Null when the patch keeps no value block.
    */
    virtual WQ6SoundSource* GetSoundSource(Voice& voice) = 0;

    /** The voice's volume-lane gain in its patch's value block; null when the patch keeps none. */
    virtual float* GetVolumeLaneGain(Voice& voice) = 0;

    /** The pitch offset that the pitch lane gives the voice, in semitones. */
    virtual void SetPitchLaneOffset(Voice& voice, float semitones) = 0;

    /** The running block that the sequencer (or one that syncs all notes) plays in the transition
        slot of the voice's performance (WaveSequencerSubRateParamsPool::FindForOwner); null when
        none.
    */
    virtual WaveSequencerSubRateParams* FindRunningBlock(Voice& voice,
                                                         const WaveSequencerBlockOwner& sequencer) = 0;

    /** The installed voices, or null. */
    static WaveSequencerVoices* GetInstance();
    static void SetInstance(WaveSequencerVoices* voices);
};

} // namespace Corvane
