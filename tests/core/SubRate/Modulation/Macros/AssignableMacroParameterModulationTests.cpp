/*
 * Exercises the assignable macro through a MacroPerformance: how its type reshapes the value and
 * swaps its descriptor, how names and the stored message form are derived, and how removing a
 * macro renumbers or switches off the ModulationSourceSelectors that refer to macros. It also
 * covers how UpdateValue latches the value a source reads for each block. Macros are created
 * through the performance, which must already hang under the test root. Selectors are registered
 * as performance parameters before their source id is set, so the id resolves against the macros
 * that exist.
 */
#include "SubRate/Modulation/Macros/AssignableMacroParameterModulation.h"

#include "MacroTesting.h"
#include "ModulationDataTesting.h"

#include "SubRate/Modulation/Routing/Modulation.h"
#include "SubRate/Modulation/Routing/ModulationSourceSelector.h"

#include <gtest/gtest.h>

using namespace MacroTesting;

namespace
{

// Holds one performance under a root, both built on the same engine context.
class MacroTest : public ::testing::Test
{
protected:
    // Attaching the performance here puts it in the tree before any test adds macros or selectors.
    MacroTest() { root.AddChild(&performance); }

    ModulationSourceSelector& AddSelector(int32_t id)
    {
        // Selectors sit behind unique_ptr so the returned reference stays valid when later pushes
        // grow the vector.
        selectors.push_back(std::make_unique<ModulationSourceSelector>(&performance, -1));
        ModulationSourceSelector& selector = *selectors.back();
        // The selector is registered with its source descriptor and an initial id of 0 before the
        // real id is set, so setting the id can be checked and cached against the existing macros.
        performance.AddParameter(selector, "Selector", selector.GetSourceDescriptor(), Value(0));
        selector.SetValue(Value(id), ServerObject::directChangeMode);
        return selector;
    }

    // The context is declared first because root and performance take its raw pointer, and members
    // initialise in declaration order.
    std::unique_ptr<EngineContext> context = MakeEngineContext();
    TestRoot root{context.get()};
    MacroPerformance performance{context.get()};
    std::vector<std::unique_ptr<ModulationSourceSelector>> selectors;
};

int32_t ValueOf(AssignableMacroParameterModulation& macro)
{
    return macro.GetValueParameter().GetValue().GetInt();
}

} // namespace

TEST_F(MacroTest, TheTypeShapesTheValue)
{
    AssignableMacroParameterModulation& macro = performance.AddMacro();
    const struct
    {
        int32_t value;
        int32_t type;
        int32_t result;
        ParameterDescriptor* descriptor;
    } cases[] = {
        {250, AssignableMacroParameterModulation::switchMinusPlus, -1000, MacroDescriptors().signedValue},
        {500, AssignableMacroParameterModulation::switchMinusPlus, 1000, MacroDescriptors().signedValue},
        {499, AssignableMacroParameterModulation::switchZeroPlus, 0, MacroDescriptors().unsignedValue},
        {700, AssignableMacroParameterModulation::switchZeroPlus, 1000, MacroDescriptors().unsignedValue},
        {-300, AssignableMacroParameterModulation::continuousZeroPlus, 0, MacroDescriptors().unsignedValue},
        {300, AssignableMacroParameterModulation::continuousZeroPlus, 300, MacroDescriptors().unsignedValue},
        {-300, AssignableMacroParameterModulation::continuousMinusPlus, -300, MacroDescriptors().signedValue},
    };
    for (const auto& c : cases)
    {
        // Each case first sets the unconstrained continuous type so the raw value is stored as
        // given, then switches to the tested type, which reshapes it: 250 under switchMinusPlus
        // becomes -1000, 500 becomes 1000, and 499 under switchZeroPlus becomes 0.
        macro.GetTypeParameter().SetValue(Value(AssignableMacroParameterModulation::continuousMinusPlus),
                                          ServerObject::directChangeMode);
        macro.GetValueParameter().SetValue(Value(c.value), ServerObject::directChangeMode);
        macro.GetTypeParameter().SetValue(Value(c.type), ServerObject::directChangeMode);
        EXPECT_EQ(ValueOf(macro), c.result) << c.value << " as type " << c.type;
        // Signed types use the signed descriptor and zero-plus types the unsigned one, so the
        // descriptor changes together with the type.
        EXPECT_EQ(macro.GetValueParameter().GetParameterDescriptor(), c.descriptor) << c.type;
    }

    // A switch snaps every later value to one of its ends.
    macro.GetTypeParameter().SetValue(Value(AssignableMacroParameterModulation::switchMinusPlus),
                                      ServerObject::directChangeMode);
    macro.GetValueParameter().SetValue(Value(100), ServerObject::directChangeMode);
    EXPECT_EQ(ValueOf(macro), -1000);
    macro.GetValueParameter().SetValue(Value(600), ServerObject::directChangeMode);
    EXPECT_EQ(ValueOf(macro), 1000);
}

TEST_F(MacroTest, NamesAndStoredForm)
{
    AssignableMacroParameterModulation& first = performance.AddMacro();
    performance.AddMacro();
    AssignableMacroParameterModulation& third = performance.AddMacro();
    // Default names take the prefix and the 1-based position, so the third macro added is numbered
    // 3.
    EXPECT_EQ(std::string(third.GetNameParameter().GetValue().GetText()), "Performance Assignable 3");
    EXPECT_STREQ(first.GetNamePrefix(), "Performance Assignable");

    first.GetNameParameter().SetValue(Value(std::string("Cutoff")), ServerObject::directChangeMode);
    // The source name puts "Macro " in front of the edited name.
    EXPECT_EQ(first.GetSourceName(259), "Macro Cutoff");
    EXPECT_EQ(first.GetCategory(), 4);
    // Output 1 is not a valid output for a macro.
    EXPECT_FALSE(first.IsValidOutput(1));

    first.GetTypeParameter().SetValue(Value(AssignableMacroParameterModulation::continuousZeroPlus),
                                      ServerObject::directChangeMode);
    first.GetValueParameter().SetValue(Value(255), ServerObject::directChangeMode);
    ZelmProtocolMessage::AssignableMacroModifier message;
    first.WriteToMessage(message);
    EXPECT_EQ(message.name(), "Cutoff");
    EXPECT_EQ(message.type().value(), 3) << "stored as CONTINUOUS_ZERO_PLUS";
    // The value is written as a percentage, a tenth of the stored integer, so 255 becomes 25.5.
    EXPECT_FLOAT_EQ(message.value_signed_percent().value(), 25.5f);

    ZelmProtocolMessage::AssignableMacroModifier stored;
    stored.set_name("Read");
    stored.mutable_type()->set_value(1);
    stored.mutable_value_signed_percent()->set_value(80.0f);
    // Stored type 1 reads as switchZeroPlus, and 80 percent, which is 800, is snapped by the
    // switch to its upper end of 1000.
    third.ReadFromMessage(stored);
    EXPECT_EQ(third.GetTypeParameter().GetValue().GetInt(),
              AssignableMacroParameterModulation::switchZeroPlus);
    EXPECT_EQ(ValueOf(third), 1000);
    EXPECT_EQ(std::string(third.GetNameParameter().GetValue().GetText()), "Read");

    stored.mutable_type()->set_value(9); // not a type: the first
    stored.mutable_value_signed_percent()->set_value(-40.0f);
    // The fallback type keeps negative values, so -40 percent reads back as -400 without clipping.
    third.ReadFromMessage(stored);
    EXPECT_EQ(third.GetTypeParameter().GetValue().GetInt(),
              AssignableMacroParameterModulation::continuousMinusPlus);
    EXPECT_EQ(ValueOf(third), -400);
}

TEST_F(MacroTest, RemovingAMacroSwitchesItsSelectorsOffAndRenumbersTheOthers)
{
    performance.AddMacro();
    performance.AddMacro();
    performance.AddMacro();
    ModulationSourceSelector& onFirst = AddSelector(259);
    ModulationSourceSelector& onSecond = AddSelector(260);
    ModulationSourceSelector& onThird = AddSelector(261);
    ModulationSourceSelector& alsoOnThird = AddSelector(261);
    EXPECT_EQ(performance.macros[2]->GetSelectorList().GetCount(), 2);

    // Removing macro 0 sends its selector to 0, the off id. Each later selector moves down one id,
    // for example 260 to 259, and its cached source and the macro's selector list follow.
    performance.RemoveMacro(0);
    EXPECT_EQ(onFirst.GetSourceId(), 0);
    EXPECT_EQ(onSecond.GetSourceId(), 259);
    EXPECT_EQ(onThird.GetSourceId(), 260);
    EXPECT_EQ(alsoOnThird.GetSourceId(), 260);
    EXPECT_EQ(onSecond.GetCachedSource(), performance.macros[0].get());
    EXPECT_EQ(onThird.GetCachedSource(), performance.macros[1].get());
    EXPECT_EQ(performance.macros[1]->GetSelectorList().GetCount(), 2);

    // A macro that goes takes its selectors to Off itself.
    performance.macros.erase(performance.macros.begin() + 1);
    // The erased macro is the last one, so no other selector is renumbered, and both selectors
    // that referred to it read 0.
    EXPECT_EQ(onThird.GetSourceId(), 0);
    EXPECT_EQ(alsoOnThird.GetSourceId(), 0);
}

TEST_F(MacroTest, TheSourceReadsTheModulatedValueOncePerBlock)
{
    AssignableMacroParameterModulation& macro = performance.AddMacro();
    ModulationDataTesting::FakeVoices voices;
    ModulationDataTesting::TestChannelValues previousBlock(nullptr, 1);

    macro.GetValueParameter().SetValue(Value(500), ServerObject::directChangeMode);
    // GetValue reads the value latched by UpdateValue, so a value set before the first update is
    // not yet visible.
    EXPECT_EQ(macro.GetValue(&voices, 0), (FloatLanes{0, 0, 0, 0})) << "nothing before the first block";
    macro.UpdateValue(&voices);
    // After the update, 500 reads as 0.5 on every lane, which is the value divided by 1000.
    EXPECT_FLOAT_EQ(macro.GetValue(&voices, 0)[2], 0.5f);

    // The macro's own modulation moves it: Constant Max at full intensity adds the whole range.
    ParameterBase& value = macro.GetValueParameter();
    // CreateChild(-1, 1) appends one modulation to the value parameter, which GetModulation(0)
    // then reaches.
    ASSERT_EQ(value.CreateChild(-1, 1, ServerObject::directChangeMode), 1);
    value.GetModulation(0)->GetSourceSelector().SetValue(Value(4), ServerObject::directChangeMode);
    value.GetModulation(0)->GetIntensityParameter().SetValue(Value(250), ServerObject::directChangeMode);
    macro.UpdateValue(&voices);
    // The modulated 0.75 becomes visible only after this update latches it.
    EXPECT_FLOAT_EQ(macro.GetValue(&voices, 0)[0], 0.75f);
    // The macro keeps the previous block's value as well, and this channel object reads that
    // earlier 0.5.
    EXPECT_FLOAT_EQ(macro.GetValue(&previousBlock, 0)[0], 0.5f) << "the block before";
}
