/*
 * Tests the sync manager, which runs a master clock, follows an external MIDI clock or holds the
 * song position, by driving it block by block from a fixture. The fixture puts a clock-source
 * parameter and a tempo LED parameter into a settings object, and puts a clock input and the
 * counting output into a device group. It hands the source parameter to the manager and starts the
 * fake clock well above zero. Each RunBlock delivers the clock bytes due before the block's end,
 * runs the manager, then carries out the queued edits, so the LED's changes are recorded with the
 * block that caused them.
 */
#include "Engine/Sync/MidiSyncManager.h"

#include "ModelTesting.h"
#include "TestEngine.h"

#include "Sync/MidiClockTesting.h"

#include "Bank/System/SystemPreferences.h"
#include "Engine/Meters/TimedMeterValue.h"
#include "Engine/Sync/MidiClockSync.h"
#include "MIDI/Devices/MidiDeviceGroup.h"
#include "Object/Threads/EditTransactionQueueSet.h"
#include "Parameter/BasicParameterDescriptor.h"
#include "Parameter/Objects/IntParameter.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

// A namespace of its own: the test sources are compiled in batches.
namespace MidiSyncManagerTests
{

using namespace EngineTesting;
using namespace ModelTesting;
using namespace MidiClockTesting;

/** Records the LED's values with the block they were set in. */
class LedRecorder : public Object::Listener
{
public:
    // The fixture sets the block before the manager runs, so each entry pairs the block number
    // with the LED's new value.
    void ObjectValueChanged(Object* object, ChangeMode) override
    {
        changes.emplace_back(block, object->GetValue().GetInt());
    }

    int32_t block = 0;
    std::vector<std::pair<int32_t, int32_t>> changes;
};

// A function-local static: one descriptor, made on first use and shared by every fixture's
// parameter, with values 0 to 3.
inline IntegerParameterDescriptor& SourceDescriptor()
{
    static IntegerParameterDescriptor descriptor("Test Midi Clock Source", 0, 3, false, false);
    return descriptor;
}

// Values 0 and 1 only, the two states the LED tests expect.
inline IntegerParameterDescriptor& LedDescriptor()
{
    static IntegerParameterDescriptor descriptor("Test Tempo LED", 0, 1, false, false);
    return descriptor;
}

class SyncManagerTest : public ::testing::Test
{
protected:
    SyncManagerTest()
    {
        root.AddChild(&settings);
        settings.AddParameter(source, "Midi Clock Source", &SourceDescriptor(), Value(0));
        settings.AddParameter(led, "Tempo LED", &LedDescriptor(), Value(0));
        led.AddListener(&ledChanges);
        group.AddInput(&input);
        group.AddOutput(&output);
        manager.Initialise(&source);
        fakeNow = 1000000000;
    }

    // Members are destroyed in reverse order, so the recorder goes before the LED; removing the
    // listener here keeps the LED from holding a pointer to a destroyed recorder.
    ~SyncManagerTest() override { led.RemoveListener(&ledChanges); }

    void SetSource(int32_t value) { source.SetValue(Value(value), ServerObject::directChangeMode); }

    /** One block: the clock bytes due in it arrive at the input, then the manager runs, then the
        queued edits (the LED's changes) are made.
    */
    void RunBlock()
    {
        // The end of the block about to run, in microseconds; a tick at time t is delivered in the
        // first block whose end is past t.
        const double end = static_cast<double>(block + 1) * MidiClock::blockMicroseconds;
        while (nextTick < ticks.size() && ticks[nextTick] < end)
        {
            const uint8_t clock = MidiClock::timingClock;
            // The double time is truncated to whole microseconds and passed on with 1 added.
            input.HandleIncomingMessage(&input, MidiMessage(&clock, 1),
                                        static_cast<int64_t>(ticks[nextTick]) + 1);
            ++nextTick;
        }
        // Counting the block first means the recorder and the manager both see the number of the
        // block now running.
        ++block;
        ledChanges.block = block;
        manager.ProcessBlock();
        // The LED's changes are queued edits, so they reach the recorder only after this step.
        engine.GetContext().GetEditTransactionQueueSet()->ProcessAllFifos();
    }

    void RunBlocks(int32_t count)
    {
        for (int32_t i = 0; i < count; ++i)
            RunBlock();
    }

    /** An external clock from now on, at the tempo, for the count of ticks. */
    void ExternalClock(double bpm, int32_t count)
    {
        // Twenty-four ticks a beat: at 100 BPM the interval is 60000000 / 2400 = 25000 µs.
        const double interval = 60000000.0 / (bpm * 24.0);
        // 10 µs after the current block's start, so the first tick arrives in the next RunBlock.
        const double start = static_cast<double>(block) * MidiClock::blockMicroseconds + 10.0;
        for (int32_t tick = 0; tick < count; ++tick)
            ticks.push_back(start + tick * interval);
    }

    bool ExternalClockPending() const { return nextTick < ticks.size(); }

    TestEngine engine;
    TestRoot root{engine.GetContextPointer()};
    ServerObject settings{"Settings"};
    IntParameter source;
    IntParameter led;
    LedRecorder ledChanges;
    ClockOutput output;
    // The input first: a member that the test keeps must outlive the group.
    MidiInputDevice input{engine.GetContextPointer(), nullptr, "Clock In",
                          MidiInputDevice::ownsClockFollower};
    MidiDeviceGroup group{engine.GetContextPointer(), "External MIDI"};
    // Declared last, so it is built after the group that it takes and is destroyed before it.
    MidiSyncManager manager{engine.GetContextPointer(), group};

    std::vector<double> ticks;
    size_t nextTick = 0;
    int32_t block = 0;
};

// No master tempo is set, so even with the internal source and a broadcaster, nothing ticks and
// nothing is scheduled; 120 is the tempo published by default.
TEST_F(SyncManagerTest, WithoutMasterNothingAdvancesAndNothingIsPublished)
{
    manager.CreateBroadcaster(&FakeNow);
    SetSource(MidiSyncManager::sourceInternal);
    RunBlocks(100);
    EXPECT_EQ(manager.GetTickTotal(), 0u);
    EXPECT_EQ(manager.GetPosition(), 0);
    EXPECT_EQ(manager.GetClockState(0).position, 0);
    EXPECT_EQ(manager.GetPublishedTempo(0).bpm, 120.0);
    EXPECT_EQ(manager.GetBroadcaster()->GetLastScheduled(), 0u);
}

// With the source off, the master still ticks: 120 BPM is 0.064 ticks a block, one tick every
// 15.625 blocks, so 1000 blocks give 64 ticks.
TEST_F(SyncManagerTest, OffDrivesTheSongPositionWithoutSendingAndInternalSendsEachTick)
{
    EXPECT_EQ(manager.GetClockSource(), MidiSyncManager::sourceOff);
    manager.CreateBroadcaster(&FakeNow);
    manager.SetMasterTempo(0, 120.0f);
    RunBlocks(1000);
    EXPECT_EQ(manager.GetTickTotal(), 64u);
    EXPECT_EQ(manager.GetClockState(0).position, manager.GetPosition());
    EXPECT_EQ(manager.GetBroadcaster()->GetLastScheduled(), 0u);
    EXPECT_EQ(output.Clocks(), 0);
    EXPECT_EQ(manager.GetUsingExternalClock(), 0);

    SetSource(MidiSyncManager::sourceInternal);
    int32_t sent = 0;
    for (int32_t i = 0; i < 1000; ++i)
    {
        const uint32_t before = manager.GetTickTotal();
        RunBlock();
        if (manager.GetTickTotal() != before)
        {
            // Waiting for the running total after each new tick checks that every tick is sent,
            // not just the last few.
            ASSERT_TRUE(output.WaitForClocks(++sent));
        }
    }
    EXPECT_EQ(sent, 64);
    // The 64 ticks from the off phase and the 64 from the internal phase.
    EXPECT_EQ(manager.GetTickTotal(), 128u);
}

// A tempo times 1875 gives ticks per block: 60 BPM is 0.032 ticks a block.
TEST_F(SyncManagerTest, TheOtherSlotKeepsItsOwnClockUntilItBecomesTheMaster)
{
    manager.SetMasterTempo(0, 120.0f);
    manager.SetTempo(1, 60.0f);
    RunBlocks(500);
    EXPECT_EQ(manager.GetClockState(0).ticksPerBlock, manager.GetTicksPerBlock());
    EXPECT_NEAR(manager.GetClockState(1).ticksPerBlock * 1875.0, 60.0, 1e-6);
    EXPECT_NEAR(manager.GetTempo(1), 60.0, 1e-6);
    EXPECT_NEAR(manager.GetPublishedTempo(1).bpm, 60.0, 1e-6);

    // A new master restarts its phase: its next tick comes a full tick (15.625 blocks) later.
    manager.SetMasterTempo(1, 120.0f);
    // The new master's position takes over the song position at once.
    EXPECT_EQ(manager.GetClockState(1).position, manager.GetPosition());
    const uint32_t ticksBefore = manager.GetTickTotal();
    RunBlocks(15);
    EXPECT_EQ(manager.GetTickTotal(), ticksBefore);
    RunBlock();
    EXPECT_EQ(manager.GetTickTotal(), ticksBefore + 1);
}

// With the auto source, the follower's clock replaces the master's while it runs. The total is
// near 199 because the first incoming tick only sets the time.
TEST_F(SyncManagerTest, AutoFollowsARunningExternalClockAndFallsBackWhenItStops)
{
    manager.CreateBroadcaster(&FakeNow);
    SetSource(MidiSyncManager::sourceAuto);
    manager.SetMasterTempo(0, 120.0f);
    manager.SetTempo(1, 90.0f);
    RunBlock();

    ExternalClock(100.0, 200);
    while (ExternalClockPending())
        RunBlock();
    const uint64_t scheduled = manager.GetBroadcaster()->GetLastScheduled();
    RunBlocks(5);
    EXPECT_EQ(manager.GetUsingExternalClock(), 1);
    // While the external clock is followed, no further send is scheduled.
    EXPECT_EQ(manager.GetBroadcaster()->GetLastScheduled(), scheduled) << "nothing is sent";
    EXPECT_NEAR(manager.GetTicksPerBlock() * 1875.0, 100.0, 0.2);
    EXPECT_NEAR(manager.GetTickTotal(), 199.0, 2.0);
    for (int32_t slot = 0; slot < 2; ++slot)
    {
        SCOPED_TRACE(slot);
        EXPECT_EQ(manager.GetClockState(slot).position, manager.GetPosition());
        // Every slot shows the follower's displayed tempo, not its own set tempo.
        EXPECT_NEAR(manager.GetTempo(slot), input.GetClockFollower()->GetDisplayedTempo(), 1e-9);
    }
    EXPECT_NEAR(manager.GetTempo(0), 100.0, 0.2);

    // 105 silent blocks later the follower is idle and the master clock sends again.
    RunBlocks(MidiClockSync::idleTimeoutBlocks + 1);
    EXPECT_EQ(manager.GetUsingExternalClock(), 0);
    RunBlocks(20);
    EXPECT_GT(manager.GetBroadcaster()->GetLastScheduled(), scheduled);
    // The master's increment for 120 BPM over 2^32: about 0.064 ticks a block.
    EXPECT_DOUBLE_EQ(manager.GetTicksPerBlock(), 274877907.0 / 4294967296.0);
    EXPECT_NEAR(manager.GetTempo(0), 120.0, 1e-3);
}

// With the external source and no clock arriving, nothing advances and the tempo meter reads 0,
// yet the external clock still counts as in use.
TEST_F(SyncManagerTest, ExternalWithoutClockHoldsTheSongPositionOnItsTick)
{
    manager.SetTempoLed(&led);
    SetSource(MidiSyncManager::sourceExternal);
    manager.SetMasterTempo(0, 120.0f);
    RunBlocks(50);
    EXPECT_EQ(manager.GetTickTotal(), 0u);
    EXPECT_EQ(manager.GetPosition(), 0);
    EXPECT_EQ(manager.GetCurrentTempoMeter(), 0);
    EXPECT_EQ(manager.GetUsingExternalClock(), 1);

    ExternalClock(100.0, 100);
    while (ExternalClockPending())
        RunBlock();
    const double followed = manager.GetTicksPerBlock();
    EXPECT_NEAR(followed * 1875.0, 100.0, 0.2);
    EXPECT_NE(manager.GetCurrentTempoMeter(), 0);

    RunBlocks(MidiClockSync::idleTimeoutBlocks + 10);
    const uint32_t tick = manager.GetTickTotal();
    const int64_t held = manager.GetPosition();
    RunBlocks(50);
    EXPECT_EQ(manager.GetTickTotal(), tick);
    EXPECT_EQ(manager.GetPosition(), held);
    // The position keeps whole ticks in its upper 32 bits; the held value has a zero fraction.
    EXPECT_EQ(held, static_cast<int64_t>(uint64_t{tick} << 32)) << "on the whole tick";
    EXPECT_EQ(manager.GetTicksPerBlock(), followed) << "the last follower's tempo stays";
    EXPECT_EQ(manager.GetCurrentTempoMeter(), 0);
    EXPECT_EQ(manager.GetUsingExternalClock(), 1);
}

// With the source off, the master's ticks still drive the LED.
TEST_F(SyncManagerTest, TheTempoLedFlashesOnEachBeatAndStaysOnWhenBeatsComeFaster)
{
    manager.SetTempoLed(&led);
    SetSource(MidiSyncManager::sourceOff);
    manager.SetMasterTempo(0, 120.0f);
    RunBlocks(1000);
    // Beats at ticks 0, 24, 48: blocks 1, 375 (24 x 15.625) and 750; off 75 blocks after each.
    const std::vector<std::pair<int32_t, int32_t>> expected{{1, 1},   {76, 0},  {375, 1},
                                                            {450, 0}, {750, 1}, {825, 0}};
    EXPECT_EQ(ledChanges.changes, expected);
    // The meter reads 12000 at 120 BPM.
    EXPECT_EQ(manager.GetCurrentTempoMeter(), 12000);

    // At 1000 BPM a beat comes every 45 blocks: the LED stays on.
    ledChanges.changes.clear();
    manager.SetMasterTempo(0, 1000.0f);
    RunBlocks(1000);
    ASSERT_FALSE(ledChanges.changes.empty());
    EXPECT_EQ(ledChanges.changes.front().second, 1);
    EXPECT_EQ(ledChanges.changes.size(), 1u);
}

TEST_F(SyncManagerTest, UsingExtClockShowsWhetherAnExternalClockIsFollowed)
{
    SystemPreferences preferences(engine.GetContextPointer());
    // The preference meter starts disabled and publishes only when its 250 ms timer fires.
    auto& meter = dynamic_cast<TimedMeterValue&>(*preferences.FindChild("Using Ext Clock"));
    EXPECT_FALSE(meter.IsEnabled());
    EXPECT_EQ(meter.GetUpdateInterval(), 250);
    const auto shown = [&meter] { return meter.GetValue().GetInt(); };

    SetSource(MidiSyncManager::sourceAuto);
    manager.SetMasterTempo(0, 120.0f);
    RunBlocks(2);
    engine.timers.Advance(250);
    EXPECT_EQ(shown(), 0) << "the master clock runs";

    ExternalClock(100.0, 200);
    while (ExternalClockPending())
        RunBlock();
    RunBlocks(5);
    EXPECT_EQ(shown(), 0) << "only the timer publishes";
    // The meter changes only when the timer fires, not when the blocks run.
    engine.timers.Advance(250);
    EXPECT_EQ(shown(), 1);
    RunBlocks(1);
    engine.timers.Advance(250);
    EXPECT_EQ(shown(), 1) << "still followed in the next interval";

    RunBlocks(MidiClockSync::idleTimeoutBlocks + 1);
    engine.timers.Advance(250);
    EXPECT_EQ(shown(), 0) << "the clock stopped";

    engine.timers.Advance(250);
    // An interval with no blocks at all reads 0, so a value is shown only for intervals in which
    // blocks ran and followed a clock.
    EXPECT_EQ(shown(), 0) << "no blocks: nothing followed";
}

} // namespace MidiSyncManagerTests
