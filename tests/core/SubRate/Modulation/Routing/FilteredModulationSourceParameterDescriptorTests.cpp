/*
 * Tests the source descriptors that admit a single category of modulation source, taken from a
 * context's list indexed by category number. CategorySource gives a source of a fixed category,
 * and the context's served map resolves ids to such sources, so validity can be checked per id and
 * per filter.
 */
#include "SubRate/Modulation/Routing/FilteredModulationSourceParameterDescriptor.h"

#include "ModulationDataTesting.h"
#include "ValueTesting.h"

#include "SubRate/Modulation/Routing/ModulatorCategory.h"

#include <gtest/gtest.h>

#include <string>

using namespace Corvane;
using namespace ModulationDataTesting;
using namespace ValueTesting;

TEST(FilteredModulationSourceParameterDescriptor, AdmitsOffAndTheSourcesOfItsCategory)
{
    CategorySource lfo("Test LFO", 2);
    CategorySource envelope("Test EG", 1);
    ServingContext context(nullptr, "Modulation Source Test");
    context.served = {{458, &lfo}, {462, &envelope}};

    // Filter 2 admits Off, the served source of category 2 and a float value. It rejects 462,
    // whose source is category 1, and every other id in the cases.
    FilteredModulationSourceParameterDescriptor& lfos = context.GetFilteredSourceDescriptor(2);
    const struct
    {
        Value value;
        bool valid;
    } cases[] = {{Value(0), true},    {Value(458), true},
                 {Value(462), false}, {Value(1), false} /* tempo */,
                 {Value(4), false},   {Value(500), false} /* resolves to nothing */,
                 {Value(-1), false},  {FloatValue(3.0f), true}};
    for (const auto& c : cases)
        EXPECT_EQ(lfos.IsValidValue(c.value), c.valid) << c.value.GetInt();

    // Each filter checks its own category: 462 passes filter 1 and 4 passes filter 4, but filter 0
    // rejects 4.
    EXPECT_TRUE(context.GetFilteredSourceDescriptor(1).IsValidValue(Value(462)));
    EXPECT_TRUE(context.GetFilteredSourceDescriptor(4).IsValidValue(Value(4)));
    EXPECT_FALSE(context.GetFilteredSourceDescriptor(0).IsValidValue(Value(4)));
    EXPECT_EQ(lfos.ConvertValueToText(Value(458)), "Test LFO") << "texts as the full descriptor's";
    // The range and texts come from the context's full source list, whose last id here is 969,
    // that of a context built without one.
    EXPECT_EQ(lfos.GetMaxInt(), 969);
}

TEST(FilteredModulationSourceParameterDescriptor, ComposesItsName)
{
    // A default-built descriptor has filter -1 until Initialise sets one. Its name is then the
    // base name followed by the filter's name.
    FilteredModulationSourceParameterDescriptor unbound;
    EXPECT_EQ(unbound.GetFilter(), -1);
    unbound.Initialise("Modulation Source Performance", nullptr, 1);
    EXPECT_STREQ(unbound.GetName(), "Modulation Source Performance EG");
    EXPECT_STREQ(FilteredModulationSourceParameterDescriptor::GetFilterName(3), "KeyTrack");
    // Numbers outside 0..4 give an empty filter name.
    EXPECT_STREQ(FilteredModulationSourceParameterDescriptor::GetFilterName(5), "");
    EXPECT_STREQ(FilteredModulationSourceParameterDescriptor::GetFilterName(-1), "");
}

TEST(FilteredModulationSourceParameterDescriptor, EachCategoryNumbersTheListOfItsName)
{
    // The numbers are what GetCategory answers and what the lists are indexed by.
    const struct
    {
        ModulatorCategory category;
        int32_t number;
        const char* name;
    } cases[] = {{ModulatorCategory::Off, 0, "Off"},
                 {ModulatorCategory::EG, 1, "EG"},
                 {ModulatorCategory::LFO, 2, "LFO"},
                 {ModulatorCategory::KeyTrack, 3, "KeyTrack"},
                 {ModulatorCategory::Other, 4, "Other"}};
    ServingContext context(nullptr, "Modulation Source");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CategoryIndex(c.category), c.number);
        EXPECT_STREQ(FilteredModulationSourceParameterDescriptor::GetFilterName(c.number), c.name);
        EXPECT_EQ(context.GetFilteredSourceDescriptor(c.number).GetFilter(), c.number);
        EXPECT_EQ(std::string(context.GetFilteredSourceDescriptor(c.number).GetName()),
                  std::string("Modulation Source ") + c.name);
    }
    // There are five filters, one per category from Off to Other.
    EXPECT_EQ(ModulationContext::numFilters, 5);
}
