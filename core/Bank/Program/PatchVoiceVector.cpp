#include "Bank/Program/PatchVoiceVector.h"

#include "Bank/Program/Program.h"
#include "Bank/Program/ProgramPatchBase.h"
#include "Bank/Program/ProgramVoice.h"
#include "Bank/Track/SoundingInstrumentTrackData.h"
#include "Parameter/Signal/RandomSeed.h"
#include "Parameter/Signal/SeedSource.h"

#include <cmath>

namespace Corvane
{

namespace
{

/** The rate at which a layer value follows a target that moved by d. */
float LayerRate(float d)
{
    if (d <= 2.0f)
        return 0.031744f;
    return d <= 6.0f ? 0.1719f : 0.75f;
}

} // namespace

PatchVoiceVector::PatchVoiceVector()
{
    noteValues.fill(restingPitch);
    randomState = SeedSource::Take(&randomState);
    // Each lane's seed follows from the one before, so that the four lanes never run in step.
    uint32_t seed = SeedSource::Take(&laneSeeds);
    for (uint32_t& laneSeed : laneSeeds)
    {
        laneSeed = seed;
        seed = ~(5u * seed);
    }
}

uint32_t PatchVoiceVector::NextRandom()
{
    randomState = RandomSeed::Advance(randomState);
    return randomState;
}

void PatchVoiceVector::DrawLaneRandoms(int32_t lane)
{
    const size_t index = LaneIndex(lane);
    for (size_t draw = 0; draw < laneBlock.random.size(); ++draw)
    {
        const uint32_t value = NextRandom();
        laneBlock.random[draw][index] =
            draw < 2 ? static_cast<float>(value) * (1.0f / 4294967296.0f) : RandomSeed::ToBipolar(value);
    }
}

//==============================================================================
void PatchVoiceVector::InitLayerValue(int32_t lane)
{
    const size_t index = LaneIndex(lane);
    const float target = LayerKeyValue(lane);
    layerValueTarget[index] = target;
    layerValueCurrent[index] = target;
    layerValueRate[index] = 1.0f;
}

FloatLanes PatchVoiceVector::UpdateLayerValues()
{
    for (int32_t lane = 0; lane < numLanes; ++lane)
    {
        const size_t index = LaneIndex(lane);
        if (activeMask[index] == 0)
            continue;
        const float target = LayerKeyValue(lane);
        if (target == layerValueTarget[index])
            continue;
        layerValueRate[index] = LayerRate(std::abs(target - layerValueTarget[index]));
        layerValueTarget[index] = target;
    }
    for (size_t index = 0; index < layerValueCurrent.size(); ++index)
        layerValueCurrent[index] +=
            (layerValueTarget[index] - layerValueCurrent[index]) * layerValueRate[index];
    return GetLayerValues();
}

FloatLanes PatchVoiceVector::GetLayerValues() const
{
    FloatLanes values{};
    for (size_t index = 0; index < values.size(); ++index)
        values[index] = static_cast<float>(layerValueCurrent[index]);
    return values;
}

float PatchVoiceVector::LayerKeyValue(int32_t lane) const
{
    // A lane without a voice reads the value of key 0.
    const ProgramVoice* voice = voices[LaneIndex(lane)];
    const int32_t key = voice != nullptr ? noteNumbers[LaneIndex(lane)] & 0x7F : 0;
    return layerKeyValues != nullptr ? static_cast<float>(layerKeyValues[key]) : 0.0f;
}

//==============================================================================
bool PatchVoiceVector::IsAnyLaneBusy() const
{
    for (int32_t lane = 0; lane < numLanes; ++lane)
        if (IsLaneBusy(lane))
            return true;
    return false;
}

void PatchVoiceVector::ResetSharedState()
{
    // The output stage lives in the vector's memory; the next first start builds a new one there.
    if (output != nullptr)
        output->~VoiceVectorOutput();
    output = nullptr;
    voiceState = nullptr;
    vectorState = nullptr;
    modelIndex = 0;
    inUse = false;
    activeMask = {};
    noteNumbers = {};
    pairNoteNumbers = {};
    velocities = {};
    releaseVelocities = {};
    noteRandom = {};
    laneBlock = LaneBlock();
    noteValues.fill(restingPitch);
    layerValueTarget = {};
}

Voice* PatchVoiceVector::GetVoice(int32_t lane) const
{
    return voices[static_cast<size_t>(lane)];
}

const ChannelValues* PatchVoiceVector::GetChannelValues() const
{
    const Program* program = patch != nullptr ? patch->GetProgram() : nullptr;
    const SoundingInstrumentTrackData* data = program != nullptr ? program->GetSoundingData() : nullptr;
    return data != nullptr ? data->GetChannelValues() : nullptr;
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
