#pragma once

#include "Engine/SoundingVoiceVector.h"
#include "Engine/SynthesisVoiceVector.h"
#include "Engine/VoiceVectorList.h"

#include <array>
#include <cstdint>

namespace Corvane
{

class ProgramVoice;

/** A voice model's output stage of one voice vector, built in the vector's output memory. */
class VoiceVectorOutput
{
public:
    virtual ~VoiceVectorOutput() = default;

    /** The lanes whose mask is -1 begin sounding; the model's answer. */
    virtual bool BeginLanes(const IntLanes& mask) = 0;
};

/** Four voices of one patch that a synthesis thread renders together, as the patch keeps them: in
    the list of the thread that renders them and, while a lane is free, in the patch's partial list.
    The engine's voice pool makes and recycles them; its vectors add the block preparation and the
    output stage.
*/
class PatchVoiceVector : public SoundingVoiceVector, public SynthesisVoiceVector
{
public:
    Voice* GetVoice(int32_t lane) const override;
    ProgramVoice* GetProgramVoice(int32_t lane) const { return voices[static_cast<size_t>(lane)]; }

    int32_t CountOccupiedLanes() const;
    int32_t FindFreeLane() const;

    /** Whether the model's vector state was built for the vector's voices. */
    bool IsInUse() const { return inUse; }
    void SetInUse(bool used) { inUse = used; }

    /** Puts the voice in the lane. */
    void PlaceVoice(ProgramVoice& voice, int32_t lane);

    /** Empties the voice's lane. */
    void RemoveVoice(ProgramVoice& voice);

    /** Moves the voice into a free lane of the target. */
    virtual void MoveVoiceTo(ProgramVoice& voice, PatchVoiceVector& target);

    /** Marks that the vector's voices changed in this block. */
    void StampStateChange(uint32_t block) { stateStamp = block; }
    uint32_t GetStateStamp() const { return stateStamp; }

    /** The lane's start state: -1 from the voice's start, 0 after its stop. */
    int32_t GetLaneState(int32_t lane) const { return laneStates[static_cast<size_t>(lane)]; }
    void SetLaneState(int32_t lane, int32_t state) { laneStates[static_cast<size_t>(lane)] = state; }

    /** Lane 0..3 of the voices' note values. */
    std::array<float, numLanes> noteValues{};

    // The model's states and output stage, built in the vector's memory when its first voice starts.
    void* voiceMemory = nullptr;
    void* vectorMemory = nullptr;
    void* outputMemory = nullptr;
    void* voiceState = nullptr;
    void* vectorState = nullptr;
    VoiceVectorOutput* output = nullptr;
    int32_t modelIndex = 0;

    /** Before the thread renders the vector's block; nothing here. */
    virtual void PrepareBlock() {}

    /** After the thread rendered it: the output stage mixes the lanes; nothing here. */
    virtual void RunOutputStage() {}

    VoiceVectorLink<PatchVoiceVector> patchThreadLink;
    VoiceVectorLink<PatchVoiceVector> partialLink;

private:
    std::array<ProgramVoice*, numLanes> voices{};
    std::array<int32_t, numLanes> laneStates{};
    uint32_t stateStamp = 0;
    bool inUse = false;
};

using PatchThreadVoiceList = VoiceVectorList<PatchVoiceVector, &PatchVoiceVector::patchThreadLink>;
using PartialVoiceVectorList = VoiceVectorList<PatchVoiceVector, &PatchVoiceVector::partialLink>;

} // namespace Corvane
