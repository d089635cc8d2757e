#include "Bank/Program/ProgramPatchOff.h"

namespace Corvane
{

ProgramPatchOff::ProgramPatchOff(VoiceModelBase* voiceModel, Program* program)
    : ProgramPatchBase(voiceModel, program, true)
{
}

} // namespace Corvane
