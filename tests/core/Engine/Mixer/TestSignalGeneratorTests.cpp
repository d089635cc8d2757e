/*
 * Checks a test tone generator that has four child parameters and, when enabled, writes a sine
 * into a mixer bus block. The fixture sets parameters directly and builds blocks pre-filled with
 * 0.25 and marked written, standing for the mixer's own output. That shows whether the tone
 * replaced the mix. Tests cover the defaults, channel selection, level scaling in tenths of a
 * decibel, phase and frequency across blocks, and how whole settings are rounded.
 */
#include "Engine/Mixer/TestSignalGenerator.h"

#include "Engine/Mixer/MixerBusBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Corvane;

namespace
{

class TestSignal : public testing::Test
{
protected:
    void Set(ServerObject& parameter, int32_t value)
    {
        parameter.SetValue(Value(value), ServerObject::directChangeMode);
    }

    /** The main output of one block, with the mixer's own output in it. */
    MixerBusBuffer MixedBlock()
    {
        MixerBusBuffer block;
        for (auto& frame : block.frames)
            frame[0] = frame[1] = 0.25f;
        // Marked written, so any change to the 0.25 frames comes from the generator and not from a
        // clear.
        block.written = 1;
        return block;
    }

    TestSignalGenerator generator;
};

} // namespace

TEST_F(TestSignal, ChildrenInOrderWithTheirDefaults)
{
    // Child order and default values are both part of what is checked.
    const char* const names[] = {"Enable", "Frequency", "Level", "Channel Select"};
    const int32_t values[] = {0, 1000, 0, 0};
    ASSERT_EQ(generator.GetNumChildren(), 4);
    for (int32_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(names[i]);
        EXPECT_STREQ(generator.GetChildAt(i)->GetName(), names[i]);
        EXPECT_EQ(generator.GetChildAt(i)->GetValue().GetInt(), values[i]);
    }
    EXPECT_STREQ(generator.GetFrequencyParameter().GetParameterDescriptor()->GetName(),
                 "Test Signal Generator Frequency");
    EXPECT_STREQ(generator.GetLevelParameter().GetParameterDescriptor()->GetName(),
                 "Test Signal Generator Level");
}

TEST_F(TestSignal, DisabledLeavesTheBlockAlone)
{
    MixerBusBuffer block = MixedBlock();
    // Disabled by default, the generator leaves the 0.25 mix in both channels.
    generator.RenderBlock(block);
    for (const auto& frame : block.frames)
    {
        EXPECT_EQ(frame[0], 0.25f);
        EXPECT_EQ(frame[1], 0.25f);
    }
}

TEST_F(TestSignal, TheToneReplacesTheOutputOnTheSelectedChannels)
{
    Set(generator.GetEnableParameter(), 1);
    const struct
    {
        int32_t channelSelect;
        bool left, right;
    } cases[] = {{0, true, true}, {1, true, false}, {2, false, true}};
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.channelSelect);
        Set(generator.GetChannelSelectParameter(), entry.channelSelect);
        MixerBusBuffer block = MixedBlock();
        generator.RenderBlock(block);
        float peakLeft = 0.0f;
        float peakRight = 0.0f;
        for (const auto& frame : block.frames)
        {
            peakLeft = std::max(peakLeft, std::fabs(frame[0]));
            peakRight = std::max(peakRight, std::fabs(frame[1]));
            if (entry.left && entry.right)
            {
                // On both channels the tone is the same sample for sample.
                EXPECT_EQ(frame[0], frame[1]);
            }
        }
        // 1000 Hz: 64 frames are 1.33 cycles, so the full-scale tone reaches its peak.
        EXPECT_EQ(peakLeft > 0.99f, entry.left);
        EXPECT_EQ(peakRight > 0.99f, entry.right);
        EXPECT_EQ(peakLeft == 0.0f, !entry.left) << "the other channel is silent, the mix overwritten";
        EXPECT_EQ(peakRight == 0.0f, !entry.right);
    }
}

TEST_F(TestSignal, TheLowestLevelIsSilenceAndOtherLevelsScaleTheTone)
{
    Set(generator.GetEnableParameter(), 1);
    const struct
    {
        int32_t tenths;
        float peak;
    } cases[] = {{-850, 0.0f}, {-60, 0.5012f}, {-200, 0.1f}, {0, 1.0f}};
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.tenths);
        Set(generator.GetLevelParameter(), entry.tenths);
        // Twelve blocks at 1000 Hz hold a sample within a hair of each crest.
        float peak = 0.0f;
        for (int32_t i = 0; i < 12; ++i)
        {
            MixerBusBuffer block = MixedBlock();
            generator.RenderBlock(block);
            for (const auto& frame : block.frames)
                peak = std::max(peak, std::fabs(frame[0]));
        }
        // The 0.002 tolerance covers the small miss between the highest sample and the true crest.
        EXPECT_NEAR(peak, entry.peak, 0.002f);
    }
}

TEST_F(TestSignal, TheToneRunsOnAcrossBlocksAtItsFrequency)
{
    Set(generator.GetEnableParameter(), 1);
    // One second at 48000 Hz: 750 blocks; a 1000 Hz tone crosses zero upwards 1000 times.
    std::vector<float> samples;
    for (int32_t i = 0; i < 750; ++i)
    {
        // A fresh bus, not the pre-filled one, so the generator has to deal with an unwritten
        // block.
        MixerBusBuffer block;
        generator.RenderBlock(block);
        EXPECT_NE(block.written, 0) << "an unwritten block is cleared first";
        for (const auto& frame : block.frames)
            samples.push_back(frame[0]);
    }
    int32_t rises = 0;
    float largestStep = 0.0f;
    for (size_t i = 1; i < samples.size(); ++i)
    {
        // Counts rising crossings, from a negative sample to a non-negative one.
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
            ++rises;
        largestStep = std::max(largestStep, std::fabs(samples[i] - samples[i - 1]));
    }
    // The margin of one allows for where the first and last crossings fall within the second.
    EXPECT_NEAR(rises, 1000, 1);
    // 2 pi 1000 / 48000 is the steepest step of a smooth tone: no jump where the phase wraps.
    EXPECT_LT(largestStep, 0.1315f);
}

TEST_F(TestSignal, SettingsAreTakenWholeAndRoundedToTheirSteps)
{
    // 440.4 Hz is expected back as 440, and -6.04 dB as -6.0, stored as -60 tenths.
    generator.SetSettings({true, 440.4f, -6.04f, 2});
    const TestSignalGenerator::Settings settings = generator.GetSettings();
    EXPECT_TRUE(settings.enable);
    EXPECT_EQ(settings.frequency, 440.0f);
    EXPECT_NEAR(settings.levelDb, -6.0f, 1e-5f);
    EXPECT_EQ(settings.channelSelect, 2);
    EXPECT_EQ(generator.GetLevelParameter().GetIntValue(), -60);

    generator.SetFrequency(30000.0f);
    // A frequency above the range is held to 24000 Hz.
    EXPECT_EQ(generator.GetFrequency(), 24000.0f) << "within the descriptor's range";
}
