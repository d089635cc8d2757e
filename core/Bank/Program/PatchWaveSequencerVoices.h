#pragma once

#include "SubRate/Components/WaveSequencer/WaveSequencerVoices.h"

namespace Corvane
{

/** The engine's voices as wave sequences play them: each program voice's sound and values come from
    its patch (ProgramPatchBase::GetWaveSequenceSource, GetVoiceValues), and a note that syncs all
    notes follows a running block of its patch's performance slot in the root's block pool. Voices
    of any other kind, and patches that keep nothing, give none.

    It keeps no state, so one serves every engine root: the composition root installs it.
*/
class PatchWaveSequencerVoices : public WaveSequencerVoices
{
public:
    WQ6SoundSource* GetSoundSource(Voice& voice) override;
    float* GetVolumeLaneGain(Voice& voice) override;
    void SetPitchLaneOffset(Voice& voice, float semitones) override;
    WaveSequencerSubRateParams* FindRunningBlock(Voice& voice,
                                                 const WaveSequencerBlockOwner& sequencer) override;

    /** Installs the process's one instance, unless voices are installed already. */
    static void InstallIfNone();
};

} // namespace Corvane
