/*
 * Tests MainOutputBase through a subclass whose processor adds 1 to every sample and whose levels
 * start at master volume 1 and output level 0.5. HandleMidiMessage takes universal real-time
 * master volume messages and sets the master volume level to the square of the 14-bit volume over
 * 16383. ProcessBlock clears the engine's main mix once per block, lets the processor render into
 * it and moves the gain towards its target. The tests trace these numbers, check which messages
 * are taken, and run blocks on the engine thread while volumes arrive from another thread.
 */
#include "Bank/Mixer/MainOutputBase.h"

#include "Bank/Mixer/MixerDsp.h"
#include "Bank/ModelServices.h"
#include "MIDI/Message/MidiMessage.h"
#include "TestEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Corvane;
using EngineTesting::TestEngine;

namespace
{

/** Adds 1 to every sample, so that the gain shows in the output and a missed clear shows too. */
class OnesProcessor : public MainOutputBase::OutputProcessor
{
public:
    // Notes the processor's gain at the start of a block, before any per-frame change.
    void Start(const float*) override { gainAtStart = gain; }

    void Render(EngineContext*, const float*, MixerBusBuffer& buffer) override
    {
        for (auto& frame : buffer.frames)
        {
            frame[0] += 1.0f;
            frame[1] += 1.0f;
        }
    }

    double gainAtStart = -1.0;
};

/** A product's main output: master volume 1 and output level 0.5 to begin with. */
class TestMainOutput : public MainOutputBase
{
public:
    TestMainOutput(EngineContext* engineContext, bool applyGain, bool respondsToMasterVolume)
        : context(engineContext)
        , gainFlag(applyGain)
        , masterVolumeFlag(respondsToMasterVolume)
    {
        // Initialise replaces the levels and the processor, as a later test shows, so it runs
        // before anything reads them.
        Initialise();
        SetMainMixBuffer(&mix);
    }

    ObjectTree* GetObjectTree() override { return context; }

    Levels CreateLevels() override { return AllocateLevels(2); }

    std::unique_ptr<OutputProcessor> CreateProcessor() override
    {
        auto onesProcessor = std::make_unique<OnesProcessor>();
        onesProcessor->applyGain = gainFlag;
        onesProcessor->respondsToMasterVolume = masterVolumeFlag;
        return onesProcessor;
    }

    // Initialise does not call this, which is why its new levels read 0; it runs on the first
    // block after Initialise, and UpdateLevels then runs on every block.
    void InitialiseLevels(float* levelsToFill) override
    {
        levelsToFill[masterVolumeLevel] = 1.0f;
        levelsToFill[outputLevel] = 0.5f;
        ++initialisations;
    }

    void UpdateLevels(float*) override { ++updates; }

    OnesProcessor& Processor() { return *static_cast<OnesProcessor*>(GetProcessor()); }
    float MasterVolume() const { return GetLevels()[masterVolumeLevel]; }

    EngineContext* context;
    bool gainFlag;
    bool masterVolumeFlag;
    // The engine's main mix: the mixer DSP's first output bus.
    MixerBusBuffer& mix = *MixerDspOf(context)->GetOutputBus(0);
    int initialisations = 0;
    int updates = 0;
};

MidiMessage MidiBytes(const std::vector<uint8_t>& bytes)
{
    return MidiMessage(bytes.data(), static_cast<int32_t>(bytes.size()));
}

MidiMessage MasterVolume(uint8_t device, uint8_t low, uint8_t high)
{
    // Universal real-time SysEx master volume, with the device id in the third byte and then the
    // low and high 7-bit halves of the volume.
    return MidiBytes({0xF0, 0x7F, device, 0x04, 0x01, low, high, 0xF7});
}

class MainOutputTest : public ::testing::Test
{
protected:
    TestEngine engine;
    TestMainOutput output{engine.GetContextPointer(), false, true};
};

} // namespace

TEST_F(MainOutputTest, MasterVolumeSetsTheSquaredFactor)
{
    struct Case
    {
        uint8_t low, high;
        float factor;
    };
    // The volume is high * 128 + low over 16383, squared. High 0x40 gives 8192 / 16383, about 0.5,
    // so 0.25; low 1 alone gives (1 / 16383)^2, about 3.7e-9; 0x3F and 0x7F give 8191, just under
    // half, so again 0.25.
    for (const Case& c : {Case{0x7F, 0x7F, 1.0f}, Case{0x00, 0x00, 0.0f}, Case{0x00, 0x40, 0.25f},
                          Case{0x01, 0x00, 3.725745e-9f}, Case{0x7F, 0x3F, 0.25f}})
    {
        SCOPED_TRACE(std::to_string(c.high) + " " + std::to_string(c.low));
        output.HandleMidiMessage(MasterVolume(0x7F, c.low, c.high));
        EXPECT_NEAR(output.MasterVolume(), c.factor, 1e-4f);
        const double volume = c.high * 128 + c.low;
        EXPECT_NEAR(output.MasterVolume(), (volume / 16383.0) * (volume / 16383.0), 1e-6);
    }
}

TEST_F(MainOutputTest, OnlyAMasterVolumeForThisDeviceWithDataBytesIsTaken)
{
    // Device id 5, the global channel here, and 0x7F, for all devices, are taken. The message must
    // be exactly eight bytes with the master volume sub-id, and both data bytes must be below
    // 0x80. High 0x20 gives 4096 / 16383, about 0.25, which squares to 0.0625.
    engine.preferences.globalMidiChannel = 5;
    struct Case
    {
        const char* name;
        MidiMessage message;
        bool taken;
    };
    const Case cases[] = {
        {"global channel", MasterVolume(0x05, 0x00, 0x20), true},
        {"all devices", MasterVolume(0x7F, 0x00, 0x20), true},
        {"another device", MasterVolume(0x01, 0x00, 0x20), false},
        {"device id above 7F", MasterVolume(0x85, 0x00, 0x20), false},
        {"9 bytes", MidiBytes({0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x20, 0x00, 0xF7}), false},
        {"truncated", MidiBytes({0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x20}), false},
        {"header only", MidiBytes({0xF0, 0x7F, 0x7F, 0x04, 0x01}), false},
        {"empty", MidiMessage(), false},
        {"master balance", MidiBytes({0xF0, 0x7F, 0x7F, 0x04, 0x02, 0x00, 0x20, 0xF7}), false},
        {"non-real-time", MidiBytes({0xF0, 0x7E, 0x7F, 0x04, 0x01, 0x00, 0x20, 0xF7}), false},
        {"control change", MidiBytes({0xB5, 0x07, 0x20}), false},
        // Bytes with bit 7 set are no volume: FF FF would have been 32767.
        {"low byte with bit 7", MasterVolume(0x7F, 0x80, 0x20), false},
        {"high byte with bit 7", MasterVolume(0x7F, 0x00, 0xA0), false},
        {"both 0xFF", MasterVolume(0x7F, 0xFF, 0xFF), false},
        {"all 0xFF", MidiBytes(std::vector<uint8_t>(8, 0xFF)), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Reset before each message, so a message that is not taken leaves exactly 0.75.
        output.GetLevels()[MainOutputBase::masterVolumeLevel] = 0.75f;
        output.HandleMidiMessage(c.message);
        EXPECT_NEAR(output.MasterVolume(), c.taken ? 0.0625f : 0.75f, 1e-4f);
        EXPECT_LE(output.MasterVolume(), 1.0f);
    }

    // The global channel is asked each time.
    engine.preferences.globalMidiChannel = 1;
    output.HandleMidiMessage(MasterVolume(0x01, 0x7F, 0x7F));
    EXPECT_NEAR(output.MasterVolume(), 1.0f, 1e-4f);
}

TEST_F(MainOutputTest, AnOutputThatDoesNotRespondIgnoresMasterVolume)
{
    TestMainOutput deaf(engine.GetContextPointer(), true, false);
    deaf.GetLevels()[MainOutputBase::masterVolumeLevel] = 0.75f;
    // Volume 0 would give a factor of 0, so the unchanged 0.75 shows the message was ignored.
    deaf.HandleMidiMessage(MasterVolume(0x7F, 0x00, 0x00));
    EXPECT_EQ(deaf.MasterVolume(), 0.75f);
}

TEST_F(MainOutputTest, TheGainStartsAtItsTargetAndThenMovesAFractionPerFrame)
{
    MixerDspOf(&engine.GetContext())->BeginBlock();
    output.ProcessBlock();
    EXPECT_EQ(output.initialisations, 1);
    EXPECT_EQ(output.updates, 1);
    // The first block starts on its target of 0.5 with no ramp, so each sample, 0 plus the
    // processor's 1, ends as 0.5.
    EXPECT_DOUBLE_EQ(output.Processor().gainAtStart, 0.5);
    for (const auto& frame : output.mix.frames)
    {
        EXPECT_FLOAT_EQ(frame[0], 0.5f);
        EXPECT_FLOAT_EQ(frame[1], 0.5f);
    }

    // Silence: each frame keeps 255/256 of the gain before it.
    output.HandleMidiMessage(MasterVolume(0x7F, 0x00, 0x00));
    MixerDspOf(&engine.GetContext())->BeginBlock();
    output.ProcessBlock();
    EXPECT_EQ(output.initialisations, 1);
    EXPECT_EQ(output.updates, 2);
    for (int frame : {0, 1, 63})
    {
        // Frame n has been stepped n + 1 times towards 0, so frame 63 is 0.5 * (255/256)^64, about
        // 0.389, and the processor's gain ends there.
        const auto expected = static_cast<float>(0.5 * std::pow(255.0 / 256.0, frame + 1));
        EXPECT_FLOAT_EQ(output.mix.frames[frame][0], expected) << frame;
        EXPECT_FLOAT_EQ(output.mix.frames[frame][1], expected) << frame;
    }
    EXPECT_NEAR(output.Processor().gain, 0.5 * std::pow(255.0 / 256.0, 64), 1e-12);
}

TEST_F(MainOutputTest, TheMainMixIsClearedOncePerBlock)
{
    for (auto& frame : output.mix.frames)
        frame[0] = frame[1] = 9.0f;
    MixerDspOf(&engine.GetContext())->BeginBlock();
    output.ProcessBlock();
    // After BeginBlock the mix is not yet written, so ProcessBlock clears it and the 9s are gone:
    // (0 + 1) * 0.5.
    EXPECT_FLOAT_EQ(output.mix.frames[10][0], 0.5f) << "what the last block left is gone";
    EXPECT_EQ(output.mix.written, 1);

    // Already cleared and summed into by the mixer this block: kept.
    for (auto& frame : output.mix.frames)
        frame[0] = frame[1] = 2.0f;
    // There is no BeginBlock in between, so written is already 1, the 2s stay and (2 + 1) * 0.5
    // gives 1.5.
    output.ProcessBlock();
    EXPECT_FLOAT_EQ(output.mix.frames[10][1], 1.5f);
}

TEST_F(MainOutputTest, WithoutEitherFlagTheRenderedBlockStaysAsItIs)
{
    TestMainOutput plain(engine.GetContextPointer(), false, false);
    // With neither flag set, the processor's 1 is left unscaled in every frame.
    plain.ProcessBlock();
    EXPECT_FLOAT_EQ(plain.mix.frames[0][0], 1.0f);
    EXPECT_FLOAT_EQ(plain.mix.frames[63][1], 1.0f);
}

TEST_F(MainOutputTest, InitialiseReplacesTheLevelsAndTheProcessor)
{
    const OnesProcessor* first = &output.Processor();
    output.ProcessBlock();
    output.Initialise();
    EXPECT_NE(&output.Processor(), first);
    // The new levels are 64-byte aligned and read 0 until a block initialises them.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(output.GetLevels()) % 64, 0u);
    EXPECT_EQ(output.MasterVolume(), 0.0f) << "new levels";
}

TEST_F(MainOutputTest, MasterVolumeIsWrittenOnTheEngineThreadBetweenBlocks)
{
    // The engine thread processes blocks while another thread sends volumes: under the thread
    // sanitizer a write outside the engine thread shows as a race with the blocks.
    engine.eachBlock = [this]
    {
        MixerDspOf(&engine.GetContext())->BeginBlock();
        output.ProcessBlock();
    };
    engine.StartEngineThread();
    // Eight volumes are sent from this thread, with high bytes 0 to 0x70, and then the full 0x7F
    // 0x7F, which must be the one in force after waiting for two blocks.
    for (uint8_t high = 0; high < 0x80; high += 0x10)
        output.HandleMidiMessage(MasterVolume(0x7F, 0x00, high));
    output.HandleMidiMessage(MasterVolume(0x7F, 0x7F, 0x7F));
    engine.WaitForBlocks(2);
    engine.StopEngineThread();

    EXPECT_NEAR(output.MasterVolume(), 1.0f, 1e-4f);
    EXPECT_GT(output.updates, 1);
}
