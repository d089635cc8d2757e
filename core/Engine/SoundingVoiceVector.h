#pragma once

#include "SubRate/Modulation/ModulationSourceData.h"

#include <cstdint>

namespace Corvane
{

class Voice;

/** Four sounding voices that the engine processes together, one per lane, as the sound model sees
    them: the data their modulation sources read, and the voice of each lane. Held transition sounds
    hand their voices over to a vector when the engine needs voices.
*/
class SoundingVoiceVector : public ModulationSourceData
{
public:
    static constexpr int32_t numLanes = 4;

    /** The voice of a lane (0 to 3), null when the lane has none. */
    virtual Voice* GetVoice(int32_t lane) const = 0;
};

} // namespace Corvane
