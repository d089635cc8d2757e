/*
 * Tests the list of assignable macros that a performance or a program owns. The list creates at
 * most twelve performance macros, with source ids 259 to 270, or thirty-two program macros, with
 * ids 280 to 311. It names each macro by its position and answers source lookups for its owner.
 * Selectors that point at a macro id follow that macro when others are deleted, inserted, restored
 * by undo or rearranged, and go off when their own macro goes. Further tests check the notices
 * sent to the owner's source descriptors, storing and restoring through protocol messages with bad
 * data kept in bounds, and the pause taken while an edit runs beside an audio driver thread.
 */
#include "SubRate/Modulation/Macros/AssignableMacroParameterModulationList.h"

#include "ModelTesting.h"
#include "ModulationDataTesting.h"

#include "Bank/Performance.pb.h"
#include "SubRate/Modulation/Routing/FilteredModulationSourceParameterDescriptor.h"
#include "SubRate/Modulation/Routing/Modulation.h"
#include "SubRate/Modulation/Routing/ModulationSourceSelector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

using namespace ModelTesting;

namespace
{

/** Stands in for the performance or a program: it owns a macro list and answers source lookups
    with it, as the real owners do.
*/
template <typename Macro> class MacroOwner : public TestPerformance
{
public:
    // The list is given this owner and registered as its child.
    explicit MacroOwner(EngineContext* engine)
        : TestPerformance(engine)
        , macros(this)
    {
        AddChild(&macros);
    }

    // Resolves ids through the macro list alone, so any id outside its macros gives nullptr in
    // these tests.
    ModulationSource* FindModulationSource(int32_t sourceId) override
    {
        return macros.FindMacroSource(sourceId);
    }

    AssignableMacroParameterModulationList<Macro> macros;
};

using PerformanceMacros = MacroOwner<PerformanceAssignableMacroParameterModulation>;
using ProgramMacros = MacroOwner<ProgramAssignableMacroParameterModulation>;

/** Counts the changes of the source lists that a context's descriptors announce. */
class SourceListChanges : public ParameterDescriptor::Listener
{
public:
    void DescriptorChanged(ParameterDescriptor*) override { ++changes; }
    int changes = 0;
};

/** Counts the value changes of each watched selector. */
class SelectorChanges : public Object::Listener
{
public:
    void ObjectValueChanged(Object* object, ChangeMode) override { ++changes[object]; }
    std::map<Object*, int> changes;
};

// Returns an empty string when the value has no text, so a missing name compares as empty rather
// than handing null to std::string.
std::string Text(ServerObject& object)
{
    const Value value = object.GetValue();
    return value.GetText() != nullptr ? value.GetText() : "";
}

std::string DisplayName(AssignableMacroParameterModulation* macro)
{
    // "(none)" stands in for a null macro, so a failed lookup shows as a readable mismatch rather
    // than a null dereference.
    return macro != nullptr ? Text(macro->GetNameParameter()) : "(none)";
}

class MacroListTest : public ::testing::Test
{
protected:
    MacroListTest() { root.AddChild(&performance); }

    /** A selector of the performance's own, pointing at an id. */
    ModulationSourceSelector& AddSelector(int32_t id)
    {
        // Each selector lives on the heap under a unique_ptr, so the reference returned stays
        // valid when the vector grows. The id is set after the parameter is registered, and the
        // listener is added last, so the setup itself is never counted as a change.
        selectors.push_back(std::make_unique<ModulationSourceSelector>(&performance, -1));
        ModulationSourceSelector& selector = *selectors.back();
        performance.AddParameter(selector, "Selector", selector.GetSourceDescriptor(), Value(0));
        selector.SetValue(Value(id), ServerObject::directChangeMode);
        selector.AddListener(&selectorChanges);
        return selector;
    }

    AssignableMacroParameterModulationListBase& List() { return performance.macros; }
    AssignableMacroParameterModulation* Macro(int32_t index) { return List().GetMacro(index); }

    std::unique_ptr<EngineContext> context = MakeEngineContext();
    TestRoot root{context.get()};
    PerformanceMacros performance{context.get()};
    SelectorChanges selectorChanges;
    // Declared after performance and selectorChanges, so the selectors are destroyed first, while
    // their owner and their listener still exist.
    std::vector<std::unique_ptr<ModulationSourceSelector>> selectors;
};

} // namespace

TEST_F(MacroListTest, TheListHoldsAtMostItsMaximumNamedByPosition)
{
    EXPECT_STREQ(List().GetName(), "Macro Modifiers");
    EXPECT_STREQ(List().GetChildStorageTypeName(), "AssignableMacroModifier");

    // Asks for 13 and gets the 12 the list can hold; a further request then creates none.
    EXPECT_EQ(List().CreateChild(-1, 13, ServerObject::directChangeMode), 12) << "the 13th is refused";
    EXPECT_FALSE(List().CanCreateChild());
    EXPECT_EQ(List().CreateChild(-1, 1, ServerObject::directChangeMode), 0);
    ASSERT_EQ(List().GetNumChildren(), 12);
    for (int32_t i = 0; i < 12; ++i)
    {
        EXPECT_EQ(std::string(Macro(i)->GetName()), std::to_string(i));
        EXPECT_EQ(DisplayName(Macro(i)), "Performance Assignable " + std::to_string(i + 1));
        // Performance macro ids start at 259, so macro i answers to 259 + i, and ids 258 and 271
        // fall outside.
        EXPECT_EQ(performance.FindModulationSource(259 + i), Macro(i));
    }
    EXPECT_EQ(performance.FindModulationSource(258), nullptr);
    EXPECT_EQ(performance.FindModulationSource(271), nullptr) << "the next id is not a macro's";

    // A program takes 32, from 280 on.
    ProgramMacros program{context.get()};
    EXPECT_EQ(program.macros.CreateChild(-1, 40, ServerObject::directChangeMode), 32);
    EXPECT_EQ(DisplayName(program.macros.GetMacro(31)), "Program Assignable 32");
    // Program ids start at 280: 280 + 31 is 311, the last one, while 312 and 279 find nothing.
    EXPECT_EQ(program.FindModulationSource(311), program.macros.GetMacroAt(31));
    EXPECT_EQ(program.FindModulationSource(312), nullptr);
    EXPECT_EQ(program.FindModulationSource(279), nullptr);
}

TEST_F(MacroListTest, DeletingAMacroSwitchesItsSelectorsOffAndMovesTheOthersDown)
{
    List().CreateChild(-1, 3, ServerObject::directChangeMode);
    ModulationSourceSelector& onFirst = AddSelector(259);
    ModulationSourceSelector& onSecond = AddSelector(260);
    ModulationSourceSelector& onThird = AddSelector(261);
    ModulationSourceSelector& alsoOnThird = AddSelector(261);
    AssignableMacroParameterModulation* second = Macro(1);
    AssignableMacroParameterModulation* third = Macro(2);

    // Deleting macro 0 sets its selector to 0, the off id, and moves each later selector down one
    // id while it keeps the same cached macro object.
    ASSERT_TRUE(List().DeleteChild(0, 1, ServerObject::directChangeMode));
    EXPECT_EQ(onFirst.GetSourceId(), 0);
    EXPECT_EQ(onSecond.GetSourceId(), 259);
    EXPECT_EQ(onThird.GetSourceId(), 260);
    EXPECT_EQ(alsoOnThird.GetSourceId(), 260);
    EXPECT_EQ(onSecond.GetCachedSource(), second);
    EXPECT_EQ(onThird.GetCachedSource(), third);
    // Both selectors on the old third macro stay in its selector list.
    EXPECT_EQ(third->GetSelectorList().GetCount(), 2);
    EXPECT_EQ(std::string(Macro(0)->GetName()), "0");
    EXPECT_EQ(std::string(Macro(1)->GetName()), "1");
    EXPECT_EQ(DisplayName(Macro(0)), "Performance Assignable 2") << "display names do not follow";
    EXPECT_EQ(DisplayName(Macro(1)), "Performance Assignable 3");

    // Inserting in front moves them up again; the new macro is named for its place.
    ASSERT_EQ(List().CreateChild(0, 1, ServerObject::directChangeMode), 1);
    EXPECT_EQ(onSecond.GetSourceId(), 260);
    EXPECT_EQ(onThird.GetSourceId(), 261);
    EXPECT_EQ(onThird.GetCachedSource(), third);
    EXPECT_EQ(DisplayName(Macro(0)), "Performance Assignable 1");
    EXPECT_EQ(onFirst.GetSourceId(), 0) << "an Off selector stays off";

    // Deleting the last one touches no other selector.
    selectorChanges.changes.clear();
    ASSERT_TRUE(List().DeleteChild(2, 1, ServerObject::directChangeMode));
    // Deleting index 2, id 261, turns off both selectors on it; the one on 260 stays put and gets
    // no change notice.
    EXPECT_EQ(onThird.GetSourceId(), 0);
    EXPECT_EQ(alsoOnThird.GetSourceId(), 0);
    EXPECT_EQ(onSecond.GetSourceId(), 260);
    EXPECT_EQ(selectorChanges.changes.count(&onSecond), 0u);
}

TEST_F(MacroListTest, AnUndoneDeletionBringsTheMacroBackAndMovesTheOthersUp)
{
    List().CreateChild(-1, 3, ServerObject::directChangeMode);
    Macro(0)->GetNameParameter().SetValue(Value(std::string("Cutoff")), ServerObject::directChangeMode);
    Macro(0)->GetValueParameter().SetValue(Value(420), ServerObject::directChangeMode);
    ModulationSourceSelector& onSecond = AddSelector(260);
    ModulationSourceSelector& onThird = AddSelector(261);

    // The deletion is made undoable so that Undo below can bring it back.
    ASSERT_TRUE(List().DeleteChild(0, 1, ServerObject::undoableChangeMode));
    EXPECT_EQ(onSecond.GetSourceId(), 259);
    EXPECT_EQ(onThird.GetSourceId(), 260);

    ASSERT_TRUE(performance.undoManager.Undo());
    ASSERT_EQ(List().GetNumChildren(), 3);
    EXPECT_EQ(DisplayName(Macro(0)), "Cutoff");
    EXPECT_EQ(Macro(0)->GetValueParameter().GetValue().GetInt(), 420);
    EXPECT_EQ(onSecond.GetSourceId(), 260);
    EXPECT_EQ(onThird.GetSourceId(), 261);
    // The restored list puts the original third macro back at index 2, and its selector's cached
    // source points to it again.
    EXPECT_EQ(onThird.GetCachedSource(), Macro(2));
}

TEST_F(MacroListTest, RearrangingRenumbersTheSelectorsOfTheMovedMacrosOnly)
{
    // Each order sends the macro at index i to position order[i]. With {3, 1, 2, 0}, the macro at
    // 0 moves to 3, so its selector goes from 259 to 262, while the macro at 1 stays and its
    // selector hears nothing.
    const std::vector<std::vector<int32_t>> orders = {
        {1, 0, 2, 3}, // the first two change places
        {3, 1, 2, 0}, // the ends change places
        {1, 2, 3, 0}, // every macro moves
        {0, 1, 2, 3}, // none moves
    };
    for (const auto& order : orders)
    {
        SCOPED_TRACE(::testing::PrintToString(order));
        // Emptying and recreating the list gives each order a fresh set of four macros, with new
        // selectors on them.
        List().SetNumChildren(0);
        List().CreateChild(-1, 4, ServerObject::directChangeMode);
        std::vector<AssignableMacroParameterModulation*> before;
        std::vector<ModulationSourceSelector*> onMacro;
        for (int32_t i = 0; i < 4; ++i)
        {
            before.push_back(Macro(i));
            onMacro.push_back(&AddSelector(259 + i));
        }
        // Cleared after setup so that only the notices caused by RearrangeChild are counted.
        selectorChanges.changes.clear();

        List().RearrangeChild(order, ServerObject::directChangeMode);
        for (size_t i = 0; i < 4; ++i)
        {
            const int32_t position = order[i];
            EXPECT_EQ(Macro(position), before[i]);
            EXPECT_EQ(std::string(Macro(position)->GetName()), std::to_string(position));
            EXPECT_EQ(onMacro[i]->GetSourceId(), 259 + position) << "the selector of the macro from " << i;
            EXPECT_EQ(onMacro[i]->GetCachedSource(), before[i]);
            EXPECT_EQ(before[i]->GetSelectorList().GetCount(), 1);
            const bool moved = position != static_cast<int32_t>(i);
            // A moved macro's selector gets exactly one notice, and one that stayed gets none.
            EXPECT_EQ(selectorChanges.changes.count(onMacro[i]), moved ? 1u : 0u);
        }
    }
}

TEST_F(MacroListTest, TheContextHearsOfEveryChangeOfItsMacroSources)
{
    SourceListChanges changes;
    SourceListChanges lfoChanges;
    performance.GetSourceDescriptor().AddListener(&changes);
    performance.GetFilteredSourceDescriptor(2).AddListener(&lfoChanges);

    // Creating two macros in one call sends a single notice to each descriptor, not one per macro.
    List().CreateChild(-1, 2, ServerObject::directChangeMode);
    EXPECT_EQ(changes.changes, 1);
    EXPECT_EQ(lfoChanges.changes, 1) << "the filtered lists hear of it too";
    // Id 260 is the second performance macro, shown under its default display name with a Macro
    // prefix.
    EXPECT_EQ(performance.GetSourceDescriptor().ConvertValueToText(Value(260)),
              "Macro Performance Assignable 2");

    Macro(1)->GetNameParameter().SetValue(Value(std::string("Cutoff")), ServerObject::directChangeMode);
    EXPECT_EQ(changes.changes, 2);
    EXPECT_EQ(performance.GetSourceDescriptor().ConvertValueToText(Value(260)), "Macro Cutoff");

    Macro(1)->GetValueParameter().SetValue(Value(300), ServerObject::directChangeMode);
    EXPECT_EQ(changes.changes, 2) << "a value is not a change of the source list";

    // Swapping the two moves the renamed macro from 260 to 259, and the descriptor gets one more
    // notice.
    List().RearrangeChild({1, 0}, ServerObject::directChangeMode);
    EXPECT_EQ(changes.changes, 3);
    EXPECT_EQ(performance.GetSourceDescriptor().ConvertValueToText(Value(259)), "Macro Cutoff");

    List().DeleteChild(0, 1, ServerObject::directChangeMode);
    EXPECT_EQ(changes.changes, 4);
    // After deleting index 0, only one macro is left, at 259, so 260 reads Unused.
    EXPECT_EQ(performance.GetSourceDescriptor().ConvertValueToText(Value(260)), "Unused");

    // The listeners are removed before these locals go out of scope, ahead of the fixture's
    // performance.
    performance.GetSourceDescriptor().RemoveListener(&changes);
    performance.GetFilteredSourceDescriptor(2).RemoveListener(&lfoChanges);
}

TEST_F(MacroListTest, StoredMacrosComeBackAsTheyWere)
{
    List().CreateChild(-1, 3, ServerObject::directChangeMode);
    Macro(0)->GetNameParameter().SetValue(Value(std::string("Cutoff")), ServerObject::directChangeMode);
    Macro(0)->GetValueParameter().SetValue(Value(-250), ServerObject::directChangeMode);
    Macro(1)->GetTypeParameter().SetValue(Value(AssignableMacroParameterModulation::continuousZeroPlus),
                                          ServerObject::directChangeMode);
    Macro(1)->GetValueParameter().SetValue(Value(733), ServerObject::directChangeMode);
    Macro(2)->GetTypeParameter().SetValue(Value(AssignableMacroParameterModulation::switchMinusPlus),
                                          ServerObject::directChangeMode);
    ParameterBase& modulated = Macro(2)->GetValueParameter();
    // Adds one modulation to the switch macro's value, so the round trip also carries a modulation
    // list.
    ASSERT_EQ(modulated.CreateChild(-1, 1, ServerObject::directChangeMode), 1);
    modulated.GetModulation(0)->GetSourceSelector().SetValue(Value(4), ServerObject::directChangeMode);
    modulated.GetModulation(0)->GetIntensityParameter().SetValue(Value(250), ServerObject::directChangeMode);

    ZelmProtocolMessage::Performance stored;
    List().WriteToMessages(*stored.mutable_assignable_macro_modifier());
    ASSERT_EQ(stored.assignable_macro_modifier_size(), 3);
    EXPECT_EQ(stored.assignable_macro_modifier(1).type().value(), 3) << "stored as CONTINUOUS_ZERO_PLUS";

    // Into a list that has more macros, with a selector on one that goes.
    PerformanceMacros other{context.get()};
    // Five macros with a selector on 263, the fifth; reading three messages drops that macro, so
    // the selector must go off.
    other.macros.CreateChild(-1, 5, ServerObject::directChangeMode);
    ModulationSourceSelector onGone(&other, -1);
    other.AddParameter(onGone, "Selector", onGone.GetSourceDescriptor(), Value(0));
    onGone.SetValue(Value(263), ServerObject::directChangeMode);
    other.macros.ReadFromMessages(stored.assignable_macro_modifier());
    ASSERT_EQ(other.macros.GetNumChildren(), 3);
    EXPECT_EQ(onGone.GetSourceId(), 0);

    ZelmProtocolMessage::Performance again;
    other.macros.WriteToMessages(*again.mutable_assignable_macro_modifier());
    // Writing the read list again must give the same bytes as the first write.
    EXPECT_EQ(again.SerializeAsString(), stored.SerializeAsString());
    EXPECT_EQ(DisplayName(other.macros.GetMacro(0)), "Cutoff");
    EXPECT_EQ(other.macros.GetMacro(0)->GetValueParameter().GetValue().GetInt(), -250);
    EXPECT_EQ(other.macros.GetMacro(1)->GetTypeParameter().GetValue().GetInt(),
              AssignableMacroParameterModulation::continuousZeroPlus);
    EXPECT_EQ(other.macros.GetMacro(1)->GetValueParameter().GetValue().GetInt(), 733);
    EXPECT_EQ(other.macros.GetMacro(2)->GetValueParameter().GetNumChildren(), 1);

    // An empty list of messages leaves no macro.
    other.macros.ReadFromMessages(ZelmProtocolMessage::Performance().assignable_macro_modifier());
    EXPECT_EQ(other.macros.GetNumChildren(), 0);
}

TEST_F(MacroListTest, HostileStoredMacrosAreReadWithinTheirLimits)
{
    // Surplus macros are ignored.
    ZelmProtocolMessage::Performance tooMany;
    for (int i = 0; i < 40; ++i)
    {
        std::string name = "M";
        name += std::to_string(i);
        // Forty named messages against a limit of twelve: the first twelve are read in order,
        // which is why the last one kept is M11.
        tooMany.add_assignable_macro_modifier()->set_name(name);
    }
    List().ReadFromMessages(tooMany.assignable_macro_modifier());
    ASSERT_EQ(List().GetNumChildren(), 12);
    EXPECT_EQ(DisplayName(Macro(11)), "M11");

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // Each case gives a stored type and signed percent, and the type and integer value expected
    // after reading. The table expects the percent read in tenths, 50 becoming 500, bounded to
    // -1000 through 1000, and a NaN read as 0. An unknown or negative type reads as
    // continuousMinusPlus, a negative value under continuousZeroPlus rises to 0, and a switch
    // value lands on one of its ends.
    const struct
    {
        const char* what;
        int32_t storedType;
        float storedValue;
        int32_t type;
        int32_t value;
    } cases[] = {
        {"unknown type", 99, 50.0f, AssignableMacroParameterModulation::continuousMinusPlus, 500},
        {"negative type", -5, -50.0f, AssignableMacroParameterModulation::continuousMinusPlus, -500},
        {"value far above", 0, 1e30f, AssignableMacroParameterModulation::continuousMinusPlus, 1000},
        {"value far below", 0, -1e30f, AssignableMacroParameterModulation::continuousMinusPlus, -1000},
        {"infinite value", 0, -infinity, AssignableMacroParameterModulation::continuousMinusPlus, -1000},
        {"not a number", 0, nan, AssignableMacroParameterModulation::continuousMinusPlus, 0},
        {"negative under (+)", 3, -50.0f, AssignableMacroParameterModulation::continuousZeroPlus, 0},
        {"between switch ends", 2, 20.0f, AssignableMacroParameterModulation::switchMinusPlus, -1000},
        {"not a number, switch", 1, nan, AssignableMacroParameterModulation::switchZeroPlus, 0},
        {"above a switch", 1, 1e9f, AssignableMacroParameterModulation::switchZeroPlus, 1000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ZelmProtocolMessage::Performance stored;
        auto* macro = stored.add_assignable_macro_modifier();
        macro->mutable_type()->set_value(c.storedType);
        macro->mutable_value_signed_percent()->set_value(c.storedValue);
        // Each read replaces the whole list, so one message leaves exactly one macro.
        List().ReadFromMessages(stored.assignable_macro_modifier());
        ASSERT_EQ(List().GetNumChildren(), 1);
        EXPECT_EQ(Macro(0)->GetTypeParameter().GetValue().GetInt(), c.type);
        EXPECT_EQ(Macro(0)->GetValueParameter().GetValue().GetInt(), c.value);
    }

    // A message without type and value reads the defaults over whatever was there.
    Macro(0)->GetTypeParameter().SetValue(Value(AssignableMacroParameterModulation::switchZeroPlus),
                                          ServerObject::directChangeMode);
    ZelmProtocolMessage::Performance bare;
    bare.add_assignable_macro_modifier();
    List().ReadFromMessages(bare.assignable_macro_modifier());
    EXPECT_EQ(Macro(0)->GetTypeParameter().GetValue().GetInt(),
              AssignableMacroParameterModulation::continuousMinusPlus);
    EXPECT_EQ(Macro(0)->GetValueParameter().GetValue().GetInt(), 0);

    // Far too many modulations on the value: a parameter keeps its 31.
    ZelmProtocolMessage::Performance flooded;
    auto* modulations =
        flooded.add_assignable_macro_modifier()->mutable_value_signed_percent()->mutable_modulation_list();
    for (int i = 0; i < 500; ++i)
        modulations->add_modulation()->mutable_source()->set_type(-7 - i);
    List().ReadFromMessages(flooded.assignable_macro_modifier());
    EXPECT_EQ(Macro(0)->GetValueParameter().GetNumChildren(), 31);
}

TEST_F(MacroListTest, AnEditFromAnotherThreadPausesTheMacrosForTheEngine)
{
    ModulationDataTesting::FakeVoices voices;
    std::atomic<int> updates{0};
    AudioDriverThread driver(*context);
    // The block callback updates the macro values for the fake voices and counts how often it ran.
    driver.eachBlock = [&]
    {
        List().UpdateMacroValues(&voices);
        updates.fetch_add(1);
    };
    driver.StartBlocks();
    // Once the engine counts the performance as in use, the list no longer accepts direct changes,
    // so edits have to go through PerformEdit.
    performance.AddToEngineCounter(1);
    EXPECT_FALSE(List().CanModifyDirectly());

    int32_t pausedDuringEdit = -1;
    bool directInside = false;
    float valueDuringEdit = -1.0f;
    // Inside the edit, the list is paused once and may be changed directly. The driver keeps
    // running blocks, yet after three of them the value set to 500 still reads 0.
    List().PerformEdit(
        [&]
        {
            pausedDuringEdit = List().GetPauseCount();
            directInside = List().CanModifyDirectly();
            List().CreateChild(-1, 2, ServerObject::directChangeMode);
            Macro(1)->GetValueParameter().SetValue(Value(500), ServerObject::directChangeMode);
            driver.WaitForBlocks(3);
            valueDuringEdit = Macro(1)->GetValue(&voices, 0)[0];
        });
    EXPECT_EQ(pausedDuringEdit, 1);
    EXPECT_TRUE(directInside);
    EXPECT_EQ(valueDuringEdit, 0.0f) << "a paused list is not updated";
    EXPECT_EQ(List().GetPauseCount(), 0);
    EXPECT_EQ(performance.engineCount.load(), 1) << "the pause is counted and given back";

    driver.WaitForBlocks(3);
    // With the pause given back, updates resume, and 500 reads as 0.5 once a few blocks have run.
    EXPECT_FLOAT_EQ(Macro(1)->GetValue(&voices, 0)[0], 0.5f);
    EXPECT_GT(updates.load(), 0);

    // An empty std::function throws when PerformEdit calls it, and the pause count returning to 0
    // shows that the list resumes even when the edit throws.
    EXPECT_THROW(List().PerformEdit(std::function<void()>()), std::bad_function_call);
    EXPECT_EQ(List().GetPauseCount(), 0) << "resumed after the failed edit";
    // The driver is stopped and the engine count taken back before the test's objects are
    // destroyed.
    driver.Stop(-1);
    performance.AddToEngineCounter(-1);
}
