#pragma once

#include "Engine/Meters/ActivityMonitor.h"
#include "Engine/Meters/TimedMeterValue.h"
#include "Object/ServerObject.h"
#include "Parameter/Descriptors/Meter/MeterParameterDescriptors.h"
#include "Parameter/Objects/ReadOnlyBoolParameter.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace Corvane
{

class SystemMeterSources;

/** "Meters": the running engine's figures as read-only integer parameters, each refreshed by its own
    timer on the shared timer thread: CPU use per audio thread, voice counts, slot use, disk
    throughput, PCM memory, free storage and the system tempo.

    Producers never touch the parameters: the cost tracker, the audio threads, the streaming thread
    and the MIDI sync manager leave their figures in the meters' cells (GetAverageCpuMeter and the
    like), and the count meters read their figure when they tick. The voice counts come from the
    engine root's VoicePoolControls and the other services' counts from the SystemMeterSources given
    here; without them those meters read 0.
*/
class SystemMeters : public ServerObject
{
public:
    static constexpr int32_t numSynthesisThreads = 3;

    /** Builds the tree and starts every meter's updates. */
    SystemMeters(EngineContext* context, SystemMeterSources* sources);
    ~SystemMeters() override;

    ObjectTree* GetObjectTree() override;

    //==============================================================================
    // The producers' cells.
    TimedMeterValue& GetAverageCpuMeter() { return averageCpu; }

    /** The meter of the synthesis thread 0 .. 2; null for any other index. */
    TimedMeterValue* GetSynthesisThreadMeter(int32_t thread);
    TimedMeterValue& GetMixerThreadMeter() { return mixerCpu; }
    TimedMeterValue& GetDiskThroughputMeter() { return diskThroughput; }
    TimedMeterValue& GetVoiceStealingMeter() { return voiceStealing; }
    TimedMeterValue& GetCurrentTempoMeter() { return currentTempo; }
    ReadOnlyBoolParameter& GetTempoLed() { return tempoLed; }
    ActivityMonitor& GetActivityMonitor() { return *activityMonitor; }

    //==============================================================================
    /** A meter whose reading comes from a function. */
    class CountMeter : public TimedMeterValue
    {
    public:
        CountMeter(int32_t updateIntervalMilliseconds, std::function<int32_t()> readCount);
        int32_t GetMeterReading() override;

    private:
        std::function<int32_t()> count;
    };

    /** Four times the bytes read in the last 250 ms: bytes per second. */
    class DiskThroughputMeter : public TimedMeterValue
    {
    public:
        DiskThroughputMeter();
        int32_t GetMeterReading() override;
    };

    /** The steals of the last tick, shown at once when they rise and decaying by 212/256 a tick when
        they fall, in 8.8 fixed point.
    */
    class VoiceStealingMeter : public TimedMeterValue
    {
    public:
        VoiceStealingMeter();
        int32_t GetMeterReading() override;

    private:
        uint16_t held = 0;
    };

    /** The tempo in hundredths of a BPM; shown as editable, as the tempo it stands for is. */
    class SystemTempoMeterValue : public TimedMeterValue
    {
    public:
        SystemTempoMeterValue();
        bool IsValueEditable() override { return true; }
    };

    /** Free user storage in units of 1000 bytes; 0 when the file system cannot tell. */
    static int32_t ReadAvailableStorage();

private:
    void AddMeter(TimedMeterValue& meter, const char* meterName, ParameterDescriptor* descriptor,
                  int32_t initialValue = 0, int32_t isEnabled = 1);

    EngineContext* const engineContext;
    SystemMeterSources* const sources;

    std::unique_ptr<SlotAllocatorMeterParameterDescriptor> pcmMemoryDescriptor;
    std::unique_ptr<CountMeter> usedPcmMemory;
    CountMeter availableStorage;
    TimedMeterValue averageCpu;
    ServerObject synthesisThreadGroup{"Synthesis Thread Usage"};
    std::array<TimedMeterValue, numSynthesisThreads> synthesisCpu;
    TimedMeterValue mixerCpu;
    std::unique_ptr<ActivityMonitor> activityMonitor;
    DiskThroughputMeter diskThroughput;
    CountMeter voiceCount;
    CountMeter equivalentVoiceCount;
    CountMeter streamingBufferCount;
    CountMeter voiceVectorCount;
    VoiceStealingMeter voiceStealing;
    CountMeter effectCount;
    CountMeter patchSlotCount;
    CountMeter mixerChannelCount;
    SystemTempoMeterValue currentTempo;
    ReadOnlyBoolParameter tempoLed;
};

} // namespace Corvane
