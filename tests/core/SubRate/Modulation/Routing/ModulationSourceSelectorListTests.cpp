/*
 * Exercises ModulationSourceSelectorList, a list of selectors that can be renumbered or cleared as
 * a group. The fixture puts a SlottedPerformance under a TestRoot and registers four selectors on
 * it as parameters. Each selector's source id then resolves to the performance's single slot
 * source for ids 318 to 445, and to nothing outside that range. Ids() reads the selectors back in
 * array order, not list order, so the Renumber and ClearAll results are checked per selector.
 */
#include "SubRate/Modulation/Routing/ModulationSourceSelectorList.h"

#include "ModelTesting.h"
#include "ModulationDataTesting.h"

#include "Parameter/Signal/ModulationSourceIds.h"
#include "SubRate/Modulation/ModulationSource.pb.h"
#include "SubRate/Modulation/Routing/ModulationSourceSelector.h"

#include <gtest/gtest.h>

using namespace ModelTesting;
using namespace ModulationDataTesting;

namespace
{

/** A performance whose 32 modulator slots all exist. */
class SlottedPerformance : public TestPerformance
{
public:
    using TestPerformance::TestPerformance;

    ModulationSource* FindModulationSource(int32_t sourceId) override
    {
        // 128 ids, four per slot for the 32 slots. Any id in the range gets the same source, so
        // reading and renumbering always resolve.
        return sourceId >= 318 && sourceId <= 445 ? &slot : nullptr;
    }

    CategorySource slot{"Slot", 2};
};

class SelectorListTest : public ::testing::Test
{
protected:
    SelectorListTest()
    {
        root.AddChild(&performance);
        for (auto& selector : selectors)
            performance.AddParameter(selector, "Selector", selector.GetSourceDescriptor(), Value(0));
    }

    std::vector<int32_t> Ids()
    {
        std::vector<int32_t> ids;
        for (auto& selector : selectors)
            ids.push_back(selector.GetSourceId());
        return ids;
    }

    std::unique_ptr<EngineContext> context = MakeEngineContext();
    TestRoot root{context.get()};
    SlottedPerformance performance{context.get()};
    std::array<ModulationSourceSelector, 4> selectors{
        ModulationSourceSelector{&performance, -1}, ModulationSourceSelector{&performance, -1},
        ModulationSourceSelector{&performance, -1}, ModulationSourceSelector{&performance, -1}};
    ModulationSourceSelectorList list;
};

} // namespace

TEST_F(SelectorListTest, LinksAndUnlinksInAnyOrder)
{
    EXPECT_TRUE(list.IsEmpty());
    for (auto& selector : selectors)
        list.Add(&selector);
    list.Add(&selectors[1]); // already listed
    EXPECT_EQ(list.GetCount(), 4);

    list.Remove(&selectors[1]);
    list.Remove(&selectors[0]);
    list.Remove(&selectors[0]); // no longer listed
    EXPECT_EQ(list.GetSelectors(), (std::vector<ModulationSourceSelector*>{&selectors[2], &selectors[3]}));
    list.Remove(&selectors[3]);
    // Add appends at the end: after 3 is removed, 0 goes behind 2 rather than back to the front.
    list.Add(&selectors[0]);
    EXPECT_EQ(list.GetSelectors(), (std::vector<ModulationSourceSelector*>{&selectors[2], &selectors[0]}));

    ModulationSourceSelectorList other;
    other.Remove(&selectors[2]); // listed elsewhere: left alone
    EXPECT_EQ(list.GetCount(), 2);
}

TEST_F(SelectorListTest, RenumberingKeepsEachSelectorsOutput)
{
    // Modulator slot 2 of the performance (ids 326 to 329) moves to slot 0.
    const int32_t ids[] = {326, 327, 329, 328};
    for (size_t i = 0; i < selectors.size(); ++i)
    {
        // Each selector is read from the stored form of its id (storage type plus output index)
        // with a fallback output of 0, so the ids come through the same read path as stored data.
        selectors[i].ReadFromMessage(
            [&]
            {
                ZelmProtocolMessage::ModulationSource stored;
                stored.set_type(ModulationSourceToStorage(ids[i]));
                stored.set_output_index(ModulationSourceIds::GetOutputIndex(ids[i]));
                return stored;
            }(),
            0);
        list.Add(&selectors[i]);
    }
    // Each id keeps its offset within its slot while moving down by 8: 326 becomes 318, 327
    // becomes 319, 329 becomes 321 and 328 becomes 320.
    list.Renumber(318, 0, 4);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{318, 319, 321, 320}));
    list.Renumber(318, 0, 0); // no stride: nothing
    EXPECT_EQ(Ids()[0], 318);

    // ClearAll resets every listed selector's id to 0.
    list.ClearAll();
    EXPECT_EQ(Ids(), (std::vector<int32_t>{0, 0, 0, 0}));
}
