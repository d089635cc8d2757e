#pragma once

#include "Parameter/IntParameterDescriptor.h"

namespace Corvane
{

/** The descriptors of the system meters. Each shows a count from 0 up to a limit that the class
    answers, mostly from the engine's figures (SynthLimits, CpuInfo), with the plain integer text and
    the value stored unchanged. Built with the name only; where a class keeps a constant, its owner
    sets it right after construction.
*/

/** Thousandths of a degree, shown in degrees with two decimals. */
class CpuTemperatureMeterParameterDescriptor : public IntParameterDescriptor
{
public:
    explicit CpuTemperatureMeterParameterDescriptor(const char* descriptorName);

    int32_t GetMaxInt() const override;
    std::string ConvertValueToText(const Value& value) const override;
    std::string GetUnitText() const override;
};

/** Processor cycles: the cycles per audio block times the meter's multiplier. */
class CpuUsageMeterParameterDescriptor : public IntParameterDescriptor
{
public:
    explicit CpuUsageMeterParameterDescriptor(const char* descriptorName);

    int32_t GetMaxInt() const override;
    std::string GetUnitText() const override;

    void SetMultiplier(int32_t newMultiplier) { multiplier = newMultiplier; }
    int32_t GetMultiplier() const { return multiplier; }

private:
    int32_t multiplier = 1;
};

/** The slots in use of a fixed-size allocator, counted in the allocator's own unit. */
class SlotAllocatorMeterParameterDescriptor : public IntParameterDescriptor
{
public:
    explicit SlotAllocatorMeterParameterDescriptor(const char* descriptorName);

    int32_t GetMaxInt() const override;
    std::string GetUnitText() const override;

    /** The unit text is not copied: pass a text that outlives the descriptor. */
    void SetCapacity(int32_t slots, const char* unit);

private:
    int32_t capacity = 0;
    const char* unitText = "";
};

class StreamingBufferCountMeterParameterDescriptor : public IntParameterDescriptor
{
public:
    explicit StreamingBufferCountMeterParameterDescriptor(const char* descriptorName);

    int32_t GetMaxInt() const override;
    std::string GetUnitText() const override;
};

class VoiceCountMeterParameterDescriptor : public IntParameterDescriptor
{
public:
    explicit VoiceCountMeterParameterDescriptor(const char* descriptorName);

    int32_t GetMaxInt() const override;
    std::string GetUnitText() const override;
};

/** Voices counted as the older voice architecture counts them: two per engine voice. */
class VantorEquivalentVoiceCountMeterParameterDescriptor : public IntParameterDescriptor
{
public:
    explicit VantorEquivalentVoiceCountMeterParameterDescriptor(const char* descriptorName);

    int32_t GetMaxInt() const override;
    std::string GetUnitText() const override;
};

/** Voice vectors of four voices each. */
class VoiceVectorCountMeterParameterDescriptor : public IntParameterDescriptor
{
public:
    explicit VoiceVectorCountMeterParameterDescriptor(const char* descriptorName);

    int32_t GetMaxInt() const override;
    std::string GetUnitText() const override;
};

class DiskThroughputMeterParameterDescriptor : public IntParameterDescriptor
{
public:
    explicit DiskThroughputMeterParameterDescriptor(const char* descriptorName);

    int32_t GetMaxInt() const override;
    std::string GetUnitText() const override;

    void SetMaximum(int32_t bytesPerSecond) { maximum = bytesPerSecond; }

private:
    int32_t maximum = 0;
};

class AvailableStorageMeterParameterDescriptor : public IntParameterDescriptor
{
public:
    explicit AvailableStorageMeterParameterDescriptor(const char* descriptorName);

    int32_t GetMaxInt() const override;
    std::string GetUnitText() const override;
};

} // namespace Corvane
