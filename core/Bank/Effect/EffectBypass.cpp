#include "Bank/Effect/EffectBypass.h"

namespace Corvane
{

EffectBypass::EffectBypass(const EffectSlotConfiguration& configuration)
    : EffectBase(configuration, false, 0, 0)
{
}

void EffectBypass::ComputeAudioRateParams(const ModulationSourceData*, EffectBaseAudioRateParams& params)
{
    SetDryOnlyParams(params);
}

} // namespace Corvane
