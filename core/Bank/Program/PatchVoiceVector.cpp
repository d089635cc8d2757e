#include "Bank/Program/PatchVoiceVector.h"

#include "Bank/Program/ProgramVoice.h"

namespace Corvane
{

Voice* PatchVoiceVector::GetVoice(int32_t lane) const
{
    return voices[static_cast<size_t>(lane)];
}

int32_t PatchVoiceVector::CountOccupiedLanes() const
{
    int32_t occupied = 0;
    for (const ProgramVoice* voice : voices)
        occupied += voice != nullptr ? 1 : 0;
    return occupied;
}

int32_t PatchVoiceVector::FindFreeLane() const
{
    for (int32_t lane = 0; lane < numLanes; ++lane)
        if (voices[static_cast<size_t>(lane)] == nullptr)
            return lane;
    return -1;
}

void PatchVoiceVector::PlaceVoice(ProgramVoice& voice, int32_t lane)
{
    voices[static_cast<size_t>(lane)] = &voice;
    voice.vector = this;
    voice.lane = lane;
}

void PatchVoiceVector::RemoveVoice(ProgramVoice& voice)
{
    if (voice.vector == this && voices[static_cast<size_t>(voice.lane)] == &voice)
        voices[static_cast<size_t>(voice.lane)] = nullptr;
    voice.vector = nullptr;
}

void PatchVoiceVector::MoveVoiceTo(ProgramVoice& voice, PatchVoiceVector& target)
{
    const int32_t lane = target.FindFreeLane();
    if (lane < 0)
        return;
    const int32_t from = voice.lane;
    RemoveVoice(voice);
    target.PlaceVoice(voice, lane);
    target.noteValues[static_cast<size_t>(lane)] = noteValues[static_cast<size_t>(from)];
    target.SetLaneState(lane, GetLaneState(from));
    SetLaneState(from, 0);
}

} // namespace Corvane
