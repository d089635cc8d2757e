/*
 * Carries a voice through its life for a voice model. Most state-machine calls go straight to the
 * voice's patch, and do nothing or answer false when the voice has no patch. Start and stop also
 * handle the voice vector whose lanes the voices share. A vector's states and output stage are
 * built only when its first voice starts, through virtual allocators that return null here. Each
 * start or stop stamps the vector with the engine's current block.
 */
#include "Bank/Program/VoiceModelBase.h"

#include "Bank/Program/PatchVoiceVector.h"
#include "Bank/Program/ProgramPatchBase.h"
#include "Bank/Program/Voices/ProgramVoice.h"
#include "Engine/EngineContext.h"

namespace Corvane
{

namespace
{

uint32_t CurrentBlockOf(ProgramPatchBase& patch)
{
    // Without an engine context, block 0 is used.
    EngineContext* context = EngineContextOf(patch.GetObjectTree());
    return context != nullptr ? context->GetCurrentBlock() : 0;
}

} // namespace

void* VoiceModelBase::AllocateVoiceState(void*)
{
    return nullptr;
}

void* VoiceModelBase::AllocateVoiceVectorState(void*)
{
    return nullptr;
}

VoiceVectorOutput* VoiceModelBase::CreateVoiceVectorOutput(PatchVoiceVector&, void*)
{
    return nullptr;
}

//==============================================================================
bool VoiceModelBase::StartVoice(ProgramVoice& voice)
{
    PatchVoiceVector* vector = voice.vector;
    ProgramPatchBase* patch = voice.patch;
    // A voice with no vector or no patch is not started and reports false.
    if (vector == nullptr || patch == nullptr)
        return false;
    // Only the vector's first voice builds its states and model index; later voices in other lanes
    // reuse them.
    const bool fresh = !vector->IsInUse();
    if (fresh)
    {
        vector->voiceState = AllocateVoiceState(vector->voiceMemory);
        vector->vectorState = AllocateVoiceVectorState(vector->vectorMemory);
        vector->modelIndex = GetIndex();
        vector->SetInUse(true);
        // The patch hears of the vector only after its states and model index are set.
        patch->OnVoiceVectorStarted(*vector);
    }
    // The lane keeps the first of the patch's note values for this voice.
    vector->noteValues[static_cast<size_t>(voice.lane)] = patch->GetVoiceNoteValue(voice)[0];
    patch->StartVoice(voice);
    // The lane goes to -1 here, and StopVoice sets it back to 0.
    vector->SetLaneState(voice.lane, -1);
    vector->StampStateChange(CurrentBlockOf(*patch));
    if (fresh)
        vector->output = CreateVoiceVectorOutput(*vector, vector->outputMemory);
    // Only the voice's lane is set, so lane 2 gives {0, 0, -1, 0, …}.
    IntLanes mask{};
    mask[static_cast<size_t>(voice.lane)] = -1;
    return vector->output != nullptr && vector->output->BeginLanes(mask);
}

void VoiceModelBase::StopVoice(ProgramVoice& voice)
{
    ProgramPatchBase* patch = voice.patch;
    if (patch == nullptr)
        return;
    // The patch stops the voice before its voice index is freed. The lane is cleared only when the
    // voice has a vector.
    patch->StopVoice(voice);
    patch->FreeVoiceIndex(voice);
    if (PatchVoiceVector* vector = voice.vector)
    {
        vector->SetLaneState(voice.lane, 0);
        vector->StampStateChange(CurrentBlockOf(*patch));
    }
}

void VoiceModelBase::RetriggerVoice(ProgramVoice& voice, bool legato)
{
    if (voice.patch != nullptr)
        voice.patch->RetriggerVoice(voice, legato);
}

void VoiceModelBase::ReleaseVoice(ProgramVoice& voice)
{
    if (voice.patch != nullptr)
        voice.patch->ReleaseVoice(voice);
}

void VoiceModelBase::FastReleaseVoice(ProgramVoice& voice)
{
    if (voice.patch != nullptr)
        voice.patch->FastReleaseVoice(voice);
}

void VoiceModelBase::FinishVoice(ProgramVoice& voice)
{
    if (voice.patch != nullptr)
        voice.patch->FinishVoice(voice);
}

bool VoiceModelBase::NotifyVoice(ProgramVoice& voice, bool flag)
{
    return voice.patch != nullptr && voice.patch->NotifyVoice(voice, flag);
}

void VoiceModelBase::MoveVoiceLane(ProgramVoice& voice, PatchVoiceVector& source, int32_t sourceLane)
{
    if (voice.patch != nullptr)
        voice.patch->MoveVoiceLane(voice, source, sourceLane);
}

bool VoiceModelBase::SendVoiceEvent(ProgramVoice& voice, uint8_t value)
{
    return voice.patch != nullptr && voice.patch->HandleVoiceEvent(voice, value);
}

} // namespace Corvane
