#pragma once

#include "Engine/Voices/SoundingVoiceVector.h"
#include "Engine/Voices/SynthesisVoiceVector.h"
#include "Engine/Voices/VoiceVectorList.h"
#include "SubRate/Modulation/Modulators/VoiceModulatorEntry.h"

#include <array>
#include <cstdint>

namespace Corvane
{

class ProgramPatchBase;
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
    /** The pitch of a lane without a voice. */
    static constexpr float restingPitch = 69.0f;

    /** Empty lanes at the resting pitch, and the generator and lane seeds from the seed source. */
    PatchVoiceVector();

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

    /** The voices' initial pitches, from their patch at the start. */
    std::array<float, numLanes> noteValues{};

    //==============================================================================
    // The lanes' note values, which each voice writes in its own lane.
    const LaneBlock* GetLaneBlock() const override { return &laneBlock; }
    IntLanes GetNoteNumbers() const override { return noteNumbers; }
    IntLanes GetVelocities() const override { return velocities; }
    IntLanes GetReleaseVelocities() const override { return releaseVelocities; }

    /** The lanes' pitches as their voices started (the resting pitch in the others), which key
        tracking follows.
    */
    FloatLanes GetKeyValues() const override { return noteValues; }

    /** activeMask: the voice modulators run the lanes whose voices have started. */
    IntLanes GetActiveLaneMask() const override { return activeMask; }

    /** The voice modulator slot at the index (0 to 31), whose storage lies in the vector; null
        outside.
    */
    VoiceModulatorEntry* GetVoiceModulatorEntry(int32_t index) const override;

    /** The unison detune and thickness of the block, from the sound that plays the vector's patch;
        false without one.
    */
    bool GetUnisonSpread(int32_t& cents, float& position) const override;

    /** The unison stereo spread of that sound; 0 without one. */
    float GetSpreadFactor() const override;

    /** The system's "Master Tune" and the "Tune" of the track that plays the sound, in semitones;
        the master tune alone while the patch's program does not sound.
    */
    float GetTuneOffset() const override;

    /** Each voice's level factor: the lane's performance vector-envelope volume weight that the
        patch follows, 1.0 while it follows none.
    */
    FloatLanes GetVoiceOutputGains() const override;

    //==============================================================================
    // How far the voices vary from one another, from the "Voice Variation" of the vector's patch,
    // each amount taken with its modulations for these voices (lane 0); 0 without a patch or
    // without variation settings. "Master" counts in percent, an area's amount as the fraction of
    // its full range.

    /** "Master" x 0.01 x the "LFO" fraction. */
    float GetLfoVariationAmount() const override;

    /** "Master" x 0.01 x the "Envelope" fraction. */
    float GetEnvelopeVariationAmount() const override;

    /** "Master" times "Pitch", both in percent. */
    float GetPitchVariationProduct() const override;

    //==============================================================================
    // What the voices' modulation sources read of the sound that plays the vector's patch; the
    // answers of data without one while the patch's program does not sound.

    /** The sound's channel values as the block began. */
    const ChannelValues* GetChannelValues() const override;

    /** The sound's notes not yet released. */
    int32_t GetTrackSoundingNoteCount() const override;

    /** The patch's voices in the sound that are not yet released. */
    int32_t GetPatchVoiceCount() const override;

    /** The performance above the sound. */
    const PerformanceData* GetPerformanceData() const override;

    /** The program's macro modifiers, whose envelope macros the voices' envelopes follow. */
    const EnvelopeMacroModifiers* GetMacroModifiers() const override;

    /** The program's "Pitch LFO Frequency" macro. */
    float GetLfoFrequencyMacroShift() const override;

    /** The program's "Pitch LFO Intensity" macro, in both value sets: the program keeps one. */
    bool GetLfoMacroValues(float& first, float& second) const override;

    /** -1 for a lane whose voice started, else 0. */
    IntLanes activeMask{};
    IntLanes noteNumbers{};
    IntLanes pairNoteNumbers{};
    IntLanes velocities{};
    /** At most 64; 0 until the voice is released. */
    IntLanes releaseVelocities{};
    /** The note record's shared bipolar random value. */
    FloatLanes noteRandom{};
    /** The legato mask and the four random values each voice draws when it is assigned. */
    LaneBlock laneBlock;

    /** The next value of the vector's shared generator. */
    uint32_t NextRandom();

    /** Draws the lane's four random values: two in [0, 1), then two in [-1, 1). */
    void DrawLaneRandoms(int32_t lane);

    /** The generator's state and the seeds of the lanes' random sources. */
    uint32_t randomState = 0;
    std::array<uint32_t, numLanes> laneSeeds{};

    //==============================================================================
    // Each lane's layer value: the program's per-key value at the lane's note, smoothed.
    /** Target and value at the key value of the lane's note, at once. */
    void InitLayerValue(int32_t lane);

    /** Once per block: lanes whose target moved approach it at a rate by the size of the move (the
        smaller, the slower); every lane takes one step. The values after the step.
    */
    FloatLanes UpdateLayerValues();

    FloatLanes GetLayerValues() const;

    /** The program's value per key (128 entries) that the layer values follow; none gives 0. */
    const uint8_t* layerKeyValues = nullptr;
    FloatLanes layerValueTarget{};
    FloatLanes layerValueRate{};
    std::array<double, numLanes> layerValueCurrent{};

    //==============================================================================
    /** Whether the model runs a lane's voice, or any. */
    bool IsLaneBusy(int32_t lane) const { return GetLaneState(lane) != 0; }
    bool IsAnyLaneBusy() const;

    /** Back to the state of a vector without voices: the model's states and lanes empty, the note
        values zeroed, the pitches at rest and every modulator slot empty.
    */
    void ResetSharedState();

    /** The voice modulators' per-vector states of the four lanes, built in place by the modulators;
        kept here so that no note allocates. Empty: type -1 and no state.
    */
    mutable std::array<VoiceModulatorEntry, VoiceModulatorEntry::entriesPerVector> modulatorEntries{};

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

    /** The vector's place in the voice pool's array; -1 for a vector of its own. */
    int32_t vectorIndex = -1;
    /** The patch the vector plays for; null while it is free. */
    ProgramPatchBase* patch = nullptr;

    /** In the pool's free list or in the patch's list for its thread. */
    VoiceVectorLink<PatchVoiceVector> patchThreadLink;
    VoiceVectorLink<PatchVoiceVector> partialLink;

private:
    float LayerKeyValue(int32_t lane) const;

    std::array<ProgramVoice*, numLanes> voices{};
    std::array<int32_t, numLanes> laneStates{};
    uint32_t stateStamp = 0;
    bool inUse = false;
};

using PatchThreadVoiceList = VoiceVectorList<PatchVoiceVector, &PatchVoiceVector::patchThreadLink>;
using PartialVoiceVectorList = VoiceVectorList<PatchVoiceVector, &PatchVoiceVector::partialLink>;

} // namespace Corvane
