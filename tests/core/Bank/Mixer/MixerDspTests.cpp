/*
 * Tests the engine's mixer DSP. Lanes write private buses that BeginBlock merges into the main
 * buses, and ProcessChain runs the channel strips of a transition slot's chain. Each strip reads a
 * source buffer, ramps its gains, runs its EQ and insert effects and writes its output matrix into
 * a destination bus. A bus keeps a written flag, so the first writer in a block copies, later
 * writers add, and an unwritten bus reads as silence whatever samples it still holds. TakeChannel
 * claims channel slots from 0 upwards and chains them in slot 0; lane writes made after a
 * BeginBlock reach the main buses at the next one.
 */
#include "Bank/Mixer/MixerDsp.h"

#include "Bank/Effect/EffectSlotManager.h"
#include "Bank/Mixer/MixerSlots.h"
#include "Bank/ModelServices.h"
#include "Engine/EngineContext.h"
#include "Engine/Slots/SlotMixState.h"
#include "ModelTesting.h"
#include "Parameter/Descriptors/Effect/EffectAlgorithmBase.h"
#include "Parameter/Descriptors/Effect/EffectAlgorithmManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>

using namespace Corvane;

namespace
{

void Fill(StereoBlock& block, float left, float right)
{
    for (auto& frame : block.frames)
    {
        frame[0] = left;
        frame[1] = right;
    }
}

constexpr MixerOutputEntry Straight(uint8_t kind, uint8_t index)
{
    // The target kind and index with flag 0, then the gains 1, 0, 0, 1, which send left to left
    // and right to right.
    return {{kind, index, 0}, 1.0f, 0.0f, 0.0f, 1.0f};
}

/** The engine root's mixer DSP with its mixer slots and channel table; each test takes channel slots
    as tracks do and chains them in transition slot 0.
*/
class MixerDspTest : public ::testing::Test
{
protected:
    /** A channel slot reading its own main bus, sent straight to the destination at level 1, its
        strip initialised from the record as the model left it.
    */
    MixerChannelRecord& TakeChannel(MixerOutputEntry destination)
    {
        const int32_t slot = slots.AllocateMixerChannel();
        EXPECT_GE(slot, 0);
        MixerChannelRecord& record = slots.GetChannelRecord(slot);
        record.output = destination;
        record.transitionGain = 1.0f;
        mixer.GetChannel(slot)->Initialize(record);
        slots.AppendToChannelChain(0, slot);
        return record;
    }

    /** A synthesis lane's output into a channel's bus. */
    void WriteLane(int32_t lane, int32_t bus, float left, float right)
    {
        StereoBlock block;
        Fill(block, left, right);
        // Accumulates into the lane's private bus, which reaches main bus `bus` only at the next
        // BeginBlock.
        mixer.GetPrivateBus(lane, bus).Accumulate(block);
    }

    std::unique_ptr<EngineContext> context = ModelTesting::MakeEngineContext();
    MixerSlots& slots = *MixerSlotsOf(context.get());
    MixerDsp& mixer = *MixerDspOf(context.get());
};

} // namespace

TEST_F(MixerDspTest, TheRootBuildsAStripPerChannelSlot)
{
    ASSERT_EQ(mixer.GetNumChannels(), slots.channelSlots.capacity);
    EXPECT_EQ(mixer.GetChannel(3)->index, 3);
    // One past the last strip reads as null.
    EXPECT_EQ(mixer.GetChannel(mixer.GetNumChannels()), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&mixer) % 64, 0u);

    MixerChannelRecord& record = slots.GetChannelRecord(0);
    ASSERT_EQ(slots.AllocateMixerChannel(), 0);
    EXPECT_EQ(mixer.GetChannel(0)->inUse, 1);
    // Allocating marks the strip in use and sets its level to the record's transition gain.
    EXPECT_EQ(mixer.GetChannel(0)->level, record.transitionGain);
    mixer.GetChannel(0)->done = 1;
    slots.ReleaseMixerChannel(0);
    EXPECT_EQ(mixer.GetChannel(0)->inUse, 0);
    ASSERT_EQ(slots.AllocateMixerChannel(), 0);
    EXPECT_EQ(mixer.GetChannel(0)->done, 0) << "a new user starts afresh";
}

TEST_F(MixerDspTest, AnUnwrittenBusReadsSilenceAndTheLanesMergeIntoTheirBuses)
{
    const MixerChannelRecord& quiet = TakeChannel(Straight(MixerDsp::mainBus, 8));
    TakeChannel(Straight(MixerDsp::mainBus, 9));
    // Left from an earlier block in the bus of channel 0: a flag, not the samples, clears a bus.
    Fill(mixer.GetMainBus(0), 7.0f, 7.0f);
    mixer.BeginBlock();
    Fill(mixer.GetMainBus(0), 7.0f, 7.0f);
    WriteLane(0, 1, 0.25f, 0.5f);
    WriteLane(2, 1, 0.5f, 0.25f);
    WriteLane(1, 5, 1.0f, 1.0f);

    mixer.BeginBlock();
    EXPECT_EQ(mixer.GetMainBus(0).written, 0);
    EXPECT_EQ(mixer.GetMainBus(1).written, 1);
    // Lanes 0 and 2 both wrote bus 1 and were summed: 0.25 + 0.5 on the left and 0.5 + 0.25 on the
    // right, 0.75 each.
    EXPECT_EQ(mixer.GetMainBus(1).frames[9][0], 0.75f);
    EXPECT_EQ(mixer.GetMainBus(1).frames[9][1], 0.75f);
    EXPECT_EQ(mixer.GetMainBus(5).written, 1);
    EXPECT_EQ(mixer.GetPrivateBus(0, 1).written, 0) << "the lanes start the next block empty";

    mixer.ProcessChain(0);
    EXPECT_EQ(quiet.output.target.index, 8);
    const MixerBusBuffer& silent = mixer.GetMainBus(8);
    // Channel 0 read its unwritten bus 0 as zeros and still marked bus 8 written.
    EXPECT_EQ(silent.written, 1);
    for (const auto& frame : silent.frames)
        EXPECT_EQ(frame[0], 0.0f);
    EXPECT_EQ(mixer.GetMainBus(9).frames[63][1], 0.75f);
    // Channel 1's strip records the peak of what it sent.
    EXPECT_EQ(mixer.GetChannel(1)->outputPeak[0], 0.75f);
}

TEST_F(MixerDspTest, TheFirstWriterOfABusCopiesAndTheSecondAdds)
{
    TakeChannel(Straight(MixerDsp::mainBus, 7));
    TakeChannel(Straight(MixerDsp::mainBus, 7));
    Fill(mixer.GetMainBus(7), 100.0f, 100.0f);
    mixer.BeginBlock();
    WriteLane(0, 0, 1.0f, -1.0f);
    WriteLane(1, 1, 2.0f, 0.5f);
    mixer.BeginBlock();
    Fill(mixer.GetMainBus(7), 100.0f, 100.0f); // stale samples under a clear flag

    mixer.ProcessChain(0);
    // Channel 0 copies (1, -1) over the stale 100s and channel 1 adds (2, 0.5), giving 3 on the
    // left and -0.5 on the right.
    EXPECT_EQ(mixer.GetMainBus(7).frames[0][0], 3.0f);
    EXPECT_EQ(mixer.GetMainBus(7).frames[63][1], -0.5f);
}

TEST_F(MixerDspTest, LevelAndInputGainRampsEndExactlyOnTheirTargets)
{
    MixerChannelRecord& record = TakeChannel(Straight(MixerDsp::mainBus, 6));
    MixerChannelDsp& channel = *mixer.GetChannel(0);
    channel.level = 0.0f;
    record.transitionGain = 1.0f;
    // Left of audio input pair 0 onto both sides.
    record.input.source = {MixerDsp::inputPair, 0, 0};
    record.input.channelSelect = MixerChannelDsp::leftToBoth;
    record.input.gain = 1.0f;
    channel.inputGain = 0.0f;
    Fill(mixer.GetInputSet().pairs[0], 0.3f, 0.9f);

    mixer.BeginBlock();
    mixer.ProcessChain(0);
    const MixerBusBuffer& bus = mixer.GetMainBus(6);
    // Both ramps take a step before each frame: the first frame has 1/64 of each.
    EXPECT_FLOAT_EQ(bus.frames[0][0], 0.3f / 64.0f / 64.0f);
    EXPECT_FLOAT_EQ(bus.frames[0][1], bus.frames[0][0]) << "the left sample on both sides";
    // After 64 steps of 1/64 both gains are exactly 1, so the last frame is exactly 0.3.
    EXPECT_EQ(bus.frames[63][0], 0.3f);
    EXPECT_EQ(bus.frames[63][1], 0.3f);
    EXPECT_EQ(channel.level, 1.0f);
    EXPECT_EQ(channel.inputGain, 1.0f);

    mixer.BeginBlock();
    mixer.ProcessChain(0);
    for (const auto& frame : mixer.GetMainBus(6).frames)
        EXPECT_EQ(frame[0], 0.3f) << "the next block starts on the target";
}

TEST_F(MixerDspTest, ASourceWithThePreviousBlockFlagReadsWhatWasWrittenABlockEarlier)
{
    // Channel 0 reads bus 1 of the slot's area, which channel 1 (later in the chain) writes.
    MixerChannelRecord& reader = TakeChannel(Straight(MixerDsp::mainBus, 12));
    // Channel 1 reads main bus 1, which the lane below feeds, and writes slot bus 1.
    TakeChannel(Straight(MixerDsp::slotBusDestination, 1));
    reader.input.source = {MixerDsp::slotBus, 1, 0};
    reader.input.gain = 1.0f;
    mixer.GetChannel(0)->inputGain = 1.0f;

    struct Case
    {
        const char* what;
        uint8_t previous;
        float first;  // what the reader hears in the first block
        float second; // and in the next
    };
    const Case cases[] = {{"this block's bus, not written yet", 0, 0.0f, 0.0f},
                          {"the previous block's bus", 1, 0.0f, 0.5f}};
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.what);
        reader.input.source.flag = row.previous;
        mixer.BeginBlock();
        mixer.BeginBlock(); // nothing of the last case is left in either array
        WriteLane(0, 1, 0.5f, 0.5f);
        mixer.BeginBlock();
        mixer.ProcessChain(0);
        EXPECT_EQ(mixer.GetSlotArea(0).buses[1].frames[5][0], 0.5f);
        // With flag 0 the reader runs before channel 1 writes this block's slot bus, so it hears
        // 0; with flag 1 it reads the previous block's bus, which was cleared, so it also hears 0.
        EXPECT_EQ(mixer.GetMainBus(12).frames[5][0], row.first);

        WriteLane(0, 1, 0.25f, 0.25f);
        mixer.BeginBlock();
        mixer.ProcessChain(0);
        // Flag 1 now hears the 0.5 written a block earlier, not this block's 0.25, while flag 0
        // still hears nothing.
        EXPECT_EQ(mixer.GetMainBus(12).frames[5][0], row.second);
    }
}

TEST_F(MixerDspTest, ADestinationWithoutABufferWritesNothingAndSilencesItsMatrix)
{
    TakeChannel(Straight(MixerRoutingCode::off, 0));
    WriteLane(0, 0, 1.0f, 1.0f);
    mixer.BeginBlock();
    mixer.ProcessChain(0);
    // Kind off has no buffer, so the main matrix is zeroed, the peak stays 0 and only bus 0, from
    // the lane merge, is written.
    EXPECT_EQ(mixer.GetChannel(0)->main, (MixerChannelDsp::Matrix{0.0, 0.0, 0.0, 0.0}));
    EXPECT_EQ(mixer.GetChannel(0)->outputPeak[0], 0.0f);
    for (int32_t bus = 0; bus < MixerDsp::numMainBuses; ++bus)
        EXPECT_EQ(mixer.GetMainBus(bus).written, bus == 0 ? 1 : 0) << bus;
}

TEST_F(MixerDspTest, AChannelIsDoneAfterItsLastBlock)
{
    MixerChannelRecord& record = TakeChannel(Straight(MixerDsp::mainBus, 4));
    record.flags = MixerChannelRecord::lastBlockFlag;
    WriteLane(0, 0, 1.0f, 1.0f);
    mixer.BeginBlock();
    mixer.ProcessChain(0);
    EXPECT_EQ(mixer.GetMainBus(4).written, 1);
    EXPECT_EQ(mixer.GetChannel(0)->done, 1);

    WriteLane(0, 0, 1.0f, 1.0f);
    mixer.BeginBlock();
    mixer.ProcessChain(0);
    // A done strip writes nothing, so its destination stays unwritten even though its bus has
    // input.
    EXPECT_EQ(mixer.GetMainBus(4).written, 0);
}

TEST_F(MixerDspTest, AChannelSentToAnOutputReachesTheOutputBusThroughTheSlotsStrip)
{
    TakeChannel(Straight(MixerDsp::slotDoubleBusDestination, 1));
    PerformanceSlotBlock block;
    block.gain = 1.0f;
    block.outputCount = 2;
    block.outputs[0].gain = 1.0f;
    block.outputs[1].gain = 0.5f;
    SlotMixState stage(mixer, 0);
    stage.Activate(block);

    WriteLane(0, 0, 0.5f, -0.5f);
    mixer.BeginBlock();
    Fill(*mixer.GetOutputBus(1), 9.0f, 9.0f);
    // The slot's strip applies block gain 1 and output 1's gain 0.5, so 0.5 * 0.5 = 0.25, copied
    // over the 9s.
    stage.MixBlock(block);

    const MixerBusBuffer& output = *mixer.GetOutputBus(1);
    EXPECT_EQ(output.written, 1);
    EXPECT_EQ(output.frames[0][0], 0.25f) << "through the output's fader at its target";
    EXPECT_EQ(output.frames[63][1], -0.25f);
    EXPECT_EQ(mixer.GetOutputBus(0)->frames[10][0], 0.0f) << "output 0 got nothing";
    EXPECT_EQ(mixer.GetOutputStrip(0, 1).GetOutputPeak()[0], 0.25f);

    // A source of the next block reads the strip's result.
    mixer.BeginBlock();
    // After the next BeginBlock, a source of kind slotDoubleBus reads the strip's result from the
    // block before, output bus 1 is unwritten again, and output index 4 has no bus.
    EXPECT_EQ(mixer.GetSourceBuffer({MixerDsp::slotDoubleBus, 1, 0}, 0).frames[3][0], 0.25f);
    EXPECT_EQ(mixer.GetOutputBus(1)->written, 0);
    EXPECT_EQ(mixer.GetOutputBus(4), nullptr);
}

namespace
{

/** Adds its step to every sample, so that the order of a rack's steps shows. */
class AddingDsp : public EffectDspBase
{
public:
    void ProcessBlock(EffectDspBlock&, const StereoBlock& input, StereoBlock& output) override
    {
        for (int32_t frame = 0; frame < StereoBlock::numFrames; ++frame)
            for (int32_t channel = 0; channel < 2; ++channel)
                output.frames[frame][channel] = input.frames[frame][channel] + 1.0f;
    }
};

class AddingAlgorithm : public EffectAlgorithmBase
{
public:
    AddingAlgorithm()
        : EffectAlgorithmBase("Adder", IdBytes{'Z', 'e', 'l', 'm', 0, 0, 0, 0, 0, 8, 0, 0, 1})
    {
    }

    // Constructs the DSP in place, in the memory the slot provides.
    EffectDspBase* ConstructDsp(void* memory) override { return new (memory) AddingDsp(); }
};

/** The mixer with an adding effect algorithm in the list. */
class MixerEffectChainTest : public MixerDspTest
{
protected:
    MixerEffectChainTest()
    {
        // A fresh list: the slots look algorithms up by index and keep no pointer they read again.
        delete EffectAlgorithmManager::GetInstance();
        adder = EffectAlgorithmManager::GetInstance()->RegisterAlgorithm(std::make_unique<AddingAlgorithm>());
    }

    ~MixerEffectChainTest() override
    {
        // The engine context, with its effect slots, is destroyed before the algorithm list is
        // deleted.
        context.reset();
        delete EffectAlgorithmManager::GetInstance();
    }

    /** The slot runs the adder, faded in. */
    void RunAdder(int32_t slot)
    {
        EffectSlotManager& effects = mixer.GetEffectSlots();
        EffectSlotControlBlock& control = *effects.GetControlBlock(slot);
        control.SetAlgorithm(adder);
        control.rackId = 0;
        control.running = 1;
        ++control.changeCount;
        effects.GetDspBlock(slot)->ApplyControlHeader(control);
    }

    int32_t adder = -1;
};

} // namespace

TEST_F(MixerEffectChainTest, TheInsertRackRunsTheEqAndItsEffectSlotsInOrder)
{
    MixerChannelRecord& record = TakeChannel(Straight(MixerDsp::mainBus, 3));
    // Two of the four insert positions are empty and skipped, and slots 5 and 9 each add 1.
    record.insertEffectSlots = {5, MixerChannelRecord::noEffectSlot, 9, MixerChannelRecord::noEffectSlot};
    record.eq.enabled = 1;
    record.eq.low.b0 = 2.0f; // doubles what reaches it
    RunAdder(5);
    RunAdder(9);

    struct Case
    {
        int32_t eqPosition;
        float output; // of the input 0.5
    };
    const Case cases[] = {{MixerChannelRecord::eqBeforeEffects, 0.5f * 2 + 1 + 1},
                          {MixerChannelRecord::eqAfterEffects, (0.5f + 1 + 1) * 2},
                          {2, 0.5f + 1 + 1}};
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.eqPosition);
        record.eqPosition = row.eqPosition;
        mixer.GetChannel(0)->eq.Initialize(record.eq);
        // Long enough for both slots to fade the adder in.
        for (int32_t block = 0; block < 60; ++block)
        {
            WriteLane(0, 0, 0.5f, 0.5f);
            mixer.BeginBlock();
            mixer.ProcessChain(0);
        }
        ASSERT_EQ(mixer.GetEffectSlots().GetDspBlock(9)->GetState(), EffectDspBlock::State::on);
        EXPECT_EQ(mixer.GetMainBus(3).frames[17][0], row.output);
        EXPECT_EQ(mixer.GetMainBus(3).frames[63][1], row.output);
    }
}
