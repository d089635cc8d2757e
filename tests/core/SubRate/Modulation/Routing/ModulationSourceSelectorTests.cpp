/*
 * Checks how a ModulationSourceSelector resolves its source id to a ModulationSource, tells that
 * source when it starts and stops pointing at it, and converts to and from the stored
 * ModulationSource message. The fixture places a TestProgram in the object tree. The program's
 * selectors only resolve performance sources after UpdateSourceDescriptors hands it a
 * ServingContext, whose served map says which ids go to the CountingSource. Each test that
 * connects the performance disconnects it again and resets the selector at its end.
 */
#include "SubRate/Modulation/Routing/ModulationSourceSelector.h"

#include "ModelTesting.h"
#include "ModulationDataTesting.h"

#include "SubRate/Modulation/ModulationSource.pb.h"
#include "SubRate/Modulation/Routing/FilteredModulationSourceParameterDescriptor.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace ModelTesting;
using namespace ModulationDataTesting;

namespace
{

/** A source that counts the selectors pointing at it. */
class CountingSource : public CategorySource
{
public:
    CountingSource()
        : CategorySource("Counting", 2)
    {
    }
    // The count lets tests see that add and remove calls balance. It is atomic because one test
    // waits for an add made while the audio driver is running.
    void AddSelector(ModulationSourceSelector*) override { ++selectors; }
    void RemoveSelector(ModulationSourceSelector*) override { --selectors; }

    std::atomic<int> selectors{0};
};

/** A program-like context in the object tree, not yet on a track. */
class TestProgram : public ServerObject, public ModulationContext
{
public:
    explicit TestProgram(EngineContext* engine)
        : ServerObject("Program")
        , ModulationContext(engine, nullptr, "Modulation Source Program", "Modulation Target Program")
    {
        AddParameter(selector, "Selector", selector.GetSourceDescriptor(), Value(0));
        AddParameter(lfoSelector, "LFO Selector", lfoSelector.GetSourceDescriptor(), Value(0));
    }
    // Runs before the ModulationContext base is destroyed, so the matrix is cleared while the
    // context still exists.
    ~TestProgram() override { ClearModulationMatrix(); }

    ModulationContext* GetModulationScope() override { return this; }
    // This override answers with the ModulationContext's tree rather than the ServerObject one.
    ObjectTree* GetObjectTree() override { return ModulationContext::GetObjectTree(); }

    ModulationSourceSelector selector{this, -1};
    // A category of -1 gives the unfiltered descriptor. Category 2 gives lfoSelector the filtered
    // descriptor for that category.
    ModulationSourceSelector lfoSelector{this, 2};
};

class ModulationSourceSelectorTest : public ::testing::Test
{
protected:
    ModulationSourceSelectorTest() { root.AddChild(&program); }

    std::unique_ptr<EngineContext> engine = MakeEngineContext();
    TestRoot root{engine.get()};
    TestProgram program{engine.get()};
    CountingSource modulator;
    ServingContext performance{nullptr, "Modulation Source Performance", 457};
};

} // namespace

TEST_F(ModulationSourceSelectorTest, TheSelectorTellsItsSourceWhenItComesAndGoes)
{
    performance.served = {{318, &modulator}, {319, &modulator}};
    program.UpdateSourceDescriptors(nullptr, &performance);

    program.selector.SetValue(Value(318), ServerObject::directChangeMode);
    EXPECT_EQ(program.selector.GetCachedSource(), &modulator);
    EXPECT_EQ(modulator.selectors.load(), 1);
    // Moving from 318 to 319 keeps the count at 1 because both ids serve the same source: the
    // selector is removed once and added once.
    program.selector.SetValue(Value(319), ServerObject::directChangeMode);
    EXPECT_EQ(modulator.selectors.load(), 1) << "removed from the old, added to the new";
    program.selector.SetValue(Value(0), ServerObject::directChangeMode);
    EXPECT_EQ(modulator.selectors.load(), 0);
    // Id 0 resolves to the global Off source, not to null.
    EXPECT_EQ(program.selector.GetCachedSource(), GetGlobalModulationSource(0));

    {
        ModulationSourceSelector transient(&program, -1);
        transient.SetValue(Value(318), ServerObject::directChangeMode);
        EXPECT_EQ(modulator.selectors.load(), 1);
    }
    EXPECT_EQ(modulator.selectors.load(), 0) << "a selector that goes leaves its source";
    // Undoes the connection to the performance before the fixture is destroyed.
    program.UpdateSourceDescriptors(nullptr, nullptr);
}

TEST_F(ModulationSourceSelectorTest, ASourceThatAppearsLaterIsCachedOnTheEngineThread)
{
    AudioDriverThread driver(*engine);
    driver.StartBlocks();

    performance.served = {{318, &modulator}};
    ZelmProtocolMessage::ModulationSource stored;
    stored.set_type(1000);
    // Stored type 1000 with output 0 reads as id 318. The id is kept even though the program, with
    // no performance yet, cannot resolve it.
    program.selector.ReadFromMessage(stored, 0);
    EXPECT_EQ(program.selector.GetSourceId(), 318) << "kept though it does not resolve yet";
    EXPECT_EQ(program.selector.GetCachedSource(), nullptr) << "the program is not on a track";
    // Without a served performance the deferred resolution has nothing to find, and ResolveSource
    // still returns null.
    program.selector.ResolveSourceLater();
    EXPECT_EQ(program.selector.ResolveSource(), nullptr);

    // With the engine and the performance passed in, ResolveSource finds 318 straight away. The
    // cached source only appears once the running driver has handled the request.
    program.UpdateSourceDescriptors(engine.get(), &performance);
    EXPECT_EQ(program.selector.ResolveSource(), &modulator) << "resolved through the chain meanwhile";
    program.selector.ResolveSourceLater();
    program.selector.ResolveSourceLater(); // one caching in flight at most
    // WaitUntil polls because the caching happens asynchronously. The source is told of the
    // selector only after caching has taken place.
    ASSERT_TRUE(WaitUntil([&] { return program.selector.GetCachedSource() != nullptr; }));
    EXPECT_EQ(program.selector.GetCachedSource(), &modulator);
    EXPECT_TRUE(WaitUntil([&] { return modulator.selectors.load() == 1; }));

    // The driver is stopped before the value is reset, so no caching runs while the test tears
    // down.
    driver.Stop(-1);
    program.selector.SetValue(Value(0), ServerObject::directChangeMode);
    program.UpdateSourceDescriptors(nullptr, nullptr);
}

TEST_F(ModulationSourceSelectorTest, AFilteredSelectorOffersTheSourcesOfItsCategory)
{
    EXPECT_EQ(program.lfoSelector.GetParameterDescriptor(), &program.GetFilteredSourceDescriptor(2));
    EXPECT_EQ(program.selector.GetParameterDescriptor(), &program.GetSourceDescriptor());
    // With no context the selector cannot reach a program's descriptors and uses the shared
    // context-free descriptor.
    ModulationSourceSelector contextFree(nullptr, 1);
    EXPECT_EQ(contextFree.GetSourceDescriptor(),
              &ModulationSourceParameterDescriptor::GetContextFreeInstance());
}

TEST_F(ModulationSourceSelectorTest, StoredFormAndItsFallbackOutput)
{
    performance.served = {{318, &modulator}, {324, &modulator}};
    program.UpdateSourceDescriptors(nullptr, &performance);

    // 324 is stored as type 1001 with output 2. Since type 1000 gave 318 earlier, one type step
    // moves four ids, and the output index is added on top: 318 + 4 + 2.
    program.selector.SetValue(Value(324), ServerObject::directChangeMode);
    ZelmProtocolMessage::ModulationSource message;
    program.selector.WriteToMessage(message);
    EXPECT_EQ(message.type(), 1001);
    EXPECT_EQ(message.output_index(), 2);

    // Each row holds a stored type, a stored output index, a fallback output and the expected id.
    // The fallback is used only when the stored output is 0: 1001/0 with fallback 2 gives 324,
    // while 1001/2 gives 324 whatever the fallback is. 1032, one type past the 32 modulator slots,
    // reads as Off.
    const struct
    {
        int32_t type;
        int32_t outputIndex;
        int32_t fallback;
        int32_t id;
    } reads[] = {{1001, 0, 2, 324}, {1001, 2, 0, 324}, {1001, 2, 3, 324}, {313, 3, 0, 449},
                 {1032, 0, 0, 0},   {700, 0, 0, 0},    {265, 0, 0, 1},    {1, 1, 0, 0}};
    for (const auto& c : reads)
    {
        message.set_type(c.type);
        message.set_output_index(c.outputIndex);
        program.selector.ReadFromMessage(message, c.fallback);
        EXPECT_EQ(program.selector.GetSourceId(), c.id)
            << c.type << "/" << c.outputIndex << "/" << c.fallback;
    }

    program.selector.SetValue(Value(277), ServerObject::directChangeMode);
    program.selector.WriteToMessage(message);
    EXPECT_EQ(message.type(), 0) << "a built-in macro without a stored form is written as Off";

    program.selector.SetValue(Value(0), ServerObject::directChangeMode);
    program.UpdateSourceDescriptors(nullptr, nullptr);
}
