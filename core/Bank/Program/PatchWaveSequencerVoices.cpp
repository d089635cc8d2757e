/*
 * Answers the wave sequencer's questions about a voice through the program voice's patch. PatchOf
 * narrows a Voice to a ProgramVoice and takes its patch, and ValuesOf takes that patch's values
 * for the voice. Each override returns null, or does nothing, when either step finds none.
 * Lane-indexed fields are reached through the voice's own lane.
 */
#include "Bank/Program/PatchWaveSequencerVoices.h"

#include "Bank/Program/PatchVoiceValues.h"
#include "Bank/Program/Program.h"
#include "Bank/Program/ProgramPatchBase.h"
#include "Bank/Program/Voices/ProgramVoice.h"
#include "Engine/EngineContext.h"
#include "SubRate/ComponentPools.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParamsPool.h"

namespace Corvane
{

namespace
{

ProgramPatchBase* PatchOf(Voice& voice)
{
    // dynamic_cast gives null for a voice that is not a ProgramVoice, so such voices end in null
    // here.
    auto* programVoice = dynamic_cast<ProgramVoice*>(&voice);
    return programVoice != nullptr ? programVoice->GetPatch() : nullptr;
}

PatchVoiceValues* ValuesOf(Voice& voice)
{
    ProgramPatchBase* patch = PatchOf(voice);
    // A non-null patch means the cast in PatchOf succeeded, which makes the static_cast to
    // ProgramVoice hold.
    return patch != nullptr ? patch->GetVoiceValues(static_cast<ProgramVoice&>(voice)) : nullptr;
}

} // namespace

WQ6SoundSource* PatchWaveSequencerVoices::GetSoundSource(Voice& voice)
{
    ProgramPatchBase* patch = PatchOf(voice);
    return patch != nullptr ? patch->GetWaveSequenceSource(static_cast<ProgramVoice&>(voice)) : nullptr;
}

float* PatchWaveSequencerVoices::GetVolumeLaneGain(Voice& voice)
{
    PatchVoiceValues* values = ValuesOf(voice);
    // The pointer points into the patch's values, so writes through it reach this voice's lane
    // gain.
    return values != nullptr ? &values->volumeLaneGain[LaneIndex(voice.GetLane())] : nullptr;
}

void PatchWaveSequencerVoices::SetPitchLaneOffset(Voice& voice, float semitones)
{
    if (PatchVoiceValues* values = ValuesOf(voice))
        values->pitchLaneOffset[LaneIndex(voice.GetLane())] = semitones;
}

WaveSequencerSubRateParams*
PatchWaveSequencerVoices::FindRunningBlock(Voice& voice, const WaveSequencerBlockOwner& sequencer)
{
    ProgramPatchBase* patch = PatchOf(voice);
    Program* program = patch != nullptr ? patch->GetProgram() : nullptr;
    WaveSequencerSubRateParamsPool* blocks =
        patch != nullptr ? WaveSequencerSubRateParamsPoolOf(patch->GetObjectTree()) : nullptr;
    // Both the program and the root's block pool are needed; a patch lacking either yields null.
    if (program == nullptr || blocks == nullptr)
        return nullptr;
    // The slot whose list the note-on took the patch's blocks for.
    return blocks->FindForOwner(program->GetPerformanceSlot(), &sequencer);
}

void PatchWaveSequencerVoices::InstallIfNone()
{
    // The function-local static lasts for the process; if voices are already installed, they stay
    // in place and this instance stays unused.
    static PatchWaveSequencerVoices voices;
    if (GetInstance() == nullptr)
        SetInstance(&voices);
}

} // namespace Corvane
