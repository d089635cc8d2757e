/*
 * Tests the shared base of modulators that have a trigger, through a counting modulator whose
 * block adds a per-lane trigger count. The fixture places a plain counter and one with a note-on
 * switch under a performance, and it sets the switched one to wait for its source. Build
 * constructs each block in one shared aligned buffer. The tests cover clearing on rebuild,
 * triggering in ResetLane, retriggering, starting a voice from a previous block, seeds, and
 * CopyLane.
 */
#include "SubRate/Modulation/Modulators/ModulatorBase.h"

#include "ModelTesting.h"
#include "ModulationDataTesting.h"

#include "Parameter/PercentParameterDescriptor.h"
#include "SubRate/Modulation/Modulators/ModulatorWithTriggerBase.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace ModelTesting;
using namespace ModulationDataTesting;

namespace
{

/** A block with a row of its own, so that lane clears and copies of extensions show. */
struct CountingParams : ModulatorWithTriggerBaseSubRateParams
{
    void ClearLane(int32_t lane)
    {
        ModulatorWithTriggerBaseSubRateParams::ClearLane(lane);
        // The base lane is cleared first, and then the extra trigger count for that lane.
        triggers[static_cast<size_t>(lane)] = 0;
    }
    IntLanes triggers{};
};

/** Counts its triggers per lane and writes the count as output 0. */
class CountingModulator : public ModulatorWithTriggerBase<CountingParams>
{
public:
    explicit CountingModulator(bool withNoteOnSwitch)
        : ModulatorWithTriggerBase("Counter", 1, withNoteOnSwitch, TriggerDescriptors())
    {
    }

    std::string GetTypeName() override { return "Counter"; }
    int32_t GetFixedCost() override { return 1000; }
    void Process(const ModulationSourceData*, ModulatorBaseSubRateParams* params,
                 const IntLanes& mask) override
    {
        // The cast is valid because this modulator builds CountingParams in the buffer.
        auto* block = static_cast<CountingParams*>(params);
        for (size_t lane = 0; lane < 4; ++lane)
            if (mask[lane] != 0)
                block->outputs[0].values[lane] = static_cast<float>(block->triggers[lane]);
    }
    void OnTrigger(const ModulationSourceData* data, CountingParams* params, int32_t lane) override
    {
        // The base call runs before the count goes up, and the tests read trigger.triggered next
        // to the count.
        ModulatorWithTriggerBase::OnTrigger(data, params, lane);
        ++params->triggers[static_cast<size_t>(lane)];
    }
    void OnTriggerFrom(const ModulationSourceData*, CountingParams* params, int32_t lane,
                       CountingParams* previous, int32_t previousLane) override
    {
        // A voice that continues from a previous block takes its count plus 10, so a count of 4
        // becomes 14.
        params->triggers[static_cast<size_t>(lane)] =
            previous->triggers[static_cast<size_t>(previousLane)] + 10;
    }
};

class ModulatorTestVoice : public Voice
{
public:
    ModulatorTestVoice(ModulationSourceData& vector, int32_t voiceLane)
        : data(vector)
        , lane(voiceLane)
    {
    }
    ModulationSourceData* GetVoiceVector() override { return &data; }
    int32_t GetLane() const override { return lane; }

private:
    ModulationSourceData& data;
    int32_t lane;
};

class ModulatorBaseTest : public ::testing::Test
{
protected:
    ModulatorBaseTest()
    {
        root.AddChild(&performance);
        performance.AddChild(&plain);
        performance.AddChild(&switched);
        // The switched trigger waits for its source: note-on off, Constant Max below a threshold of 100 %
        // never crosses, Random 1 at 0.
        switched.GetTrigger().GetNoteOnParameter().SetValue(Value(0), ServerObject::directChangeMode);
        switched.GetTrigger().GetSourceSelector().SetValue(Value(313), ServerObject::directChangeMode);
    }

    CountingParams& Build(CountingModulator& modulator)
    {
        // Each Build reuses the same buffer, so it replaces any block built there before.
        return *static_cast<CountingParams*>(modulator.ConstructSubRateParams(buffer));
    }

    std::unique_ptr<EngineContext> context = MakeEngineContext();
    TestRoot root{context.get()};
    TestPerformance performance{context.get()};
    CountingModulator plain{false};
    CountingModulator switched{true};
    FakeVoices voices;
    alignas(std::max_align_t) unsigned char buffer[ModulatorBaseSubRateParams::bufferSize];
};

} // namespace

TEST_F(ModulatorBaseTest, ABlockRebuiltForAnotherTypeStartsClean)
{
    // The 0xA5 fill makes any field the constructor leaves unset show up as non-zero.
    std::memset(buffer, 0xA5, sizeof buffer);
    CountingParams& counting = Build(plain);
    EXPECT_EQ(counting.laneActive, (IntLanes{0, 0, 0, 0}));

    plain.ResetLane(&voices, &counting, 1);
    plain.Process(&voices, &counting, {-1, -1, -1, -1});
    // One ResetLane triggers once, and Process writes that count of 1 for lane 1.
    EXPECT_EQ(counting.outputs[0].values[1], 1.0f);

    ModulatorOff off;
    // An Off block built over the counting block must read all zero.
    ModulatorBaseSubRateParams* bare = off.ConstructSubRateParams(buffer);
    EXPECT_EQ(bare->laneActive, (IntLanes{0, 0, 0, 0}));
    for (const auto& output : bare->outputs)
    {
        EXPECT_EQ(output.values, (FloatLanes{0, 0, 0, 0}));
        EXPECT_EQ(output.auxiliary, (FloatLanes{0, 0, 0, 0}));
    }
    EXPECT_FALSE(off.HasValue(&voices));
    EXPECT_EQ(off.GetCategory(), 0);
    EXPECT_EQ(off.GetFixedCost(), 0);
    EXPECT_EQ(off.GetTypeName(), "Off");
    EXPECT_EQ(off.GetDefaultNameStem(), "Off");
    EXPECT_TRUE(off.IsValidOutput(0));
    // The Off modulator has exactly one valid output, index 0.
    EXPECT_FALSE(off.IsValidOutput(1));
}

TEST_F(ModulatorBaseTest, ResetLaneTriggersUnlessTheTriggerWaits)
{
    CountingParams& block = Build(switched);
    // This output is set beforehand to show that ResetLane clears it.
    block.outputs[2].values[3] = 5.0f;
    switched.ResetLane(&voices, &block, 3);
    EXPECT_EQ(block.laneActive[3], -1);
    EXPECT_EQ(block.triggers[3], 0) << "note-on off and the source below the threshold";
    EXPECT_EQ(block.trigger.triggered[3], 0);
    EXPECT_EQ(block.outputs[2].values[3], 0.0f) << "outputs cleared";

    // A shared instance triggers even while the note-on switch is off and the source stays below
    // the threshold.
    block.sharedInstance = 1;
    switched.ResetLane(&voices, &block, 3);
    EXPECT_EQ(block.triggers[3], 1) << "a shared instance always triggers";
    EXPECT_EQ(block.trigger.triggered[3], -1);

    CountingParams& plainBlock = Build(plain);
    plain.ResetLane(&voices, &plainBlock, 0);
    // The plain counter has no note-on switch, so a single reset counts one trigger.
    EXPECT_EQ(plainBlock.triggers[0], 1) << "without the switch every start triggers";
}

TEST_F(ModulatorBaseTest, VoicesRetriggerAndContinue)
{
    CountingParams& block = Build(plain);
    ModulatorTestVoice voice(voices, 2);
    plain.ResetLane(&voices, &block, 2);
    plain.RetriggerVoice(&voice, &block, true);
    // Passing true skips the retrigger, so the count stays at 1; passing false raises it to 2.
    EXPECT_EQ(block.triggers[2], 1) << "skipped";
    plain.RetriggerVoice(&voice, &block, false);
    EXPECT_EQ(block.triggers[2], 2);

    alignas(std::max_align_t) unsigned char previousBuffer[ModulatorBaseSubRateParams::bufferSize];
    auto& previous = *static_cast<CountingParams*>(plain.ConstructSubRateParams(previousBuffer));
    previous.triggers[0] = 4;
    ModulatorTestVoice next(voices, 1);
    // Lane 0 of the previous block continues in lane 1, which becomes active with a count of 4 +
    // 10.
    plain.StartVoiceFrom(&next, &block, &previous, 0, 0);
    EXPECT_EQ(block.laneActive[1], -1);
    EXPECT_EQ(block.triggers[1], 14);
    plain.RetriggerVoiceFrom(&next, &block, &previous, 0, true);
    // Passing true skips the retrigger here too, so the count stays at 14.
    EXPECT_EQ(block.triggers[1], 14);
}

TEST_F(ModulatorBaseTest, CopyLaneAndSeeds)
{
    CountingParams& block = Build(plain);
    for (size_t lane = 1; lane < 4; ++lane)
        EXPECT_EQ(block.laneSeeds[lane], ModulatorBaseSubRateParams::NextLaneSeed(block.laneSeeds[lane - 1]));
    // This fixed result pins the seed step to an exact value.
    EXPECT_EQ(ModulatorBaseSubRateParams::NextLaneSeed(1u), ~5u);

    CountingParams source;
    source.laneActive[0] = 1;
    source.outputs[3].values[0] = 0.25f;
    source.outputs[3].auxiliary[0] = -0.5f;
    source.laneSeeds[0] = 1234u;
    source.blockSeed = 99u;
    source.trigger.triggered[0] = 7;
    source.trigger.previousValue[0] = 0.75f;
    source.trigger.previousNoteHeld[0] = 1;
    const uint32_t blockSeed = block.blockSeed;
    // CopyLane copies lane 0 of the source into lane 2 and leaves the block seed alone. The flags
    // are set to −1, so 1 and 7 in the source both come out as −1.
    block.CopyLane(2, 0, source);
    EXPECT_EQ(block.laneActive[2], -1);
    EXPECT_EQ(block.outputs[3].values[2], 0.25f);
    EXPECT_EQ(block.outputs[3].auxiliary[2], -0.5f);
    EXPECT_EQ(block.laneSeeds[2], 1234u);
    EXPECT_EQ(block.blockSeed, blockSeed);
    EXPECT_EQ(block.trigger.triggered[2], -1);
    EXPECT_EQ(block.trigger.previousValue[2], 0.75f);
    EXPECT_EQ(block.trigger.previousNoteHeld[2], -1);

    // The extended block must fit in the buffer that every modulator type shares.
    static_assert(sizeof(CountingParams) <= ModulatorBaseSubRateParams::bufferSize);
}
