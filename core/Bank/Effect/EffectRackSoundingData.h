#pragma once

#include <cstdint>

namespace Corvane
{

struct InputOutputLevels;
struct MixerChannelRecord;

/** What an effect rack needs of the sounding data of its track while the track sounds: the rack id
    its insert effects claim their DSP slots under, and the mixer channel they and the EQ feed. The
    sounding track data implements it.
*/
class EffectRackSoundingData
{
public:
    virtual ~EffectRackSoundingData() = default;

    /** The id under which the rack is active in the engine. */
    virtual int32_t GetEffectRackId() = 0;

    /** The record of the track's mixer channel; null while the track holds none. */
    virtual MixerChannelRecord* GetChannelRecord() = 0;

    /** The channel's levels for the EQ's meters; null when there are none. */
    virtual const InputOutputLevels* GetMixerChannelLevels() = 0;
};

} // namespace Corvane
