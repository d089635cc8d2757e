/*
 * Tests how modulation contexts chain from patch to program to performance. It covers how a source
 * id is looked up, how a context is moved to another parent or cut off, and how source changes
 * pass down to the descriptors of every context below. Each context owns a full source descriptor,
 * a target descriptor and one filtered source descriptor per category, all bound to it.
 */
#include "SubRate/Modulation/Routing/ModulationContext.h"

#include "ModelTesting.h"
#include "ModulationDataTesting.h"

#include "SubRate/Modulation/Routing/FilteredModulationSourceParameterDescriptor.h"
#include "SubRate/Modulation/Routing/ModulationSource.h"
#include "SubRate/Modulation/Routing/ModulationSourceParameterDescriptor.h"
#include "SubRate/Modulation/Routing/ModulationTargetParameterDescriptor.h"

#include <gtest/gtest.h>

#include <map>

using namespace Corvane;
using namespace ModulationDataTesting;

namespace
{

/** Counts the change notifications of one descriptor. */
class ChangeCounter : public ParameterDescriptor::Listener
{
public:
    // Records each change and which descriptor sent it, so a test can check both the count and the
    // descriptor reached.
    void DescriptorChanged(ParameterDescriptor* descriptor) override
    {
        ++changes;
        last = descriptor;
    }
    void DescriptorDeleted(ParameterDescriptor*) override {}

    int changes = 0;
    ParameterDescriptor* last = nullptr;
};

class ModulationContextTest : public ::testing::Test
{
protected:
    CategorySource performanceModulator{"Performance LFO", 2};
    CategorySource programModulator{"Program EG", 1};
    CategorySource shadow{"Shadow", 4};
    // The third argument is the performance's last source id, 457. The two inner contexts keep the
    // default.
    ServingContext performance{nullptr, "Modulation Source Performance", 457};
    ServingContext program{&performance, "Modulation Source Program"};
    ServingContext patch{&program, "Modulation Source Patch"};

    void SetUp() override
    {
        performance.served = {{318, &performanceModulator}, {319, &performanceModulator}};
        // The program also serves 4 and 313, which the lookups show to be global ids that a served
        // source cannot shadow.
        program.served = {{458, &programModulator}, {4, &shadow}, {313, &shadow}};
    }
};

} // namespace

TEST_F(ModulationContextTest, IdsResolveThroughTheChainAndGlobalsFirst)
{
    // A lookup tries the global sources, then walks from the given context up its parents. Here
    // 318 is found two levels up and 458 one level up, and no context looks at the contexts below
    // it.
    EXPECT_EQ(ModulationContext::GetModulationSource(&patch, 318), &performanceModulator);
    EXPECT_EQ(ModulationContext::GetModulationSource(&patch, 458), &programModulator);
    EXPECT_EQ(ModulationContext::GetModulationSource(&performance, 458), nullptr) << "never downward";
    EXPECT_EQ(ModulationContext::GetModulationSource(&patch, 4), GetGlobalModulationSource(4))
        << "no shadowing";
    EXPECT_EQ(ModulationContext::GetModulationSource(&patch, 313), GetGlobalModulationSource(313));
    EXPECT_EQ(ModulationContext::GetModulationSource(&patch, 5), nullptr);
    EXPECT_EQ(ModulationContext::GetModulationSource(&patch, 600), nullptr);
    // Without a context, only global ids resolve; 0 is one of them.
    EXPECT_EQ(ModulationContext::GetModulationSource(nullptr, 318), nullptr);
    EXPECT_EQ(ModulationContext::GetModulationSource(nullptr, 0), GetGlobalModulationSource(0));

    // FindServingContext names the context whose map answered. It returns nothing for a global id
    // or an id no context serves.
    EXPECT_EQ(ModulationContext::FindServingContext(&patch, 318), &performance);
    EXPECT_EQ(ModulationContext::FindServingContext(&patch, 458), &program);
    EXPECT_EQ(ModulationContext::FindServingContext(&patch, 4), nullptr) << "global ids have no context";
    EXPECT_EQ(ModulationContext::FindServingContext(&patch, 1000), nullptr);
    // The served CategorySource gives no source object, so even a served id yields null.
    EXPECT_EQ(ModulationContext::GetModulationSourceObject(&patch, 318), nullptr);
    EXPECT_EQ(ModulationContext::GetModulationSourceObject(&patch, 999), nullptr);
}

TEST_F(ModulationContextTest, TakingTheProgramOffItsTrackCutsThePerformanceOff)
{
    // A null parent cuts the program from its chain, so ids the performance serves no longer
    // resolve below it. Setting the parent again restores them.
    program.UpdateSourceDescriptors(nullptr, nullptr);
    EXPECT_EQ(program.GetParentContext(), nullptr);
    EXPECT_EQ(ModulationContext::GetModulationSource(&patch, 318), nullptr);
    EXPECT_EQ(ModulationContext::GetModulationSource(&patch, 458), &programModulator);

    program.UpdateSourceDescriptors(nullptr, &performance);
    EXPECT_EQ(ModulationContext::GetModulationSource(&patch, 318), &performanceModulator);
}

TEST_F(ModulationContextTest, TheParentChangesOnTheEngineThread)
{
    auto engine = ModelTesting::MakeEngineContext();
    ModelTesting::AudioDriverThread driver(*engine);
    std::atomic<ModulationContext*> seenByEngine{&performance};
    // On each block the engine thread records the parent it sees. It starts from a non-null value,
    // so a change can be told apart from no block having run.
    driver.eachBlock = [&] { seenByEngine.store(program.GetParentContext()); };
    driver.StartBlocks();

    // With an engine, the parent changes at once for the calling thread. Waiting for two blocks
    // lets a whole block run after the change before the test reads what the engine saw.
    program.UpdateSourceDescriptors(engine.get(), nullptr);
    EXPECT_EQ(program.GetParentContext(), nullptr);
    driver.WaitForBlocks(2);
    EXPECT_EQ(seenByEngine.load(), nullptr);
    driver.Stop(-1);
}

TEST_F(ModulationContextTest, DescriptorsAreNamedAndBoundToTheirContext)
{
    EXPECT_STREQ(performance.GetSourceDescriptor().GetName(), "Modulation Source Performance");
    EXPECT_EQ(performance.GetSourceDescriptor().GetContext(), &performance);
    EXPECT_EQ(performance.GetTargetDescriptor().GetContext(), &performance);
    const char* filterNames[] = {"Off", "EG", "LFO", "KeyTrack", "Other"};
    for (int32_t i = 0; i < ModulationContext::numFilters; ++i)
    {
        FilteredModulationSourceParameterDescriptor& filtered = performance.GetFilteredSourceDescriptor(i);
        EXPECT_EQ(std::string(filtered.GetName()),
                  std::string("Modulation Source Performance ") + filterNames[i]);
        EXPECT_EQ(filtered.GetFilter(), i);
        EXPECT_EQ(filtered.GetContext(), &performance);
    }

    // A descriptor's range ends at its context's last id: 457 as given, and otherwise 969, even
    // under a parent with a lower one.
    EXPECT_EQ(performance.GetSourceDescriptor().GetMaxInt(), 457);
    EXPECT_EQ(program.GetSourceDescriptor().GetMaxInt(), 969);
    EXPECT_EQ(performance.GetLastModulationSourceId(), 457);
    EXPECT_EQ(ModulationContext(nullptr, nullptr, "A", "B").GetLastModulationSourceId(), 969);
}

TEST_F(ModulationContextTest, SourceChangesReachEveryDescriptorBelow)
{
    ChangeCounter patchSources;
    ChangeCounter patchLfos;
    patch.GetSourceDescriptor().AddListener(&patchSources);
    patch.GetFilteredSourceDescriptor(2).AddListener(&patchLfos);

    // One notification at the top reaches the patch two levels down, once per descriptor.
    performance.NotifySourceDescriptors();
    EXPECT_EQ(patchSources.changes, 1);
    EXPECT_EQ(patchSources.last, &patch.GetSourceDescriptor());
    EXPECT_EQ(patchLfos.changes, 1);
    EXPECT_EQ(patchLfos.last, &patch.GetFilteredSourceDescriptor(2));

    // Under another parent only that parent's changes arrive.
    ServingContext otherPerformance{nullptr, "Modulation Source Other"};
    // Moving the program to another parent unregisters the program from the old parent.
    program.UpdateSourceDescriptors(nullptr, &otherPerformance);
    performance.NotifySourceDescriptors();
    EXPECT_EQ(patchSources.changes, 1);
    otherPerformance.NotifySourceDescriptors();
    EXPECT_EQ(patchSources.changes, 2);
    EXPECT_EQ(patchLfos.changes, 2);

    // Moving to the same parent twice registers once.
    program.UpdateSourceDescriptors(nullptr, &otherPerformance);
    otherPerformance.NotifySourceDescriptors();
    EXPECT_EQ(patchSources.changes, 3);

    // The parent is restored and the listeners are removed before the local counters go out of
    // scope, so the fixture's descriptors hold no pointers to them.
    program.UpdateSourceDescriptors(nullptr, &performance);
    patch.GetSourceDescriptor().RemoveListener(&patchSources);
    patch.GetFilteredSourceDescriptor(2).RemoveListener(&patchLfos);
}

TEST_F(ModulationContextTest, AChildGoneBeforeItsParentLeavesNoListenerBehind)
{
    {
        // The track registers with the performance when built and must unregister when destroyed.
        ServingContext track{&performance, "Modulation Source Track"};
    }
    performance.NotifySourceDescriptors(); // would reach freed descriptors otherwise
    SUCCEED();
}
