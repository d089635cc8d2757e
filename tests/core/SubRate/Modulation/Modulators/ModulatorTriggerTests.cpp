/*
 * Checks ModulatorTrigger in two settings. The TriggerTest fixture puts a plain trigger and one
 * built with the note-on switch under a performance that serves id 318 from a SteppingSource. Each
 * test drives all four lanes by writing the source's lanes, then asks the vector form (InitState,
 * AnyTriggered, DetectTriggers, DetectEdges) or the lane form (InitLane, DetectTriggerInLane)
 * whether a crossing happened. The TriggerScopeTest fixture instead puts triggers inside
 * modulators held by slots of two owners, each serving its own macro at id 259. It checks that the
 * trigger's selector resolves ids in the owning performance across type changes, undo and a move
 * between owners.
 */
#include "SubRate/Modulation/Modulators/ModulatorTrigger.h"

#include "ModelTesting.h"
#include "ModulationDataTesting.h"
#include "ModulatorSlotTesting.h"

#include "Parameter/PercentParameterDescriptor.h"
#include "SubRate/Components/MidiSync/MidiSyncSettings.h"
#include "SubRate/Components/Modulator/LFO/LFO.h"
#include "SubRate/Components/Modulator/Trigger.pb.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace ModelTesting;
using namespace ModulationDataTesting;

namespace
{

/** A source whose four lanes the test sets. */
class SteppingSource : public CategorySource
{
public:
    SteppingSource()
        : CategorySource("Stepping", 4)
    {
    }
    // Hands back the test's lanes whatever source data or index is asked for.
    FloatLanes GetValue(const ModulationSourceData*, int32_t) override { return lanes; }
    void AddSelector(ModulationSourceSelector*) override { ++selectors; }
    void RemoveSelector(ModulationSourceSelector*) override { --selectors; }

    FloatLanes lanes{};
    // Selectors bound minus selectors released, so a test can see a selector let go of this
    // source.
    int32_t selectors = 0;
};

class TriggerTest : public ::testing::Test
{
protected:
    TriggerTest()
    {
        // The selectors are set to 318 only after both triggers sit under the performance and 318
        // is served there, so the id has a place to resolve in.
        root.AddChild(&performance);
        performance.AddChild(&trigger);
        performance.AddChild(&envelopeTrigger);
        performance.served = {{318, &source}};
        for (ModulatorTrigger* t : {&trigger, &envelopeTrigger})
            t->GetSourceSelector().SetValue(Value(318), ServerObject::directChangeMode);
    }

    void SetThreshold(int32_t percent)
    {
        for (ModulatorTrigger* t : {&trigger, &envelopeTrigger})
            t->GetThresholdParameter().SetValue(Value(percent), ServerObject::directChangeMode);
    }

    // The same value on all four lanes, so the vector and lane forms see identical inputs.
    void Step(float value) { source.lanes = {value, value, value, value}; }

    // Declared first because root, performance and the triggers take its pointer or the
    // performance in their initialisers, which run in declaration order.
    std::unique_ptr<EngineContext> context = MakeEngineContext();
    TestRoot root{context.get()};
    SourceServingPerformance performance{context.get()};
    SteppingSource source;
    ModulatorTrigger trigger{&performance, "Trigger", false, TriggerDescriptors()};
    // The third argument is false for the plain trigger and true here; only the true form gets a
    // fourth child, the note-on switch, as StoredFormAndDefaults checks.
    ModulatorTrigger envelopeTrigger{&performance, "Trigger", true, TriggerDescriptors()};
    FakeVoices voices;
    ModulatorTrigger::TriggerRows vectorRows;
    ModulatorTrigger::TriggerRows laneRows;
    // A mask of -1 marks a lane the call may act on and 0 one it must skip, as the masked tests
    // show.
    const IntLanes all{-1, -1, -1, -1};
};

} // namespace

// Both forms disagree on where the threshold itself belongs. With 50 %, 0.4 to 0.5 fires only the
// lane form, so reaching the threshold is enough there. 0.5 to 0.6 fires only the vector form,
// which needs a start at the threshold and an end beyond it. A negative threshold fires on a
// downward move (0.0 to -0.6), and moving back up fires neither. At 100 %, 0.9 to 1.0 fires only
// the lane form.
TEST_F(TriggerTest, TheTwoFormsDifferOnReachingTheThresholdExactly)
{
    const struct
    {
        int32_t threshold;
        float from;
        float to;
        bool vectorFires;
        bool laneFires;
    } cases[] = {
        {0, 0.0f, 0.1f, true, false},     {50, 0.4f, 0.5f, false, true},  {50, 0.5f, 0.6f, true, false},
        {50, 0.6f, 0.4f, false, false},   {-50, 0.0f, -0.6f, true, true}, {-50, -0.6f, 0.0f, false, false},
        {-50, -0.4f, -0.5f, false, true}, {100, 0.9f, 1.0f, false, true},
    };
    for (const auto& c : cases)
    {
        SetThreshold(c.threshold);
        Step(c.from);
        // Both forms take the start value as their previous value; the next Step is the move they
        // judge.
        trigger.InitState(&voices, vectorRows);
        trigger.InitLane(&voices, laneRows, 2);
        Step(c.to);
        EXPECT_EQ(trigger.AnyTriggered(&voices, vectorRows), c.vectorFires)
            << c.threshold << ": " << c.from << " -> " << c.to;
        EXPECT_EQ(trigger.DetectTriggerInLane(&voices, laneRows, 2), c.laneFires)
            << c.threshold << ": " << c.from << " -> " << c.to;
        // The lane form marks a hit as -1 in its row and leaves 0 otherwise.
        EXPECT_EQ(laneRows.triggered[2], c.laneFires ? -1 : 0);
    }
}

TEST_F(TriggerTest, LanesFireOnTheirOwnAndOnlyInTheMask)
{
    // Lanes 0 and 3 cross 50 %, lane 1 stays below, and lane 2 crosses but is masked out.
    SetThreshold(50);
    source.lanes = {0.0f, 0.0f, 0.0f, 0.0f};
    trigger.InitState(&voices, vectorRows);
    // The previous values are set straight to the all-zero start, so the detection below compares
    // against them.
    vectorRows.previousValue = source.lanes;
    source.lanes = {0.7f, 0.2f, 0.9f, 0.8f};
    EXPECT_EQ(trigger.DetectTriggers(&voices, vectorRows, {-1, -1, 0, -1}), (IntLanes{-1, 0, 0, -1}));
    // Previous values are updated in every lane, masked lane 2 included. Its crossing is therefore
    // used up, and the second call with the full mask finds nothing.
    EXPECT_EQ(vectorRows.previousValue, source.lanes);
    EXPECT_EQ(trigger.DetectTriggers(&voices, vectorRows, all), (IntLanes{0, 0, 0, 0})) << "no new crossing";
}

TEST_F(TriggerTest, EdgesBothWays)
{
    // With -50 % an on edge is the fall to -0.6 and an off edge the rise back to 0.
    SetThreshold(-50);
    Step(0.0f);
    envelopeTrigger.InitState(&voices, vectorRows);
    vectorRows.previousValue = source.lanes;
    IntLanes on;
    IntLanes off;
    Step(-0.6f);
    envelopeTrigger.DetectEdges(&voices, vectorRows, on, off, all);
    EXPECT_EQ(on, all);
    EXPECT_EQ(off, (IntLanes{0, 0, 0, 0}));
    Step(0.0f);
    // on and off are written afresh by each call: the earlier on edges are gone, and masked lane 0
    // gets no off edge.
    envelopeTrigger.DetectEdges(&voices, vectorRows, on, off, {0, -1, -1, -1});
    EXPECT_EQ(on, (IntLanes{0, 0, 0, 0}));
    EXPECT_EQ(off, (IntLanes{0, -1, -1, -1}));
}

TEST_F(TriggerTest, DisabledTriggersNeverFireButNoteOnStillStarts)
{
    SetThreshold(50);
    for (ModulatorTrigger* t : {&trigger, &envelopeTrigger})
        t->GetEnableParameter().SetValue(Value(0), ServerObject::directChangeMode);
    Step(0.0f);
    vectorRows.previousValue = {0.25f, 0.25f, 0.25f, 0.25f};
    Step(1.0f);
    // With both triggers disabled, a move from 0.25 to 1.0 past 50 % gives no trigger, the rows
    // keep their previous values and the source reads as zeros.
    EXPECT_EQ(trigger.DetectTriggers(&voices, vectorRows, all), (IntLanes{0, 0, 0, 0}));
    EXPECT_EQ(vectorRows.previousValue, (FloatLanes{0.25f, 0.25f, 0.25f, 0.25f})) << "rows left alone";
    EXPECT_FALSE(trigger.DetectTriggerInLane(&voices, laneRows, 0));
    EXPECT_EQ(trigger.GetSourceValues(&voices), (FloatLanes{0, 0, 0, 0}));

    // IsTriggered answers the note-on question. The plain trigger and a switched-on trigger say
    // yes even while disabled. With the switch off and the trigger enabled, the answer follows the
    // source against the threshold: 1.0 against 50 % says yes, 0.2 says no.
    EXPECT_TRUE(trigger.IsTriggered(&voices, 0)) << "no switch: always at note-on";
    EXPECT_TRUE(envelopeTrigger.IsTriggered(&voices, 0)) << "switch on";
    envelopeTrigger.GetNoteOnParameter().SetValue(Value(0), ServerObject::directChangeMode);
    EXPECT_FALSE(envelopeTrigger.IsTriggered(&voices, 0)) << "switch off and disabled";
    envelopeTrigger.GetEnableParameter().SetValue(Value(1), ServerObject::directChangeMode);
    EXPECT_TRUE(envelopeTrigger.IsTriggered(&voices, 0)) << "the source is already beyond the threshold";
    Step(0.2f);
    EXPECT_FALSE(envelopeTrigger.IsTriggered(&voices, 0));
}

TEST_F(TriggerTest, NoteEventSourcesFireOnNoteChangesOfTheChannel)
{
    TestChannelValues channel;
    channel.lastVelocity = 100;
    // A note-event source fires on each change of noteOnTrigger, press or release, while the
    // velocity passes the threshold: 100 passes 50 % and 20 does not.
    trigger.GetSourceSelector().SetValue(Value(256), ServerObject::directChangeMode); // velocity
    SetThreshold(50);
    trigger.InitState(&channel, vectorRows);

    channel.noteOnTrigger = 1;
    EXPECT_TRUE(trigger.AnyTriggered(&channel, vectorRows));
    EXPECT_FALSE(trigger.AnyTriggered(&channel, vectorRows)) << "the same note still held";
    channel.noteOnTrigger = 0;
    EXPECT_TRUE(trigger.AnyTriggered(&channel, vectorRows)) << "the release is a change too";
    channel.lastVelocity = 20;
    channel.noteOnTrigger = 1;
    EXPECT_FALSE(trigger.AnyTriggered(&channel, vectorRows)) << "below the threshold";
}

TEST_F(TriggerTest, StoredFormAndDefaults)
{
    SetThreshold(-30);
    envelopeTrigger.GetNoteOnParameter().SetValue(Value(0), ServerObject::directChangeMode);
    ZelmProtocolMessage::Trigger message;
    // Writes the note-on switch only for a trigger that has one, and the threshold as a signed
    // percent float, here -30.
    envelopeTrigger.WriteToMessage(message);
    EXPECT_TRUE(message.has_trigger_at_note_on());
    EXPECT_EQ(message.source().type(), 1000);
    EXPECT_FLOAT_EQ(message.threshold_signed_percent().value(), -30.0f);

    ZelmProtocolMessage::Trigger plain;
    trigger.WriteToMessage(plain);
    EXPECT_FALSE(plain.has_trigger_at_note_on()) << "only triggers with the switch write it";

    ZelmProtocolMessage::Trigger empty;
    envelopeTrigger.GetEnableParameter().SetValue(Value(0), ServerObject::directChangeMode);
    // Enable is set to 0 first, so the 1 read back shows that an empty message sets it. Such a
    // message reads as enabled, switch off, no source and a zero threshold.
    envelopeTrigger.ReadFromMessage(empty);
    EXPECT_EQ(envelopeTrigger.GetEnableParameter().GetValue().GetInt(), 1) << "absent enable reads on";
    EXPECT_EQ(envelopeTrigger.GetNoteOnParameter().GetValue().GetInt(), 0) << "absent switch reads off";
    EXPECT_EQ(envelopeTrigger.GetSourceSelector().GetSourceId(), 0);
    EXPECT_EQ(envelopeTrigger.GetThresholdParameter().GetValue().GetInt(), 0);
    EXPECT_FLOAT_EQ(envelopeTrigger.GetThresholdFraction(), 0.0f);

    // RecallDefaults turns the switch on and sets 50 %, whose fraction is 0.5.
    envelopeTrigger.RecallDefaults();
    EXPECT_EQ(envelopeTrigger.GetNoteOnParameter().GetValue().GetInt(), 1);
    EXPECT_EQ(envelopeTrigger.GetThresholdParameter().GetValue().GetInt(), 50);
    EXPECT_FLOAT_EQ(envelopeTrigger.GetThresholdFraction(), 0.5f);

    // The plain trigger has three children and the switched one four. The plain one still has the
    // switch parameter, under a name marked unused.
    EXPECT_EQ(trigger.GetNumChildren(), 3);
    EXPECT_EQ(envelopeTrigger.GetNumChildren(), 4);
    EXPECT_STREQ(envelopeTrigger.GetChild(3)->GetName(), "Trigger At Note-On");
    EXPECT_STREQ(trigger.GetNoteOnParameter().GetName(), "Trigger at Note-On (unused)");
}

namespace
{

/** A performance whose own sources only its context resolves: its slots and one macro. The macro
    outlives the slots that may point at it.
*/
class MacroServingOwner : public ModulatorSlotTesting::TestOwner
{
public:
    MacroServingOwner(EngineContext* context, SteppingSource& macroSource)
        : TestOwner(context)
        , macro(macroSource)
    {
    }

    // Id 259 resolves to this owner's macro; every other id goes to TestOwner's own lookup.
    ModulationSource* FindModulationSource(int32_t sourceId) override
    {
        return sourceId == macroId ? &macro : TestOwner::FindModulationSource(sourceId);
    }

    static constexpr int32_t macroId = 259;
    SteppingSource& macro;
};

/** The trigger of the modulator a slot holds. */
ModulatorTrigger& SlotTrigger(DynamicModulator& slot)
{
    // Finds the child named Trigger of the slot's current modulator object. A missing or
    // non-trigger child throws, failing the test instead of dereferencing null.
    auto* trigger = dynamic_cast<ModulatorTrigger*>(slot.GetTypedObject()->FindChild("Trigger"));
    if (trigger == nullptr)
        throw std::logic_error("the slot's modulator has no trigger");
    return *trigger;
}

class TriggerScopeTest : public ::testing::Test
{
protected:
    TriggerScopeTest()
    {
        root.AddChild(&owner);
        root.AddChild(&otherOwner);
        // The two macros give different lanes, so a reading taken from the wrong owner shows up.
        macro.lanes = {0.25f, 0.5f, 0.75f, 1.0f};
        otherMacro.lanes = {-1.0f, -1.0f, -1.0f, -1.0f};
    }

    EngineTesting::TestEngine engine;
    // The macros are declared before the owners, so they are built before and destroyed after the
    // owners that refer to them.
    SteppingSource macro;
    SteppingSource otherMacro;
    ModelTesting::TestRoot root{engine.GetContextPointer()};
    MacroServingOwner owner{engine.GetContextPointer(), macro};
    MacroServingOwner otherOwner{engine.GetContextPointer(), otherMacro};
    FakeVoices voices;
};

} // namespace

// Slot 1 is a VectorEG so that its output 3 exists. Ids 322 and 325 (SourceId(1) and SourceId(1,
// 3)) both resolve to the slot object itself. For every type slot 0 takes, the new modulator's
// trigger must sit in the owner's context and reach the macro and slot 1.
TEST_F(TriggerScopeTest, TheTriggerOfASlotsModulatorResolvesTheSourcesOfTheSlotsContext)
{
    using ModulatorSlotTesting::SourceId;
    const ModulatorType types[] = {ModulatorType::LFO,           ModulatorType::EG,
                                   ModulatorType::ADSR,          ModulatorType::AnalogADSR,
                                   ModulatorType::StepSequencer, ModulatorType::NumberGenerator,
                                   ModulatorType::VectorEG};
    const struct
    {
        const char* kind;
        int32_t id;
    } sources[] = {
        {"a macro", MacroServingOwner::macroId},
        {"another slot", SourceId(1)},
        {"another slot's last output", SourceId(1, 3)},
    };
    ASSERT_EQ(owner.List().CreateChild(-1, 2, ServerObject::directChangeMode), 2);
    owner.SetType(1, ModulatorType::VectorEG);
    for (const ModulatorType type : types)
    {
        SCOPED_TRACE(testing::Message() << "type " << static_cast<int32_t>(type));
        owner.SetType(0, type);
        ModulatorTrigger& trigger = SlotTrigger(owner.Slot(0));
        EXPECT_EQ(trigger.GetSourceSelector().GetContext(), &owner);
        for (const auto& source : sources)
        {
            SCOPED_TRACE(source.kind);
            trigger.GetSourceSelector().SetValue(Value(source.id), ServerObject::directChangeMode);
            ASSERT_EQ(trigger.GetSourceSelector().GetSourceId(), source.id) << "a source of the context";
            ModulationSource* expected = source.id == MacroServingOwner::macroId
                                             ? static_cast<ModulationSource*>(&owner.macro)
                                             : &owner.Slot(1);
            EXPECT_EQ(trigger.GetSourceSelector().GetCachedSource(), expected);
        }
        trigger.GetSourceSelector().SetValue(Value(MacroServingOwner::macroId),
                                             ServerObject::directChangeMode);
        EXPECT_EQ(trigger.GetSourceValues(&voices), owner.macro.lanes);
        // Unroutes the selector before the next type replaces slot 0's modulator.
        trigger.GetSourceSelector().SetValue(Value(0), ServerObject::directChangeMode);
    }
}

// A trigger routed to the macro, deleted as one undoable step and then undone, must come back with
// id 259 and still read the macro's lanes.
TEST_F(TriggerScopeTest, ASlotPutBackByUndoKeepsItsTriggerSource)
{
    ASSERT_EQ(owner.List().CreateChild(-1, 1, ServerObject::directChangeMode), 1);
    owner.SetType(0, ModulatorType::NumberGenerator);
    SlotTrigger(owner.Slot(0))
        .GetSourceSelector()
        .SetValue(Value(MacroServingOwner::macroId), ServerObject::directChangeMode);

    owner.undoManager.BeginNewTransaction("Delete");
    ASSERT_TRUE(owner.List().DeleteChild(0, 1, ServerObject::undoableChangeMode));
    ASSERT_TRUE(owner.undoManager.Undo());
    // The trigger is looked up again after the undo rather than held from before the delete.
    ModulatorTrigger& trigger = SlotTrigger(owner.Slot(0));
    EXPECT_EQ(trigger.GetSourceSelector().GetSourceId(), MacroServingOwner::macroId);
    EXPECT_EQ(trigger.GetSourceValues(&voices), owner.macro.lanes);
}

TEST_F(TriggerScopeTest, AModulatorThatMovesResolvesItsTriggerSourceInItsNewPlace)
{
    // An LFO built with no parent has a selector with no context. After it moves from owner to
    // otherOwner under the same id 259, the selector rebinds: its cached source becomes the other
    // macro, the first macro's selector count drops to 0 and the other's rises to 1.
    LFO lfo(TriggerDescriptors(), 1, false, nullptr);
    ModulationSourceSelector& selector = lfo.GetTrigger().GetSourceSelector();
    EXPECT_EQ(selector.GetContext(), nullptr) << "built before it has a place";

    owner.AddChild(&lfo);
    selector.SetValue(Value(MacroServingOwner::macroId), ServerObject::directChangeMode);
    EXPECT_EQ(lfo.GetTrigger().GetSourceValues(&voices), owner.macro.lanes);

    owner.DetachChildren(owner.IndexOfChild(&lfo), 1, false);
    otherOwner.AddChild(&lfo);
    EXPECT_EQ(selector.GetContext(), &otherOwner);
    EXPECT_EQ(selector.GetCachedSource(), &otherOwner.macro);
    EXPECT_EQ(lfo.GetTrigger().GetSourceValues(&voices), otherOwner.macro.lanes);
    EXPECT_EQ(owner.macro.selectors, 0) << "the old source is let go";
    EXPECT_EQ(otherOwner.macro.selectors, 1);
}
