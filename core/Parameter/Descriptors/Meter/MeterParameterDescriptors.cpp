/*
 * Defines the system meter descriptors. Each is an integer descriptor built from its name alone.
 * They differ in the top of their range and their unit text, and the temperature meter also
 * formats its own text. Limits come from fixed numbers, from CpuInfo and SynthLimits figures read
 * again on every GetMaxInt call, or from values an owner stores through SetMultiplier, SetCapacity
 * or SetMaximum. Any limit that multiplies an engine figure goes through SaturatedProduct, so it
 * pins at INT32_MAX instead of turning negative.
 */
#include "Parameter/Descriptors/Meter/MeterParameterDescriptors.h"

#include "Parameter/Descriptors/Meter/CpuInfo.h"
#include "Parameter/Descriptors/Voice/SynthLimits.h"

#include <Poco/NumberFormatter.h>

#include <limits>

namespace Corvane
{

namespace
{

// Products of engine figures must not wrap into negative limits.
int32_t SaturatedProduct(int64_t a, int64_t b)
{
    // Two figures within int32 range cannot overflow an int64 product, so the range checks below
    // see the true value. For example, 3,000,000 cycles times a multiplier of 1000 is
    // 3,000,000,000, which is above 2,147,483,647, so the result saturates to INT32_MAX.
    const int64_t product = a * b;
    if (product > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (product < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(product);
}

} // namespace

CpuTemperatureMeterParameterDescriptor::CpuTemperatureMeterParameterDescriptor(const char* descriptorName)
    : IntParameterDescriptor(descriptorName, nullptr, nullptr)
{
}

int32_t CpuTemperatureMeterParameterDescriptor::GetMaxInt() const
{
    // 90000 thousandths of a degree, so the scale tops out at 90 degrees.
    return 90000;
}

std::string CpuTemperatureMeterParameterDescriptor::ConvertValueToText(const Value& value) const
{
    // The stored thousandths are scaled to degrees and shown with two decimals: 45678 becomes
    // 45.678 and is shown as "45.68".
    return Poco::NumberFormatter::format(value.GetInt() * 0.001, 2);
}

std::string CpuTemperatureMeterParameterDescriptor::GetUnitText() const
{
    return "Celsius";
}

//==============================================================================
CpuUsageMeterParameterDescriptor::CpuUsageMeterParameterDescriptor(const char* descriptorName)
    : IntParameterDescriptor(descriptorName, nullptr, nullptr)
{
}

int32_t CpuUsageMeterParameterDescriptor::GetMaxInt() const
{
    // The limit is read from the CpuInfo singleton on every call, so a new cycle count or a
    // SetMultiplier call shows up in the next range. With the default multiplier of 1, the limit
    // is one block's cycles.
    return SaturatedProduct(CpuInfo::GetInstance().GetCyclesPerBlock(), multiplier);
}

std::string CpuUsageMeterParameterDescriptor::GetUnitText() const
{
    return "cycles";
}

//==============================================================================
SlotAllocatorMeterParameterDescriptor::SlotAllocatorMeterParameterDescriptor(const char* descriptorName)
    : IntParameterDescriptor(descriptorName, nullptr, nullptr)
{
}

int32_t SlotAllocatorMeterParameterDescriptor::GetMaxInt() const
{
    // Stays 0 until the owner calls SetCapacity.
    return capacity;
}

std::string SlotAllocatorMeterParameterDescriptor::GetUnitText() const
{
    return unitText;
}

void SlotAllocatorMeterParameterDescriptor::SetCapacity(int32_t slots, const char* unit)
{
    capacity = slots;
    // A null unit is stored as the empty text, so GetUnitText never builds a std::string from a
    // null pointer.
    unitText = unit != nullptr ? unit : "";
}

//==============================================================================
StreamingBufferCountMeterParameterDescriptor::StreamingBufferCountMeterParameterDescriptor(
    const char* descriptorName)
    : IntParameterDescriptor(descriptorName, nullptr, nullptr)
{
}

int32_t StreamingBufferCountMeterParameterDescriptor::GetMaxInt() const
{
    return SynthLimits::GetMaxNumStreamingBuffers();
}

std::string StreamingBufferCountMeterParameterDescriptor::GetUnitText() const
{
    return "buffers";
}

//==============================================================================
VoiceCountMeterParameterDescriptor::VoiceCountMeterParameterDescriptor(const char* descriptorName)
    : IntParameterDescriptor(descriptorName, nullptr, nullptr)
{
}

int32_t VoiceCountMeterParameterDescriptor::GetMaxInt() const
{
    return SynthLimits::GetMaxNumVoices();
}

std::string VoiceCountMeterParameterDescriptor::GetUnitText() const
{
    return "voices";
}

//==============================================================================
VantorEquivalentVoiceCountMeterParameterDescriptor::VantorEquivalentVoiceCountMeterParameterDescriptor(
    const char* descriptorName)
    : IntParameterDescriptor(descriptorName, nullptr, nullptr)
{
}

int32_t VantorEquivalentVoiceCountMeterParameterDescriptor::GetMaxInt() const
{
    // Two per engine voice, saturated, so a voice limit above 1,073,741,823 cannot wrap to a
    // negative maximum.
    return SaturatedProduct(SynthLimits::GetMaxNumVoices(), 2);
}

std::string VantorEquivalentVoiceCountMeterParameterDescriptor::GetUnitText() const
{
    return "voices";
}

//==============================================================================
VoiceVectorCountMeterParameterDescriptor::VoiceVectorCountMeterParameterDescriptor(const char* descriptorName)
    : IntParameterDescriptor(descriptorName, nullptr, nullptr)
{
}

int32_t VoiceVectorCountMeterParameterDescriptor::GetMaxInt() const
{
    // Integer division drops any partial vector: 130 voices gives 32 vectors.
    return SynthLimits::GetMaxNumVoices() / 4;
}

std::string VoiceVectorCountMeterParameterDescriptor::GetUnitText() const
{
    return "voice vectors";
}

//==============================================================================
DiskThroughputMeterParameterDescriptor::DiskThroughputMeterParameterDescriptor(const char* descriptorName)
    : IntParameterDescriptor(descriptorName, nullptr, nullptr)
{
}

int32_t DiskThroughputMeterParameterDescriptor::GetMaxInt() const
{
    // Stays 0 until the owner calls SetMaximum.
    return maximum;
}

std::string DiskThroughputMeterParameterDescriptor::GetUnitText() const
{
    return "bytes/sec";
}

//==============================================================================
AvailableStorageMeterParameterDescriptor::AvailableStorageMeterParameterDescriptor(const char* descriptorName)
    : IntParameterDescriptor(descriptorName, nullptr, nullptr)
{
}

int32_t AvailableStorageMeterParameterDescriptor::GetMaxInt() const
{
    // 500,000,000 KB is the fixed top of the storage scale.
    return 500000000;
}

std::string AvailableStorageMeterParameterDescriptor::GetUnitText() const
{
    return "KB";
}

} // namespace Corvane
