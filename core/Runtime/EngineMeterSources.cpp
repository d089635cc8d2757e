/*
 * Answers the system meters' queries from the engine root's services, and passes the streaming
 * thread's read byte counts on to a disk-throughput meter. Each getter looks up its service
 * through the context on every call and reports 0 when that service is absent. For the PCM pool, a
 * pool without a region also reports 0.
 */
#include "Runtime/EngineMeterSources.h"

#include "Bank/Effect/EffectSlotManager.h"
#include "Bank/Mixer/MixerSlots.h"
#include "Bank/ModelServices.h"
#include "Engine/EngineContext.h"
#include "Engine/Meters/TimedMeterValue.h"
#include "Sample/Memory/PcmMemoryPool.h"
#include "Sample/SampleServices.h"

namespace Corvane
{

EngineMeterSources::EngineMeterSources(EngineContext& engineContext)
    : context(engineContext)
{
}

int32_t EngineMeterSources::GetPcmUsableBytes() const
{
    const PcmMemoryPool* pool = PcmMemoryPoolOf(&context);
    // Both sizes are asked only when the pool has a region, so a pool without one reads as empty
    // rather than as a full pool.
    return pool != nullptr && pool->HasRegion() ? pool->GetUsableSize() : 0;
}

int32_t EngineMeterSources::GetPcmFreeBytes() const
{
    const PcmMemoryPool* pool = PcmMemoryPoolOf(&context);
    return pool != nullptr && pool->HasRegion() ? pool->GetFreeBytes() : 0;
}

int32_t EngineMeterSources::GetStreamingBuffersInUse() const
{
    const StreamingManager* streaming = StreamingManagerOf(&context);
    return streaming != nullptr ? streaming->GetNumBuffersInUse() : 0;
}

// The slot counts are read without the fixed-cost mutex: a meter may show a figure a moment old.
int32_t EngineMeterSources::GetEffectSlotsInUse() const
{
    const MixerSlots* slots = MixerSlotsOf(&context);
    return slots != nullptr ? slots->GetEffectSlotManager().usedCount.load() : 0;
}

int32_t EngineMeterSources::GetMixerChannelsInUse() const
{
    const MixerSlots* slots = MixerSlotsOf(&context);
    return slots != nullptr ? slots->channelSlots.usedCount.load() : 0;
}

void EngineMeterSources::DataRead(int32_t bytes)
{
    // With no meter set, either by default or after SetDiskThroughputMeter(nullptr), the count is
    // dropped.
    if (diskThroughput != nullptr)
        diskThroughput->AddWithFloor(bytes);
}

} // namespace Corvane
