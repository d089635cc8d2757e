/*
 * Makes the off model's patch on ProgramPatchBase and answers every finished-voice query with
 * true.
 */
#include "Bank/Program/ProgramPatchOff.h"

namespace Corvane
{

ProgramPatchOff::ProgramPatchOff(VoiceModelBase* model, Program* owningProgram)
    : ProgramPatchBase(model, owningProgram, true)
{
}

bool ProgramPatchOff::IsVoiceFinished(ProgramVoice&, bool)
{
    return true;
}

} // namespace Corvane
