/*
 * Tests a macro parameter that is also a modulation source: its value in tenths of a percent, from
 * -1000 to 1000, becomes a source value from -1 to 1 only when UpdateValue runs. Each update keeps
 * the value before, which voices that ask for alternate values receive.
 */
#include "Bank/Program/Macros/MacroParameterModulationSource.h"

#include "ModulationDataTesting.h"

#include "Parameter/Static/SharedDescriptors.h"

#include <gtest/gtest.h>

using namespace Corvane;

namespace
{

/** Voice data that asks for the values of the block before. */
class AlternateVoices : public ModulationDataTesting::FakeVoices
{
public:
    // Voices that ask for alternate values get the previous value from the source.
    bool UsesAlternateValues() const override { return true; }
};

class MacroSourceTest : public ::testing::Test
{
protected:
    MacroSourceTest()
    {
        macro.Initialise("Filter Cutoff", &SharedDescriptors::Get().percentTenthsSigned, Value(0), 1);
    }

    void Set(int32_t value) { macro.SetValue(Value(value), ServerObject::directChangeMode); }

    MacroParameterModulationSource macro;
    ModulationDataTesting::FakeVoices voices;
    AlternateVoices alternate;
};

} // namespace

TEST_F(MacroSourceTest, TheSourceIsNamedAfterTheParameter)
{
    EXPECT_STREQ(macro.GetName(), "Filter Cutoff");
    // The source name is the parameter's name prefixed with "Macro".
    EXPECT_EQ(macro.GetSourceName(275), "Macro Filter Cutoff");
    EXPECT_EQ(macro.GetValue().GetInt(), 0);
}

TEST_F(MacroSourceTest, EachUpdateKeepsTheValueBefore)
{
    EXPECT_FLOAT_EQ(macro.GetLatestValue(), 0.0f) << "nothing before the first update";
    Set(500);
    // Setting the parameter alone changes no source value; it waits for an update.
    EXPECT_FLOAT_EQ(macro.GetValue(&voices, 0)[0], 0.0f) << "the value counts from the next update";

    struct Step
    {
        int32_t value;
        float latest;
        float previous;
    };
    // Latest is value / 1000, e.g. -1000 gives -1.0 and 1 gives 0.001; previous is the latest of
    // the step before.
    for (const Step& step : {Step{500, 0.5f, 0.0f}, Step{-1000, -1.0f, 0.5f}, Step{1000, 1.0f, -1.0f},
                             Step{1000, 1.0f, 1.0f}, Step{1, 0.001f, 1.0f}})
    {
        SCOPED_TRACE(step.value);
        Set(step.value);
        macro.UpdateValue(&voices);
        EXPECT_FLOAT_EQ(macro.GetLatestValue(), step.latest);
        EXPECT_FLOAT_EQ(macro.GetPreviousValue(), step.previous);
        // Every lane of ordinary voices carries the latest value.
        for (float lane : macro.GetValue(&voices, 0))
            EXPECT_FLOAT_EQ(lane, step.latest);
        // Lane 3 of the alternate voices carries the previous value.
        EXPECT_FLOAT_EQ(macro.GetValue(&alternate, 0)[3], step.previous);
    }
}
