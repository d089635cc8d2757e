#pragma once

#include "Engine/Mixer/MixerChannelRecord.h"

#include <array>
#include <cstdint>

namespace Corvane
{

/** What a performance's audio output channel tells the mixer each block: the effect slots of its
    pre-fader inserts, its EQ, its linear gain and the effect slots of its post-fader inserts.
*/
struct AudioOutputMixerRecord
{
    static constexpr int32_t numInsertEffects = MixerChannelRecord::numInsertEffects;
    static constexpr uint8_t noEffectSlot = MixerChannelRecord::noEffectSlot;

    using EffectSlots = std::array<uint8_t, numInsertEffects>;

    EffectSlots preEffects{noEffectSlot, noEffectSlot, noEffectSlot, noEffectSlot};
    EqCoefficientBlock eq;
    float gain = 0.0f;
    EffectSlots postEffects{noEffectSlot, noEffectSlot, noEffectSlot, noEffectSlot};
};

} // namespace Corvane
