#pragma once

#include "Bank/Program/VoiceModelBase.h"

namespace Corvane
{

/** The voice model "Off": its patches never sound. It is the first entry of the voice model list,
    the model that unknown stored models fall back to.
*/
class VoiceModelOff : public VoiceModelBase
{
public:
    /** Kind 0, the factory synth-engine UUID with number 0. */
    VoiceModelOff();

    /** The process's off model: the model of the voice model list's entry 0. */
    static VoiceModelOff& Get();

    int32_t GetTypeNumber() const override { return 0; }
    const char* GetName() const override { return "Off"; }
    const char* GetDescription() const override { return ""; }
    std::array<int32_t, 3> GetVoiceMemorySizes() const override { return {0, 0, 0}; }
    ProgramPatchBase* CreatePatch(Program* program) override;
    int32_t GetVoiceVectorCost() const override { return 0; }
    int32_t GetFixedSynthesisCost() const override { return 0; }
};

} // namespace Corvane
