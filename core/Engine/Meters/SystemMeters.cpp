/*
 * Builds the Meters tree out of three kinds of meter: timed meters whose cells producers fill,
 * count meters that call a function at each tick, and subclasses that shape the cell into their
 * reading. The constructor adds each meter as a parameter and starts its updates without deferring
 * them. The count functions read the engine context or the sources passed in and fall back to 0
 * when either is null. The destructor stops the direct child meters' ticks before any member is
 * destroyed, because those ticks call into the subclasses and their captured sources.
 */
#include "Engine/Meters/SystemMeters.h"

#include "Engine/EngineContext.h"
#include "Engine/Meters/SystemMeterSources.h"
#include "Engine/Slots/PatchSlotManager.h"
#include "Engine/Voices/VoicePoolControls.h"
#include "Object/Files/FileSystem.h"
#include "Parameter/Static/MeterDescriptors.h"
#include "Parameter/Static/SharedDescriptors.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace Corvane
{

namespace
{

// Update intervals in milliseconds.
constexpr int32_t cpuInterval = 250;
constexpr int32_t storageInterval = 1000;
constexpr int32_t countInterval = 100;
constexpr int32_t slotInterval = 250;
// Voice stealing ticks every 64 ms, so its decay takes many small steps.
constexpr int32_t stealingInterval = 64;
constexpr int32_t defaultTempo = 12000; // 120.00 BPM

const char* const threadNames[SystemMeters::numSynthesisThreads] = {"0", "1", "2"};

} // namespace

SystemMeters::CountMeter::CountMeter(int32_t updateIntervalMilliseconds, std::function<int32_t()> readCount)
    : TimedMeterValue(updateIntervalMilliseconds)
    , count(std::move(readCount))
{
}

int32_t SystemMeters::CountMeter::GetMeterReading()
{
    // TimedMeterValue::TimerCallback shows this function's result instead of the cell, then still
    // resets the cell to its minimum.
    return count();
}

SystemMeters::DiskThroughputMeter::DiskThroughputMeter()
    : TimedMeterValue(cpuInterval)
{
}

// 1000 / cpuInterval is 4, so a cell of 300000 bytes reads 1200000 per second; the 64-bit product
// is capped at INT32_MAX.
int32_t SystemMeters::DiskThroughputMeter::GetMeterReading()
{
    // The cell sums the bytes of one 250 ms interval.
    return static_cast<int32_t>(std::min<int64_t>(int64_t{GetCell()} * (1000 / cpuInterval), INT32_MAX));
}

SystemMeters::VoiceStealingMeter::VoiceStealingMeter()
    : TimedMeterValue(stealingInterval)
{
}

int32_t SystemMeters::VoiceStealingMeter::GetMeterReading()
{
    // This uses 8.8 fixed point, with the tick's steal count as the whole part. With held at 2560
    // (10.0) and a tick with no steals, the value is 0 + 2560 * 212 / 256 = 2120, shown as 8; the
    // next empty tick gives 1755, shown as 6.
    auto steals = static_cast<uint16_t>(GetCell() * 256);
    // When the steals exceed held, the decay is skipped and the rise shows at once.
    if (held >= steals)
        steals = static_cast<uint16_t>(steals + ((held - steals) * 212) / 256);
    held = steals;
    return steals / 256;
}

SystemMeters::SystemTempoMeterValue::SystemTempoMeterValue()
    : TimedMeterValue(cpuInterval)
{
}

int32_t SystemMeters::ReadAvailableStorage()
{
    uint64_t bytes = 0;
    FileSystem* fileSystem = FileSystem::GetInstance();
    if (fileSystem == nullptr || !fileSystem->GetAvailableUserStorageSpace(bytes))
        return 0;
    // The result counts units of 1000 bytes, capped at INT32_MAX: 5,000,000,000 free bytes read
    // 5,000,000.
    return static_cast<int32_t>(std::min<uint64_t>(bytes / 1000, INT32_MAX));
}

//==============================================================================
SystemMeters::SystemMeters(EngineContext* context, SystemMeterSources* meterSources)
    : ServerObject("Meters")
    , engineContext(context)
    , sources(meterSources)
    , availableStorage(storageInterval, &SystemMeters::ReadAvailableStorage)
    , averageCpu(cpuInterval)
    , synthesisCpu{TimedMeterValue(cpuInterval), TimedMeterValue(cpuInterval), TimedMeterValue(cpuInterval)}
    , mixerCpu(cpuInterval)
    , voiceCount(countInterval,
                 [context]
                 {
                     const VoicePoolControls* pool =
                         context != nullptr ? context->GetVoicePoolControls() : nullptr;
                     return pool != nullptr ? pool->GetSoundingVoiceCount() : 0;
                 })
    , equivalentVoiceCount(countInterval,
                           [context]
                           {
                               const VoicePoolControls* pool =
                                   context != nullptr ? context->GetVoicePoolControls() : nullptr;
                               return pool != nullptr ? pool->GetStartedVoiceWeight() : 0;
                           })
    , streamingBufferCount(countInterval, [meterSources]
                           { return meterSources != nullptr ? meterSources->GetStreamingBuffersInUse() : 0; })
    , voiceVectorCount(countInterval,
                       [context]
                       {
                           const VoicePoolControls* pool =
                               context != nullptr ? context->GetVoicePoolControls() : nullptr;
                           return pool != nullptr ? pool->GetVoiceVectorsInUse() : 0;
                       })
    , effectCount(slotInterval, [meterSources]
                  { return meterSources != nullptr ? meterSources->GetEffectSlotsInUse() : 0; })
    , patchSlotCount(slotInterval,
                     [context]
                     {
                         const PatchSlotManager* slots =
                             context != nullptr ? context->GetPatchSlotManager() : nullptr;
                         return slots != nullptr ? slots->usedCount.load() : 0;
                     })
    , mixerChannelCount(slotInterval, [meterSources]
                        { return meterSources != nullptr ? meterSources->GetMixerChannelsInUse() : 0; })
{
    MeterDescriptors& descriptors = MeterDescriptors::Get();

    // The PCM meter and its descriptor exist only when the sources report usable PCM bytes, and
    // that size becomes the descriptor's capacity.
    const int32_t pcmBytes = sources != nullptr ? sources->GetPcmUsableBytes() : 0;
    if (pcmBytes > 0)
    {
        pcmMemoryDescriptor = std::make_unique<SlotAllocatorMeterParameterDescriptor>("Pcm Memory Meter");
        pcmMemoryDescriptor->SetCapacity(pcmBytes, "bytes");
        // This function dereferences meterSources without a check; the pcmBytes > 0 test is only
        // reached with non-null sources.
        usedPcmMemory = std::make_unique<CountMeter>(
            cpuInterval,
            [meterSources] { return meterSources->GetPcmUsableBytes() - meterSources->GetPcmFreeBytes(); });
        AddMeter(*usedPcmMemory, "Used PCM Memory", pcmMemoryDescriptor.get());
        // StartUpdates takes its timer context from the meter's GetObjectTree, so each meter is
        // added to the tree before it is started.
        usedPcmMemory->StartUpdates(false);
    }
    AddMeter(availableStorage, "Available Storage", &descriptors.availableStorageMeter);
    availableStorage.StartUpdates(false);
    AddMeter(averageCpu, "Average Total CPU Usage", &descriptors.cpuUsageMeter);
    averageCpu.StartUpdates(false);
    AddChild(&synthesisThreadGroup);
    for (int32_t thread = 0; thread < numSynthesisThreads; ++thread)
    {
        TimedMeterValue& meter = synthesisCpu[static_cast<size_t>(thread)];
        // The per-thread meters sit under their own group, named by thread index, instead of
        // directly under Meters.
        synthesisThreadGroup.AddParameter(meter, threadNames[thread], &descriptors.cpuUsageMeter, Value(0));
        meter.StartUpdates(false);
    }
    AddMeter(mixerCpu, "Mixer Thread Usage", &descriptors.cpuUsageMeter);
    mixerCpu.StartUpdates(false);
    // The activity monitor is a child object, not a meter; its timer runs only while its own
    // Enable is set.
    activityMonitor = std::make_unique<ActivityMonitor>(context);
    AddChild(activityMonitor.get());
    AddMeter(diskThroughput, "Disk Throughput", &descriptors.diskThroughputMeter);
    AddMeter(streamingBufferCount, "Streaming Buffer Count", &descriptors.streamingBufferMeter);
    AddMeter(voiceCount, "Voice Count", &descriptors.voiceCountMeter);
    AddMeter(equivalentVoiceCount, "Vantor Equivalent Voice Count",
             &descriptors.vantorEquivalentVoiceCountMeter);
    AddMeter(voiceVectorCount, "Voice Vector Count", &descriptors.voiceVectorCountMeter);
    // Voice stealing reuses the voice count descriptor for its range.
    AddMeter(voiceStealing, "Voice Stealing", &descriptors.voiceCountMeter);
    AddMeter(effectCount, "Effect Count", &descriptors.effectSlotMeter);
    AddMeter(patchSlotCount, "Patch Slot Count", &descriptors.patchSlotMeter);
    AddMeter(mixerChannelCount, "Mixer Channel Count", &descriptors.mixerChannelsMeter);
    // The tempo meter starts at defaultTempo and is added with isEnabled 0; the tempo LED next to
    // it is also disabled.
    AddMeter(currentTempo, "Current Tempo", &descriptors.systemTempo, defaultTempo, 0);
    AddParameter(tempoLed, "Tempo LED", &SharedDescriptors::Get().boolFixed, Value(0));
    tempoLed.SetEnabled(false);

    // Every meter added above without its own start is started here, none of them deferred.
    for (TimedMeterValue* meter :
         {static_cast<TimedMeterValue*>(&diskThroughput),
          static_cast<TimedMeterValue*>(&streamingBufferCount), static_cast<TimedMeterValue*>(&voiceCount),
          static_cast<TimedMeterValue*>(&equivalentVoiceCount),
          static_cast<TimedMeterValue*>(&voiceVectorCount), static_cast<TimedMeterValue*>(&voiceStealing),
          static_cast<TimedMeterValue*>(&effectCount), static_cast<TimedMeterValue*>(&patchSlotCount),
          static_cast<TimedMeterValue*>(&mixerChannelCount), static_cast<TimedMeterValue*>(&currentTempo)})
        meter->StartUpdates(false);
}

SystemMeters::~SystemMeters()
{
    // The ticks read the meters' subclasses and their sources: none may run once the first goes.
    for (int32_t i = 0; i < GetNumChildren(); ++i)
        if (auto* meter = dynamic_cast<TimedMeterValue*>(GetChildAt(i)))
            meter->StopTicks();
    // Only direct children are checked before PrepareForDestruction; the synthesis thread meters
    // sit under their group, and the TimedMeterValue destructor stops their ticks itself.
    PrepareForDestruction();
}

ObjectTree* SystemMeters::GetObjectTree()
{
    return engineContext;
}

TimedMeterValue* SystemMeters::GetSynthesisThreadMeter(int32_t thread)
{
    // Any index outside 0 .. 2 gives null, so callers must check the result.
    if (thread < 0 || thread >= numSynthesisThreads)
        return nullptr;
    return &synthesisCpu[static_cast<size_t>(thread)];
}

void SystemMeters::AddMeter(TimedMeterValue& meter, const char* meterName, ParameterDescriptor* descriptor,
                            int32_t initialValue, int32_t isEnabled)
{
    // isEnabled defaults to 1; only the tempo meter passes 0.
    AddParameter(meter, meterName, descriptor, Value(initialValue), isEnabled);
}

} // namespace Corvane
