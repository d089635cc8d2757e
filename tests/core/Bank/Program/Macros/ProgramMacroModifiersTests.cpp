/*
 * Tests a program's macro modifiers, where a product setting picks which built-in macro groups
 * (envelope, filter, pitch LFO) become children ahead of an "Assignable" list of at most 32
 * macros. The fixture rebuilds its ProgramContext under a new MacroProduct for each group case,
 * since the children are fixed when the program is built. The tests cover source ids (271 plus the
 * built-in's index, and 280 plus the assignable index from the product's first active one),
 * selectors that follow their macro, value updates that keep the values before, a paused list that
 * the engine skips, and storage that writes and reads only enabled groups and clamps stored
 * values.
 */
#include "Bank/Program/Macros/ProgramMacroModifiers.h"

#include "../ProgramTesting.h"

#include "ChildNames.h"
#include "SubRate/Modulation/Routing/ModulationSourceSelector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace ProgramTesting;
using BuiltIn = ProgramMacroModifiers::BuiltIn;
using StoredMacroModifiers = ZelmProtocolMessage::ProgramMacroModifiers;

namespace
{

using ObjectTesting::ChildNames;

const std::vector<std::string> envelopeNames{"Attack", "Decay", "Sustain", "Release"};
const std::vector<std::string> filterNames{"Filter Cutoff", "Filter Resonance", "Filter EG Intensity"};
const std::vector<std::string> pitchLfoNames{"Pitch LFO Intensity", "Pitch LFO Frequency"};

// In enum order, so the index of each entry is its built-in index from 0 to 8.
const BuiltIn allBuiltIns[] = {BuiltIn::attack,
                               BuiltIn::decay,
                               BuiltIn::sustain,
                               BuiltIn::release,
                               BuiltIn::filterCutoff,
                               BuiltIn::filterResonance,
                               BuiltIn::filterEgIntensity,
                               BuiltIn::pitchLfoIntensity,
                               BuiltIn::pitchLfoFrequency};

/** The product's macro groups, as a case of a table. */
struct GroupCase
{
    const char* name;
    bool envelope;
    bool filter;
    bool pitchLfo;
};

const GroupCase groupCases[] = {
    {"no group", false, false, false}, {"envelope", true, false, false},
    {"filter", false, true, false},    {"pitch LFO", false, false, true},
    {"all", true, true, true},         {"filter and pitch LFO", false, true, true},
};

// Indices 0 to 3 are the envelope group, 4 to 6 the filter group, 7 and 8 the pitch LFO group;
// e.g. filterCutoff, index 4, is enabled by the filter flag.
bool Enabled(const GroupCase& groups, BuiltIn macro)
{
    const auto index = static_cast<int32_t>(macro);
    if (index < 4)
        return groups.envelope;
    return index < 7 ? groups.filter : groups.pitchLfo;
}

class MacroModifiersTest : public ::testing::Test
{
protected:
    // The program of the default product also hangs below the root.
    MacroModifiersTest() { root.AddChild(program.get()); }

    /** A program built while the product has the groups of the case. */
    void Rebuild(const GroupCase& groups, int32_t firstAssignable = 0)
    {
        // The old program goes before its product is replaced; the new program is built after the
        // new product so it takes its groups and first assignable macro.
        program.reset();
        product =
            std::make_unique<MacroProduct>(groups.envelope, groups.filter, groups.pitchLfo, firstAssignable);
        program = std::make_unique<ProgramContext>(context.get());
        root.AddChild(program.get());
    }

    ProgramMacroModifiers& Modifiers() { return program->modifiers; }

    void SetBuiltIn(BuiltIn macro, int32_t value)
    {
        Modifiers().GetBuiltIn(macro).SetValue(Value(value), ServerObject::directChangeMode);
    }

    int32_t BuiltInValue(BuiltIn macro) { return Modifiers().GetBuiltIn(macro).GetValue().GetInt(); }

    std::unique_ptr<EngineContext> context = MakeEngineContext();
    TestRoot root{context.get()};
    // The default product enables no group, and is declared before the program that is built under
    // it.
    std::unique_ptr<MacroProduct> product = std::make_unique<MacroProduct>(false, false, false);
    std::unique_ptr<ProgramContext> program = std::make_unique<ProgramContext>(context.get());
};

} // namespace

TEST_F(MacroModifiersTest, TheProductChoosesTheBuiltInGroupsThatBecomeChildren)
{
    for (const GroupCase& groups : groupCases)
    {
        SCOPED_TRACE(groups.name);
        Rebuild(groups);
        std::vector<std::string> expected;
        if (groups.envelope)
            expected.insert(expected.end(), envelopeNames.begin(), envelopeNames.end());
        if (groups.filter)
            expected.insert(expected.end(), filterNames.begin(), filterNames.end());
        if (groups.pitchLfo)
            expected.insert(expected.end(), pitchLfoNames.begin(), pitchLfoNames.end());
        expected.push_back("Assignable");

        EXPECT_STREQ(Modifiers().GetName(), "Macro Modifiers");
        EXPECT_EQ(ChildNames(Modifiers()), expected);
        // The last child is the assignable list, so it is left out.
        for (int32_t i = 0; i + 1 < Modifiers().GetNumChildren(); ++i)
        {
            ServerObject* macro = Modifiers().GetChild(i);
            EXPECT_EQ(macro->GetValue().GetInt(), 0) << macro->GetName();
            EXPECT_STREQ(macro->GetParameterDescriptor()->GetName(), "PercentTenths Signed");
            EXPECT_EQ(macro->GetParameterDescriptor()->GetMinInt(), -1000);
            EXPECT_EQ(macro->GetParameterDescriptor()->GetMaxInt(), 1000);
        }
        EXPECT_EQ(Modifiers().GetAssignableMacros().GetNumChildren(), 0);
        // The list starts empty and is capped at 32.
        EXPECT_EQ(Modifiers().GetAssignableMacros().GetMaxNumChildren(), 32);
    }
}

TEST_F(MacroModifiersTest, WithoutAProductOnlyTheAssignableListIsThereAndNothingIsASource)
{
    // Without any product, only the list is built, and even two assignable macros give no source
    // for any id from 260 to 320.
    program.reset();
    product.reset();
    program = std::make_unique<ProgramContext>(context.get());
    root.AddChild(program.get());
    EXPECT_EQ(ChildNames(Modifiers()), std::vector<std::string>{"Assignable"});
    Modifiers().GetAssignableMacros().CreateChild(-1, 2, ServerObject::directChangeMode);
    for (int32_t id = 260; id <= 320; ++id)
        EXPECT_EQ(Modifiers().FindMacroSource(id), nullptr) << id;
}

TEST_F(MacroModifiersTest, SourceIdsFindTheEnabledMacrosOnly)
{
    for (const GroupCase& groups : groupCases)
    {
        SCOPED_TRACE(groups.name);
        Rebuild(groups);
        for (BuiltIn macro : allBuiltIns)
        {
            // Ids run from 271, e.g. filterCutoff, index 4, has id 275.
            const int32_t id = 271 + static_cast<int32_t>(macro);
            SCOPED_TRACE(id);
            // A disabled group's id finds nothing, both directly and through the program's lookup.
            ModulationSource* expected = Enabled(groups, macro) ? &Modifiers().GetBuiltIn(macro) : nullptr;
            EXPECT_EQ(Modifiers().FindMacroSource(id), expected);
            // The program answers its context's lookups with them.
            EXPECT_EQ(program->FindModulationSource(id), expected);
        }
        EXPECT_EQ(Modifiers().FindMacroSource(270), nullptr);
        // 280 belongs to the first assignable macro, and the list is empty here.
        EXPECT_EQ(Modifiers().FindMacroSource(280), nullptr) << "no assignable macro yet";
    }
}

TEST_F(MacroModifiersTest, AssignableMacrosServeFromTheProductsFirstActiveOne)
{
    struct Case
    {
        int32_t firstActive;
        int32_t id;
        int32_t macroIndex; // -1: none
    };
    // The id of a macro stays 280 plus its index, so with first active 2, ids 280 and 281 find
    // nothing while 282 finds macro 2; 284 is past four macros, 279 is a disabled built-in's id
    // and 312 is past 32.
    for (const Case& c :
         {Case{0, 280, 0}, Case{0, 283, 3}, Case{0, 284, -1}, Case{0, 279, -1}, Case{0, 312, -1},
          Case{2, 280, -1}, Case{2, 281, -1}, Case{2, 282, 2}, Case{2, 283, 3},
          // A first active macro below 0 counts as 0; one past the list serves none.
          Case{-5, 280, 0}, Case{9, 283, -1}})
    {
        SCOPED_TRACE(std::to_string(c.firstActive) + " / " + std::to_string(c.id));
        // groupCases[0] enables no built-in group, so only the first active macro changes.
        Rebuild(groupCases[0], c.firstActive);
        ASSERT_EQ(Modifiers().GetAssignableMacros().CreateChild(-1, 4, ServerObject::directChangeMode), 4);
        ModulationSource* expected =
            c.macroIndex >= 0 ? Modifiers().GetAssignableMacros().GetMacro(c.macroIndex) : nullptr;
        EXPECT_EQ(Modifiers().FindMacroSource(c.id), expected);
    }
}

TEST_F(MacroModifiersTest, RemovingAnAssignableMacroMovesTheOthersToLowerIds)
{
    ProgramMacroModifiers::AssignableList& list = Modifiers().GetAssignableMacros();
    EXPECT_STREQ(list.GetName(), "Assignable");
    ASSERT_EQ(list.CreateChild(-1, 4, ServerObject::directChangeMode), 4);
    AssignableMacroParameterModulation* fourth = list.GetMacro(3);
    EXPECT_EQ(Modifiers().FindMacroSource(283), fourth);

    ModulationSourceSelector selector(program.get(), -1);
    // Added below the program, the selector looks up its source through the program.
    program->AddParameter(selector, "Selector", selector.GetSourceDescriptor(), Value(0));
    selector.SetValue(Value(283), ServerObject::directChangeMode);
    ASSERT_EQ(selector.GetCachedSource(), fourth);

    // Deleting macro 0 moves the fourth macro to index 2, and so from id 283 to 282.
    ASSERT_TRUE(list.DeleteChild(0, 1, ServerObject::directChangeMode));
    EXPECT_EQ(Modifiers().FindMacroSource(282), fourth);
    EXPECT_EQ(Modifiers().FindMacroSource(283), nullptr);
    EXPECT_EQ(selector.GetSourceId(), 282) << "the selector follows its macro";
}

TEST_F(MacroModifiersTest, ASelectorBelowTheProgramFollowsABuiltInMacro)
{
    // groupCases[4] enables all groups, so filterCutoff at id 275 exists.
    Rebuild(groupCases[4]);
    ModulationSourceSelector selector(program.get(), -1);
    program->AddParameter(selector, "Selector", selector.GetSourceDescriptor(), Value(0));
    selector.SetValue(Value(275), ServerObject::directChangeMode);
    EXPECT_EQ(selector.GetCachedSource(), &Modifiers().GetBuiltIn(BuiltIn::filterCutoff));
    EXPECT_EQ(Modifiers().GetBuiltIn(BuiltIn::filterCutoff).GetSourceName(275), "Macro Filter Cutoff");
}

TEST_F(MacroModifiersTest, AnUpdateTakesTheEnabledMacrosAndKeepsTheValuesBefore)
{
    Rebuild({"envelope and pitch LFO", true, false, true}, 1);
    ProgramMacroModifiers::AssignableList& list = Modifiers().GetAssignableMacros();
    list.CreateChild(-1, 2, ServerObject::directChangeMode);
    for (BuiltIn macro : allBuiltIns)
        SetBuiltIn(macro, 500);
    list.GetMacro(0)->GetValueParameter().SetValue(Value(400), ServerObject::directChangeMode);
    list.GetMacro(1)->GetValueParameter().SetValue(Value(-300), ServerObject::directChangeMode);

    Modifiers().UpdateMacroValues(nullptr);
    for (BuiltIn macro : allBuiltIns)
    {
        SCOPED_TRACE(static_cast<int32_t>(macro));
        // Envelope and pitch LFO are enabled, so indices 0 to 3 and 7 to 8 take 500 as 0.5 while
        // the filter macros stay 0.
        const bool enabled = static_cast<int32_t>(macro) < 4 || static_cast<int32_t>(macro) >= 7;
        EXPECT_FLOAT_EQ(Modifiers().GetBuiltIn(macro).GetLatestValue(), enabled ? 0.5f : 0.0f);
        // The first update has only the start values of 0 to keep as previous.
        EXPECT_FLOAT_EQ(Modifiers().GetBuiltIn(macro).GetPreviousValue(), 0.0f);
    }
    // With first active 1, macro 0 is not updated even though it has 400.
    EXPECT_FLOAT_EQ(list.GetMacro(0)->GetLatestValue(), 0.0f) << "below the first active macro";
    EXPECT_FLOAT_EQ(list.GetMacro(1)->GetLatestValue(), -0.3f);

    // The envelopes read the envelope group, the latest or the one before.
    SetBuiltIn(BuiltIn::attack, -250);
    SetBuiltIn(BuiltIn::sustain, 1000);
    Modifiers().UpdateMacroValues(nullptr);
    const EnvelopeMacroModifiers& envelopes = Modifiers();
    using Macro = EnvelopeMacroModifiers::Macro;
    // With false the latest value is read, -250 as -0.25; with true the value before, 0.5 from the
    // first update.
    EXPECT_FLOAT_EQ(envelopes.GetEnvelopeMacroValue(Macro::attack, false), -0.25f);
    EXPECT_FLOAT_EQ(envelopes.GetEnvelopeMacroValue(Macro::attack, true), 0.5f);
    EXPECT_FLOAT_EQ(envelopes.GetEnvelopeMacroValue(Macro::decay, false), 0.5f);
    EXPECT_FLOAT_EQ(envelopes.GetEnvelopeMacroValue(Macro::sustain, false), 1.0f);
    EXPECT_FLOAT_EQ(envelopes.GetEnvelopeMacroValue(Macro::release, true), 0.5f);
}

TEST_F(MacroModifiersTest, TheEngineLeavesAPausedAssignableListAlone)
{
    ProgramMacroModifiers::AssignableList& list = Modifiers().GetAssignableMacros();
    list.CreateChild(-1, 1, ServerObject::directChangeMode);
    AudioDriverThread driver(*context);
    // Each audio block updates the macros as the engine would.
    driver.eachBlock = [&] { Modifiers().UpdateMacroValues(nullptr); };
    driver.StartBlocks();
    // Marks the program as used by the engine, so edits pause the list.
    program->AddToEngineCounter(1);

    // An edit from here while the engine uses the program pauses the list around it.
    float duringEdit = -1.0f;
    list.PerformEdit(
        [&]
        {
            list.GetMacro(0)->GetValueParameter().SetValue(Value(800), ServerObject::directChangeMode);
            driver.WaitForBlocks(3);
            // Three blocks run during the edit, yet the latest value stays at its start value, so
            // paused lists are not updated.
            duringEdit = list.GetMacro(0)->GetLatestValue();
        });
    EXPECT_FLOAT_EQ(duringEdit, 0.0f);

    driver.WaitForBlocks(3);
    // After the edit the blocks pick up 800 as 0.8.
    EXPECT_FLOAT_EQ(list.GetMacro(0)->GetLatestValue(), 0.8f);
    driver.Stop(-1);
    program->AddToEngineCounter(-1);
}

TEST_F(MacroModifiersTest, EnabledGroupsSurviveARoundTrip)
{
    Rebuild(groupCases[4]);
    // Built-ins get -900, -700, and so on by 200 in index order.
    int32_t value = -900;
    for (BuiltIn macro : allBuiltIns)
    {
        SetBuiltIn(macro, value);
        value += 200;
    }
    Modifiers().GetAssignableMacros().CreateChild(-1, 3, ServerObject::directChangeMode);
    Modifiers().GetAssignableMacros().GetMacro(2)->GetValueParameter().SetValue(
        Value(123), ServerObject::directChangeMode);
    StoredMacroModifiers written;
    Modifiers().WriteToMessage(written);
    // Stored values are percent, tenths divided by 10: attack -900 gives -90, filterCutoff at
    // index 4 has -100 giving -10, pitchLfoFrequency at index 8 has 700 giving 70.
    EXPECT_FLOAT_EQ(written.eg_attack_time_signed_percent().value(), -90.0f);
    EXPECT_FLOAT_EQ(written.filter_frequency_signed_percent().value(), -10.0f);
    EXPECT_FLOAT_EQ(written.pitch_lfo_frequency_signed_percent().value(), 70.0f);
    EXPECT_EQ(written.assignable_size(), 3);

    ProgramContext copy(context.get());
    copy.modifiers.ReadFromMessage(written);
    for (BuiltIn macro : allBuiltIns)
        EXPECT_EQ(copy.modifiers.GetBuiltIn(macro).GetValue().GetInt(), BuiltInValue(macro))
            << static_cast<int32_t>(macro);
    ASSERT_EQ(copy.modifiers.GetAssignableMacros().GetNumChildren(), 3);
    EXPECT_EQ(copy.modifiers.GetAssignableMacros().GetMacro(2)->GetValueParameter().GetValue().GetInt(), 123);

    // Writing into a message that already holds macros replaces them.
    Modifiers().WriteToMessage(written);
    // Three macros again, not six.
    EXPECT_EQ(written.assignable_size(), 3);
}

TEST_F(MacroModifiersTest, DisabledGroupsAreNeitherWrittenNorRead)
{
    for (const GroupCase& groups : groupCases)
    {
        SCOPED_TRACE(groups.name);
        Rebuild(groups);
        StoredMacroModifiers stored;
        for (BuiltIn macro : allBuiltIns)
            SetBuiltIn(macro, 100);
        Modifiers().WriteToMessage(stored);
        // A disabled group's fields are not set at all in the written message.
        EXPECT_EQ(stored.has_eg_attack_time_signed_percent(), groups.envelope);
        EXPECT_EQ(stored.has_eg_release_time_signed_percent(), groups.envelope);
        EXPECT_EQ(stored.has_filter_eg_intensity_signed_percent(), groups.filter);
        EXPECT_EQ(stored.has_pitch_lfo_intensity_signed_percent(), groups.pitchLfo);

        // Every fixed field stored: only the enabled ones are taken.
        StoredMacroModifiers full;
        const auto* descriptor = StoredMacroModifiers::descriptor();
        // Reflection sets every FloatParameter field of the message to -40 percent without naming
        // them.
        for (int32_t i = 0; i < descriptor->field_count(); ++i)
            if (descriptor->field(i)->message_type() == ZelmProtocolMessage::FloatParameter::descriptor())
                static_cast<ZelmProtocolMessage::FloatParameter*>(
                    full.GetReflection()->MutableMessage(&full, descriptor->field(i)))
                    ->set_value(-40.0f);
        for (BuiltIn macro : allBuiltIns)
            SetBuiltIn(macro, 100);
        Modifiers().ReadFromMessage(full);
        for (BuiltIn macro : allBuiltIns)
            EXPECT_EQ(BuiltInValue(macro), Enabled(groups, macro) ? -400 : 100)
                << static_cast<int32_t>(macro);
    }
}

TEST_F(MacroModifiersTest, HostileStoredValuesAreHeldInRange)
{
    Rebuild(groupCases[4]);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case
    {
        float stored;
        int32_t read;
    };
    // Stored percent times 10 is clamped to -1000 to 1000, NaN reads as 0, and the result is
    // rounded: 12.34 gives 123 and -0.05 gives -1.
    for (const Case& c : {Case{5000.0f, 1000}, Case{-1e9f, -1000}, Case{nan, 0}, Case{infinity, 1000},
                          Case{-infinity, -1000}, Case{12.34f, 123}, Case{-0.05f, -1}})
    {
        SCOPED_TRACE(c.stored);
        StoredMacroModifiers stored;
        stored.mutable_eg_decay_time_signed_percent()->set_value(c.stored);
        Modifiers().ReadFromMessage(stored);
        EXPECT_EQ(BuiltInValue(BuiltIn::decay), c.read);
    }
}

TEST_F(MacroModifiersTest, AbsentFieldsReadAsZeroWithoutModulations)
{
    Rebuild(groupCases[4]);
    StoredMacroModifiers stored;
    stored.mutable_filter_resonance_signed_percent()->set_value(25.0f);
    // One modulation stored with the field becomes one child of the macro.
    stored.mutable_filter_resonance_signed_percent()->mutable_modulation_list()->add_modulation();
    Modifiers().ReadFromMessage(stored);
    ASSERT_EQ(Modifiers().GetBuiltIn(BuiltIn::filterResonance).GetNumChildren(), 1);

    for (BuiltIn macro : allBuiltIns)
        SetBuiltIn(macro, 700);
    // A message with no fields resets each macro to 0 and drops its modulations.
    Modifiers().ReadFromMessage(StoredMacroModifiers::default_instance());
    for (BuiltIn macro : allBuiltIns)
    {
        EXPECT_EQ(BuiltInValue(macro), 0) << static_cast<int32_t>(macro);
        EXPECT_EQ(Modifiers().GetBuiltIn(macro).GetNumChildren(), 0);
    }
}

TEST_F(MacroModifiersTest, AnOversizedAssignableListIsCutToThirtyTwo)
{
    StoredMacroModifiers stored;
    // Macro i is stored as i percent.
    for (int32_t i = 0; i < 40; ++i)
        stored.add_assignable()->mutable_value_signed_percent()->set_value(static_cast<float>(i));
    Modifiers().ReadFromMessage(stored);
    ProgramMacroModifiers::AssignableList& list = Modifiers().GetAssignableMacros();
    ASSERT_EQ(list.GetNumChildren(), 32);
    // Only the first 32 stored macros are read, so the last is macro 31 with 31 percent, 310
    // tenths.
    EXPECT_EQ(list.GetMacro(31)->GetValueParameter().GetValue().GetInt(), 310);

    StoredMacroModifiers written;
    Modifiers().WriteToMessage(written);
    EXPECT_EQ(written.assignable_size(), 32);

    // Fewer stored macros shrink the list.
    stored.mutable_assignable()->DeleteSubrange(2, 38);
    Modifiers().ReadFromMessage(stored);
    EXPECT_EQ(list.GetNumChildren(), 2);
}
