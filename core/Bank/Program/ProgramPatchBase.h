#pragma once

#include "Bank/Program/PatchVoiceVector.h"
#include "Bank/Program/Voices/VoiceVariationSettings.h"
#include "Engine/Slots/PatchSlotManager.h"
#include "Engine/Voices/NotePatch.h"
#include "Object/Loading/PoolObject.h"
#include "Object/Object.h"
#include "Object/ServerObject.h"
#include "Parameter/Objects/IntParameter.h"
#include "Parameter/Range/SlopedDiscreteRange.h"
#include "SubRate/Components/PanOutput/PanOutput.h"
#include "SubRate/Modulation/Costs/FixedSynthesisCostAllocationTracker.h"
#include "SubRate/Modulation/Modulators/CommonModulatorList.h"
#include "SubRate/Modulation/Modulators/DelayedActivationBase.h"
#include "SubRate/Modulation/Modulators/DynamicModulatorOwner.h"
#include "SubRate/Modulation/VectorEG/VectorEGPatch.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace google::protobuf
{
class Message;
}

namespace Corvane
{

class ChannelValues;
class MidiMessage;
class PatchSlotProcessor;
class Program;
class ProgramTrack;
class ProgramVoice;
class ScaleAndKeyList;
struct NoteOnEntry;
class SoundingProgramVoices;
class VoiceModelBase;
class WQ6SoundSource;
struct PatchVoiceValues;

/** What a note-on does while a patch still has voices of the note on the channel. */
enum class SameNotePolicy : int32_t
{
    /** The patch plays no voice for the note. */
    skip = 0,
    /** The sounding voices are quick-released. */
    quickRelease = 1,
    /** The sounding voices are quick-released only under "Single Trigger"; otherwise they go on. */
    quickReleaseUnderSingleTrigger = 2,
};

/** One layer of a program, made by a voice model: what every model's patch shares (transposition,
    damper behaviour, delay, key and velocity zones, voice variation, modulators and output) and the
    questions through which the program and the engine drive the model.

    The patch is a modulation context below its program's (modulator source ids 586 to 713, source
    name "Patch"); every object below it finds it as its enclosing patch. Its parameters are built
    unnamed; a model's patch class calls Initialise to name them and make them children, and the off
    patch never does.

    On the engine side an engaged patch holds its model's fixed synthesis cost and one of the
    engine's patch slots; without a free slot it waits, activation pending, and takes one in the
    first block in which one is free. Its voices sit in voice vectors, four to a vector, listed per
    synthesis thread, and follow the performance's vector envelopes. Everything there runs on the
    engine's threads.
*/
class ProgramPatchBase : public ServerObject,
                         public DynamicModulatorOwner<CommonModulatorList>,
                         public DelayedActivationBase,
                         public VectorEGPatch,
                         public NotePatch
{
public:
    static constexpr int32_t firstModulatorSourceId = 586;

    /** randomPan: whether "Output" has "Random Pan". */
    ProgramPatchBase(VoiceModelBase* voiceModel, Program* program, bool randomPan);

    /** Empties the modulation matrix while the context still stands. */
    ~ProgramPatchBase() override;

    /** Names and appends the shared children in their order, then runs the enablement rule. */
    virtual void Initialise();

    //==============================================================================
    // The shared part of a model's patch message: Message has the fields modulator (repeated),
    // transpose, damper_control, trigger_on_key_off, delay, half_damper, key_zone, velocity_zone,
    // voice_variation and output.
    template <typename Message> void WriteCommonToMessage(Message& message);

    /** Reads the same fields; absent ones read as their defaults, the optional ones only where the
        model supports them.
    */
    template <typename Message> void ReadCommonFromMessage(const Message& message);

    /** Writes "Output" into the PanOutput field "output" of a model's patch message; nothing for a
        message without one. A model that keeps its output elsewhere overrides the pair.
    */
    virtual void WritePanOutput(google::protobuf::Message& message);

    /** Reads "Output" from that field, from its default instance when the field is absent; nothing
        for a message without one.
    */
    virtual void ReadPanOutput(const google::protobuf::Message& message);

    //==============================================================================
    Program* GetProgram() const { return program; }
    VoiceModelBase* GetVoiceModel() const { return voiceModel; }

    /** The track the program sits on, or null. */
    ProgramTrack* GetInstrumentTrack() const { return track; }

    /** The track's performance, or null. */
    ServerObject* GetPerformance() const;

    //==============================================================================
    // What the vector-envelope pool asks when a voice of the patch starts.

    /** The track's performance as its vector envelopes see it; null without one. */
    VectorEGPerformance* GetVectorEGPerformance() override;

    /** The program assigns its voices mono. */
    bool IsMono() override;

    /** The track's standard arpeggiator runs. */
    bool IsArpeggiatorRunning() override;

    /** The volume weight of the performance vector envelope (0 to 3) by which the levels of the
        patch's voices are multiplied: the one the track selects while the engine runs the
        performance's vector envelopes and the envelope's "Volume Control" is on; -1 otherwise.
    */
    int32_t GetVectorVolumeWeightIndex();

    //==============================================================================

    /** The voices of the program's sounding data, or null while the program does not sound. */
    SoundingProgramVoices* GetSoundingVoices() const;

    /** Program "Octave" x 12 + program "Transpose" + this "Transpose", in semitones. */
    int32_t GetTransposedNote();

    int32_t GetPatchIndex() const { return patchIndex.load(); }
    void SetPatchIndex(int32_t index) { patchIndex.store(index); }

    /** Whether the patch takes part in the engine's work (set by its slot). */
    bool IsEngaged() const { return engaged.load(); }
    void SetEngaged(bool isEngaged) { engaged.store(isEngaged); }

    //==============================================================================
    // What the model answers.
    virtual bool IsNoteHeld(int32_t note);
    virtual bool HandlesSoftPedal();
    virtual bool SupportsHalfDamper();
    virtual bool SupportsTriggerOnKeyOff();

    static constexpr int32_t voiceStartNotReady = 0;
    static constexpr int32_t voiceStartNormal = 1;
    static constexpr int32_t voiceStartImmediate = 2;
    virtual int32_t GetVoiceStartMode();

    virtual bool SupportsUnison();
    virtual bool SupportsChordProcessor();
    virtual bool SupportsDuoMode();
    virtual bool HasVoiceVariation();

    /** Whether the model's notes may play a wave sequence: then the note-on gives every two voices
        of a note one wave-sequencer block, which they share. False here.
    */
    virtual bool PlaysWaveSequences() { return false; }

    /** A patch's own scale list and the selection in it. */
    struct OwnScale
    {
        ScaleAndKeyList* list = nullptr;
        IntParameter* selection = nullptr;
    };

    /** The patch's own scale, for a model whose patches have one; none here, and the patch's voices
        play the program's scale.
    */
    virtual OwnScale GetOwnScale() { return {}; }

    /** What a note-on does while the patch still has voices of the note on the channel. */
    virtual SameNotePolicy GetSameNotePolicy(int32_t note, int32_t channel, int32_t exclusiveGroup);
    virtual int32_t GetExclusiveGroup(int32_t note);
    virtual int32_t GetVoiceCountHint(bool flag);
    virtual bool GetHalfDamperDefault();
    virtual int32_t GetVoiceVectorCost();

    /** Starts loading what the model plays from (its samples), reporting to the listener; nothing
        for a model without such data.
    */
    virtual void StartSampleLoading(PoolObject::LoadStatusListener* listener, bool flag);

    /** Frees what the model holds for the patch; the patch is leaving the program or its slot. */
    virtual void ReleaseVoiceModelResources();

    /** The program was attached to a track, or detached (null). */
    virtual void SetTrack(ProgramTrack* newTrack);

    /** The modulators of the model's own object, when it has one. */
    virtual CommonModulatorList* GetVoiceModelModulators();

    /** {0, the reserved fixed cost + the modulators' fixed costs, 0}. */
    virtual void GetCost(CostRecord& record);

    //==============================================================================
    // The engine side: engagement, the block and the synthesis threads. Engine threads only.
    static constexpr int32_t numSynthesisThreads = 3;
    static constexpr const char* insufficientCostWarning = "Insufficient Fixed Cost For Patch";

    /** Reserves the cost and a place in the patch-slot budget; active at once when a slot is free and
        nothing asks for delay, else pending.
    */
    void Engage(bool delayed);

    /** Takes the patch slot and binds the model's slot state and processor to it. */
    void Activate() override;

    /** Gives back slot, slot budget, modulator costs and fixed cost; the voice indices are free. */
    void Deactivate() override;

    /** A pending patch becomes active once its cost is committed and it holds a slot. */
    bool IsActivationDue() override;

    /** Commits the cost and takes the lowest free patch slot; true when both are held. */
    bool AllocatePatchSlot();

    /** The patch's block on its synthesis thread: the activation step, then the model's block. */
    void ProcessBlock(int32_t thread);
    void ProcessThreadList(int32_t thread);
    void FinishThreadList(int32_t thread);
    void ProcessSlotFirstStage();
    void ProcessSlotSecondStage();

    /** Hands finished voices back and packs the voices that still run into fewer vectors. */
    void CollectFinishedVoices();
    void CompactVoiceVectors();

    /** Quick-releases the voices of the patch's list in its sounding program. */
    void QuickReleaseVoices();

    /** The record and processor of the patch's slot; null when the patch holds none or its model uses
        no slot.
    */
    PatchSlotRecord* GetPatchSlotRecord();
    PatchSlotProcessor* GetPatchSlotProcessor();

    /** Whether the patch's slot in the program is paused. */
    bool IsSlotPaused();

    int32_t GetPatchSlotIndex() const { return patchSlotIndex; }
    bool IsCountedInSlotBudget() const { return countedInSlotBudget; }
    int32_t GetCostState() const { return costTracker.GetState(); }
    int32_t GetThreadIndex() const { return threadIndex; }
    void SetThreadIndex(int32_t thread) { threadIndex = thread; }
    void SetActivationBlocked(bool blocked) { activationBlocked = blocked; }

    PatchThreadVoiceList& GetThreadVoiceList(int32_t thread)
    {
        return threadVoiceLists[static_cast<size_t>(thread)];
    }
    PartialVoiceVectorList& GetPartialVectors() { return partialVectors; }

    //==============================================================================
    // The model's engine work; nothing here unless said.
    virtual void OnSlotBound() {}
    virtual void OnActivationStarted() {}
    virtual void OnActivationPrepared() {}
    virtual bool OnActivated() { return true; }
    virtual void OnDeactivate() {}
    virtual void OnDeactivating() {}
    virtual void PrepareBlock() {}
    virtual void ProcessBlock() {}
    virtual void PrepareThreadVoices(PatchThreadVoiceList&) {}
    virtual void ProcessThreadVoices(PatchThreadVoiceList&) {}
    virtual void FinishThreadVoices(PatchThreadVoiceList&) {}

    /** The model lets go of the samples it plays from, and takes them up again (refresh: they may
        have changed under it) once they can be used again.
    */
    virtual void DropSampleReferences() {}
    virtual void RefreshSamples(bool /*refresh*/) {}

    /** The model's own work once per block, before and after the block's events reach the voices. */
    virtual void ProcessBlockBeforeEvents() {}
    virtual void ProcessBlockAfterEvents() {}

    /** Whether the voice has ended and can go back to the pool; the model decides (false here). */
    virtual bool IsVoiceFinished(ProgramVoice& voice, bool flag);

    //==============================================================================
    // Notes and voices; engine thread.
    /** Adds the voices the patch makes for the note to the entry: nothing on a channel the model does
        not take or outside the zones; else the model's note-on with the transposed note, its velocity
        softened by the soft pedal, and every voice it adds gets the zone gain.
    */
    void NoteOn(const MidiMessage& message, int32_t unisonCount, NoteOnEntry& entry);

    /** The model adds the voices the transposed note starts to the entry; none here. */
    virtual void NoteOn(const MidiMessage& transposed, NoteOnEntry& entry);

    /** The patch's and the track's key and velocity zone weights with the unison gain. A note-on of
        velocity 0 counts as velocity 64.
    */
    float GetZoneGain(const MidiMessage& message, int32_t unisonCount);

    /** With controller 67 at 64 or more, the velocity 8 to 15 lower and at least 1, unless the model
        handles the soft pedal itself.
    */
    int32_t ApplySoftPedal(const ChannelValues* controllers, int32_t velocity);

    /** The hash of "CMT ID", the track's position in its performance and the patch's index. */
    uint8_t GetVoiceGroupKey();

    /** Gives the voice the lowest free voice index (-1 when all are taken) and its key, then
        initialises and starts it in the model.
    */
    virtual bool StartVoice(ProgramVoice& voice);
    void FreeVoiceIndex(ProgramVoice& voice);
    int32_t CountVoiceIndicesInUse() const { return voiceIndexBits.count; }

    /** Adds to the patch's voice count and the voice pool's. */
    void AddVoiceCount(int32_t count);
    int32_t GetVoiceCount() const { return voiceCount; }

    /** The voice's note in lane 0. */
    virtual FloatLanes GetVoiceNoteValue(ProgramVoice& voice);

    virtual void OnVoiceVectorStarted(PatchVoiceVector&) {}
    virtual void InitialiseVoice(ProgramVoice&) {}
    virtual bool StartVoiceModel(ProgramVoice&) { return true; }
    virtual void RetriggerVoice(ProgramVoice& voice, bool legato);
    virtual void RetriggerVoiceModel(ProgramVoice& voice, bool legato);
    virtual void ReleaseVoice(ProgramVoice& voice);
    virtual void ReleaseVoiceModel(ProgramVoice&) {}
    virtual void FastReleaseVoice(ProgramVoice&) {}
    virtual void FinishVoice(ProgramVoice&) {}
    virtual void StopVoice(ProgramVoice&) {}
    virtual bool NotifyVoice(ProgramVoice&, bool) { return false; }

    /** A started voice moved from the source vector's lane into its vector's: the model's state of
        the lane follows it. Nothing here, for models that keep none per lane.
    */
    virtual void MoveVoiceLane(ProgramVoice&, PatchVoiceVector& /*source*/, int32_t /*sourceLane*/) {}

    /** What stealing ranks a started voice by: the patch's current gain for it and the loudest of
        the model's levels in its lane; 1 here. Whether the model reports it releasing; false here.
    */
    virtual float GetVoiceGain(ProgramVoice&) { return 1.0f; }
    virtual float GetVoiceLevel(ProgramVoice&) { return 1.0f; }
    virtual bool IsVoiceReleasing(ProgramVoice&) { return false; }

    /** The voice pool's counts of the patch's voices: given to notes, promised to notes that reserved
        them, and finishing after a steal. Audio side only.
    */
    struct PoolVoiceCounts
    {
        int32_t allocated = 0;
        int32_t reserved = 0;
        int32_t finishing = 0;
    };
    PoolVoiceCounts& GetPoolVoiceCounts() { return poolVoiceCounts; }

    /** What a wave sequence drives of the voice: the values the patch keeps for the voice's vector,
        and the voice's sound as the sequence's step lanes play it. Null for a model that keeps none.
    */
    virtual PatchVoiceValues* GetVoiceValues(ProgramVoice&) { return nullptr; }
    virtual WQ6SoundSource* GetWaveSequenceSource(ProgramVoice&) { return nullptr; }

    /** A started voice's key went up, or is held by sostenuto (1) or the damper (2); nothing here. */
    virtual void VoiceKeyReleased(ProgramVoice&, int32_t /*velocity*/, int32_t /*holdKind*/) {}

    /** The patch's answer to an 8-bit event for the voice; false here. */
    virtual bool HandleVoiceEvent(ProgramVoice&, uint8_t /*value*/) { return false; }

    //==============================================================================
    void ChildValueChanged(Object* child, ChangeMode changeMode) override;
    ObjectTree* GetObjectTree() override;
    ServerObject* GetEnclosingPatch() override;
    ModulationContext* GetModulationScope() override;
    ServerObject* GetOwnerObject() override;

    PanOutput& GetOutput() { return output; }
    IntParameter& GetTranspose() { return transpose; }
    BoolParameter& GetDamperControl() { return damperControl; }
    BoolParameter& GetHalfDamper() { return halfDamper; }
    BoolParameter& GetTriggerOnKeyOff() { return triggerOnKeyOff; }
    IntParameter& GetDelay() { return delay; }
    SlopedDiscreteRange& GetKeyZone() { return keyZone; }
    SlopedDiscreteRange& GetVelocityZone() { return velocityZone; }
    VoiceVariationSettings* GetVoiceVariation() { return voiceVariation.get(); }

protected:
    /** The voice indices in use: 128 bits and their count. */
    struct VoiceIndexSet
    {
        std::array<uint64_t, 2> bits{};
        int32_t count = 0;
    };
    VoiceIndexSet voiceIndexBits;
    int32_t maxVoiceIndices;
    int32_t voiceCount = 0;

    /** "Delay" and "Damper Control" only while "Trigger on Key Off" is off, and the other way round. */
    void UpdateEnablement();

private:
    /** Quick-releases the patch's voices before "Trigger on Key Off" changes. */
    class PatchQuickReleaseListener : public Object::Listener
    {
    public:
        explicit PatchQuickReleaseListener(ProgramPatchBase& owner)
            : patch(owner)
        {
        }
        void ObjectValueAboutToChange(Object* object) override;

    private:
        ProgramPatchBase& patch;
    };

    VoiceModelBase* voiceModel;
    Program* program;
    ProgramTrack* track = nullptr;
    std::atomic<int32_t> patchIndex{0};
    std::atomic<bool> engaged{false};

    PanOutput output;
    IntParameter transpose;
    BoolParameter damperControl;
    BoolParameter halfDamper;
    BoolParameter triggerOnKeyOff;
    IntParameter delay;
    SlopedDiscreteRange keyZone{"Key Zone"};
    SlopedDiscreteRange velocityZone{"Velocity Zone"};
    std::unique_ptr<VoiceVariationSettings> voiceVariation;
    PatchQuickReleaseListener quickReleaseListener{*this};

    // The engine side.
    std::array<PatchThreadVoiceList, numSynthesisThreads> threadVoiceLists;
    PartialVoiceVectorList partialVectors;
    PoolVoiceCounts poolVoiceCounts;
    FixedSynthesisCostAllocationTracker costTracker{this};
    int32_t patchSlotIndex = -1;
    int32_t threadIndex = 0;
    bool usesPatchSlot;
    bool countedInSlotBudget = false;
    bool activationBlocked = false;
};

//==============================================================================
template <typename Message> void ProgramPatchBase::WriteCommonToMessage(Message& message)
{
    GetModulatorList().WriteToMessage(*message.mutable_modulator());
    transpose.CopyToIntParameterMessage(*message.mutable_transpose());
    damperControl.CopyToBoolParameterMessage(*message.mutable_damper_control());
    delay.CopyToFloatParameterMessage(*message.mutable_delay());
    if (SupportsHalfDamper())
        halfDamper.CopyToBoolParameterMessage(*message.mutable_half_damper());
    if (SupportsTriggerOnKeyOff())
        triggerOnKeyOff.CopyToBoolParameterMessage(*message.mutable_trigger_on_key_off());
    keyZone.WriteToMessage(*message.mutable_key_zone());
    velocityZone.WriteToMessage(*message.mutable_velocity_zone());
    if (voiceVariation != nullptr)
        voiceVariation->WriteToMessage(*message.mutable_voice_variation());
    WritePanOutput(message);
}

template <typename Message> void ProgramPatchBase::ReadCommonFromMessage(const Message& message)
{
    GetModulatorList().ReadFromMessage(message.modulator());
    transpose.CopyFromIntParameterMessage(message.transpose());
    damperControl.CopyFromBoolParameterMessage(message.damper_control());
    if (SupportsTriggerOnKeyOff())
        triggerOnKeyOff.CopyFromBoolParameterMessage(message.trigger_on_key_off());
    delay.CopyFromFloatParameterMessage(message.delay());
    if (SupportsHalfDamper())
        halfDamper.CopyFromBoolParameterMessage(message.half_damper());
    keyZone.ReadFromMessage(message.key_zone());
    velocityZone.ReadFromMessage(message.velocity_zone());
    if (voiceVariation != nullptr)
        voiceVariation->ReadFromMessage(message.voice_variation());
    ReadPanOutput(message);
}

} // namespace Corvane
