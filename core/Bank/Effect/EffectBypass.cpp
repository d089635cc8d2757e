/*
 * Builds the pass-through effect, and every audio-rate parameter update fills in only the
 * dry-signal settings.
 */
#include "Bank/Effect/EffectBypass.h"

namespace Corvane
{

EffectBypass::EffectBypass(const EffectSlotConfiguration& newConfiguration)
    : EffectBase(newConfiguration, false, 0, 0)
{
}

void EffectBypass::ComputeAudioRateParams(const ModulationSourceData*, EffectBaseAudioRateParams& params)
{
    SetDryOnlyParams(params);
}

} // namespace Corvane
