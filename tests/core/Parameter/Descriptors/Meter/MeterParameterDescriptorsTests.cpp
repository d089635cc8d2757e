/*
 * Checks the meter descriptors whose maxima come from process-wide engine limits: voice counts,
 * streaming buffers and CPU cycles. Each descriptor reads the current limit when asked, so one
 * instance follows later changes to SynthLimits and CpuInfo. The fixture saves those limits when
 * it is built and restores them in TearDown.
 */
#include "Parameter/Descriptors/Meter/CpuInfo.h"
#include "Parameter/Descriptors/Meter/MeterParameterDescriptors.h"
#include "Parameter/Descriptors/Voice/SynthLimits.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Corvane;

namespace
{

// The limits are process-wide: each test puts back what it found.
class EngineLimitsTest : public ::testing::Test
{
protected:
    // Both SynthLimits figures and the CPU figures are restored, because the tests change all
    // three.
    void TearDown() override
    {
        SynthLimits::SetMaxNumVoices(savedVoices);
        SynthLimits::SetMaxNumStreamingBuffers(savedBuffers);
        CpuInfo::GetInstance().Init(static_cast<int32_t>(savedMegahertz), savedMode);
    }

    int32_t savedVoices = SynthLimits::GetMaxNumVoices();
    int32_t savedBuffers = SynthLimits::GetMaxNumStreamingBuffers();
    double savedMegahertz = CpuInfo::GetInstance().GetMegahertz();
    int32_t savedMode = CpuInfo::GetInstance().GetMode();
};

} // namespace

TEST_F(EngineLimitsTest, VoiceMetersFollowTheEngineVoiceCount)
{
    // The descriptors are built once, before the loop, and each row changes the limits afterwards.
    // A cached maximum would therefore fail the later rows.
    VoiceCountMeterParameterDescriptor voices("Voice Count Meter");
    VantorEquivalentVoiceCountMeterParameterDescriptor equivalent("Vantor Equivalent Voice Count Meter");
    VoiceVectorCountMeterParameterDescriptor vectors("Voice Vector Count Meter");
    StreamingBufferCountMeterParameterDescriptor buffers("Streaming Buffer Meter");

    struct Case
    {
        int32_t voices;
        int32_t equivalent;
        int32_t vectors;
    };
    // The equivalent count is twice the voices. Vectors are voices divided by four and rounded
    // down, so 7 gives 1 and 3 gives 0.
    const Case cases[] = {{256, 512, 64}, {7, 14, 1}, {3, 6, 0}, {0, 0, 0}};
    for (const Case& row : cases)
    {
        SynthLimits::SetMaxNumVoices(row.voices);
        // The buffer limit stays at 33 in every row, so the buffer meter must not follow the voice
        // count.
        SynthLimits::SetMaxNumStreamingBuffers(33);
        EXPECT_EQ(voices.GetMaxInt(), row.voices);
        EXPECT_EQ(equivalent.GetMaxInt(), row.equivalent) << row.voices;
        EXPECT_EQ(vectors.GetMaxInt(), row.vectors) << row.voices;
        EXPECT_EQ(buffers.GetMaxInt(), 33);
    }
    EXPECT_EQ(voices.GetUnitText(), "voices");
    EXPECT_EQ(equivalent.GetUnitText(), "voices");
    EXPECT_EQ(vectors.GetUnitText(), "voice vectors");
    EXPECT_EQ(buffers.GetUnitText(), "buffers");
}

TEST_F(EngineLimitsTest, HugeFiguresSaturateInsteadOfWrapping)
{
    // Doubling the int32 maximum would overflow, so the equivalent meter saturates at the maximum.
    // A negative buffer limit reads as 0.
    SynthLimits::SetMaxNumVoices(std::numeric_limits<int32_t>::max());
    SynthLimits::SetMaxNumStreamingBuffers(-4);
    EXPECT_EQ(VantorEquivalentVoiceCountMeterParameterDescriptor("x").GetMaxInt(),
              std::numeric_limits<int32_t>::max());
    EXPECT_EQ(StreamingBufferCountMeterParameterDescriptor("x").GetMaxInt(), 0);

    CpuUsageMeterParameterDescriptor usage("Cpu Usage Meter");
    CpuInfo::GetInstance().Init(1500000, 0); // 2000000000 cycles per block
    // 2000000000 cycles x 3 = 6000000000 passes the int32 maximum, so the usage meter saturates.
    usage.SetMultiplier(3);
    EXPECT_EQ(usage.GetMaxInt(), std::numeric_limits<int32_t>::max());
    // At 3 MHz a block is 4000 cycles, and times the multiplier of 3 that gives 12000. The
    // multiplier set earlier still applies.
    CpuInfo::GetInstance().Init(3, 0);
    EXPECT_EQ(usage.GetMaxInt(), 12000);
    EXPECT_EQ(usage.GetUnitText(), "cycles");
}

TEST(MeterParameterDescriptorsTest, TemperatureShowsDegreesWithTwoDecimals)
{
    CpuTemperatureMeterParameterDescriptor temperature("Cpu Temperature Meter");
    // Temperatures are thousandths of a degree: 90000 is 90 degrees, and 45678 rounds to "45.68".
    // A string value reads as 0.00.
    EXPECT_EQ(temperature.GetMaxInt(), 90000);
    EXPECT_EQ(temperature.GetUnitText(), "Celsius");
    EXPECT_EQ(temperature.ConvertValueToText(Value(45678)), "45.68");
    EXPECT_EQ(temperature.ConvertValueToText(Value(0)), "0.00");
    EXPECT_EQ(temperature.ConvertValueToText(Value(-1500)), "-1.50");
    EXPECT_EQ(temperature.ConvertValueToText(Value("hot")), "0.00");
}

TEST(MeterParameterDescriptorsTest, SlotAllocatorWithoutUnitShowsNone)
{
    SlotAllocatorMeterParameterDescriptor slots("Slots");
    // The slot meter has no maximum until SetCapacity is called. A null unit leaves the unit text
    // empty.
    EXPECT_EQ(slots.GetMaxInt(), 0);
    slots.SetCapacity(12, nullptr);
    EXPECT_EQ(slots.GetMaxInt(), 12);
    EXPECT_EQ(slots.GetUnitText(), "");
}
