/*
 * Builds a program's object tree and registers the program as listener on five voice-assignment
 * parameters; the destructor detaches and tears them down. Attaching to a track uses ExcessOver to
 * trim patches and insert effects from the end, so the performance's budgets hold once this
 * program replaces the track's current one. It then rebinds modulation sources, the effect rack
 * and each patch to the new track. Reading a message rebuilds the lists under the edit lock and
 * splits older transpositions, while writing mirrors it. Voice-assignment edits that alter held
 * voices schedule a quick release on the engine thread.
 */
#include "Bank/Program/Program.h"

#include "Bank/Effect/EffectRackOwner.h"
#include "Bank/Program/ProgramTrack.h"
#include "Bank/Program/Voices/SoundingProgramVoices.h"
#include "Bank/Scales/ScaleAndKey.h"
#include "Object/Product/ProductBase.h"
#include "Parameter/Descriptors/Voice/SynthLimits.h"
#include "Parameter/Signal/RandomSeed.h"
#include "Parameter/Signal/SeedSource.h"
#include "Parameter/Static/ProgramDescriptors.h"
#include "Parameter/Static/SharedDescriptors.h"
#include "SubRate/Modulation/Routing/ModulationMatrix.h"

#include <algorithm>

namespace Corvane
{

namespace
{

// Inclusive bounds checked by FindModulationSource; ids in this range go to the macro modifiers
// instead of the modulator list.
constexpr int32_t firstMacroSourceId = 271;
constexpr int32_t lastMacroSourceId = 311;

ModulationContext* PerformanceContextOf(ProgramTrack* track)
{
    return track != nullptr ? track->GetPerformanceContext() : nullptr;
}

EffectRackOwner* RackOwnerOf(ProgramTrack* track)
{
    return track != nullptr ? track->GetEffectRackOwner() : nullptr;
}

/** How many entries of a list go from its end so that what is in use elsewhere, plus what comes,
    minus what leaves, stays within the budget.
*/
int32_t ExcessOver(int32_t inUse, int32_t incoming, int32_t outgoing, int32_t budget)
{
    // Example: 10 in use, 4 incoming, 3 outgoing, budget 8 gives 10 + 4 - 8 - 3 = 3 to drop. With
    // 6 in use the sum is negative and max gives 0. The min keeps the result within the incoming
    // count, since only the incoming list is trimmed.
    return std::min(std::max(0, inUse + incoming - budget - outgoing), incoming);
}

void DeleteModulations(IntParameter& parameter)
{
    // Deletes all children of the parameter at once in direct change mode; ReadLegacyTransposition
    // calls it after setting each value.
    parameter.DeleteChild(0, parameter.GetNumChildren(), ServerObject::directChangeMode);
}

} // namespace

Program::Program(const char* objectName, EngineContext* context, ProgramTrack* programTrack)
    : StorableServerObject(objectName)
    , DynamicModulatorOwner(context, PerformanceContextOf(programTrack), "Modulation Source Program",
                            "Modulation Target Program", "Program", firstModulatorSourceId)
    , engineContext(context)
    , track(programTrack)
    , randomSeed(SeedSource::Take(&randomSeed))
    , volumeDescriptor("Program Volume", SynthLimits::GetMaxProgramVolume(), false)
    , macroModifiers(this)
    , effectRack(context, "Effect Rack", RackOwnerOf(programTrack),
                 programTrack != nullptr ? programTrack->GetEqTrack() : nullptr)
{
    SharedDescriptors& shared = SharedDescriptors::Get();
    ProgramDescriptors& program = ProgramDescriptors::Get();

    AddParameter(name, "Name", &shared.nameString, Value(std::string("Test Name")));
    AddChild(&voiceAssign);
    AddChild(&macroModifiers);
    AddChild(&patches);
    AddChild(&GetModulatorList());
    AddChild(&GetModulationMatrix());
    AddChild(&effectRack);
    AddChild(&scaleList);
    AddChild(&scale);
    AddParameter(octave, "Octave", &program.programOctave, Value(0));
    AddParameter(transpose, "Transpose", &program.programTranspose, Value(0));
    AddParameter(randomPitchRange, "Random Pitch Range", &program.programRandomPitch, Value(0));
    AddParameter(volume, "Volume", &volumeDescriptor, Value(0));
    AddChild(&mixerMidiControl);

    // ObjectValueChanged reacts to these five; the destructor removes the same five.
    voiceAssign.GetVoiceAssignMode().AddListener(this);
    voiceAssign.GetSingleTrigger().AddListener(this);
    voiceAssign.GetHold().AddListener(this);
    voiceAssign.GetHoldRange().GetMinimum().AddListener(this);
    voiceAssign.GetHoldRange().GetMaximum().AddListener(this);
}

Program::~Program()
{
    // Detaching runs first, while the patches whose track it clears still exist in the list
    // deleted below.
    DetachFromTrack();
    voiceAssign.GetVoiceAssignMode().RemoveListener(this);
    voiceAssign.GetSingleTrigger().RemoveListener(this);
    voiceAssign.GetHold().RemoveListener(this);
    voiceAssign.GetHoldRange().GetMinimum().RemoveListener(this);
    voiceAssign.GetHoldRange().GetMaximum().RemoveListener(this);
    // The matrix is emptied before the modulator list is cleared, the same order ReadFromMessage
    // uses before it resizes that list.
    ClearModulationMatrix();
    GetModulatorList().DeleteChild(0, GetModulatorList().GetNumChildren(), directChangeMode);
    scaleList.DeleteChild(0, scaleList.GetNumChildren(), directChangeMode);
    patches.DeleteChild(0, patches.GetNumChildren(), directChangeMode);
}

//==============================================================================
void Program::AttachToTrack(ProgramTrack* newTrack)
{
    // A null track leaves the program bound as it was; DetachFromTrack is the way to unbind.
    if (newTrack == nullptr)
        return;
    // Without a performance there is no budget, so nothing is trimmed and the program is only
    // rebound.
    if (newTrack->GetPerformance() != nullptr)
    {
        // The program the track plays now leaves the budget as this one comes (it may be this one).
        Program* old = newTrack->GetCurrentProgram();
        const int32_t ownPatches = patches.GetNumChildren();
        // When the track's current program is this one, its own count is passed as outgoing as
        // well as incoming.
        const int32_t extraPatches = ExcessOver(newTrack->CountPerformancePatches(), ownPatches,
                                                old != nullptr ? old->GetPatches().GetNumChildren() : 0,
                                                SynthLimits::GetMaxNumPatchesPerPerformance());
        if (extraPatches > 0)
            patches.DeleteChild(ownPatches - extraPatches, extraPatches, directChangeMode);

        // Insert effects are trimmed the same way against the performance's effect budget.
        InsertEffectGroup& effects = effectRack.GetInsertEffects();
        const int32_t ownEffects = effects.GetNumChildren();
        const int32_t extraEffects =
            ExcessOver(newTrack->CountPerformanceInsertEffects(), ownEffects,
                       old != nullptr ? old->GetEffectRack().GetInsertEffects().GetNumChildren() : 0,
                       SynthLimits::GetMaxNumPerformanceEffects());
        if (extraEffects > 0)
            effects.DeleteChild(ownEffects - extraEffects, extraEffects, directChangeMode);
    }

    // Source descriptors follow the new track's performance context before the track member
    // changes.
    UpdateSourceDescriptors(engineContext, newTrack->GetPerformanceContext());
    track = newTrack;
    effectRack.SetOwner(RackOwnerOf(newTrack), newTrack->GetEqTrack());
    // Empty slots and slots without a patch are skipped.
    for (int32_t i = 0; i < patches.GetNumChildren(); ++i)
        if (DynamicProgramPatch* slot = patches.GetEntry(i); slot != nullptr && slot->GetPatch() != nullptr)
            slot->GetPatch()->SetTrack(newTrack);
}

void Program::DetachFromTrack()
{
    if (track == nullptr)
        return;
    // Mirrors AttachToTrack with null: no performance context, no rack owner and no track on any
    // patch.
    UpdateSourceDescriptors(engineContext, nullptr);
    track = nullptr;
    effectRack.SetOwner(nullptr, nullptr);
    for (int32_t i = 0; i < patches.GetNumChildren(); ++i)
        if (DynamicProgramPatch* slot = patches.GetEntry(i); slot != nullptr && slot->GetPatch() != nullptr)
            slot->GetPatch()->SetTrack(nullptr);
}

ServerObject* Program::GetPerformance() const
{
    return track != nullptr ? track->GetPerformance() : nullptr;
}

void Program::UpdateMonoPriorityChoices()
{
    bool withDuo = false;
    // The tree's child, not the slot's pointer: a slot tells of a replaced patch before it takes it.
    for (int32_t i = 0; i < patches.GetNumChildren() && !withDuo; ++i)
        if (DynamicProgramPatch* slot = patches.GetEntry(i))
            if (auto* patch = dynamic_cast<ProgramPatchBase*>(slot->FindChild("Object")))
                withDuo = patch->SupportsDuoMode();
    // Duo is offered if any one patch supports it; the loop stops at the first that does.
    voiceAssign.SetMonoPriorityChoices(withDuo);
}

uint32_t Program::NextRandom()
{
    // The seed is the generator's whole state: each call advances it once and returns the new
    // value.
    randomSeed = RandomSeed::Advance(randomSeed);
    return randomSeed;
}

//==============================================================================
int32_t Program::GetStorageVersion() const
{
    return ZelmProtocolMessage::Program::CURRENT_VERSION;
}

void Program::WriteToMessage(ZelmProtocolMessage::Program& message)
{
    const Value nameValue = name.GetValue();
    // A name without text is written as an empty string.
    message.set_name(nameValue.GetText() != nullptr ? nameValue.GetText() : "");
    // Null slots are skipped, so the message may hold fewer patches than the list has children.
    for (int32_t i = 0; i < patches.GetNumChildren(); ++i)
        if (DynamicProgramPatch* slot = patches.GetEntry(i))
            slot->WriteToMessage(*message.add_patch());
    GetModulatorList().WriteToMessage(*message.mutable_modulator());
    effectRack.WriteToMessage(*message.mutable_effect_rack());
    voiceAssign.WriteToMessage(*message.mutable_voice_assignment_settings());
    macroModifiers.WriteToMessage(*message.mutable_macro_modifiers());

    scale.CopyToIntParameterMessage(*message.mutable_scale_selection());
    // Only children that are ScaleAndKey entries are written.
    for (int32_t i = 0; i < scaleList.GetNumChildren(); ++i)
        if (auto* entry = dynamic_cast<ScaleAndKey*>(scaleList.GetChild(i)))
            entry->WriteToMessage(*message.add_scale_and_key());

    octave.CopyToIntParameterMessage(*message.mutable_octave());
    transpose.CopyToIntParameterMessage(*message.mutable_transpose_semitones());
    randomPitchRange.CopyToFloatParameterMessage(*message.mutable_random_pitch_range());
    volume.CopyToFloatParameterMessage(*message.mutable_volume_db());
    mixerMidiControl.WriteToMessage(*message.mutable_mixer_midi_control());
    GetCopiedFromUuidBytes(*message.mutable_copied_from_uuid());
}

void Program::ReadFromMessage(const ZelmProtocolMessage::Program& message)
{
    // The edit lock, if the tree has one, is held until the read returns.
    EditLockIfAny editLock(GetObjectTree());
    // Emptying the matrix first means the message's modulators and patches are read into a program
    // without routings.
    ClearModulationMatrix();
    patches.SetNumChildren(message.patch_size());
    GetModulatorList().SetNumChildren(message.modulator_size());

    name.SetValue(Value(message.name()), directChangeMode);
    macroModifiers.ReadFromMessage(message.macro_modifiers());
    GetModulatorList().ReadFromMessage(message.modulator());
    // The list may have refused some: the budget decides how many patches are read.
    patches.SetNumChildren(message.patch_size());
    // The loop stops at the shorter of list and message, so patches the list refused are not read.
    for (int32_t i = 0; i < patches.GetNumChildren() && i < message.patch_size(); ++i)
        if (DynamicProgramPatch* slot = patches.GetEntry(i))
            slot->ReadFromMessage(message.patch(i));

    effectRack.ReadFromMessage(message.effect_rack());
    voiceAssign.ReadFromMessage(message.voice_assignment_settings());

    scaleList.SetNumChildren(message.scale_and_key_size());
    // Scale entries are read the same way, bounded by both the list and the message.
    for (int32_t i = 0; i < scaleList.GetNumChildren() && i < message.scale_and_key_size(); ++i)
        if (auto* entry = dynamic_cast<ScaleAndKey*>(scaleList.GetChild(i)))
            entry->ReadFromMessage(message.scale_and_key(i));
    scale.CopyFromIntParameterMessage(message.scale_selection());

    // With octave absent, only the transposition's value is taken; its stored parameter message is
    // not copied.
    if (message.has_octave())
    {
        octave.CopyFromIntParameterMessage(message.octave());
        transpose.CopyFromIntParameterMessage(message.transpose_semitones());
    }
    else
        ReadLegacyTransposition(message.transpose_semitones().value());

    randomPitchRange.CopyFromFloatParameterMessage(message.random_pitch_range());
    volume.CopyFromFloatParameterMessage(message.volume_db());
    mixerMidiControl.ReadFromMessage(message.mixer_midi_control());

    UpdateRowIdFromUuid(message.copied_from_uuid());
    // Stored modulator ids are reapplied only when a current product exists and asks for them.
    if (ProductBase* product = ProductBase::GetCurrentProduct();
        product != nullptr && product->UsesStoredModulatorIds())
        GetModulatorList().ApplyStoredIdOrder();
}

void Program::ReadLegacyTransposition(int64_t semitones)
{
    // Integer division truncates toward zero: 30 gives 2 octaves, -30 gives -2, and 100 gives 8,
    // clamped to 4.
    const int64_t octaves = std::clamp<int64_t>(semitones / semitonesPerOctave, minOctave, maxOctave);
    octave.SetValue(Value(static_cast<int32_t>(octaves)), directChangeMode);
    DeleteModulations(octave);
    // The rest uses the value the octave parameter holds after SetValue: 30 leaves 6, while 100
    // leaves 100 - 48 = 52, clamped to 12.
    const int64_t rest = semitones - semitonesPerOctave * static_cast<int64_t>(octave.GetValue().GetInt());
    transpose.SetValue(Value(static_cast<int32_t>(std::clamp<int64_t>(rest, minTranspose, maxTranspose))),
                       directChangeMode);
    DeleteModulations(transpose);
}

const int32_t* Program::GetDatabaseTypes()
{
    // Zero ends the list; the static array keeps the returned pointer valid after the call.
    static const int32_t types[] = {ZelmProtocolMessage::SoundDatabase::DATA_TYPE_PROGRAM,
                                    ZelmProtocolMessage::SoundDatabase::DATA_TYPE_PERFORMANCE, 0};
    return types;
}

void Program::PrepareObjectInfoForWrite(ZelmProtocolMessage::ObjectInfo& info)
{
    if (ProductBase* product = ProductBase::GetCurrentProduct())
        info.set_product(product->GetProductName());
}

//==============================================================================
int64_t Program::GetID()
{
    ServerObject* container = track != nullptr ? track->GetProgramContainer() : nullptr;
    // A container that is the program itself would make GetID call this method again without end,
    // so that case uses the object's own id.
    return container != nullptr && container != this ? container->GetID() : StorableServerObject::GetID();
}

ObjectTree* Program::GetObjectTree()
{
    // The engine context serves as the program's object tree.
    return engineContext;
}

ModulationContext* Program::GetModulationScope()
{
    return this;
}

ServerObject* Program::GetOwnerObject()
{
    return this;
}

ModulationSource* Program::FindModulationSource(int32_t sourceId)
{
    // Both bounds are inclusive: 271 and 311 reach the macros, while 270 and 312 go to the
    // modulators.
    if (sourceId >= firstMacroSourceId && sourceId <= lastMacroSourceId)
        return macroModifiers.FindMacroSource(sourceId);
    return DynamicModulatorOwner::FindModulationSource(sourceId);
}

void Program::ObjectValueChanged(Object* object, ChangeMode)
{
    // Hold is read as it is after the edit, so turning hold off counts, and so does moving the
    // range while hold is on.
    const bool holdOn = voiceAssign.GetHold().GetValue().GetInt() != 0;
    DiscreteRange& holdRange = voiceAssign.GetHoldRange();
    // Turning hold on, or moving the range while hold is off, changes no held voices and is
    // ignored.
    const bool affectsVoices =
        (object == &voiceAssign.GetHold() && !holdOn) ||
        ((object == &holdRange.GetMinimum() || object == &holdRange.GetMaximum()) && holdOn) ||
        object == &voiceAssign.GetVoiceAssignMode() || object == &voiceAssign.GetSingleTrigger();
    // Nothing is scheduled while the program has no sounding voices.
    if (!affectsVoices || GetSoundingVoices() == nullptr)
        return;
    CallOnEngineThread(
        [this]
        {
            // The voices are read again on the engine thread, since they can be cleared there
            // between scheduling and running.
            if (SoundingProgramVoices* voices = GetSoundingVoices())
                voices->QuickReleaseAllVoices();
        });
}

} // namespace Corvane
