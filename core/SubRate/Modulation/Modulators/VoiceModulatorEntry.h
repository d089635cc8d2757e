#pragma once

#include "SubRate/Modulation/Modulators/ModulatorBaseSubRateParams.h"

#include <cstddef>
#include <cstdint>

namespace Corvane
{

/** The place where a voice modulator slot keeps its running state for one voice vector (or its
    shared instance): the block, the type it was built for (-1: none yet), and the buffer it lives
    in. A voice vector reserves one per slot of its voice model's list, so that starting voices
    never allocates.
*/
struct VoiceModulatorEntry
{
    int32_t builtType = -1;
    ModulatorBaseSubRateParams* block = nullptr;
    alignas(std::max_align_t) std::byte buffer[ModulatorBaseSubRateParams::bufferSize];

    static constexpr int32_t entriesPerVector = 32;
};

} // namespace Corvane
