/*
 * Tests a context's full source descriptor. Its range ends at the context's last id, ids are
 * checked against the context chain, and each value shows as the name of the source it resolves
 * to.
 */
#include "SubRate/Modulation/Routing/ModulationSourceParameterDescriptor.h"

#include "ModulationDataTesting.h"
#include "ValueTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;
using namespace ModulationDataTesting;
using namespace ValueTesting;

TEST(ModulationSourceParameterDescriptor, RangeValidityAndTextFollowTheContextChain)
{
    CategorySource macro("Test Macro", 4);
    CategorySource modulator("Test Modulator", 2);
    ServingContext performance(nullptr, "Modulation Source Performance", 457);
    ServingContext program(&performance, "Modulation Source Program");
    performance.served = {{259, &macro}, {300, &macro}};
    program.served = {{-1, &modulator}, {500, &modulator}};

    ModulationSourceParameterDescriptor& performanceSources = performance.GetSourceDescriptor();
    EXPECT_EQ(performanceSources.GetMaxInt(), 457);
    // An id past the last one clips to 457.
    Value clipped(500);
    performanceSources.ClipValue(clipped);
    EXPECT_EQ(clipped, Value(457));
    std::vector<Value> listed;
    performanceSources.GetValidValues(listed);
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed.back(), Value(457)) << "the valid ids end at the context's last id";

    ModulationSourceParameterDescriptor& programSources = program.GetSourceDescriptor();
    const struct
    {
        int32_t id;
        bool performanceValid;
        bool programValid;
    } cases[] = {
        {100, true, true}, // channel source: no lookup
        {5, true, true},   // valid without lookup, though it resolves to nothing
        {446, true, true}, // performance's four-output sources: no lookup
        {300, true, true}, // macro served by the performance
        {301, false, false}, {-1, false, true}, {500, false, true}, {4, true, true},
    };
    // -1 and 500, served only by the program, are valid only in the program's descriptor. 301,
    // which no context serves, fails in both, unlike 300.
    for (const auto& c : cases)
    {
        EXPECT_EQ(performanceSources.IsValidValue(Value(c.id)), c.performanceValid) << c.id;
        EXPECT_EQ(programSources.IsValidValue(Value(c.id)), c.programValid) << c.id;
    }
    EXPECT_TRUE(programSources.IsValidValue(FloatValue(1.0f)));

    // Texts resolve through the chain: 300 gives the performance macro's name, an unresolved id
    // gives Unused, and the float 300.0 gives Off.
    EXPECT_EQ(programSources.ConvertValueToText(Value(300)), "Test Macro");
    EXPECT_EQ(programSources.ConvertValueToText(Value(600)), "Unused");
    EXPECT_EQ(programSources.ConvertValueToText(FloatValue(300.0f)), "Off");
    EXPECT_EQ(programSources.GetMaxTextLength(), 32);
    EXPECT_EQ(programSources.GetType(), ParameterDescriptor::StringList);
}
