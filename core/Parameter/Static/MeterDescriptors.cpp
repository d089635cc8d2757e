/*
 * Sets up the meter descriptor group. Most members are built in place in the header; the
 * constructor supplies the two descriptors that need extra arguments. Its body then gives the
 * meters their multipliers, capacities and maximum, which requires every member to exist first.
 * The frequency subclass changes only the relative step size.
 */
#include "Parameter/Static/MeterDescriptors.h"

#include "Parameter/Static/StaticParameterDescriptors.h"

namespace Corvane
{

namespace
{

// Three items, matching the count 3 passed to testSignalGeneratorChannelSelect, which gets no
// storage table (nullptr).
constexpr const char* channelSelectItems[] = {"Stereo", "Left", "Right"};

} // namespace

MeterDescriptors& MeterDescriptors::Get()
{
    return StaticParameterDescriptors::Get().GetMeters();
}

// cpuAssignment runs from -3 to 3 and shows its value through the shared one-place integer text
// converter.
MeterDescriptors::MeterDescriptors()
    : cpuAssignment("CPU Assignment", -3, 3, false, false,
                    &IntegerNumberParameterTextConverter<1>::GetInstance())
    , testSignalGeneratorChannelSelect("Test Signal Generator Channel Select", channelSelectItems, 3, nullptr,
                                       false)
{
    // The constructor body runs after all members are constructed, so these calls configure
    // finished meters.
    cpuUsageMeter.SetMultiplier(1);
    spareCpuUsageMeter.SetMultiplier(1);
    effectSlotMeter.SetCapacity(136, "effects");
    mixerChannelsMeter.SetCapacity(36, "mixer channels");
    // The capacity 320 matches numPatchSlots' maximum of 320; change both together.
    patchSlotMeter.SetCapacity(320, "patches");
    diskThroughputMeter.SetMaximum(150000000);
}

//==============================================================================
MeterDescriptors::FrequencyParameterDescriptor::FrequencyParameterDescriptor(const char* descriptorName,
                                                                             float minimumValue,
                                                                             float maximumValue)
    : LinearFrequencyParameterDescriptor<1>(descriptorName, minimumValue, maximumValue, false)
{
}

// A fixed 100 whatever the descriptor's range: across 10 to 24000 that is about 240 relative steps
// end to end.
int32_t MeterDescriptors::FrequencyParameterDescriptor::GetRelativeStepSize() const
{
    return 100;
}

} // namespace Corvane
