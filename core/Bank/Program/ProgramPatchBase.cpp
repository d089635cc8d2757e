/*
 * Implements the part that every model's patch shares. The constructor ties the patch to its
 * program's engine context and modulation scope, and takes the track from the program. Initialise
 * names the shared parameters and adds them as children in a fixed order. The PanOutput "output"
 * field is read and written through protobuf reflection, so any model's patch message works
 * without knowing its type. The virtual answers here are the defaults a model overrides. A
 * listener on "Trigger on Key Off" quick-releases the patch's sounding voices on the engine thread
 * before that value changes.
 */
#include "Bank/Program/ProgramPatchBase.h"

#include "Bank/Performance/Performance.h"
#include "Bank/Program/Program.h"
#include "Bank/Program/ProgramTrack.h"
#include "Bank/Program/VoiceModelBase.h"
#include "Bank/Program/Voices/SoundingProgramVoices.h"
#include "Engine/EngineContext.h"
#include "Parameter/Descriptors/Voice/SynthLimits.h"
#include "Parameter/Static/PerformanceDescriptors.h"
#include "Parameter/Static/ProgramDescriptors.h"
#include "Parameter/Static/SharedDescriptors.h"
#include "SubRate/Modulation/Routing/ModulationMatrix.h"
#include "SubRate/Modulation/VectorEG/ClassicVectorEG.h"
#include "SubRate/Modulation/VectorEG/VectorEGPerformance.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

namespace Corvane
{

namespace
{

// Matches the 128 bits of VoiceIndexSet.
constexpr int32_t voiceIndexCapacity = 128;

int32_t MaxVoiceIndices()
{
    const int32_t voices = SynthLimits::GetMaxNumVoices();
    // A limit outside 1 to 128 falls back to 128: 0 or 200 gives 128, and 64 stays 64.
    return voices >= 1 && voices <= voiceIndexCapacity ? voices : voiceIndexCapacity;
}

EngineContext* EngineContextOf(Program* program)
{
    // A null program gives a null context, so a patch can be built without a program.
    return program != nullptr ? EngineContextOf(program->GetObjectTree()) : nullptr;
}

ModulationContext* ContextOf(Program* program)
{
    return program != nullptr ? program->GetModulationScope() : nullptr;
}

/** The singular PanOutput field "output" of a patch message, or null. */
const google::protobuf::FieldDescriptor* PatchOutputField(const google::protobuf::Message& message)
{
    // Null when the field is absent, repeated, or of a type other than PanOutput; both readers
    // then do nothing.
    const google::protobuf::FieldDescriptor* field = message.GetDescriptor()->FindFieldByName("output");
    const bool isOutput = field != nullptr && !field->is_repeated() &&
                          field->message_type() == ZelmProtocolMessage::PanOutput::descriptor();
    return isOutput ? field : nullptr;
}

} // namespace

// The modulator owner takes its engine context and scope from the program at construction, so the
// patch cannot be moved to another program's context later. The track is taken here and changed
// only by SetTrack.
ProgramPatchBase::ProgramPatchBase(VoiceModelBase* model, Program* owningProgram, bool randomPan)
    : ServerObject("Object")
    , DynamicModulatorOwner(EngineContextOf(owningProgram), ContextOf(owningProgram),
                            "Modulation Source Patch", "Modulation Target Patch", "Patch",
                            firstModulatorSourceId)
    , DelayedActivationBase(nullptr)
    , maxVoiceIndices(MaxVoiceIndices())
    , voiceModel(model)
    , program(owningProgram)
    , track(owningProgram != nullptr ? owningProgram->GetTrack() : nullptr)
    , output("Output", randomPan)
    , usesPatchSlot(model != nullptr && model->UsesPatchSlot())
{
}

ProgramPatchBase::~ProgramPatchBase()
{
    // Detaches the listener, declared after triggerOnKeyOff and so destroyed first, so the
    // parameter holds no pointer to it.
    triggerOnKeyOff.RemoveListener(&quickReleaseListener);
    ClearModulationMatrix();
}

void ProgramPatchBase::Initialise()
{
    SharedDescriptors& shared = SharedDescriptors::Get();
    ProgramDescriptors& programDescriptors = ProgramDescriptors::Get();

    // The order of these calls fixes the order of the children. Optional parameters a model does
    // not support are never added as children and stay unnamed.
    AddParameter(transpose, "Transpose", &programDescriptors.patchTranspose, Value(0));
    AddParameter(damperControl, "Damper Control", &shared.boolFixed, Value(0));
    if (SupportsHalfDamper())
        AddParameter(halfDamper, "Enable Half-Damper", &shared.boolFixed,
                     Value(GetHalfDamperDefault() ? 1 : 0));
    if (SupportsTriggerOnKeyOff())
    {
        AddParameter(triggerOnKeyOff, "Trigger on Key Off", &shared.boolFixed, Value(0));
        // The listener is only added when trigger on key off is supported.
        triggerOnKeyOff.AddListener(&quickReleaseListener);
    }
    AddParameter(delay, "Delay", &programDescriptors.patchDelayTime, Value(0));

    keyZone.InitializeKeyZone(&programDescriptors.keyFadeRange);
    AddChild(&keyZone);
    velocityZone.InitializeVelocityZone(&programDescriptors.velocityFadeRange);
    AddChild(&velocityZone);

    if (HasVoiceVariation())
    {
        // Running Initialise again replaces the variation child instead of adding a second one.
        if (voiceVariation != nullptr)
            RemoveChildren(IndexOfChild(voiceVariation.get()), 1, false);
        voiceVariation = std::make_unique<VoiceVariationSettings>();
        AddChild(voiceVariation.get());
    }

    AddChild(&GetModulatorList());
    AddChild(&GetModulationMatrix());
    // Applied once, so enablement matches the default values before any change arrives.
    UpdateEnablement();
}

//==============================================================================
ServerObject* ProgramPatchBase::GetPerformance() const
{
    return track != nullptr ? track->GetPerformance() : nullptr;
}

VectorEGPerformance* ProgramPatchBase::GetVectorEGPerformance()
{
    return dynamic_cast<VectorEGPerformance*>(GetPerformance());
}

bool ProgramPatchBase::IsMono()
{
    return program != nullptr && program->GetVoiceAssignment().IsMono();
}

bool ProgramPatchBase::IsArpeggiatorRunning()
{
    return track != nullptr && track->IsArpeggiatorRunning();
}

int32_t ProgramPatchBase::GetVectorVolumeWeightIndex()
{
    const int32_t index = track != nullptr ? track->GetVectorEGVolumeOutput() : -1;
    // Only weights 0 to 3 exist; any other track selection means no weighting.
    if (index < 0 || index > 3)
        return -1;
    // Without the engine's envelopes nobody writes the weights: they would silence the voices.
    auto* performance = dynamic_cast<Performance*>(GetPerformance());
    if (performance == nullptr || performance->GetVectorEGPool() == nullptr ||
        !performance->GetVectorEG().IsVolumeControlOn())
        return -1;
    return index;
}

SoundingProgramVoices* ProgramPatchBase::GetSoundingVoices() const
{
    return program != nullptr ? program->GetSoundingVoices() : nullptr;
}

int32_t ProgramPatchBase::GetTransposedNote()
{
    // Example: patch transpose 2, program octave -1 and program transpose 3 give 2 − 12 + 3 = −7.
    int32_t semitones = transpose.GetValue().GetInt();
    if (program != nullptr)
        semitones += Program::semitonesPerOctave * program->GetOctave().GetValue().GetInt() +
                     program->GetTranspose().GetValue().GetInt();
    return semitones;
}

void ProgramPatchBase::WritePanOutput(google::protobuf::Message& message)
{
    const google::protobuf::FieldDescriptor* field = PatchOutputField(message);
    if (field == nullptr)
        return;
    // Copied over as a whole: a message the output writes afresh, as every stored form starts.
    ZelmProtocolMessage::PanOutput written;
    output.WriteToMessage(written);
    // CopyFrom replaces the whole stored field with what the output wrote.
    message.GetReflection()->MutableMessage(&message, field)->CopyFrom(written);
}

void ProgramPatchBase::ReadPanOutput(const google::protobuf::Message& message)
{
    const google::protobuf::FieldDescriptor* field = PatchOutputField(message);
    if (field == nullptr)
        return;
    // An absent field answers its type's default instance. The copy also serves a message that is
    // not of the generated class, such as a dynamic one of the same type.
    ZelmProtocolMessage::PanOutput stored;
    stored.CopyFrom(message.GetReflection()->GetMessage(message, field));
    output.ReadFromMessage(stored);
}

//==============================================================================
bool ProgramPatchBase::IsNoteHeld(int32_t)
{
    // The defaults below answer for a model that overrides nothing: no held notes and no
    // soft-pedal handling, while half-damper, trigger on key off, unison and chords are all
    // supported.
    return false;
}

bool ProgramPatchBase::HandlesSoftPedal()
{
    return false;
}

bool ProgramPatchBase::SupportsHalfDamper()
{
    return true;
}

bool ProgramPatchBase::SupportsTriggerOnKeyOff()
{
    return true;
}

int32_t ProgramPatchBase::GetVoiceStartMode()
{
    // A normal start passes Program::AllPatchesReady but fails Program::CheckAllPatches.
    return voiceStartNormal;
}

bool ProgramPatchBase::SupportsUnison()
{
    return true;
}

bool ProgramPatchBase::SupportsChordProcessor()
{
    return true;
}

bool ProgramPatchBase::SupportsDuoMode()
{
    return false;
}

bool ProgramPatchBase::HasVoiceVariation()
{
    return false;
}

SameNotePolicy ProgramPatchBase::GetSameNotePolicy(int32_t, int32_t, int32_t)
{
    return SameNotePolicy::quickReleaseUnderSingleTrigger;
}

int32_t ProgramPatchBase::GetExclusiveGroup(int32_t)
{
    return 0;
}

int32_t ProgramPatchBase::GetVoiceCountHint(bool)
{
    // The same hint of 3 whatever the flag.
    return 3;
}

bool ProgramPatchBase::GetHalfDamperDefault()
{
    return false;
}

int32_t ProgramPatchBase::GetVoiceVectorCost()
{
    // Zero without a model.
    return voiceModel != nullptr ? voiceModel->GetVoiceVectorCost() : 0;
}

void ProgramPatchBase::StartSampleLoading(PoolObject::LoadStatusListener*, bool) {}

void ProgramPatchBase::ReleaseVoiceModelResources() {}

void ProgramPatchBase::SetTrack(ProgramTrack* newTrack)
{
    // Only the track changes; the program stays the one given at construction.
    track = newTrack;
}

CommonModulatorList* ProgramPatchBase::GetVoiceModelModulators()
{
    return nullptr;
}

//==============================================================================
void ProgramPatchBase::ChildValueChanged(Object* child, ChangeMode changeMode)
{
    // The base class handles the change first, then the enablement rule runs again for the two
    // values it depends on.
    ServerObject::ChildValueChanged(child, changeMode);
    if (child == &damperControl || child == &triggerOnKeyOff)
        UpdateEnablement();
}

void ProgramPatchBase::UpdateEnablement()
{
    // Turning trigger on key off on disables delay and damper control; turning damper control on
    // disables trigger on key off. The values themselves are kept.
    const bool keyOff = triggerOnKeyOff.GetValue().GetInt() != 0;
    delay.SetEnabled(!keyOff);
    damperControl.SetEnabled(!keyOff);
    triggerOnKeyOff.SetEnabled(damperControl.GetValue().GetInt() == 0);
}

ObjectTree* ProgramPatchBase::GetObjectTree()
{
    // Takes the tree from the modulation-context base, which settles which base supplies it.
    return ModulationContext::GetObjectTree();
}

ServerObject* ProgramPatchBase::GetEnclosingPatch()
{
    // The patch answers as its own enclosing patch, scope and owner, so objects below it find it.
    return this;
}

ModulationContext* ProgramPatchBase::GetModulationScope()
{
    return this;
}

ServerObject* ProgramPatchBase::GetOwnerObject()
{
    return this;
}

//==============================================================================
void ProgramPatchBase::PatchQuickReleaseListener::ObjectValueAboutToChange(Object*)
{
    // Voices started under one trigger mode must not end under the other.
    patch.CallOnEngineThread(
        [this]
        {
            if (patch.IsEngaged())
                patch.QuickReleaseVoices();
        });
}

} // namespace Corvane
