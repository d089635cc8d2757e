#pragma once

#include <cstdint>

namespace Corvane
{

class DynamicModulator;
class ModulationContext;

/** What a piano type asks of the voice-model patch that owns it: the patch's modulation context (the
    parent of the piano's voice modulators), the voice-modulator setting (the blocks per tick of the
    piano's voice modulators and amp envelope) and the patch's own voice-model modulators, which the
    piano's voice context serves from source id 842 on.
*/
class VoiceModelPatch
{
public:
    virtual ~VoiceModelPatch() = default;

    virtual ModulationContext* GetVoiceModelModulationContext() = 0;
    virtual int32_t GetVoiceModulatorSetting() = 0;
    virtual int32_t GetNumVoiceModelModulators() = 0;

    /** The modulator at the index, or null. */
    virtual DynamicModulator* GetVoiceModelModulator(int32_t index) = 0;
};

} // namespace Corvane
