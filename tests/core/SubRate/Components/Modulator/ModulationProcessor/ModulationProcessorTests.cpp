#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcessor.h"

#include "AllocationCounter.h"
#include "ProcessTesting.h"

#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessGate.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessOffset.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessQuantize.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessScale.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessSmooth.h"
#include "SubRate/Modulation/Routing/ModulationMatrix.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace ProcessTesting;

namespace
{

/** A processor in a modulator slot of an owner that serves source 330 (and 331 to 333, its other
    outputs), with its block built in a slot's buffer.
*/
class ModulationProcessorTest : public ::testing::Test
{
protected:
    ModulationProcessorTest()
    {
        // Parents the slot under the owner and the processor under the slot, so the processor's
        // selectors find the owner as their context.
        owner.AddChild(&modulatorSlot);
        modulatorSlot.AddChild(&processor);
        // 332 is left out of the map, so it does not resolve.
        owner.served = {{330, &source}, {331, &source}, {333, &source}};
        Set(processor.GetSource(), 330);
    }

    /** Appends a process slot of the type and returns its process. */
    template <typename Process = ModulationProcessBase> Process& Add(ModulationProcessType type)
    {
        ModulationProcessor::ProcessList& list = processor.GetProcessors();
        // Growing the list by one makes a new slot at the end. Setting its type then builds the
        // typed process that the slot returns.
        list.SetNumChildren(list.GetNumChildren() + 1);
        DynamicModulationProcess& slot = Slot(list.GetNumChildren() - 1);
        Set(slot.GetTypeParameter(), static_cast<int32_t>(type));
        // The template type the caller gives must match the type set here.
        return *dynamic_cast<Process*>(slot.GetTypedObject());
    }

    DynamicModulationProcess& Slot(int32_t index) { return *processor.GetProcessors().GetProcessSlot(index); }

    FloatLanes Update(const FloatLanes& sourceValues, const IntLanes& mask = allLanes)
    {
        source.values = sourceValues;
        // No modulation data is passed; the test source ignores it.
        processor.Process(nullptr, &block, mask);
        return block.outputs[0].values;
    }

    // The source outlives the selectors that cache it.
    LaneSource source;
    // The members are declared in this order because each is built from the ones before it: the
    // slot from the owner, the processor from the slot, and the block inside the buffer.
    SourceOwner owner;
    ScopedSlot modulatorSlot{owner};
    ModulationProcessor processor{&modulatorSlot};
    // Sized and aligned as a modulator slot's buffer; ConstructSubRateParams builds the block in
    // place here.
    alignas(std::max_align_t) unsigned char buffer[ModulatorBaseSubRateParams::bufferSize];
    ModulationProcessorSubRateParams& block =
        *static_cast<ModulationProcessorSubRateParams*>(processor.ConstructSubRateParams(buffer));
};

} // namespace

TEST_F(ModulationProcessorTest, WithoutProcessesTheOutputIsTheSource)
{
    EXPECT_EQ(processor.GetTypeName(), "Modulation Processor");
    EXPECT_EQ(processor.GetDefaultNameStem(), "Mod Processor");
    EXPECT_EQ(processor.GetCategory(), 4);
    EXPECT_EQ(processor.GetFixedCost(), 1000);
    EXPECT_STREQ(processor.GetStorageTypeName(), "ModulationProcessor");
    EXPECT_STREQ(processor.GetChild(0)->GetName(), "Source");
    EXPECT_STREQ(processor.GetChild(1)->GetName(), "Processors");
    EXPECT_STREQ(processor.GetProcessors().GetChildStorageTypeName(), "ModulationProcess");
    EXPECT_EQ(processor.GetSource().GetContext(), &owner);
    ASSERT_EQ(owner.GetModulationMatrix().GetNumChildren(), 1) << "the source is a row of the matrix";
    EXPECT_EQ(static_cast<ModulationMatrix::Row*>(owner.GetModulationMatrix().GetChild(0))
                  ->GetTargetSelector()
                  .GetValue()
                  .GetInt64(),
              processor.GetSource().GetID());

    // Filling the auxiliary lanes first shows that an update writes them back to zero.
    block.outputs[0].auxiliary = {1.0f, 1.0f, 1.0f, 1.0f};
    EXPECT_EQ(Update({0.1f, -0.2f, 0.3f, 1.0f}), (FloatLanes{0.1f, -0.2f, 0.3f, 1.0f}));
    EXPECT_EQ(block.outputs[0].auxiliary, (FloatLanes{}));
    // Source 330 is read through output 0, and 333 is read through output 3.
    EXPECT_EQ(source.lastOutput, 0);

    Set(processor.GetSource(), 333);
    Update({0.5f, 0.5f, 0.5f, 0.5f});
    EXPECT_EQ(source.lastOutput, 3) << "the output that the id selects";

    // A source that does not resolve gives 0 on all lanes.
    SelectStored(processor.GetSource(), 600);
    EXPECT_EQ(Update({0.5f, 0.5f, 0.5f, 0.5f}), (FloatLanes{}));
}

TEST_F(ModulationProcessorTest, EachProcessTakesThePreviousOutputAndABypassedOnePassesItOn)
{
    // Each Add appends one slot: slot 0 halves the level, slot 1 adds 0.5, slot 2 adds 0.25, and
    // slot 3 quantizes.
    Set(Add<ModulationProcessOffset>(ModulationProcessType::Offset).GetLevelParameter(), 5000);
    Set(Add<ModulationProcessOffset>(ModulationProcessType::Offset).GetOffsetParameter(), 5000);
    Set(Add<ModulationProcessOffset>(ModulationProcessType::Offset).GetOffsetParameter(), 2500);
    Add(ModulationProcessType::Quantize);
    Set(Slot(1).GetBypassParameter(), 1);

    // 0.5 x + 0.25, then quantized to halves.
    const FloatLanes input{1.0f, 0.6f, -0.2f, -1.0f};
    // With slot 1 bypassed, 0.6 becomes 0.3, then 0.55, then 0.5.
    EXPECT_EQ(Update(input), (FloatLanes{1.0f, 0.5f, 0.0f, 0.0f}));

    Set(Slot(1).GetBypassParameter(), 0);
    // 0.5 x + 0.75, then quantized.
    EXPECT_EQ(Update(input), (FloatLanes{1.0f, 1.0f, 0.5f, 0.0f}));
}

TEST_F(ModulationProcessorTest, AStoredProcessorWithSevenProcessesReadsFive)
{
    ZelmProtocolMessage::ModulationProcessor stored;
    // Writes the current source, 330, into the stored message.
    processor.GetSource().WriteToMessage(*stored.mutable_source());
    stored.add_process()->mutable_offset()->set_level_signed_percent(-100.0f);
    stored.add_process()->mutable_quantize()->set_steps(4);
    stored.add_process()->mutable_smooth()->set_attack_secs(1.0f);
    // A bypass entry reads back as an Off slot that is bypassed.
    stored.add_process()->mutable_bypass()->set_value(true);
    stored.add_process()->mutable_shape()->set_mode(ZelmProtocolMessage::ModulationProcessShape::ASYMMETRIC);
    stored.add_process()->mutable_gate();
    stored.add_process()->mutable_sum();
    // Clearing the source first shows that the read restores 330.
    Set(processor.GetSource(), 0);

    ASSERT_TRUE(processor.ReadFromBuffer(stored.SerializeAsString()));
    EXPECT_EQ(processor.GetSource().GetSourceId(), 330);
    ModulationProcessor::ProcessList& list = processor.GetProcessors();
    // Only the first five processes are kept; the gate and the sum are dropped.
    ASSERT_EQ(list.GetNumChildren(), 5);
    const ModulationProcessType types[] = {ModulationProcessType::Offset, ModulationProcessType::Quantize,
                                           ModulationProcessType::Smooth, ModulationProcessType::Off,
                                           ModulationProcessType::Shape};
    for (int32_t i = 0; i < 5; ++i)
    {
        // Each slot is named by its index.
        EXPECT_STREQ(Slot(i).GetName(), std::to_string(i).c_str());
        EXPECT_EQ(Slot(i).GetType(), types[i]) << i;
    }
    EXPECT_TRUE(Slot(3).IsBypassed());
    // The stored one second of attack reads as 750 updates.
    EXPECT_EQ(
        dynamic_cast<ModulationProcessSmooth*>(Slot(2).GetTypedObject())->GetAttackParameter().GetValue(),
        Value(750));

    ZelmProtocolMessage::ModulationProcessor written;
    processor.WriteToMessage(written);
    ASSERT_EQ(written.process_size(), 5);
    EXPECT_EQ(written.process(1).quantize().steps(), 4);
    // The written source matches the stored one byte for byte.
    EXPECT_EQ(written.source().SerializeAsString(), stored.source().SerializeAsString());

    // Fewer items delete slots from the end; none leaves the chain empty.
    stored.mutable_process()->DeleteSubrange(2, 5);
    processor.ReadFromMessage(stored);
    ASSERT_EQ(list.GetNumChildren(), 2);
    EXPECT_EQ(Slot(1).GetType(), ModulationProcessType::Quantize);
    processor.ReadFromMessage(ZelmProtocolMessage::ModulationProcessor());
    EXPECT_EQ(list.GetNumChildren(), 0);
    // An empty message also clears the source to 0.
    EXPECT_EQ(processor.GetSource().GetSourceId(), 0);

    // Nor can a sixth slot be created.
    list.SetNumChildren(5);
    // At five slots, a request for one more creates none and reports 0.
    EXPECT_EQ(list.CreateChildrenDirect(5, 1), 0);
    EXPECT_EQ(list.GetNumChildren(), 5);
}

TEST_F(ModulationProcessorTest, ATypeChangeStartsTheNewProcessAfreshOnTheNextMask)
{
    Set(Add<ModulationProcessSmooth>(ModulationProcessType::Smooth).GetAttackParameter(), 7500);
    // Starts lanes 0 and 1 at the source's current value 0, so the smoothing then glides toward 1.
    processor.ResetLane(nullptr, &block, 0);
    processor.ResetLane(nullptr, &block, 1);
    const FloatLanes gliding = Update({1.0f, 1.0f, 1.0f, 1.0f});
    EXPECT_GT(gliding[0], 0.0f);
    EXPECT_LT(gliding[0], 0.01f);

    Set(Slot(0).GetTypeParameter(), static_cast<int32_t>(ModulationProcessType::Shape));
    // The Shape process at its default shape 0 passes the input straight through.
    EXPECT_EQ(Update({1.0f, 1.0f, 1.0f, 1.0f}), (FloatLanes{1.0f, 1.0f, 1.0f, 1.0f}));

    Set(Slot(0).GetTypeParameter(), static_cast<int32_t>(ModulationProcessType::Smooth));
    // The new Smooth process starts with default times, so the attack is set again.
    Set(dynamic_cast<ModulationProcessSmooth&>(*Slot(0).GetTypedObject()).GetAttackParameter(), 7500);
    // Lane 0 starts at its input; the others are fresh and held by the mask.
    EXPECT_EQ(Update({1.0f, 1.0f, 1.0f, 1.0f}, {-1, 0, 0, 0}), (FloatLanes{1.0f, 0.0f, 0.0f, 0.0f}));
    // The block records, for each position, the type it last ran there.
    EXPECT_EQ(block.processes[0].type, static_cast<int32_t>(ModulationProcessType::Smooth));
}

TEST_F(ModulationProcessorTest, AnotherProcessOfTheSameTypeAtThePositionKeepsTheState)
{
    Set(Add<ModulationProcessSmooth>(ModulationProcessType::Smooth).GetAttackParameter(), 7500);
    processor.ResetLane(nullptr, &block, 0);
    float reached = 0.0f;
    // Ten updates at 7500 ticks leave lane 0 only just above 0.
    for (int i = 0; i < 10; ++i)
        reached = Update({1.0f, 1.0f, 1.0f, 1.0f})[0];

    processor.GetProcessors().SetNumChildren(0);
    // Removing and re-adding a Smooth slot at position 0 leaves the block's state for that
    // position in place.
    Set(Add<ModulationProcessSmooth>(ModulationProcessType::Smooth).GetAttackParameter(), 7500);
    const float next = Update({1.0f, 1.0f, 1.0f, 1.0f})[0];
    EXPECT_GT(next, reached);
    EXPECT_LT(next, 0.01f) << "not restarted at the input";
}

TEST_F(ModulationProcessorTest, AStartingLaneRunsTheChainForItAlone)
{
    Set(Add<ModulationProcessSmooth>(ModulationProcessType::Smooth).GetAttackParameter(), 7500);
    source.values = {1.0f, 1.0f, 1.0f, 1.0f};
    // Only lane 2 is started: it becomes the only active lane and the chain runs for it alone, so
    // its smoothing starts at the input 1.
    processor.ResetLane(nullptr, &block, 2);
    EXPECT_EQ(block.laneActive, (IntLanes{0, 0, -1, 0}));
    EXPECT_EQ(block.outputs[0].values, (FloatLanes{0.0f, 0.0f, 1.0f, 0.0f}));

    // A later start of another lane leaves the running lanes where they are.
    const FloatLanes before = Update({0.0f, 0.0f, 0.0f, 0.0f}, {0, 0, -1, 0});
    source.values = {0.5f, 0.5f, 0.5f, 0.5f};
    processor.ResetLane(nullptr, &block, 1);
    // Lane 1 starts at the new input 0.5, lane 2 keeps the value from the last update, and the
    // idle lanes stay at 0.
    EXPECT_EQ(block.outputs[0].values, (FloatLanes{0.0f, 0.5f, before[2], 0.0f}));
}

TEST_F(ModulationProcessorTest, AVoiceSourceAnywhereMakesTheProcessorVoiceDependent)
{
    // Source 330 of the test owner is not a voice source.
    EXPECT_FALSE(processor.DependsOnVoiceSources());
    Set(processor.GetSource(), 313); // "Random 1 Unipolar"
    EXPECT_TRUE(processor.DependsOnVoiceSources());
    Set(processor.GetSource(), 330);

    auto& scale = Add<ModulationProcessScale>(ModulationProcessType::Scale);
    // Source 4, "Constant Max", is not voice dependent either.
    Set(scale.GetSource(), 4);
    EXPECT_FALSE(processor.DependsOnVoiceSources());
    // Selecting the id as stored keeps it without resolving it; 714 counts as voice dependent.
    SelectStored(scale.GetSource(), 714);
    EXPECT_TRUE(processor.DependsOnVoiceSources());
    Set(Slot(0).GetBypassParameter(), 1);
    EXPECT_TRUE(processor.DependsOnVoiceSources()) << "a bypass does not change the source";
    // Clears the scale's source, so the gate's below source is the only voice source in the next
    // check.
    Set(scale.GetSource(), 0);

    auto& gate = Add<ModulationProcessGate>(ModulationProcessType::Gate);
    SelectStored(gate.GetBelowSource(), 316);
    EXPECT_TRUE(processor.DependsOnVoiceSources());
}

TEST_F(ModulationProcessorTest, TheSourceSaysWhetherThereIsAValue)
{
    EXPECT_TRUE(processor.HasValue(nullptr));
    // The processor reports whatever its source reports.
    source.hasValue = false;
    EXPECT_FALSE(processor.HasValue(nullptr));
    Set(processor.GetSource(), 4);
    EXPECT_TRUE(processor.HasValue(nullptr)) << "Constant Max";
    SelectStored(processor.GetSource(), 600);
    EXPECT_FALSE(processor.HasValue(nullptr)) << "nothing resolves";
}

TEST_F(ModulationProcessorTest, SourcesOfTheProcessesAreRowsOfTheSameMatrix)
{
    ModulationMatrix& matrix = owner.GetModulationMatrix();
    // The gate adds three rows to the processor's one.
    Add(ModulationProcessType::Gate);
    EXPECT_EQ(dynamic_cast<ModulationProcessGate&>(*Slot(0).GetTypedObject()).GetControlSource().GetContext(),
              &owner);
    EXPECT_EQ(matrix.GetNumChildren(), 4);
    Set(Slot(0).GetTypeParameter(), static_cast<int32_t>(ModulationProcessType::Sum));
    EXPECT_EQ(matrix.GetNumChildren(), 2) << "the gate's rows go with it";
}

TEST_F(ModulationProcessorTest, ALaneCopyTakesTheStatesOfProcessesOfTheSameType)
{
    Add(ModulationProcessType::Smooth);
    Add(ModulationProcessType::Gate);
    // Both slots run once on the main block. With the default smoothing time of 0, lane 3 of the
    // smoothing state holds 1.0.
    Update({0.25f, 0.5f, 0.75f, 1.0f});

    alignas(std::max_align_t) unsigned char otherBuffer[ModulatorBaseSubRateParams::bufferSize];
    auto& other =
        *static_cast<ModulationProcessorSubRateParams*>(processor.ConstructSubRateParams(otherBuffer));
    // In the second block, position 1 runs a smoothing process instead of a gate, so the two
    // blocks hold different types there.
    Set(Slot(1).GetTypeParameter(), static_cast<int32_t>(ModulationProcessType::Smooth));
    processor.Process(nullptr, &other, allLanes);

    auto& smoothed = static_cast<ModulationProcessSmoothSubRateParams&>(*other.processes[0].state);
    // Zeroing both smoothing states of the second block makes any copied value visible.
    smoothed.smoothed = {};
    static_cast<ModulationProcessSmoothSubRateParams&>(*other.processes[1].state).smoothed = {};
    // Copies lane 3 of the main block into lane 1 of this one, position by position.
    other.CopyLane(1, 3, block);
    EXPECT_EQ(smoothed.smoothed[1], 1.0);
    EXPECT_EQ(other.outputs[0].values[1], block.outputs[0].values[3]);
    EXPECT_EQ(static_cast<ModulationProcessSmoothSubRateParams&>(*other.processes[1].state).smoothed,
              (std::array<double, 4>{}))
        << "a gate's state is not copied into a smoothing state";
}

TEST_F(ModulationProcessorTest, TheChainAllocatesNothing)
{
    auto& gate = Add<ModulationProcessGate>(ModulationProcessType::Gate);
    // The control, above and output sources all use ids the owner serves, so the gate reads real
    // sources during the loop.
    Set(gate.GetControlSource(), 331);
    Set(gate.GetAboveModeParameter(), ModulationProcessGate::outputModeSourceValue);
    Set(gate.GetAboveSource(), 333);
    Set(Add<ModulationProcessScale>(ModulationProcessType::Scale).GetSource(), 330);
    Set(Add<ModulationProcessSmooth>(ModulationProcessType::Smooth).GetAttackParameter(), 100);
    Add(ModulationProcessType::Sum);
    Add(ModulationProcessType::Quantize);

    // Counting starts only after every slot is built; the loop does nothing but lane resets and
    // updates.
    const long before = AllocationCount();
    for (int i = 0; i < 100; ++i)
    {
        // i & 3 starts lanes 0 to 3 in turn.
        processor.ResetLane(nullptr, &block, i & 3);
        source.values = {0.01f * static_cast<float>(i), -0.5f, 0.5f, 1.0f};
        processor.Process(nullptr, &block, allLanes);
    }
    const long allocations = AllocationCount() - before;
    EXPECT_EQ(allocations, 0);
}

TEST(ModulationProcessorSlots, SmoothingCountsTheProcessorsUpdates)
{
    // An update interval of 2 and no parent slot.
    ModulationProcessor processor(nullptr, 2);
    EXPECT_EQ(processor.GetUpdateInterval(), 2);
    processor.GetProcessors().SetNumChildren(1);
    DynamicModulationProcess& slot = *processor.GetProcessors().GetProcessSlot(0);
    slot.GetTypeParameter().SetValue(Value(static_cast<int32_t>(ModulationProcessType::Smooth)),
                                     ServerObject::directChangeMode);
    auto& smooth = dynamic_cast<ModulationProcessSmooth&>(*slot.GetTypedObject());
    // At an interval of 2, the smoothing's longest time of 10 s is 3750 ticks.
    EXPECT_EQ(smooth.GetTimeDescriptor().GetMaxInt(), 3750) << "375 updates per second";
    // Without a parent slot there is no modulation context.
    EXPECT_EQ(processor.GetSource().GetContext(), nullptr);
}
