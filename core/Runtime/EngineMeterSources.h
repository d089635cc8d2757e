#pragma once

#include "Engine/Meters/SystemMeterSources.h"
#include "Sample/Streaming/StreamingManager.h"

namespace Corvane
{

class EngineContext;
class TimedMeterValue;

/** The engine root's services as the system meters read them, and the streaming thread's byte
    counts handed to "Disk Throughput".
*/
class EngineMeterSources : public SystemMeterSources, public StreamingManager::Listener
{
public:
    explicit EngineMeterSources(EngineContext& context);

    int32_t GetPcmUsableBytes() const override;
    int32_t GetPcmFreeBytes() const override;
    int32_t GetStreamingBuffersInUse() const override;
    int32_t GetEffectSlotsInUse() const override;
    int32_t GetMixerChannelsInUse() const override;

    /** Where the byte counts go; null drops them. */
    void SetDiskThroughputMeter(TimedMeterValue* meter) { diskThroughput = meter; }
    void DataRead(int32_t bytes) override;

private:
    EngineContext& context;
    TimedMeterValue* diskThroughput = nullptr;
};

} // namespace Corvane
