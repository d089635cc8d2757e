/*
 * Builds a copy of these parameters in caller-supplied memory using placement new.
 */
#include "Parameter/Descriptors/Effect/EffectBaseAudioRateParams.h"

#include <new>

namespace Corvane
{

EffectBaseAudioRateParams* EffectBaseAudioRateParams::CopyTo(void* memory) const
{
    return new (memory) EffectBaseAudioRateParams(*this);
}

} // namespace Corvane
