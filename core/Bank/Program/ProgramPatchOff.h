#pragma once

#include "Bank/Program/ProgramPatchBase.h"

namespace Corvane
{

/** The patch of the off voice model: it has no children, adds no voice to any note and stores
    nothing of its own.
*/
class ProgramPatchOff : public ProgramPatchBase
{
public:
    /** With random pan, as every patch output is built. */
    ProgramPatchOff(VoiceModelBase* voiceModel, Program* program);

    /** No voice plays here: whatever lands on the patch goes straight back to the pool. */
    bool IsVoiceFinished(ProgramVoice& voice, bool flag) override;
};

} // namespace Corvane
