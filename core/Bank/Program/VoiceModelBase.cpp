/*
 * Holds a voice model's UUID and kind, and gives its optional hooks defaults: no patch slot, one
 * MIDI channel, zero patch-slot memory, nothing to attach, and null patch-slot state and
 * processor.
 */
#include "Bank/Program/VoiceModelBase.h"

#include <utility>

namespace Corvane
{

VoiceModelBase::VoiceModelBase(std::string modelUuid, int32_t modelKind)
    : uuid(std::move(modelUuid))
    , kind(modelKind)
{
}

VoiceModelBase::~VoiceModelBase() = default;

bool VoiceModelBase::UsesPatchSlot() const
{
    return false;
}

int32_t VoiceModelBase::GetNumMidiChannels() const
{
    return 1;
}

std::array<int32_t, 2> VoiceModelBase::GetPatchSlotMemorySizes() const
{
    return {0, 0};
}

void VoiceModelBase::AttachToEngine(ObjectTree*) {}

void* VoiceModelBase::CreatePatchSlotState(void*)
{
    return nullptr;
}

PatchSlotProcessor* VoiceModelBase::CreatePatchSlotProcessor(void*, int32_t)
{
    return nullptr;
}

} // namespace Corvane
