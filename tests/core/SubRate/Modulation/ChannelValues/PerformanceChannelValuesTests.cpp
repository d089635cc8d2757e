/*
 * Checks that performance channel values answer with the performance they were built with. It also
 * checks that they keep a list of held-back note events and an owed damper release, and that this
 * list stays with the live bank when its state is copied into the block-start bank.
 */
#include "SubRate/Modulation/ChannelValues/PerformanceChannelValues.h"

#include "ModulationDataTesting.h"

#include <gtest/gtest.h>

using namespace Corvane;

TEST(PerformanceChannelValues, AnswersItsPerformanceAndKeepsItsHeldBackEvents)
{
    ModulationDataTesting::FakePerformance performance;
    PerformanceChannelValues live(nullptr, 0, &performance);
    PerformanceChannelValues blockStart(nullptr, 1, &performance);
    EXPECT_EQ(live.GetPerformanceData(), &performance);

    MidiMessageContext context;
    context.origin = MidiMessageContext::externalGlobalChannel;
    context.velocity = 40;
    // Events keep their insertion order along with their note and context.
    live.suppressedEvents.Add(60, context);
    live.suppressedEvents.Add(62, MidiMessageContext());
    ASSERT_EQ(live.suppressedEvents.events.size(), 2u);
    EXPECT_EQ(live.suppressedEvents.events[0].note, 60);
    EXPECT_EQ(live.suppressedEvents.events[0].context.velocity, 40);
    EXPECT_TRUE(live.suppressedEvents.HasPendingEvents());

    const uint8_t bytes[] = {0x90, 64, 100};
    live.HandleMidiMessage(MidiMessage(bytes, 3));
    // Assignment copies the held notes but not the held-back events, and the target keeps its bank
    // index of 1.
    blockStart = live;
    EXPECT_EQ(blockStart.GetNumHeldNotes(), 1);
    EXPECT_TRUE(blockStart.suppressedEvents.events.empty()) << "the held-back events stay with the live bank";
    EXPECT_EQ(blockStart.GetValueBankIndex(), 1);

    live.suppressedEvents.Clear();
    EXPECT_FALSE(live.suppressedEvents.HasPendingEvents());
    MidiMessageContext damper;
    damper.localOff = 1;
    live.suppressedEvents.SetDamperReleasePending(true, damper);
    EXPECT_TRUE(live.suppressedEvents.HasPendingEvents());
    EXPECT_EQ(live.suppressedEvents.pendingDamperContext.localOff, 1);
    // Clear empties the event list but leaves a pending damper release in place; only
    // SetDamperReleasePending with false drops it.
    live.suppressedEvents.Clear();
    EXPECT_TRUE(live.suppressedEvents.HasPendingEvents()) << "the damper release is still owed";
    live.suppressedEvents.SetDamperReleasePending(false, MidiMessageContext());
    EXPECT_FALSE(live.suppressedEvents.HasPendingEvents());
}
