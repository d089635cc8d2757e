#pragma once

#include "Bank/Program/VoiceVariationSettings.h"
#include "Object/Loading/PoolObject.h"
#include "Object/Object.h"
#include "Object/ServerObject.h"
#include "Parameter/IntParameter.h"
#include "Parameter/Range/SlopedDiscreteRange.h"
#include "SubRate/Components/PanOutput/PanOutput.h"
#include "SubRate/Modulation/CommonModulatorList.h"
#include "SubRate/Modulation/DynamicModulatorOwner.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Corvane
{

class Program;
class ProgramTrack;
class SoundingProgramVoices;
class VoiceModelBase;

/** One layer of a program, made by a voice model: what every model's patch shares (transposition,
    damper behaviour, delay, key and velocity zones, voice variation, modulators and output) and the
    questions through which the program and the engine drive the model.

    The patch is a modulation context below its program's (modulator source ids 586 to 713, source
    name "Patch"); every object below it finds it as its enclosing patch. Its parameters are built
    unnamed; a model's patch class calls Initialise to name them and make them children, and the off
    patch never does.
*/
class ProgramPatchBase : public ServerObject, public DynamicModulatorOwner<CommonModulatorList>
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

    //==============================================================================
    Program* GetProgram() const { return program; }
    VoiceModelBase* GetVoiceModel() const { return voiceModel; }

    /** The track the program sits on, or null. */
    ProgramTrack* GetInstrumentTrack() const { return track; }

    /** The track's performance, or null. */
    ServerObject* GetPerformance() const;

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

    /** At a note-on while the patch still has voices of the note on the channel: 0 skips the patch,
        1 quick-releases them, 2 or more quick-releases them only under "Single Trigger".
    */
    virtual int32_t GetSameNotePolicy(int32_t note, int32_t channel, int32_t exclusiveGroup);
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

    //==============================================================================
    void ChildValueChanged(Object* child, int32_t changeMode) override;
    EngineContext* GetEngineContext() override;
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
    output.WriteToMessage(*message.mutable_output());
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
    output.ReadFromMessage(message.output());
}

} // namespace Corvane
