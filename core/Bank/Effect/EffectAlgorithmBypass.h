#pragma once

#include "Engine/Mixer/EffectSlotDsp.h"
#include "Parameter/Descriptors/Effect/EffectAlgorithmBase.h"

#include <cstdint>

namespace Corvane
{

/** The DSP object of "Off": it passes its input, as the base does. */
class BypassEffectDsp : public EffectDspBase
{
};

/** The parameters of "Off": dry only. */
class BypassEffectAudioRateParams : public EffectBaseAudioRateParams
{
public:
    EffectBaseAudioRateParams* CopyTo(void* memory) const override;
};

/** "Off", the bypass: entry 0 of the algorithm list, which every unknown or missing reference reads
    as. It costs nothing and passes the dry signal.
*/
class EffectAlgorithmBypass : public EffectAlgorithmBase
{
public:
    EffectAlgorithmBypass();

    /** Makes it the first algorithm of every algorithm list made from now on. */
    static void Install();

    /** An EffectBypass. */
    EffectBase* CreateEffect(const EffectSlotConfiguration& configuration,
                             DynamicInsertEffect* slotOrNull) override;
    EffectDspBase* ConstructDsp(void* memory) override;
    EffectBaseAudioRateParams* ConstructAudioRateParams(void* memory) override;

    static constexpr int32_t typeNumber = 0;
};

} // namespace Corvane
