#pragma once

#include "Bank/Program/ProgramPatchBase.h"
#include "Object/DynamicTypedObject.h"
#include "Object/Storable/StorableServerObject.h"
#include "Object/Undo/TypeChangeAction.h"
#include "SubRate/VoiceModels/VoiceModelPatch.pb.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Corvane
{

class Program;

using DynamicProgramPatchBase = NamedDynamicTypedObject<ProgramPatchBase, int32_t, TypeChangeAction>;

/** One entry of a program's "Patches": its "Type" picks a voice model from the voice model list,
    and the patch object that model makes is the slot's child "Object", replaced whenever the type
    changes. Until the user names the slot, its "Name" is "Patch " and its position counted from 1.

    It stores itself as one VoiceModelPatch message: the model's UUID and the patch's own bytes.
    Older records carry no UUID; their model is found from the tag of the field that holds the
    patch, and a model that is not registered reads as the off model.
*/
class DynamicProgramPatch
    : public StorableServerObject<ZelmProtocolMessage::VoiceModelPatch, DynamicProgramPatchBase, false>
{
public:
    /** An off patch at the position in the program's list. */
    DynamicProgramPatch(const char* name, Program* program, int32_t patchIndex);

    ~DynamicProgramPatch() override;

    //==============================================================================
    /** The patch of the model at the index (the off model for an index without a model object). */
    ProgramPatchBase* CreateObjectForType(int32_t type) override;

    /** "Patch " and the position + 1. */
    std::string GetDefaultName() override;

    /** Moves the slot; an unnamed slot's name follows. */
    void SetPatchIndex(int32_t index);
    int32_t GetPatchIndex() const { return patchIndex; }

    /** The slot takes part in the engine's work of its sounding program, or stops. */
    void Engage();
    void Disengage();
    bool IsEngaged() const { return engaged.load(); }

    ProgramPatchBase* GetPatch() const { return GetTypedObject(); }
    Program* GetProgram() const { return program; }

    //==============================================================================
    int32_t GetStorageVersion() const override;
    void WriteToMessage(ZelmProtocolMessage::VoiceModelPatch& message) override;

    /** The model first (an unknown or malformed UUID reads as the off model), then the name, then
        the patch's own bytes.
    */
    void ReadFromMessage(const ZelmProtocolMessage::VoiceModelPatch& message) override;

    ObjectTree* GetObjectTree() override;

protected:
    /** An engaged slot silences the program and lets go of the old patch before it goes. */
    void TypedObjectRemoving(ProgramPatchBase* oldPatch) override;

    /** An engaged slot engages the new patch. */
    void TypedObjectChanged(ProgramPatchBase* newPatch) override;

private:
    Program* program;
    int32_t patchIndex;
    std::atomic<bool> engaged{false};
};

} // namespace Corvane
