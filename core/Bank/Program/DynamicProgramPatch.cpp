/*
 * Keeps one slot of a program's patch list. The type parameter picks a voice model,
 * CreateObjectForType asks that model (or the off model) for a patch, and the typed-object base
 * puts that patch in as the slot's object. Engage and Disengage set an atomic flag. The removal
 * and change hooks read that flag to decide whether a swap must also silence the program and
 * engage the new patch on the engine thread. Storage writes the model's UUID, the name and the
 * patch's own bytes; reading sets the type first, so the bytes go to the patch of that model.
 */
#include "Bank/Program/DynamicProgramPatch.h"

#include "Bank/Program/Program.h"
#include "Bank/Program/VoiceModelOff.h"
#include "Bank/Program/Voices/SoundingProgramVoices.h"
#include "Object/Storable/StoredTypeUuids.h"
#include "Object/Storable/Uuid.h"
#include "Parameter/Descriptors/Voice/VoiceModelManager.h"
#include "Parameter/Static/ProgramDescriptors.h"

namespace Corvane
{

// Initialise with type 0 runs in the body, so program and patchIndex are already set for any patch
// made through CreateObjectForType.
DynamicProgramPatch::DynamicProgramPatch(const char* name, Program* owningProgram, int32_t index)
    : StorableServerObject(name)
    , program(owningProgram)
    , patchIndex(index)
{
    Initialise(&ProgramDescriptors::Get().patchVoiceType, 0);
}

DynamicProgramPatch::~DynamicProgramPatch() = default;

//==============================================================================
ProgramPatchBase* DynamicProgramPatch::CreateObjectForType(int32_t type)
{
    // "Off" and name-only entries have no model object of the sound model.
    auto* model = dynamic_cast<VoiceModelBase*>(VoiceModelManager::GetInstance()->GetVoiceModel(type));
    // A null result and an object that is not a VoiceModelBase both fall back to the shared off
    // model.
    if (model == nullptr)
        model = &VoiceModelOff::Get();
    ProgramPatchBase* patch = model->CreatePatch(program);
    // The new patch learns the slot's position right away, as SetPatchIndex would tell it later.
    patch->SetPatchIndex(patchIndex);
    return patch;
}

std::string DynamicProgramPatch::GetDefaultName()
{
    // Example: patchIndex 0 gives "Patch 1", patchIndex 3 gives "Patch 4".
    return "Patch " + std::to_string(patchIndex + 1);
}

void DynamicProgramPatch::SetPatchIndex(int32_t index)
{
    patchIndex = index;
    if (ProgramPatchBase* patch = GetPatch())
        patch->SetPatchIndex(index);
    // The patch follows the move first; UpdateDefaultName then refreshes the name, which only an
    // unnamed slot shows.
    UpdateDefaultName();
}

void DynamicProgramPatch::Engage()
{
    // The flag goes up before the patch engages, and Disengage lowers it only after the patch has
    // deactivated, so the type-change hooks see a slot in either transition as engaged.
    engaged.store(true);
    if (ProgramPatchBase* patch = GetPatch())
    {
        patch->SetEngaged(true);
        // The patch is told whether the slot is paused, that is, whether its pause count is above
        // zero.
        patch->Engage(GetPauseCount() > 0);
    }
}

void DynamicProgramPatch::Disengage()
{
    if (ProgramPatchBase* patch = GetPatch())
    {
        patch->SetEngaged(false);
        patch->Deactivate();
    }
    engaged.store(false);
}

void DynamicProgramPatch::TypedObjectRemoving(ProgramPatchBase* oldPatch)
{
    // Only an engaged slot needs the engine thread. There the program's sounding voices are
    // released and their prepared notes forgotten before the old patch deactivates, so no voice
    // keeps playing the leaving patch.
    if (engaged.load())
        CallOnEngineThread(
            [this, oldPatch]
            {
                if (SoundingProgramVoices* voices =
                        program != nullptr ? program->GetSoundingVoices() : nullptr)
                {
                    voices->ReleaseAllVoices();
                    voices->ForgetPreparedNotes();
                }
                oldPatch->SetEngaged(false);
                oldPatch->Deactivate();
            });
    // Runs on the calling thread whether or not the slot is engaged.
    oldPatch->ReleaseVoiceModelResources();
}

void DynamicProgramPatch::TypedObjectChanged(ProgramPatchBase* newPatch)
{
    // A slot that is not engaged leaves the new patch idle; a later Engage reaches it through
    // GetPatch.
    if (engaged.load())
        CallOnEngineThread(
            [this, newPatch]
            {
                newPatch->SetEngaged(true);
                newPatch->Engage(GetPauseCount() > 0);
            });
}

//==============================================================================
int32_t DynamicProgramPatch::GetStorageVersion() const
{
    return 0;
}

void DynamicProgramPatch::WriteToMessage(ZelmProtocolMessage::VoiceModelPatch& message)
{
    const Value name = nameParameter.GetValue();
    // A null text is written as an empty name.
    message.set_name(name.GetText() != nullptr ? name.GetText() : "");
    ProgramPatchBase* patch = GetPatch();
    VoiceModelBase* model = patch != nullptr ? patch->GetVoiceModel() : nullptr;
    // Without a patch or a model, the UUID of factory synth engine 0 is written.
    message.set_type_uuid(model != nullptr ? model->GetUuid() : Uuid::MakeFactorySynthEngineUuid(0));
    // Cleared so that a patch that is not storable leaves the data field empty.
    message.clear_data();
    if (patch != nullptr && patch->IsStorable())
        patch->WriteToBuffer(*message.mutable_data());
}

void DynamicProgramPatch::ReadFromMessage(const ZelmProtocolMessage::VoiceModelPatch& message)
{
    // Bytes that are no UUID leave the null UUID, which no model has: the off model.
    const Poco::UUID typeUuid = GetVoiceModelTypeUuid(message);
    Value stored;
    stored.SetUuid(typeUuid);
    // Setting the type through storage selects the model, and with it the patch that the bytes
    // below are read into.
    typeParameter.SetValueFromStorage(stored);
    nameParameter.SetValue(Value(message.name()), directChangeMode);
    // An older record carries its patch in the field that named its model, not in data.
    if (ProgramPatchBase* patch = GetPatch(); patch != nullptr && patch->IsStorable())
        patch->ReadFromBuffer(message.type_uuid().empty() ? GetLegacyVoiceModelData(message)
                                                          : message.data());
}

ObjectTree* DynamicProgramPatch::GetObjectTree()
{
    // A slot without a program falls back to the base class lookup.
    return program != nullptr ? program->GetObjectTree() : ServerObject::GetObjectTree();
}

} // namespace Corvane
