#pragma once

#include <cstdint>

namespace Corvane
{

/** What the system meters read of the engine's services above the engine: the PCM memory pool, the
    streaming buffers, the effect slots and the mixer channels. The composition root implements it
    over the root's objects; a figure of a service the root lacks reads 0.
*/
class SystemMeterSources
{
public:
    virtual ~SystemMeterSources() = default;

    /** 0 when the root has no PCM memory. */
    virtual int32_t GetPcmUsableBytes() const = 0;
    virtual int32_t GetPcmFreeBytes() const = 0;

    virtual int32_t GetStreamingBuffersInUse() const = 0;
    virtual int32_t GetEffectSlotsInUse() const = 0;
    virtual int32_t GetMixerChannelsInUse() const = 0;
};

} // namespace Corvane
