/*
 * Tests for the rhythmic step generator, which runs a timing lane, a master sequence and up to a
 * per-kind limit of value lanes for each voice state. TwoOfEachGenerator allows two lanes of every
 * kind. GeneratorFixture puts it in Time mode with no crossfade, timing steps of 10 blocks each
 * looping without end, and one voice state bound to a 16-row permutation pool. Tests add lanes
 * with AddLane, start the voice with Start (a trigger), run blocks with Play, and read the voice's
 * records. They call Reset to give rows back to the pool. Storage tests write and read whole
 * generators, including messages with out-of-range contents.
 */
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.h"

#include "Lanes/LaneTesting.h"
#include "ModulationDataTesting.h"
#include "ObjectValueTesting.h"
#include "ParameterTesting.h"
#include "SequenceTesting.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/PulseWidthLane.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/RhythmicStepGeneratorLaneList.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorMasterControl.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace Corvane;

namespace
{

using State = RhythmicStepGeneratorSubRateParams;
using Slot = DynamicRhythmicStepGeneratorLane;
using Kinds = std::vector<int32_t>;
using ObjectTesting::direct;

/** A generator that offers two lanes of every kind, as a wave sequencer might. */
class TwoOfEachGenerator : public RhythmicStepGenerator
{
public:
    TwoOfEachGenerator()
        : RhythmicStepGenerator("Generator", 1, true, ModulationDataTesting::TriggerDescriptors())
    {
        // Kind 0 is skipped. Every other kind below numLaneKinds may appear twice.
        for (int32_t kind = 1; kind < numLaneKinds; ++kind)
            SetLaneKindLimit(kind, 2);
    }

    std::string GetTypeName() override { return "Two Of Each"; }
    int32_t GetDataType() override { return 9; }
    int32_t GetGeneratorKind() override { return 0; }
};

using ObjectTesting::Set;

// The lane kinds in slot order, so tests can compare a generator's lanes in one step.
Kinds KindsOf(RhythmicStepGenerator& generator)
{
    Kinds kinds;
    for (int32_t i = 0; i < generator.GetNumValueLanes(); ++i)
        kinds.push_back(generator.GetValueLaneKind(i));
    return kinds;
}

/** A generator in Time mode whose timing steps last 10 blocks, looping without end, and one voice
    with its own row pool.
*/
struct GeneratorFixture : ParameterTesting::ParameterFixture
{
    // With 10-block steps, step n plays from block 10n, and the default four steps make a 40-block
    // pass. The master sequence spans all 64 steps.
    explicit GeneratorFixture(int32_t timingSteps = 4)
    {
        performance.AddChild(&generator);
        TimingLane& timing = generator.GetTimingLane();
        Set(timing.GetModeParameter(), TimingLane::timeMode);
        Set(timing.GetXFadeTypeParameter(), TimingLane::xfadeOff);
        timing.GetSteps().CreateChild(-1, timingSteps, direct);
        for (int32_t i = 0; i < timingSteps; ++i)
            Set(timing.GetStep(i)->GetDurationTimeParameter(), 10);
        SequenceTesting::Apply(timing.GetSequenceControl(), {0, timingSteps - 1, 0, timingSteps - 1, 101});
        SequenceTesting::Apply(generator.GetMasterControl()->GetSequenceControl(), {0, 63, 0, 63, 101});
        // The value lanes drive the fixture's sound-source double. Reset binds the voice state to
        // the pool before any permutation row is taken.
        generator.GetValueLanes().SetSoundSources(&sources);
        state.Reset(&pool);
        state.laneSeeds = {7u, 8u, 9u, 10u};
    }

    /** Appends a lane of the kind with its steps, looping without end; its voice record's index. */
    int32_t AddLane(int32_t kind, int32_t numSteps)
    {
        // This assumes the kind is accepted. If it is refused, the last slot is a lane added
        // earlier and its index is returned.
        generator.AddValueLane(kind);
        Slot& slot = *generator.GetValueLanes().GetSlot(generator.GetNumValueLanes() - 1);
        RhythmicStepGeneratorLaneBase& lane = *slot.GetLane();
        lane.GetStepListObject()->CreateChild(-1, numSteps, direct);
        SequenceTesting::Apply(lane.GetSequenceControl(), {0, numSteps - 1, 0, numSteps - 1, 101});
        return slot.GetLaneIndex();
    }

    SequenceControl& LaneControl(int32_t index)
    {
        return generator.GetValueLanes().GetSlot(index)->GetLane()->GetSequenceControl();
    }

    // One trigger on voice 0 starts the voice; each Play iteration is one block of timing.
    void Start(State& voice) { generator.OnTrigger(nullptr, &voice, 0); }
    void Start() { Start(state); }

    void Play(int32_t blocks, State& voice)
    {
        for (int32_t i = 0; i < blocks; ++i)
            generator.ProcessTimingUnlessHeld(nullptr, 0, voice);
    }
    void Play(int32_t blocks) { Play(blocks, state); }

    TwoOfEachGenerator generator;
    LaneTesting::SoundSourcesDouble sources;
    SequenceRowPool pool{16};
    State state;
};

} // namespace

// Only kinds 3 to 13 are added. With a limit of two, the third kind-8 request in 8, 3, 8, 8, 7 is
// refused. IndexOfLaneType gives the first slot of a kind, or -1. FindNthLaneByType counts from 0
// and returns null past the last one.
TEST(RhythmicStepGenerator, ChildrenConstantsAndTheKindsItAdds)
{
    GeneratorFixture f;
    RhythmicStepGenerator& g = f.generator;
    const char* names[] = {"Trigger", "Use Master", "Master Control", "Timing Lane", "Value Lanes"};
    ASSERT_EQ(g.GetNumChildren(), 5);
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_STREQ(g.GetChild(i)->GetName(), names[i]);
    EXPECT_EQ(g.GetCategory(), 1);
    EXPECT_EQ(g.GetFixedCost(), 1000);
    EXPECT_FALSE(g.IsUsingMaster());
    EXPECT_EQ(g.GetMasterControl()->GetSequenceControl().GetLaneIndex(), SequenceControl::masterLaneIndex);

    // Only kinds 3 to 13, and no more than the list offers.
    for (const int32_t kind : {-1, 0, 1, 2, 14, 99})
        g.AddValueLane(kind);
    EXPECT_TRUE(KindsOf(g).empty());
    for (const int32_t kind : {8, 3, 8, 8, 7})
        g.AddValueLane(kind);
    EXPECT_EQ(KindsOf(g), (Kinds{8, 3, 8, 7})) << "a third gate lane is refused, and leaves no lane";
    EXPECT_EQ(g.IndexOfLaneType(8), 0);
    EXPECT_EQ(g.IndexOfLaneType(9), -1);
    EXPECT_EQ(g.FindLaneByType(8), g.GetValueLanes().GetSlot(0)->GetLane());
    EXPECT_EQ(g.FindNthLaneByType(8, 1), g.GetValueLanes().GetSlot(2)->GetLane());
    EXPECT_EQ(g.FindNthLaneByType(8, 2), nullptr);
    EXPECT_EQ(g.FindLaneByType(9), nullptr);
    // The lanes follow the master sequence.
    auto* gate = dynamic_cast<PulseWidthLane*>(g.FindLaneByType(8));
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(gate->GetStepList()->GetMasterSequenceControl(), &g.GetMasterControl()->GetSequenceControl());
}

// With no gate lane the gate length is 100, so the gate covers the whole 10-block step. After 25
// blocks the step changes at blocks 10 and 20 have made timing step 2 play.
TEST(RhythmicStepGenerator, WithoutLanesTheTimingRunsAndTheGateIs100)
{
    GeneratorFixture f;
    EXPECT_EQ(f.generator.GetGateLength(nullptr, 0, f.state), 100);
    f.Start();
    EXPECT_TRUE(f.state.started);
    EXPECT_EQ(f.state.owner, &f.generator);
    EXPECT_EQ(f.state.timing.gateTotal, 10.0f) << "the full step";
    f.Play(25);
    EXPECT_EQ(f.state.timing.playingStep, 2);
    EXPECT_EQ(f.state.GetMasterRecord().position, 2) << "the master sequence moves with each step";
}

// Of the two gate lanes, only the first (40) sets the gate: 40 % of 10 blocks is a gate total of
// 4. By block 9 the gate has ended and the tail gain has reached 0.
TEST(RhythmicStepGenerator, TheGateLengthIsTheFirstGateLanesStep)
{
    GeneratorFixture f;
    f.AddLane(7, 2);
    for (const int32_t percent : {40, 70})
    {
        f.AddLane(8, 1);
        auto& gate = dynamic_cast<PulseWidthLane&>(
            *f.generator.GetValueLanes().GetSlot(f.generator.GetNumValueLanes() - 1)->GetLane());
        Set(gate.GetStep(0)->GetStepValue(), percent);
    }
    f.Start();
    EXPECT_EQ(f.generator.GetGateLength(nullptr, 0, f.state), 40);
    EXPECT_FLOAT_EQ(f.state.timing.gateTotal, 4.0f) << "40 % of the 10 blocks";
    f.Play(9);
    EXPECT_EQ(f.state.timing.gateProgress, 1.0f);
    EXPECT_EQ(f.state.timing.tailGain, 0.0f) << "the gate ended and the tail has run out";
}

// The lane with eight steps is at position 2 after 24 blocks. At block 25 the 25-block master
// duration runs out. With Use Master every lane, the timing and the master sequence restart and
// the count reloads to 25, so 10 more blocks reach position 1. Without it the count sits at 0 and
// the lanes go on, reaching position 3 at block 30.
TEST(RhythmicStepGenerator, TheMasterDurationRestartsTheLanesOnlyWithUseMaster)
{
    for (const bool useMaster : {false, true})
    {
        SCOPED_TRACE(useMaster);
        GeneratorFixture f;
        const int32_t record = f.AddLane(7, 8);
        Set(f.generator.GetUseMasterParameter(), useMaster ? 1 : 0);
        Set(f.generator.GetMasterControl()->GetMasterDurationTimeParameter(), 25);
        f.Start();
        f.Play(24);
        EXPECT_EQ(f.state.GetSequence(record).position, 2);
        f.Play(1);
        if (useMaster)
        {
            EXPECT_EQ(f.state.GetSequence(record).position, 0) << "back at its start step";
            EXPECT_EQ(f.state.timing.playingStep, 0);
            EXPECT_EQ(f.state.GetMasterRecord().position, 0);
            EXPECT_EQ(f.state.timing.masterRemaining, 25.0);
            f.Play(10);
            EXPECT_EQ(f.state.GetSequence(record).position, 1);
        }
        else
        {
            EXPECT_EQ(f.state.GetSequence(record).position, 2);
            EXPECT_EQ(f.state.timing.masterRemaining, 0.0) << "counted all the same";
            f.Play(5);
            EXPECT_EQ(f.state.GetSequence(record).position, 3);
        }
    }
}

// While a slot holds, neither the step counter, the remaining step time nor any lane's position
// moves. The lane is still at 0 after 35 blocks.
TEST(RhythmicStepGenerator, AHoldingLaneStopsTheTimingAndEveryLane)
{
    GeneratorFixture f;
    const int32_t record = f.AddLane(7, 8);
    f.AddLane(8, 1);
    Slot& holder = *f.generator.GetValueLanes().GetSlot(1);
    f.Start();
    f.Play(5);
    holder.SetHolding(true);
    const int32_t counter = f.state.stepCounter;
    const double remaining = f.state.timing.stepRemaining;
    f.Play(30);
    EXPECT_EQ(f.state.stepCounter, counter);
    EXPECT_EQ(f.state.timing.stepRemaining, remaining);
    EXPECT_EQ(f.state.GetSequence(record).position, 0);

    // An "Off" lane holds nothing.
    LaneTesting::LaneFixture::SetType(holder, Slot::off);
    f.Play(5);
    EXPECT_EQ(f.state.GetSequence(record).position, 1);
    holder.SetHolding(false);
    f.Play(10);
    EXPECT_EQ(f.state.GetSequence(record).position, 2);
}

TEST(RhythmicStepGenerator, ResettingReturnsEveryPermutationRowSoRandomNotesNeverExhaustThePool)
{
    GeneratorFixture f;
    const int32_t first = f.AddLane(7, 8);
    const int32_t second = f.AddLane(9, 5);
    // The extra fields given to Apply set the timing lane's playing-order options, which the later
    // check expects to need a permutation row.
    SequenceTesting::Apply(f.generator.GetTimingLane().GetSequenceControl(),
                           {0, 3, 0, 3, 101, 0, false, true});
    for (const int32_t index : {0, 1})
    {
        SequenceControl& control = f.LaneControl(index);
        SequenceTesting::Apply(control, {0, control.GetNumSteps() - 1, 1, control.GetNumSteps() - 1, 3,
                                         SequenceControl::backwardForward, true, true});
    }

    // A fixed seed makes the 1000 notes, their seeds and their lengths the same on every run.
    std::mt19937 random(2024);
    int32_t mostTaken = 0;
    for (int32_t note = 0; note < 1000; ++note)
    {
        f.state.Reset(&f.pool);
        f.state.laneSeeds = {static_cast<uint32_t>(random()), 2u, 3u, 4u};
        f.Start();
        f.Play(static_cast<int32_t>(random() % 120));
        mostTaken = std::max(mostTaken, f.pool.GetNumRows() - f.pool.GetNumFreeRows());
        // Each note resets its state first, so rows from earlier notes must already be back. At
        // most the three sequences using rows may hold one each.
        ASSERT_GE(f.pool.GetNumFreeRows(), f.pool.GetNumRows() - 3) << "note " << note;
    }
    EXPECT_EQ(mostTaken, 3) << "the timing lane and both value lanes play in random order";
    EXPECT_GE(f.state.GetSequence(first).permutationRow, 0);
    EXPECT_GE(f.state.GetSequence(second).permutationRow, 0);
    f.state.Reset(&f.pool);
    EXPECT_EQ(f.pool.GetNumFreeRows(), f.pool.GetNumRows());
}

// A new state whose partner is started, has the same owner and has another identity continues from
// the partner. It copies the positions, step counter and remaining step time and takes a new row
// with the same order. Five more blocks bring the partner's 25 to 30, where timing step 3 begins.
TEST(RhythmicStepGenerator, ANewNoteContinuesItsStartedPartnerOfTheSameGenerator)
{
    GeneratorFixture f;
    const int32_t record = f.AddLane(7, 8);
    SequenceTesting::Apply(f.LaneControl(0), {0, 7, 0, 7, 101, 0, false, true});
    f.Start();
    f.Play(25);
    ASSERT_EQ(f.state.GetSequence(record).position, 2);

    State next;
    next.Reset(&f.pool);
    next.partner = &f.state;
    next.identity = 1;
    f.Start(next);
    EXPECT_TRUE(next.started);
    EXPECT_EQ(next.GetSequence(record).position, 2) << "where the partner plays, not at the start";
    EXPECT_EQ(next.GetTimingRecord().position, 2);
    EXPECT_EQ(next.stepCounter, f.state.stepCounter);
    EXPECT_EQ(next.timing.stepRemaining, f.state.timing.stepRemaining);
    // The same order, in a row of its own: each state gives back only its own rows.
    const int32_t ownRow = next.GetSequence(record).permutationRow;
    const int32_t partnerRow = f.state.GetSequence(record).permutationRow;
    ASSERT_GE(ownRow, 0);
    EXPECT_NE(ownRow, partnerRow);
    EXPECT_EQ(f.pool.GetRow(ownRow).order, f.pool.GetRow(partnerRow).order);
    f.Play(5, next);
    EXPECT_EQ(next.timing.playingStep, 3);
    // Both states are reset; every row then being free shows that each gave back only its own.
    next.Reset(&f.pool);
    f.state.Reset(&f.pool);
    EXPECT_EQ(f.pool.GetNumFreeRows(), f.pool.GetNumRows());

    // Who may not be continued: these start afresh at the start step.
    TwoOfEachGenerator other;
    const struct
    {
        const char* name;
        int32_t identity;
        bool partnerStarted;
        RhythmicStepGenerator* partnerOwner;
    } cases[] = {
        {"the same identity", 0, true, &f.generator},
        {"a partner that has not started", 1, false, &f.generator},
        {"a partner of another generator", 1, true, &other},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        f.state.Reset(&f.pool);
        f.Start();
        f.Play(25);
        // Changing started and owner directly makes a partner that fails a single condition in
        // each case.
        f.state.started = c.partnerStarted;
        f.state.owner = c.partnerOwner;
        State fresh;
        fresh.Reset(&f.pool);
        fresh.partner = &f.state;
        fresh.identity = c.identity;
        f.Start(fresh);
        EXPECT_EQ(fresh.GetSequence(record).position, 0);
        EXPECT_EQ(fresh.stepCounter, 1);
        fresh.Reset(&f.pool);
    }
}

// The status list has the value-lane slots first, then the master at index 6 and the timing at 7.
// The lane with start 1 moves at blocks 10 and 20 to reach position 3. The master reports 25 of
// its 40 blocks as progress, and slots without a lane report zero steps.
TEST(RhythmicStepGenerator, SequenceStatusOfLanesMasterAndTiming)
{
    GeneratorFixture f;
    f.AddLane(7, 8);
    f.AddLane(8, 3);
    SequenceTesting::Apply(f.LaneControl(0), {1, 6, 2, 5, 101});
    Set(f.generator.GetMasterControl()->GetMasterDurationTimeParameter(), 40);
    f.Start();
    f.Play(25);

    RhythmicStepGenerator::SequenceStatuses statuses;
    f.generator.GetSequenceStatus(statuses, nullptr, 0, f.state);
    const RhythmicStepGenerator::SequenceStatus& lane = statuses[0];
    EXPECT_EQ(lane.numSteps, 8);
    EXPECT_EQ(lane.start, 1);
    EXPECT_EQ(lane.end, 6);
    EXPECT_EQ(lane.loopStart, 2);
    EXPECT_EQ(lane.loopEnd, 5);
    EXPECT_EQ(lane.position, 3);
    EXPECT_EQ(lane.currentStep, 3);
    EXPECT_EQ(statuses[1].numSteps, 3);
    for (size_t unused = 2; unused < 6; ++unused)
        EXPECT_EQ(statuses[unused].numSteps, 0) << unused;

    EXPECT_EQ(statuses[6].position, 2);
    EXPECT_FLOAT_EQ(statuses[6].progress, 25.0f / 40.0f);
    EXPECT_EQ(statuses[7].currentStep, 2);
    EXPECT_EQ(statuses[7].numSteps, 4);
    EXPECT_EQ(statuses[7].progress, 0.0f);
}

// Turning Use Master on marks the timing lane and every value lane changed. Time mode enables only
// the master duration time, and tempo mode only the note.
TEST(RhythmicStepGenerator, UseMasterMarksEveryLaneChangedAndTheModeEnablesTheMasterDurations)
{
    GeneratorFixture f;
    f.AddLane(7, 2);
    f.AddLane(8, 2);
    Set(f.generator.GetUseMasterParameter(), 1);
    EXPECT_TRUE(f.generator.GetTimingLane().AreStepsChanged());
    EXPECT_TRUE(f.generator.FindLaneByType(7)->AreStepsChanged());
    EXPECT_TRUE(f.generator.FindLaneByType(8)->AreStepsChanged());

    RhythmicStepGeneratorMasterControl& master = *f.generator.GetMasterControl();
    for (const int32_t mode : {TimingLane::tempoMode, TimingLane::timeMode})
    {
        Set(f.generator.GetTimingLane().GetModeParameter(), mode);
        EXPECT_EQ(master.GetMasterDurationTimeParameter().IsEnabled(), mode == TimingLane::timeMode);
        EXPECT_EQ(master.GetMasterDurationNoteParameter().IsEnabled(), mode == TimingLane::tempoMode);
    }
    // Disabling sub-objects also disables Use Master and the value lanes.
    f.generator.SetSubObjectsEnabled(false);
    EXPECT_FALSE(f.generator.GetUseMasterParameter().IsEnabled());
    EXPECT_FALSE(f.generator.GetValueLanes().IsEnabled());
}

TEST(RhythmicStepGenerator, ProcessStartsATriggeredVoiceAndRunsItsBlocks)
{
    GeneratorFixture f;
    const int32_t record = f.AddLane(7, 8);
    ModulationDataTesting::FakeVoices voices;
    // ResetLane starts the voice through the trigger; each Process call then runs one block and
    // points state.self at the state.
    f.generator.ResetLane(&voices, &f.state, 0);
    ASSERT_TRUE(f.state.started) << "the trigger fires at note-on";
    const IntLanes laneZero{-1, 0, 0, 0};
    for (int32_t i = 0; i < 10; ++i)
        f.generator.Process(&voices, &f.state, laneZero);
    EXPECT_EQ(f.state.self, &f.state);
    EXPECT_EQ(f.state.GetSequence(record).position, 1);

    // An untriggered lane does not run.
    State idle;
    idle.Reset(&f.pool);
    // A state that was only reset, never started through ResetLane, is not started by Process and
    // keeps a step counter of 0.
    f.generator.Process(&voices, &idle, laneZero);
    EXPECT_FALSE(idle.started);
    EXPECT_EQ(idle.stepCounter, 0);
}

// Five timing steps let step 3 exist. After 3 blocks timing step 0 is still playing.
TEST(RhythmicStepGenerator, SettingEveryLanesStepBeginsTheTimingStepThereAtOnce)
{
    GeneratorFixture f(5);
    const int32_t record = f.AddLane(7, 5);
    f.Start();
    f.Play(3);
    ASSERT_EQ(f.state.timing.playingStep, 0);

    // Setting step 3 moves the timing record and every lane's record to 3 and begins that timing
    // step at once, so it runs about a full 10 blocks before step 4. The 100-block cap ends the
    // loop if the step never changes.
    f.generator.SetVoiceStepAllLanes(nullptr, 0, f.state, 3);
    EXPECT_EQ(f.state.timing.playingStep, 3);
    EXPECT_EQ(f.state.GetTimingRecord().position, 3);
    EXPECT_EQ(f.state.GetSequence(record).position, 3);
    // The sequence goes on from there.
    int32_t blocks = 0;
    while (f.state.timing.playingStep == 3 && blocks < 100)
    {
        f.Play(1);
        ++blocks;
    }
    EXPECT_EQ(f.state.timing.playingStep, 4);
    EXPECT_GE(blocks, 9);
}

namespace
{

/** A generator that its owner starts, as a wave sequencer is: no trigger. */
class UntriggeredGenerator : public RhythmicStepGenerator
{
public:
    // Built with these extra arguments the generator has no trigger child, so its owner starts it.
    UntriggeredGenerator()
        : RhythmicStepGenerator("Generator", 1, true, ModulationDataTesting::TriggerDescriptors(), false,
                                nullptr, false)
    {
    }

    std::string GetTypeName() override { return "Untriggered"; }
    int32_t GetDataType() override { return 9; }
    int32_t GetGeneratorKind() override { return 0; }
};

} // namespace

TEST(RhythmicStepGenerator, WithoutATriggerEveryStartingLaneStartsAndNoTriggerIsStored)
{
    // Without a trigger, "Use Master" becomes child 0 and ResetLane alone starts the voice.
    UntriggeredGenerator generator;
    EXPECT_FALSE(generator.HasTrigger());
    EXPECT_EQ(generator.FindChild("Trigger"), nullptr);
    EXPECT_STREQ(generator.GetChild(0)->GetName(), "Use Master");
    generator.GetTimingLane().GetSteps().CreateChild(-1, 2, direct);

    ModulationDataTesting::FakeVoices voices;
    SequenceRowPool pool{4};
    State state;
    state.Reset(&pool);
    generator.ResetLane(&voices, &state, 0);
    EXPECT_TRUE(state.started);
    for (int32_t i = 0; i < 5; ++i)
        generator.Process(&voices, &state, IntLanes{-1, 0, 0, 0});
    EXPECT_EQ(state.self, &state);

    ZelmProtocolMessage::RhythmicStepGenerator message;
    generator.WriteGeneratorToMessage(message);
    EXPECT_FALSE(message.has_trigger());
    // The fixture generator writes its trigger into the same message, which is then read into the
    // untriggered one.
    GeneratorFixture f;
    f.generator.WriteGeneratorToMessage(message);
    ASSERT_TRUE(message.has_trigger());
    generator.ReadGeneratorFromMessage(message); // a stored trigger has nowhere to go
    EXPECT_FALSE(generator.HasTrigger());
    // Reset returns this state's rows to the local pool.
    state.Reset(&pool);
}

//==============================================================================
TEST(RhythmicStepGeneratorStorage, AFullRoundTripAndThreeStoredLanesReadIntoFive)
{
    // The original stores Use Master, a 40-block master duration, a trigger threshold of 40 and
    // three lanes. The gate lane's step 1 holds 25, and the third lane's loop starts at 1.
    GeneratorFixture original;
    Set(original.generator.GetUseMasterParameter(), 1);
    Set(original.generator.GetMasterControl()->GetMasterDurationTimeParameter(), 40);
    Set(original.generator.GetTrigger().GetThresholdParameter(), 40);
    original.AddLane(8, 2);
    original.AddLane(3, 1);
    original.AddLane(7, 3);
    auto& gate = dynamic_cast<PulseWidthLane&>(*original.generator.FindLaneByType(8));
    Set(gate.GetStep(1)->GetStepValue(), 25);
    Set(original.LaneControl(2).GetLoopStartStepParameter(), 1);
    ZelmProtocolMessage::RhythmicStepGenerator message;
    original.generator.WriteGeneratorToMessage(message);
    EXPECT_EQ(message.value_lanes_size(), 3);
    EXPECT_EQ(message.master_control().master_mode().value(), 2);
    EXPECT_EQ(message.timing_lane().steps_size(), 4);

    // Five lanes, two of them of kinds that move to another place.
    GeneratorFixture copy;
    // The copy's five lanes, of other kinds, are replaced by the three stored ones.
    for (const int32_t kind : {3, 8, 7, 9, 9})
        copy.AddLane(kind, 2);
    copy.generator.ReadGeneratorFromMessage(message);
    EXPECT_EQ(KindsOf(copy.generator), (Kinds{8, 3, 7}));
    EXPECT_TRUE(copy.generator.IsUsingMaster());
    EXPECT_EQ(copy.generator.GetTrigger().GetThresholdParameter().GetValue(), Value(40));
    const auto& order = copy.generator.GetValueLanes().GetLaneOrder();
    EXPECT_EQ((Kinds{order[0], order[1], order[2]}), (Kinds{1, 2, 0})) << "by kind";

    ZelmProtocolMessage::RhythmicStepGenerator again;
    copy.generator.WriteGeneratorToMessage(again);
    // Writing the copy again yields the same bytes, so every stored field survived the read.
    EXPECT_EQ(again.SerializeAsString(), message.SerializeAsString());

    // The copy plays: its gate lane gives the gate.
    copy.Start();
    EXPECT_EQ(copy.generator.GetGateLength(nullptr, 0, copy.state), 100);
    EXPECT_EQ(copy.generator.FindLaneByType(8)->GetStepList()->GetMasterSequenceControl(),
              &copy.generator.GetMasterControl()->GetSequenceControl());
}

TEST(RhythmicStepGeneratorStorage, HostileMessagesReadWithinTheLimitsAndStillPlay)
{
    // Nine lanes of kind 7 exceed the limit of two. The 70 timing steps exceed the limit of 64.
    // Wild indexes give a gate lane a start of 1000, an end of -50, a repeat count of -7 and a
    // negative master duration.
    ZelmProtocolMessage::RhythmicStepGenerator nineVolumes;
    for (int32_t i = 0; i < 9; ++i)
        nineVolumes.add_value_lanes()->mutable_volume();
    ZelmProtocolMessage::RhythmicStepGenerator longTiming;
    for (int32_t i = 0; i < 70; ++i)
        longTiming.mutable_timing_lane()->add_steps();
    ZelmProtocolMessage::RhythmicStepGenerator wildIndexes;
    auto* lane = wildIndexes.add_value_lanes();
    for (int32_t i = 0; i < 3; ++i)
        lane->mutable_pulse_width()->add_steps();
    lane->mutable_sequence_control()->mutable_start_step()->set_value(1000);
    lane->mutable_sequence_control()->mutable_end_step()->set_value(-50);
    lane->mutable_sequence_control()->mutable_loop_repeat_count()->set_value(-7);
    wildIndexes.mutable_master_control()->mutable_master_duration_seconds()->set_value(-3.0f);
    wildIndexes.mutable_use_master()->set_value(true);

    const struct
    {
        const char* name;
        const ZelmProtocolMessage::RhythmicStepGenerator& message;
        Kinds kinds;
        int32_t timingSteps;
    } cases[] = {
        {"nine lanes of one kind", nineVolumes, {7, 7, 0, 0, 0, 0}, 0},
        {"70 timing steps", longTiming, {}, 64},
        {"step indexes out of range", wildIndexes, {8}, 0},
        {"nothing at all", ZelmProtocolMessage::RhythmicStepGenerator::default_instance(), {}, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        GeneratorFixture f;
        // Each case starts with a lane of kind 9, and in every case the message's lanes replace
        // it.
        f.AddLane(9, 2);
        f.generator.ReadGeneratorFromMessage(c.message);
        EXPECT_EQ(KindsOf(f.generator), c.kinds);
        EXPECT_EQ(f.generator.GetTimingLane().GetNumSteps(), c.timingSteps);
        for (int32_t i = 0; i < f.generator.GetNumValueLanes(); ++i)
        {
            SequenceControl& control = f.LaneControl(i);
            // For a lane with no steps, last is 0, so the start step must be 0.
            const int32_t last = std::max(control.GetNumSteps() - 1, 0);
            EXPECT_LE(control.GetStartStep(nullptr, 0, f.state, nullptr, true), last);
            EXPECT_GE(control.GetStartStep(nullptr, 0, f.state, nullptr, true), 0);
        }
        // After reading, every case plays 200 blocks and gives back all its permutation rows.
        f.Start();
        f.Play(200);
        f.state.Reset(&f.pool);
        EXPECT_EQ(f.pool.GetNumFreeRows(), f.pool.GetNumRows());
    }
}
