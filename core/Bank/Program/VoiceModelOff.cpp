#include "Bank/Program/VoiceModelOff.h"

#include "Bank/Program/ProgramPatchOff.h"
#include "Object/Uuid.h"
#include "Parameter/Descriptors/Voice/VoiceModelManager.h"

#include <mutex>

namespace Corvane
{

VoiceModelOff::VoiceModelOff()
    : VoiceModelBase(Uuid::MakeFactorySynthEngineUuid(0), 0)
{
}

VoiceModelOff& VoiceModelOff::Get()
{
    // Never destroyed: patches may ask for it while the process shuts down.
    static auto* off = new VoiceModelOff();
    return *off;
}

void VoiceModelOff::EnsureRegistered()
{
    // Patches of programs loaded in the background may be the first to ask.
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    VoiceModelManager& models = *VoiceModelManager::GetInstance();
    if (models.GetNumVoiceModels() != 0)
        return;
    VoiceModelOff& off = Get();
    Poco::UUID key;
    Uuid::FromBytes(off.GetUuid(), key);
    off.SetIndex(models.RegisterVoiceModel(off.GetName(), key, nullptr, &off));
}

ProgramPatchBase* VoiceModelOff::CreatePatch(Program* program)
{
    return new ProgramPatchOff(this, program);
}

} // namespace Corvane
