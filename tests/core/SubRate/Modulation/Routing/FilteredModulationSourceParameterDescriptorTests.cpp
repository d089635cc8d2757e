#include "SubRate/Modulation/Routing/FilteredModulationSourceParameterDescriptor.h"

#include "ModulationDataTesting.h"
#include "ValueTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace ModulationDataTesting;
using namespace ValueTesting;

TEST(FilteredModulationSourceParameterDescriptor, AdmitsOffAndTheSourcesOfItsCategory)
{
    CategorySource lfo("Test LFO", 2);
    CategorySource envelope("Test EG", 1);
    ServingContext context(nullptr, "Modulation Source Test");
    context.served = {{458, &lfo}, {462, &envelope}};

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

    EXPECT_TRUE(context.GetFilteredSourceDescriptor(1).IsValidValue(Value(462)));
    EXPECT_TRUE(context.GetFilteredSourceDescriptor(4).IsValidValue(Value(4)));
    EXPECT_FALSE(context.GetFilteredSourceDescriptor(0).IsValidValue(Value(4)));
    EXPECT_EQ(lfos.ConvertValueToText(Value(458)), "Test LFO") << "texts as the full descriptor's";
    EXPECT_EQ(lfos.GetMaxInt(), 969);
}

TEST(FilteredModulationSourceParameterDescriptor, ComposesItsName)
{
    FilteredModulationSourceParameterDescriptor unbound;
    EXPECT_EQ(unbound.GetFilter(), -1);
    unbound.Initialise("Modulation Source Performance", nullptr, 1);
    EXPECT_STREQ(unbound.GetName(), "Modulation Source Performance EG");
    EXPECT_STREQ(FilteredModulationSourceParameterDescriptor::GetFilterName(3), "KeyTrack");
    EXPECT_STREQ(FilteredModulationSourceParameterDescriptor::GetFilterName(5), "");
    EXPECT_STREQ(FilteredModulationSourceParameterDescriptor::GetFilterName(-1), "");
}
