/*
 * Checks SlotMixState against a fake engine that logs every chain, reset and strip call as a
 * string and writes a known level into each strip's buffer, so a test can check both the order of
 * calls and what ends up on the two output buses. The fixture builds a two-output
 * PerformanceSlotBlock with output gains 1 and 2, and two SlotMixState objects for slots 0 and 1
 * that share one engine. Each test calls Activate before MixBlock. Calling the fake's BeginBlock
 * between blocks clears the buses' written flags and the call log, as the engine does at the start
 * of a block.
 */
#include "Engine/SlotMixState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Corvane;

namespace
{

/** The engine side: strips that write a level per output and slot, buses, and a record of calls. */
class FakeSlotOutputEngine : public SlotOutputEngine
{
public:
    // Only logs "chain N". The fake's effect chain produces no audio.
    void ProcessEffectChain(int32_t slotIndex) override
    {
        calls.push_back("chain " + std::to_string(slotIndex));
    }

    // The gain is truncated to an int in the log, so the fixture's gains 1.0 and 2.0 appear as
    // "gain 1" and "gain 2".
    void ResetOutputStrip(int32_t slotIndex, int32_t output, const AudioOutputMixerRecord& record) override
    {
        calls.push_back("reset " + std::to_string(slotIndex) + "/" + std::to_string(output) + " gain " +
                        std::to_string(static_cast<int>(record.gain)));
    }

    // Every frame gets LeftLevel on the left and its negative on the right. For slot 1 and output
    // 0, each frame is {11, -11}. Bus sums can therefore be predicted exactly.
    void ProcessOutputStrip(int32_t slotIndex, int32_t output, const AudioOutputMixerRecord&,
                            StereoBlock& buffer) override
    {
        calls.push_back("strip " + std::to_string(slotIndex) + "/" + std::to_string(output));
        for (auto& frame : buffer.frames)
        {
            frame[0] = LeftLevel(slotIndex, output);
            frame[1] = -LeftLevel(slotIndex, output);
        }
    }

    // Outputs past the two buses get null. The test with output 2 relies on this.
    MixerBusBuffer* GetOutputBus(int32_t output) override
    {
        return output < static_cast<int32_t>(buses.size()) ? &buses[static_cast<size_t>(output)] : nullptr;
    }

    // The value is 1 + output + 10 * slot, so each slot and output pair is distinct: slot 0 output
    // 1 gives 2, and slot 1 output 1 gives 12. Small integers keep float sums exact.
    static float LeftLevel(int32_t slotIndex, int32_t output)
    {
        return static_cast<float>(1 + output + 10 * slotIndex);
    }

    /** The engine's start of a block. */
    void BeginBlock()
    {
        // Setting written back to 0 makes the first slot mixed into a bus in the next block
        // replace that bus's frames instead of adding to them.
        for (MixerBusBuffer& bus : buses)
            bus.written = 0;
        calls.clear();
    }

    // Two buses, matching the fixture's outputCount of 2.
    std::vector<MixerBusBuffer> buses = std::vector<MixerBusBuffer>(2);
    std::vector<std::string> calls;
};

class SlotMixStateTest : public ::testing::Test
{
protected:
    // Different output gains let the reset log show which record each strip received.
    SlotMixStateTest()
    {
        block.gain = 1.0f;
        block.outputCount = 2;
        block.outputs[0].gain = 1.0f;
        block.outputs[1].gain = 2.0f;
    }

    // Any slot that added onto old frames instead of replacing them would leave the 100s visible
    // in the bus sums.
    void FillBusesWithStaleAudio()
    {
        for (MixerBusBuffer& bus : engine.buses)
            for (auto& frame : bus.frames)
                frame[0] = frame[1] = 100.0f;
    }

    FakeSlotOutputEngine engine;
    PerformanceSlotBlock block;
    // Both slots share one engine, so their calls interleave in a single log.
    SlotMixState slot0{engine, 0};
    SlotMixState slot1{engine, 1};
};

} // namespace

// Activate resets one strip per output, in output order and with that output's record. Every LFO
// starts with phase 0, increment 0 and reset 1.
TEST_F(SlotMixStateTest, ActivateResetsEveryOutputStripAndStartsThePhasesAtZero)
{
    block.gain = 0.25f;
    slot1.Activate(block);
    EXPECT_TRUE(slot1.IsActive());
    EXPECT_FALSE(slot1.IsCutOff());
    EXPECT_EQ(slot1.GetGain(), 0.25f);
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"reset 1/0 gain 1", "reset 1/1 gain 2"}));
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

// outputCount is an int8_t. From the cases, negative and zero counts give no strips, and any count
// above 4 is capped at 4 strips.
TEST_F(SlotMixStateTest, OutputCountsOutsideTheBlocksRecordsAreBounded)
{
    struct Case
    {
        int8_t count;
        size_t strips;
    };
    const Case cases[] = {{-1, 0}, {-128, 0}, {0, 0}, {4, 4}, {5, 4}, {127, 4}};
    for (const Case& row : cases)
    {
        SCOPED_TRACE(static_cast<int>(row.count));
        // The log is cleared before Activate so that only reset calls are counted. The second
        // clear, before MixBlock, leaves only the chain call and the strip calls.
        engine.BeginBlock();
        block.outputCount = row.count;
        slot0.Activate(block);
        EXPECT_EQ(engine.calls.size(), row.strips);
        engine.BeginBlock();
        slot0.MixBlock(block);
        EXPECT_EQ(engine.calls.size(), 1 + row.strips) << "the chain and one strip per output";
    }
}

// A phase restarts only when reset goes from 0 to 1. Activate leaves reset at 1, so blocks 0 and 1
// run on from 0 to 64000 (64 frames of 1000). Blocks 2 and 3 have reset off and keep counting.
// Block 4 turns reset on again and restarts at 0, and block 5 keeps the reset on and continues
// from 64000.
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
        // phases[i] is the phase after i + 1 steps. So phases[0] is startPhase + increment, and
        // phases[63] is the phase carried into the next block.
        EXPECT_EQ(first.phases[0], static_cast<int32_t>(row.startPhase + increment));
        EXPECT_EQ(first.phases[63], static_cast<int32_t>(row.startPhase + 64 * increment));
        EXPECT_EQ(first.phase, row.startPhase + 64 * increment);
        // LFO 1 never gets a new reset edge, so after n blocks its start is 3 * 64 * 1000 * n. At
        // block 1 that is 192000.
        EXPECT_EQ(slot0.GetPhaseGenerator(1).startPhase, 3 * 64 * increment * (blockNumber - 1))
            << "the other LFO keeps running";
    }
}

// With a step of 0x40000000, phases[1] reaches 0x80000000, which reads as negative in int32, and
// phases[3] wraps to 0. After 64 steps the total is 2^36, which wraps to 0. A step of -1 gives
// phases[0] = -1 and an end phase of 2^32 - 64.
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

// The stale 100s must disappear: slot 0 replaces each bus and slot 1 adds to it. Output 0 holds 1
// + 11 = 12 and output 1 holds 2 + 12 = 14. The fake applies no output gains.
TEST_F(SlotMixStateTest, TheFirstSlotIntoABusReplacesItsAudioAndTheSecondAdds)
{
    slot0.Activate(block);
    slot1.Activate(block);
    FillBusesWithStaleAudio();
    engine.BeginBlock();
    slot0.MixBlock(block);
    slot1.MixBlock(block);
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"chain 0", "strip 0/0", "strip 0/1", "chain 1",
                                                      "strip 1/0", "strip 1/1"}));
    for (int32_t output = 0; output < 2; ++output)
    {
        SCOPED_TRACE(output);
        const MixerBusBuffer& bus = engine.buses[static_cast<size_t>(output)];
        const float sum =
            FakeSlotOutputEngine::LeftLevel(0, output) + FakeSlotOutputEngine::LeftLevel(1, output);
        // The test expects written to be 1 after both slots have mixed, not 2.
        EXPECT_EQ(bus.written, 1);
        EXPECT_EQ(bus.frames[0][0], sum);
        EXPECT_EQ(bus.frames[63][1], -sum);
    }
}

// Output 2 has no engine bus, yet it still gets a strip call. The bus count staying at 2 shows
// that nothing was created for it.
TEST_F(SlotMixStateTest, AnOutputWithoutAnEngineBusIsProcessedButNotMixed)
{
    block.outputCount = 3;
    slot0.Activate(block);
    engine.BeginBlock();
    slot0.MixBlock(block);
    EXPECT_EQ(engine.calls.back(), "strip 0/2");
    EXPECT_EQ(engine.buses.size(), 2u);
}

// Frame f carries from + (to - from) * (f + 1) / 64. From 0 to 1, frame 0 is 0.015625, frame 31 is
// 0.5, and frame 63 is exactly 1. On output 0 the fake strip writes level 1 for slot 0, so the bus
// equals the ramped gain.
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
        // Activate sets the slot's gain to the case's starting value, so no case inherits the
        // previous case's end gain.
        slot0.Activate(block);
        engine.BeginBlock();
        block.gain = row.to;
        slot0.MixBlock(block);
        const MixerBusBuffer& bus = engine.buses[0];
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

// CutOffWhenAborted(0) leaves the slot mixing, and CutOffWhenAborted(1) cuts it off while it stays
// active. A cut-off or deactivated slot runs neither its chain nor its strips. Activating again
// clears the cut-off.
TEST_F(SlotMixStateTest, AnAbortedSlotIsNoLongerMixedUntilItIsActivatedAgain)
{
    slot0.Activate(block);
    slot0.CutOffWhenAborted(0);
    EXPECT_FALSE(slot0.IsCutOff());
    slot0.CutOffWhenAborted(1);
    EXPECT_TRUE(slot0.IsCutOff());
    EXPECT_TRUE(slot0.IsActive()) << "active until the performance leaves";

    engine.BeginBlock();
    slot0.MixBlock(block);
    EXPECT_TRUE(engine.calls.empty());
    EXPECT_EQ(engine.buses[0].written, 0);

    slot0.Deactivate();
    slot0.MixBlock(block);
    EXPECT_TRUE(engine.calls.empty()) << "an inactive stage mixes nothing";

    slot0.Activate(block);
    EXPECT_FALSE(slot0.IsCutOff());
    engine.BeginBlock();
    slot0.MixBlock(block);
    EXPECT_EQ(engine.buses[0].written, 1);
}
