#pragma once

#include <cstdint>

namespace Corvane
{

/** The per-block parameters that an effect object hands its DSP: the wet and dry gains, each as Q31
    and as float. An algorithm builds them in its engine slot's memory; algorithms derive their own,
    no larger than EffectSlotControlBlock::paramsCapacity, and override CopyTo.
*/
class EffectBaseAudioRateParams
{
public:
    virtual ~EffectBaseAudioRateParams() = default;

    /** Builds a copy in the memory (EffectSlotControlBlock::paramsCapacity bytes) and returns it. */
    virtual EffectBaseAudioRateParams* CopyTo(void* memory) const;

    int32_t wetGainQ31 = 0;
    int32_t dryGainQ31 = 0;
    float wetGain = 0.0f;
    float dryGain = 0.0f;
};

} // namespace Corvane
