/*
 * Declares the meter descriptor group: resource meters, the tempo and count settings of the
 * activity monitor, and the test signal generator's level, frequency and channel. Meters are built
 * in place by name and configured later in the constructor body. The only local subclass is a
 * frequency descriptor with a coarser relative step.
 */
#pragma once

#include "Parameter/BasicParameterDescriptor.h"
#include "Parameter/Descriptors/BPMParameter/BPMParameterDescriptors.h"
#include "Parameter/Descriptors/Gain/MinusInfinityGainDecibelParameterDescriptor.h"
#include "Parameter/Descriptors/LinearFrequencyParameterDescriptor.h"
#include "Parameter/Descriptors/Meter/MeterParameterDescriptors.h"
#include "Parameter/Descriptors/Meter/PeakLevelMeterParameterDescriptor.h"
#include "Parameter/FixedStringListParameterDescriptor.h"

namespace Corvane
{

/** The descriptors of the system meters, the activity monitor and the test signal generator. */
struct MeterDescriptors
{
    /** The group among the static descriptors. */
    static MeterDescriptors& Get();

    // Builds cpuAssignment and testSignalGeneratorChannelSelect, then configures the meters.
    MeterDescriptors();

    /** A frequency in whole hertz moved 100 Hz per relative step. */
    class FrequencyParameterDescriptor : public LinearFrequencyParameterDescriptor<1>
    {
    public:
        FrequencyParameterDescriptor(const char* descriptorName, float minimum, float maximum);

        // Overrides the base step size; see the definition for the value.
        int32_t GetRelativeStepSize() const override;
    };

    // Declaration order is construction order, and so id order.
    CpuUsageMeterParameterDescriptor cpuUsageMeter{"Cpu Usage Meter"};
    CpuUsageMeterParameterDescriptor spareCpuUsageMeter{"Cpu Usage Meter"};
    CpuTemperatureMeterParameterDescriptor cpuTemperatureMeter{"Cpu Temperature Meter"};
    // Capacities are not given here but set in the constructor body.
    SlotAllocatorMeterParameterDescriptor effectSlotMeter{"Effect Slot Meter"};
    SlotAllocatorMeterParameterDescriptor mixerChannelsMeter{"Mixer Channels Meter"};
    SlotAllocatorMeterParameterDescriptor patchSlotMeter{"Patch Slot Meter"};
    StreamingBufferCountMeterParameterDescriptor streamingBufferMeter{"Streaming Buffer Meter"};
    VoiceCountMeterParameterDescriptor voiceCountMeter{"Voice Count Meter"};
    VantorEquivalentVoiceCountMeterParameterDescriptor vantorEquivalentVoiceCountMeter{
        "Vantor Equivalent Voice Count Meter"};
    VoiceVectorCountMeterParameterDescriptor voiceVectorCountMeter{"Voice Vector Count Meter"};
    DiskThroughputMeterParameterDescriptor diskThroughputMeter{"Disk Throughput Meter"};
    AvailableStorageMeterParameterDescriptor availableStorageMeter{"Available Storage Meter"};
    PeakLevelMeterParameterDescriptor peakLevelMeter{"Peak Level Meter"};

    // The tempo range runs from 0 to 1000.
    BPMParameterDescriptors::BPMParameterDescriptor systemTempo{"System Tempo", 0.0f, 1000.0f, false};
    // Built in the constructor because it also takes a text converter.
    IntegerParameterDescriptor cpuAssignment;
    // The 320 maximum is tied to patchSlotMeter's capacity in the constructor.
    IntegerParameterDescriptor numPatchSlots{"# Patch Slots", 0, 320, false, false};
    IntegerParameterDescriptor numVoiceVectors{"# Voice Vectors", 0, 128, false, false};
    // Ranges from 10 to 1000.
    IntegerParameterDescriptor activityMonitorUpdateInterval{"Activity Monitor Update Interval", 10, 1000,
                                                             false, false};

    MinusInfinityGainDecibelParameterDescriptor testSignalGeneratorLevel{"Test Signal Generator Level", 0.0f,
                                                                         true};
    // Uses the local subclass, so it ranges from 10 to 24000 with the subclass's step size.
    FrequencyParameterDescriptor testSignalGeneratorFrequency{"Test Signal Generator Frequency", 10.0f,
                                                              24000.0f};
    // Given channelSelectItems and the count 3 in the constructor.
    FixedStringListParameterDescriptor testSignalGeneratorChannelSelect;
};

} // namespace Corvane
