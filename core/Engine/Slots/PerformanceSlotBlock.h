#pragma once

#include "Engine/Mixer/AudioOutputMixerRecord.h"
#include "SubRate/Components/CommonFxLfo/CommonFxLfo.h"
#include "SubRate/Components/Modulator/OrbikPhysics/OrbikPhysicsSubRateParams.h"

#include <array>
#include <cstdint>

namespace Corvane
{

/** What a sounding performance writes each block into its engine slot for the slot's output stage
    (SlotMixState): whether its transition was aborted, its fade gain, the two common effect LFOs
    and one mixer record per audio output. It also keeps the ball of the performance's physics
    modulator, which belongs to the slot rather than to the performance's settings.
*/
struct PerformanceSlotBlock
{
    /** The engine's audio ports of each kind; a performance has one channel per port. */
    static constexpr int32_t maxAudioPorts = 4;

    uint8_t aborted = 0; // first byte: the audio thread manager reads it on its own
    float gain = 0.0f;   // the transition gain squared
    std::array<CommonFxLfo::Output, 2> lfo;
    int8_t inputCount = 0;
    int8_t outputCount = 0;
    std::array<uint8_t, maxAudioPorts> inputs{};
    std::array<AudioOutputMixerRecord, maxAudioPorts> outputs;
    OrbikPhysicsSubRateParams physics;
    uint32_t randomSeed = 0; // the slot's own, taken once for the block's address
};

} // namespace Corvane
