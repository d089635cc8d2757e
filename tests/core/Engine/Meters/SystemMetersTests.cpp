/*
 * Exercises the system meter group against fake sources and a fake voice pool whose figures are
 * atomics set by the test. The group's ticks run on the root's timer thread, driven by a manual
 * clock, and read whatever was stored last. Each test builds the group through Build, moves the
 * clock past an update interval, and reads published values by child name or index. The group
 * lives in a unique_ptr so a test can rebuild it under different sources, and so the fixture can
 * destroy it before detaching the voice pool from the engine context. The last test checks that
 * destruction waits for a tick in progress.
 */
#include "Engine/Meters/SystemMeters.h"

#include "ManualClock.h"
#include "TestEngine.h"

#include "Engine/Meters/SystemMeterSources.h"
#include "Engine/Slots/PatchSlotManager.h"
#include "Engine/Timers/SharedTimerThread.h"
#include "Engine/Voices/VoicePoolControls.h"
#include "Parameter/Descriptors/Meter/CpuInfo.h"
#include "Parameter/Descriptors/Voice/SynthLimits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Corvane;
using namespace EngineTesting;

namespace
{

// Reports whatever the test stores. The figures are atomics because the timer thread reads them
// while the test thread writes them.
class FakeSources : public SystemMeterSources
{
public:
    int32_t GetPcmUsableBytes() const override { return pcmUsable.load(); }
    int32_t GetPcmFreeBytes() const override { return pcmFree.load(); }
    int32_t GetStreamingBuffersInUse() const override
    {
        // With holdTicks set, a tick that reads this signals inTick to the waiting test thread and
        // then stalls, so the meters can be destroyed mid-tick.
        if (holdTicks.load())
        {
            inTick.store(true);
            inTick.notify_all();
            // Long enough for the meters' destruction to be under way if it does not wait.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return streamingBuffers.load();
    }
    int32_t GetEffectSlotsInUse() const override { return effects.load(); }
    int32_t GetMixerChannelsInUse() const override { return mixerChannels.load(); }

    std::atomic<int32_t> pcmUsable{0};
    std::atomic<int32_t> pcmFree{0};
    std::atomic<int32_t> streamingBuffers{0};
    std::atomic<int32_t> effects{0};
    std::atomic<int32_t> mixerChannels{0};
    std::atomic<bool> holdTicks{false};
    // It is mutable because it is set from inside a const getter.
    mutable std::atomic<bool> inTick{false};
};

class FakeVoicePool : public VoicePoolControls
{
public:
    int32_t GetMaxVoicesToStart() const override { return 2; }
    void SetMaxVoicesToStart(int32_t) override {}
    void SetPredictiveStealingEnabled(bool) override {}
    void SetBalancedAllocationEnabled(bool) override {}
    void SetForcedSynthesisThread(int32_t) override {}
    int32_t GetSoundingVoiceCount() const override { return sounding.load(); }
    int32_t GetStartedVoiceWeight() const override { return weight.load(); }
    int32_t GetVoiceVectorsInUse() const override { return vectors.load(); }
    // Vectors 0–2 report their own index as the thread and later vectors report -1. A vector
    // counts as active when its index is below activeVectors; for example, 2 makes vectors 0 and 1
    // active.
    bool GetVoiceVectorAssignment(int32_t vector, int32_t& thread) const override
    {
        thread = vector < 3 ? vector : -1;
        return vector < static_cast<int32_t>(activeVectors.load());
    }

    std::atomic<int32_t> sounding{0};
    std::atomic<int32_t> weight{0};
    std::atomic<int32_t> vectors{0};
    std::atomic<int32_t> activeVectors{0};
};

/** The meters under a root whose own timer thread runs on a clock the test moves. */
class SystemMetersTest : public testing::Test
{
protected:
    SystemMetersTest() { engine.GetContext().SetVoicePoolControls(&voicePool); }
    // The meters go first because their ticks reach the voice pool through the context. The
    // pointer is cleared afterwards so the engine keeps no pointer to this fake once it is
    // destroyed.
    ~SystemMetersTest() override
    {
        meters.reset();
        engine.GetContext().SetVoicePoolControls(nullptr);
    }

    SystemMeters& Build()
    {
        meters = std::make_unique<SystemMeters>(engine.GetContextPointer(), &sources);
        return *meters;
    }

    // Looks up a direct child by name and throws on an unknown name, so a misspelt meter fails the
    // test instead of dereferencing null.
    int32_t Shown(const char* name)
    {
        auto* child = dynamic_cast<ServerObject*>(meters->FindChild(name));
        if (child == nullptr)
            throw std::runtime_error(std::string("no meter ") + name);
        return child->GetValue().GetInt();
    }

    std::vector<std::string> ChildNames()
    {
        std::vector<std::string> names;
        for (int32_t i = 0; i < meters->GetNumChildren(); ++i)
            names.emplace_back(meters->GetChildAt(i)->GetName());
        return names;
    }

    ManualClock clock;
    InstalledClock installed{clock};
    TestEngine engine{"", TestEngine::Timing::rootThreads};
    FakeSources sources;
    FakeVoicePool voicePool;
    std::unique_ptr<SystemMeters> meters;
};

// This is the expected child order without PCM memory; with PCM memory, "Used PCM Memory" is
// inserted first.
const std::vector<std::string> meterNames = {"Available Storage",
                                             "Average Total CPU Usage",
                                             "Synthesis Thread Usage",
                                             "Mixer Thread Usage",
                                             "Activity Monitor",
                                             "Disk Throughput",
                                             "Streaming Buffer Count",
                                             "Voice Count",
                                             "Vantor Equivalent Voice Count",
                                             "Voice Vector Count",
                                             "Voice Stealing",
                                             "Effect Count",
                                             "Patch Slot Count",
                                             "Mixer Channel Count",
                                             "Current Tempo",
                                             "Tempo LED"};

} // namespace

TEST_F(SystemMetersTest, ChildrenInOrderWithAndWithoutPcmMemory)
{
    Build();
    EXPECT_STREQ(meters->GetName(), "Meters");
    EXPECT_EQ(ChildNames(), meterNames) << "no PCM memory: no \"Used PCM Memory\"";
    // Child 2, Synthesis Thread Usage, holds one meter per synthesis thread, named by index.
    // Indices outside 0–2 give null.
    ServerObject* threads = meters->GetChildAt(2);
    ASSERT_EQ(threads->GetNumChildren(), 3);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(threads->GetChildAt(i)->GetName(), std::to_string(i));
    // Tempo is held in hundredths of a beat per minute, so 12000 shows as "120.00". The tempo
    // meter and the LED both start disabled, yet the tempo value accepts edits.
    EXPECT_EQ(Shown("Current Tempo"), 12000);
    EXPECT_EQ(meters->GetCurrentTempoMeter().GetValueAsText(Value(12000)), "120.00");
    EXPECT_FALSE(meters->GetCurrentTempoMeter().IsEnabled());
    EXPECT_TRUE(meters->GetCurrentTempoMeter().IsValueEditable());
    EXPECT_FALSE(meters->GetTempoLed().IsEnabled());
    EXPECT_EQ(meters->GetSynthesisThreadMeter(3), nullptr);
    EXPECT_EQ(meters->GetSynthesisThreadMeter(-1), nullptr);

    meters.reset();
    // Whether the PCM meter exists and its maximum are settled when the group is built, so the
    // group is rebuilt after setting the sources. Used memory is usable minus free: 1048576 − 1000
    // = 1047576.
    sources.pcmUsable = 1 << 20;
    sources.pcmFree = 1000;
    Build();
    std::vector<std::string> withPcm = meterNames;
    withPcm.insert(withPcm.begin(), "Used PCM Memory");
    EXPECT_EQ(ChildNames(), withPcm);
    EXPECT_EQ(meters->GetChildAt(0)->GetParameterDescriptor()->GetMaxInt(), 1 << 20);
    EXPECT_EQ(meters->GetChildAt(0)->GetParameterDescriptor()->GetUnitText(), "bytes");
    clock.Pass(250);
    EXPECT_EQ(Shown("Used PCM Memory"), (1 << 20) - 1000);
}

TEST_F(SystemMetersTest, CountMetersShowTheirSourcesAtEachTick)
{
    Build();
    voicePool.sounding = 17;
    voicePool.weight = 30;
    voicePool.vectors = 5;
    sources.streamingBuffers = 9;
    sources.effects = 4;
    sources.mixerChannels = 6;
    // Voice, vector and streaming counts are published at 100 ms: at 99 ms nothing shows, and at
    // 100 ms the stored counts appear. The effect and mixer counts wait until 250 ms.
    clock.Pass(99);
    EXPECT_EQ(Shown("Voice Count"), 0);
    clock.Pass(1);
    EXPECT_EQ(Shown("Voice Count"), 17);
    EXPECT_EQ(Shown("Vantor Equivalent Voice Count"), 30);
    EXPECT_EQ(Shown("Voice Vector Count"), 5);
    EXPECT_EQ(Shown("Streaming Buffer Count"), 9);
    EXPECT_EQ(Shown("Effect Count"), 0) << "every 250 ms";
    clock.Pass(150);
    EXPECT_EQ(Shown("Effect Count"), 4);
    EXPECT_EQ(Shown("Mixer Channel Count"), 6);
    EXPECT_EQ(Shown("Patch Slot Count"), 0);
    EXPECT_EQ(Shown("Available Storage"), 0) << "the file system cannot tell here";
}

TEST_F(SystemMetersTest, CpuMetersShowTheIntervalsPeakAndFallBackWhenSilent)
{
    // A 3 GHz processor: 4 million cycles per block is the meters' top.
    CpuInfo& cpu = CpuInfo::GetInstance();
    // CpuInfo is a process-wide instance, so its speed and mode are saved here and restored at the
    // end.
    const auto savedMegahertz = static_cast<int32_t>(cpu.GetMegahertz());
    const int32_t savedMode = cpu.GetMode();
    cpu.Init(3000, savedMode);
    Build();
    // Within one interval the meter keeps the largest figure raised: 500 and then 300 leaves 500.
    // Threads that were never raised show 0.
    meters->GetAverageCpuMeter().RaiseToMaximum(500);
    meters->GetAverageCpuMeter().RaiseToMaximum(300);
    meters->GetSynthesisThreadMeter(2)->RaiseToMaximum(700);
    meters->GetMixerThreadMeter().RaiseToMaximum(100);
    clock.Pass(250);
    EXPECT_EQ(Shown("Average Total CPU Usage"), 500);
    EXPECT_EQ(meters->GetSynthesisThreadMeter(2)->GetValue().GetInt(), 700);
    EXPECT_EQ(meters->GetSynthesisThreadMeter(0)->GetValue().GetInt(), 0);
    EXPECT_EQ(Shown("Mixer Thread Usage"), 100);
    // The next interval receives nothing, so the average shows 0 rather than keeping 500.
    clock.Pass(250);
    EXPECT_EQ(Shown("Average Total CPU Usage"), 0) << "a silent producer falls back to 0";
    cpu.Init(savedMegahertz, savedMode);
}

TEST_F(SystemMetersTest, DiskThroughputIsBytesPerSecondAndNeverNegative)
{
    Build();
    TimedMeterValue& disk = meters->GetDiskThroughputMeter();
    // Bytes added during one 250 ms interval are scaled to a rate: 600 + 400 = 1000 bytes, shown
    // as 4000 bytes per second.
    disk.AddWithFloor(600);
    disk.AddWithFloor(400);
    clock.Pass(250);
    EXPECT_EQ(Shown("Disk Throughput"), 4000);
    // The total restarts each interval and cannot go below zero. -50 on an empty total stays 0,
    // then +10 gives 10 bytes, shown as 40 bytes per second.
    disk.AddWithFloor(-50);
    disk.AddWithFloor(10);
    clock.Pass(250);
    EXPECT_EQ(Shown("Disk Throughput"), 40);
}

TEST_F(SystemMetersTest, VoiceStealingRisesAtOnceAndDecaysTickByTick)
{
    Build();
    // Ten steals show in full at the first 64 ms tick and then shrink tick by tick to 0. A later
    // add of 3 onto the decayed 0 shows 3 at the next tick.
    meters->GetVoiceStealingMeter().AddWithFloor(10);
    std::vector<int32_t> shown;
    for (int32_t tick = 0; tick < 15; ++tick)
    {
        clock.Pass(64);
        shown.push_back(Shown("Voice Stealing"));
    }
    EXPECT_EQ(shown, (std::vector<int32_t>{10, 8, 6, 5, 4, 3, 3, 2, 2, 1, 1, 1, 1, 0, 0}));

    meters->GetVoiceStealingMeter().AddWithFloor(3);
    clock.Pass(64);
    EXPECT_EQ(Shown("Voice Stealing"), 3);
}

//==============================================================================
namespace
{

// Reads the integer value of every child of a group, in child order.
std::vector<int32_t> Values(ServerObject& group)
{
    std::vector<int32_t> values;
    for (int32_t i = 0; i < group.GetNumChildren(); ++i)
        values.push_back(group.GetChildAt(i)->GetValue().GetInt());
    return values;
}

} // namespace

TEST_F(SystemMetersTest, TheActivityMonitorShowsNothingUntilEnabled)
{
    ActivityMonitor& monitor = Build().GetActivityMonitor();
    const char* const names[] = {
        "Enable",          "Update Interval",           "# Patches Before Voices",  "# Patches After Voices",
        "# Voice Vectors", "Patch Before Voices CPU #", "Patch After Voices CPU #", "Voice Vector CPU #"};
    ASSERT_EQ(monitor.GetNumChildren(), 8);
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_STREQ(monitor.GetChildAt(i)->GetName(), names[i]) << i;
    // The default interval is 1000. The slot lists hold twice the per-performance patch limit and
    // the vector list holds max voices / 4 entries, all starting at -1.
    EXPECT_EQ(monitor.GetUpdateIntervalParameter().GetIntValue(), 1000);
    const int32_t patchSlots = 2 * SynthLimits::GetMaxNumPatchesPerPerformance();
    const int32_t vectors = SynthLimits::GetMaxNumVoices() / 4;
    EXPECT_EQ(Values(*monitor.GetChildAt(5)), std::vector<int32_t>(static_cast<size_t>(patchSlots), -1));
    EXPECT_EQ(Values(*monitor.GetChildAt(7)), std::vector<int32_t>(static_cast<size_t>(vectors), -1));
    EXPECT_STREQ(monitor.GetChildAt(7)->GetChildAt(1)->GetName(), "1");

    // Even with vectors active and five seconds passed, nothing is published while Enable is off.
    voicePool.activeVectors = 2;
    clock.Pass(5000);
    EXPECT_EQ(Values(*monitor.GetChildAt(7)), std::vector<int32_t>(static_cast<size_t>(vectors), -1));
    EXPECT_EQ(Values(*monitor.GetChildAt(4)), std::vector<int32_t>(3, 0));
}

TEST_F(SystemMetersTest, TheActivityMonitorShowsThreadAssignmentsAndCounts)
{
    ActivityMonitor& monitor = Build().GetActivityMonitor();
    PatchSlotManager& slots = *engine.GetContext().GetPatchSlotManager();
    ASSERT_GE(slots.GetNumRecords(), 3);
    // Shown values are the thread index plus 1, negated when the slot is inactive, and 0 when
    // there is no thread. Slot 0, active on threads 1 and 2, shows 2 and 3; slot 1, inactive on
    // thread 0, shows -1; slot 2 shows 0.
    const struct
    {
        uint8_t before, after;
        bool active;
    } records[] = {{1, 2, true}, {0, 0, false}, {PatchSlotRecord::none, PatchSlotRecord::none, false}};
    for (int32_t slot = 0; slot < 3; ++slot)
    {
        slots.GetRecord(slot).threadIndices = {records[slot].before, records[slot].after};
        slots.GetProcessorRecord(slot).active = records[slot].active;
    }
    voicePool.activeVectors = 2; // vectors 0 and 1 active on threads 0 and 1; vector 2 inactive on 2

    monitor.GetUpdateIntervalParameter().SetValue(Value(10), ServerObject::directChangeMode);
    monitor.GetEnableParameter().SetValue(Value(1), ServerObject::directChangeMode);
    // The timer thread looks at its list at least every 50 ms.
    clock.Pass(SharedTimerThread::maxSleepMilliseconds);

    const std::vector<int32_t> before = Values(*monitor.GetChildAt(5));
    const std::vector<int32_t> after = Values(*monitor.GetChildAt(6));
    const std::vector<int32_t> vectorValues = Values(*monitor.GetChildAt(7));
    EXPECT_EQ(std::vector<int32_t>(before.begin(), before.begin() + 3), (std::vector<int32_t>{2, -1, 0}));
    EXPECT_EQ(std::vector<int32_t>(after.begin(), after.begin() + 3), (std::vector<int32_t>{3, -1, 0}));
    // Vectors follow the same rule: active vectors 0 and 1 show 1 and 2, inactive vector 2 on
    // thread 2 shows -3, and vector 3 with thread -1 shows 0.
    EXPECT_EQ(std::vector<int32_t>(vectorValues.begin(), vectorValues.begin() + 4),
              (std::vector<int32_t>{1, 2, -3, 0}));
    // Per-thread counts include only active entries: thread 1 has one patch before voices, thread
    // 2 one after, and threads 0 and 1 one vector each. The inactive slot on thread 0 and the
    // inactive vector on thread 2 add nothing.
    EXPECT_EQ(Values(*monitor.GetChildAt(2)), (std::vector<int32_t>{0, 1, 0}));
    EXPECT_EQ(Values(*monitor.GetChildAt(3)), (std::vector<int32_t>{0, 0, 1}));
    EXPECT_EQ(Values(*monitor.GetChildAt(4)), (std::vector<int32_t>{1, 1, 0}));

    // Disabled, the figures stay as they were.
    monitor.GetEnableParameter().SetValue(Value(0), ServerObject::directChangeMode);
    voicePool.activeVectors = 0;
    clock.Pass(100);
    EXPECT_EQ(Values(*monitor.GetChildAt(4)), (std::vector<int32_t>{1, 1, 0}));
    // The records belong to the engine's patch slot manager, so they are reset to none and
    // inactive before the test ends.
    for (int32_t slot = 0; slot < 3; ++slot)
    {
        slots.GetRecord(slot).threadIndices = {PatchSlotRecord::none, PatchSlotRecord::none};
        slots.GetProcessorRecord(slot).active = false;
    }
}

// A meter's reading function and overrides belong to the derived meter, which goes first: the tick
// must have stopped before any of it does.
TEST_F(SystemMetersTest, DestroyingTheMetersWaitsForATickThatIsReadingThem)
{
    Build();
    sources.holdTicks.store(true);
    // Ticks run on a second thread here. The test waits until a tick is inside the sources,
    // destroys the group while that tick is stalled, and only then lets the tick finish.
    std::thread ticks([this] { clock.Pass(100); });
    // Blocks for as long as inTick still equals false.
    sources.inTick.wait(false);
    // If destruction did not wait, the stalled tick would resume reading meters that no longer
    // exist.
    meters.reset();
    sources.holdTicks.store(false);
    ticks.join();
}
