#include "Bank/Program/VoiceModelOff.h"

#include "Bank/Program/ProgramPatchOff.h"
#include "Object/Storable/Uuid.h"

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

ProgramPatchBase* VoiceModelOff::CreatePatch(Program* program)
{
    return new ProgramPatchOff(this, program);
}

} // namespace Corvane
