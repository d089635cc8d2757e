#pragma once

#include "Bank/Effect/EffectBase.h"

namespace Corvane
{

/** The effect object of "Off": no "Enable", no "Wet/Dry", nothing stored; its DSP passes the dry
    signal.
*/
class EffectBypass : public EffectBase
{
public:
    explicit EffectBypass(const EffectSlotConfiguration& configuration);

    /** Wet 0, dry 1.0. */
    void ComputeAudioRateParams(const ModulationSourceData* voices,
                                EffectBaseAudioRateParams& params) override;
};

} // namespace Corvane
