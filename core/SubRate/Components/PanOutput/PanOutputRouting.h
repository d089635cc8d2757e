#pragma once

#include <cstdint>

namespace Corvane
{

/** What a pan output asks of the sounding data of a track to route its voices: the mixer-channel
    slot that the data holds. The sounding track data implements it.
*/
class PanOutputRouting
{
public:
    virtual ~PanOutputRouting() = default;

    /** The data's mixer-channel slot. */
    virtual int32_t GetMixerChannelSlot() const = 0;
};

} // namespace Corvane
