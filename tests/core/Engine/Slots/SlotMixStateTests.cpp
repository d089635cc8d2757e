/*
 * Checks the same SlotMixState behaviour against the real MixerDsp in a model-testing engine
 * context. The fixture allocates four mixer channels, one per transition slot and output, routes
 * each one through the slot double-bus destination to its output, and appends it to its slot's
 * channel chain. BeginBlock stands in for the voices: it accumulates each channel's level into
 * that channel's private bus, then starts the mixer's block. Results are read from the output
 * strips' fader gains, the output buses, and slot 0's area, whose first double bus shows whether
 * the chain ran.
 */
#include "Engine/Slots/SlotMixState.h"

#include "Bank/Mixer/MixerDsp.h"
#include "Bank/Mixer/MixerSlots.h"
#include "Bank/ModelServices.h"
#include "Engine/EngineContext.h"
#include "ModelTesting.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Corvane;

namespace
{

/** Two output stages on the engine root's mixer DSP. In each transition slot one mixer channel per
    audio output sends a level of its own (left, and its negative right) to that output, and the
    output's strip multiplies it by its fader, output 0 by 1 and output 1 by 2.
*/
class SlotMixStateTest : public ::testing::Test
{
protected:
    static constexpr int32_t numOutputs = 2;

    SlotMixStateTest()
    {
        block.gain = 1.0f;
        block.outputCount = numOutputs;
        block.outputs[0].gain = 1.0f;
        block.outputs[1].gain = 2.0f;
        // Channels are allocated in the order slot 0 output 0, slot 0 output 1, slot 1 output 0,
        // slot 1 output 1. Their indices are kept in channels so that BeginBlock can find each
        // private bus.
        for (int32_t k = 0; k < 2; ++k)
            for (int32_t output = 0; output < numOutputs; ++output)
            {
                const int32_t slot = slots.AllocateMixerChannel();
                MixerChannelRecord& record = slots.GetChannelRecord(slot);
                // The destination sends the channel to the slot's double bus for this output. The
                // mixing sums below expect the level to reach the strip unscaled.
                record.output = {{MixerDsp::slotDoubleBusDestination, static_cast<uint8_t>(output), 0},
                                 1.0f,
                                 0.0f,
                                 0.0f,
                                 1.0f};
                // The channel is initialized from the record, so the record is filled in first.
                mixer.GetChannel(slot)->Initialize(record);
                slots.AppendToChannelChain(k, slot);
                channels[k][output] = slot;
            }
    }

    // Same formula as the channel levels: 1 + output + 10 * slot.
    static float LeftLevel(int32_t k, int32_t output) { return static_cast<float>(1 + output + 10 * k); }

    /** The engine's start of a block, after the voices of every channel wrote their levels. */
    void BeginBlock()
    {
        for (int32_t k = 0; k < 2; ++k)
            for (int32_t output = 0; output < numOutputs; ++output)
            {
                StereoBlock voices;
                for (auto& frame : voices.frames)
                {
                    frame[0] = LeftLevel(k, output);
                    frame[1] = -LeftLevel(k, output);
                }
                mixer.GetPrivateBus(0, channels[k][output]).Accumulate(voices);
            }
        // The levels are in place before mixer.BeginBlock runs, the order the doc comment gives.
        mixer.BeginBlock();
    }

    // Fills every audio port's bus, not just the two used outputs.
    void FillBusesWithStaleAudio()
    {
        for (int32_t output = 0; output < MixerDsp::numAudioPorts; ++output)
            for (auto& frame : mixer.GetOutputBus(output)->frames)
                frame[0] = frame[1] = 100.0f;
    }

    // context is declared before slots and mixer, and members are initialized in declaration
    // order, so both references point into a context that already exists.
    std::unique_ptr<EngineContext> context = ModelTesting::MakeEngineContext();
    MixerSlots& slots = *MixerSlotsOf(context.get());
    MixerDsp& mixer = *MixerDspOf(context.get());
    int32_t channels[2][numOutputs] = {};
    PerformanceSlotBlock block;
    SlotMixState slot0{mixer, 0};
    SlotMixState slot1{mixer, 1};
};

} // namespace

// Only this slot's strips are reset, and only the first two (outputs 0 and 1), with fader gains
// taken from the block's output records. Output 2 and slot 0's strips stay at 0.
TEST_F(SlotMixStateTest, ActivateResetsEveryOutputStripAndStartsThePhasesAtZero)
{
    block.gain = 0.25f;
    slot1.Activate(block);
    EXPECT_TRUE(slot1.IsActive());
    EXPECT_FALSE(slot1.IsCutOff());
    EXPECT_EQ(slot1.GetGain(), 0.25f);
    EXPECT_EQ(mixer.GetOutputStrip(1, 0).GetFaderGain(), 1.0);
    EXPECT_EQ(mixer.GetOutputStrip(1, 1).GetFaderGain(), 2.0);
    EXPECT_EQ(mixer.GetOutputStrip(1, 2).GetFaderGain(), 0.0) << "beyond the block's outputs";
    EXPECT_EQ(mixer.GetOutputStrip(0, 1).GetFaderGain(), 0.0) << "the other slot's strips";
    for (int32_t lfo = 0; lfo < SlotMixState::numLfos; ++lfo)
    {
        SCOPED_TRACE(lfo);
        EXPECT_EQ(slot1.GetPhaseGenerator(lfo).phase, 0u);
        EXPECT_EQ(slot1.GetPhaseGenerator(lfo).increment, 0);
        EXPECT_EQ(slot1.GetPhaseGenerator(lfo).reset, 1);
    }
    slot1.Deactivate();
    EXPECT_FALSE(slot1.IsActive());
}

// Each case gives every output a gain no earlier case used: 1 to 4 first, then 5 to 8, and so on.
// A fader that matches this case's gain therefore proves a fresh reset and not a leftover. The
// chain runs even when no strip does.
TEST_F(SlotMixStateTest, OutputCountsOutsideTheBlocksRecordsAreBounded)
{
    struct Case
    {
        int8_t count;
        int32_t strips;
    };
    const Case cases[] = {{-1, 0}, {-128, 0}, {0, 0}, {4, 4}, {5, 4}, {127, 4}};
    float gain = 0.0f;
    for (const Case& row : cases)
    {
        SCOPED_TRACE(static_cast<int>(row.count));
        // Gains no earlier case used, so that a reset strip shows.
        for (AudioOutputMixerRecord& output : block.outputs)
            output.gain = ++gain;
        block.outputCount = row.count;
        slot0.Activate(block);
        BeginBlock();
        slot0.MixBlock(block);
        int32_t reset = 0;
        int32_t mixed = 0;
        for (int32_t output = 0; output < MixerDsp::numAudioPorts; ++output)
        {
            // The gains are small integers, so comparing the double fader gain with the float
            // record gain is exact.
            reset += mixer.GetOutputStrip(0, output).GetFaderGain() == block.outputs[output].gain ? 1 : 0;
            mixed += mixer.GetOutputBus(output)->written;
        }
        EXPECT_EQ(reset, row.strips);
        EXPECT_EQ(mixed, row.strips) << "one strip per output";
        // Slot 0's first double bus being written shows that the chain ran, even for counts that
        // produce no strips.
        EXPECT_EQ(mixer.GetSlotArea(0).doubleBuses[0].first.written, 1) << "the chain ran";
    }
}

// The phases do not depend on the mixer, so MixBlock runs here without a BeginBlock.
TEST_F(SlotMixStateTest, APhaseRestartsOnlyWhenItsResetTurnsOn)
{
    constexpr int32_t increment = 1000;
    struct Case
    {
        uint8_t reset;
        uint32_t startPhase;
    };
    // Activate leaves the reset on, so a reset already on at the first block does not restart.
    const Case cases[] = {{1, 0}, {1, 64000}, {0, 128000}, {0, 192000}, {1, 0}, {1, 64000}, {0, 128000}};
    slot0.Activate(block);
    block.lfo[0].increment = increment;
    block.lfo[1].increment = 3 * increment;
    int blockNumber = 0;
    for (const Case& row : cases)
    {
        SCOPED_TRACE(blockNumber++);
        block.lfo[0].reset = row.reset;
        slot0.MixBlock(block);
        const SlotMixState::PhaseGenerator& first = slot0.GetPhaseGenerator(0);
        EXPECT_EQ(first.startPhase, static_cast<int32_t>(row.startPhase));
        EXPECT_EQ(first.reset, row.reset);
        EXPECT_EQ(first.phases[0], static_cast<int32_t>(row.startPhase + increment));
        EXPECT_EQ(first.phases[63], static_cast<int32_t>(row.startPhase + 64 * increment));
        EXPECT_EQ(first.phase, row.startPhase + 64 * increment);
        EXPECT_EQ(slot0.GetPhaseGenerator(1).startPhase, 3 * 64 * increment * (blockNumber - 1))
            << "the other LFO keeps running";
    }
}

// The same wrap-around values as with the fake engine: a quarter-cycle step wraps to 0 by
// phases[3] and again after 64 frames, and a step of -1 ends at 2^32 - 64.
TEST_F(SlotMixStateTest, PhasesWrapAroundTheirThirtyTwoBits)
{
    slot0.Activate(block);
    block.lfo[0].increment = 0x40000000; // a quarter cycle per sample
    block.lfo[1].increment = -1;
    slot0.MixBlock(block);
    const SlotMixState::PhaseGenerator& first = slot0.GetPhaseGenerator(0);
    EXPECT_EQ(first.phases[0], 0x40000000);
    EXPECT_EQ(first.phases[1], static_cast<int32_t>(0x80000000u));
    EXPECT_EQ(first.phases[3], 0);
    EXPECT_EQ(first.phase, 0u);
    EXPECT_EQ(slot0.GetPhaseGenerator(1).phases[0], -1);
    EXPECT_EQ(slot0.GetPhaseGenerator(1).phase, 0xFFFFFFC0u);
}

// The stale 100s are written after BeginBlock, so slot 0 must replace them. Output 0 receives (1 +
// 11) * 1 = 12, and output 1 receives (2 + 12) * 2 = 28.
TEST_F(SlotMixStateTest, TheFirstSlotIntoABusReplacesItsAudioAndTheSecondAdds)
{
    slot0.Activate(block);
    slot1.Activate(block);
    BeginBlock();
    FillBusesWithStaleAudio();
    slot0.MixBlock(block);
    slot1.MixBlock(block);
    for (int32_t output = 0; output < numOutputs; ++output)
    {
        SCOPED_TRACE(output);
        const MixerBusBuffer& bus = *mixer.GetOutputBus(output);
        const float sum = (LeftLevel(0, output) + LeftLevel(1, output)) * block.outputs[output].gain;
        EXPECT_EQ(bus.written, 1);
        EXPECT_EQ(bus.frames[0][0], sum);
        EXPECT_EQ(bus.frames[63][1], -sum);
    }
}

// Bus 0 receives only slot 0's output 0 channel, whose level is 1, through a fader of 1, so each
// frame equals the ramped slot gain.
TEST_F(SlotMixStateTest, AGainChangeRampsOneSixtyFourthPerFrame)
{
    struct Case
    {
        float from;
        float to;
    };
    const Case cases[] = {{0.0f, 1.0f}, {1.0f, 0.0f}, {0.5f, 0.5f}};
    for (const Case& row : cases)
    {
        SCOPED_TRACE(testing::Message() << row.from << " to " << row.to);
        block.gain = row.from;
        slot0.Activate(block);
        BeginBlock();
        block.gain = row.to;
        slot0.MixBlock(block);
        const MixerBusBuffer& bus = *mixer.GetOutputBus(0);
        for (int32_t frame = 0; frame < SlotMixState::numFrames; ++frame)
        {
            SCOPED_TRACE(frame);
            const float expected = row.from + (row.to - row.from) * static_cast<float>(frame + 1) / 64.0f;
            ASSERT_FLOAT_EQ(bus.frames[frame][0], expected);
            ASSERT_FLOAT_EQ(bus.frames[frame][1], -expected);
        }
        EXPECT_EQ(bus.frames[63][0], row.to) << "the last frame has the new gain";
        EXPECT_EQ(slot0.GetGain(), row.to);
    }
}

// A cut-off slot leaves its double bus and the output bus unwritten. After Deactivate no
// BeginBlock is needed, because nothing has written the bus since the last one.
TEST_F(SlotMixStateTest, AnAbortedSlotIsNoLongerMixedUntilItIsActivatedAgain)
{
    slot0.Activate(block);
    slot0.CutOffWhenAborted(0);
    EXPECT_FALSE(slot0.IsCutOff());
    slot0.CutOffWhenAborted(1);
    EXPECT_TRUE(slot0.IsCutOff());
    EXPECT_TRUE(slot0.IsActive()) << "active until the performance leaves";

    BeginBlock();
    slot0.MixBlock(block);
    EXPECT_EQ(mixer.GetSlotArea(0).doubleBuses[0].first.written, 0) << "its chain did not run";
    EXPECT_EQ(mixer.GetOutputBus(0)->written, 0);

    slot0.Deactivate();
    slot0.MixBlock(block);
    EXPECT_EQ(mixer.GetOutputBus(0)->written, 0) << "an inactive stage mixes nothing";

    // Activating again clears the cut-off, and the next block mixes into output 0 once more.
    slot0.Activate(block);
    EXPECT_FALSE(slot0.IsCutOff());
    BeginBlock();
    slot0.MixBlock(block);
    EXPECT_EQ(mixer.GetOutputBus(0)->written, 1);
}
