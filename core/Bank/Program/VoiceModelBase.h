#pragma once

#include "Parameter/Descriptors/Voice/RegisteredVoiceModel.h"

#include <array>
#include <cstdint>
#include <string>

namespace Corvane
{

class EngineContext;
class PatchSlotProcessor;
class PatchVoiceVector;
class ProgramVoice;
class VoiceVectorOutput;
class Program;
class ProgramPatchBase;

/** One voice model: what a program patch plays with. A model is identified by its 16-byte UUID,
    makes the patch objects of its kind and tells the engine how much memory and cost its voices
    need. Models live for the whole process and are registered with the VoiceModelManager, which
    gives each its index and reaches the model as a RegisteredVoiceModel.

    kind 0 marks the off model, whose patches skip the model part of the block processing.
*/
class VoiceModelBase : public RegisteredVoiceModel
{
public:
    /** uuid: the model's 16 bytes (a factory synth-engine UUID). */
    VoiceModelBase(std::string uuid, int32_t kind);
    virtual ~VoiceModelBase();

    //==============================================================================
    /** The registry finds a model's index by this number. */
    virtual int32_t GetTypeNumber() const = 0;
    virtual const char* GetName() const = 0;

    /** A text the registry keeps in registration order. */
    virtual const char* GetDescription() const = 0;

    /** Whether a patch of this model needs one of the engine's patch slots. */
    virtual bool UsesPatchSlot() const;

    /** Notes on a channel number at or above this are ignored (system messages count as 255). */
    virtual int32_t GetNumMidiChannels() const;

    /** Per-voice state, per-voice-vector state and the voice-vector output stage, in bytes. */
    virtual std::array<int32_t, 3> GetVoiceMemorySizes() const = 0;

    /** Patch-slot state and patch-slot processor, in bytes. */
    virtual std::array<int32_t, 2> GetPatchSlotMemorySizes() const;

    /** Called for every registered model when an engine context is built. */
    virtual void AttachToEngine(ObjectTree* engineContext);

    /** A new patch of this model for the program; the caller owns it. */
    virtual ProgramPatchBase* CreatePatch(Program* program) = 0;

    /** The base synthesis cost of one voice vector. */
    virtual int32_t GetVoiceVectorCost() const = 0;

    /** The fixed cost that an engaged patch reserves. */
    virtual int32_t GetFixedSynthesisCost() const = 0;

    /** The model's state for an engine patch slot, built in the slot's memory; null here. */
    virtual void* CreatePatchSlotState(void* memory);

    /** The model's processor for an engine patch slot, built in the processor memory; null here. */
    virtual PatchSlotProcessor* CreatePatchSlotProcessor(void* memory, int32_t modelIndex);

    /** The model's per-voice and per-vector states and the vector's output stage; null here. */
    virtual void* AllocateVoiceState(void* memory);
    virtual void* AllocateVoiceVectorState(void* memory);
    virtual VoiceVectorOutput* CreateVoiceVectorOutput(PatchVoiceVector& vector, void* memory);

    //==============================================================================
    // The voice state machine's calls, passed on to the voice's patch.
    /** Builds the vector's states on its first voice, starts the voice in its patch and lets the
        output stage begin the voice's lane; the output stage's answer.
    */
    bool StartVoice(ProgramVoice& voice);

    /** Stops the voice in its patch, frees its voice index and clears its lane. */
    void StopVoice(ProgramVoice& voice);

    void RetriggerVoice(ProgramVoice& voice, bool legato);
    void ReleaseVoice(ProgramVoice& voice);
    void FastReleaseVoice(ProgramVoice& voice);
    void FinishVoice(ProgramVoice& voice);
    bool NotifyVoice(ProgramVoice& voice, bool flag);

    /** A started voice moved into another vector of its patch; its lane state follows. */
    void MoveVoiceLane(ProgramVoice& voice, PatchVoiceVector& source, int32_t sourceLane);
    bool SendVoiceEvent(ProgramVoice& voice, uint8_t value);

    //==============================================================================
    const std::string& GetUuid() const { return uuid; }
    int32_t GetKind() const { return kind; }
    int32_t GetIndex() const { return index; }

    /** The registry's position of the model. */
    void SetIndex(int32_t newIndex) { index = newIndex; }

private:
    std::string uuid;
    int32_t kind;
    int32_t index = 0;
};

} // namespace Corvane
