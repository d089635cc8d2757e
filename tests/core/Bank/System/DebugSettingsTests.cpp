/*
 * Checks the debug settings. The tests cover their children, defaults and descriptors, and which
 * three settings are stored. They check that each change reaches the engine field it drives at
 * once, and that switches can change while a running driver produces blocks. They also check that
 * Panic resets play states once on the engine thread, the global piano-type switch, and the
 * software MIDI thru routes. The fixture installs a recording voice pool and its own system cost,
 * then restores the engine's own cost in its destructor. The MIDI thru fixture offers two loopback
 * inputs and outputs.
 */
#include "Bank/System/DebugSettings.h"

#include "LoopbackMidiDeviceType.h"
#include "ModelTesting.h"
#include "RootAudioDriver.h"
#include "TestEngine.h"

#include "Bank/Performance/PerformanceMidiRouter.h"
#include "Engine/Cost/SystemCost.h"
#include "Engine/Engine.h"
#include "Engine/EngineContext.h"
#include "Engine/Threads/AudioThreadManager.h"
#include "Engine/Voices/VoicePoolControls.h"
#include "MIDI/Devices/MidiOutputDevice.h"
#include "Parameter/Objects/ProgressItem.h"
#include "SubRate/Components/Piano/PianoTypeRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Corvane;
using namespace EngineTesting;

namespace
{

/** The engine's transition manager, counting the panics that reach it on the engine thread. */
class PanicCountingEngine : public TestEngine
{
public:
    // Runs where the engine delivers a panic. The expectation fails the test if that is not the
    // audio thread.
    void ResetActivePlayStates() override
    {
        EXPECT_TRUE(GetContext().GetAudioThreadManager()->IsAudioThread());
        resets.fetch_add(1);
    }

    // Atomic, because it is written on the engine thread and read on the test thread.
    std::atomic<int32_t> resets{0};
};

// Records the voice pool settings that the debug settings push into it. Its starting values match
// the settings' defaults, and the counts and the assignment it reports are fixed.
class RecordingVoicePool : public VoicePoolControls
{
public:
    int32_t GetMaxVoicesToStart() const override { return maxVoicesToStart; }
    void SetMaxVoicesToStart(int32_t voices) override { maxVoicesToStart = voices; }
    void SetPredictiveStealingEnabled(bool enabled) override { predictiveStealing = enabled; }
    void SetBalancedAllocationEnabled(bool enabled) override { balancedAllocation = enabled; }
    void SetForcedSynthesisThread(int32_t thread) override { forcedThread = thread; }
    int32_t GetSoundingVoiceCount() const override { return 0; }
    int32_t GetStartedVoiceWeight() const override { return 0; }
    int32_t GetVoiceVectorsInUse() const override { return 0; }
    bool GetVoiceVectorAssignment(int32_t, int32_t& thread) const override
    {
        // Reports no assignment, with -1 as the thread.
        thread = -1;
        return false;
    }

    int32_t maxVoicesToStart = 3;
    bool predictiveStealing = true;
    bool balancedAllocation = true;
    int32_t forcedThread = -1;
};

// Throws with the missing name instead of returning null, so a misnamed child fails the test with
// its name.
ServerObject& Child(ServerObject& parent, const char* name)
{
    auto* child = dynamic_cast<ServerObject*>(parent.FindChild(name));
    if (child == nullptr)
        throw std::runtime_error(std::string("no child ") + name);
    return *child;
}

void Set(ServerObject& parent, const char* name, int32_t value)
{
    Child(parent, name).SetValue(Value(value), ServerObject::directChangeMode);
}

int32_t IntOf(ServerObject& parent, const char* name)
{
    return Child(parent, name).GetValue().GetInt();
}

class DebugSettingsTest : public testing::Test
{
protected:
    DebugSettingsTest()
    {
        // The context points at these members while the test runs. The destructor puts the
        // engine's own cost back and clears the pool, so the context keeps no pointer to them once
        // the fixture goes.
        engine.GetContext().SetVoicePoolControls(&voicePool);
        engine.GetContext().SetSystemCost(&cost);
    }

    ~DebugSettingsTest() override
    {
        engine.GetContext().SetSystemCost(&engine.cost);
        engine.GetContext().SetVoicePoolControls(nullptr);
    }

    PanicCountingEngine engine;
    RecordingVoicePool voicePool;
    // A cost of 200 cycles per block. The percentages set in the tests are read against this
    // figure.
    SystemCost cost{engine.GetContextPointer(), 200, 0};
    ModelTesting::TestRoot root{engine.GetContextPointer()};
};

} // namespace

TEST_F(DebugSettingsTest, ChildrenInOrderWithTheirDefaultsAndDescriptors)
{
    DebugSettings settings(engine.GetContextPointer());
    // Each child's expected name, default and descriptor name, in order. A null descriptor marks
    // the children that are not plain parameters, so only their name is checked.
    const struct
    {
        const char* name;
        int32_t value;
        const char* descriptor;
    } expected[] = {{"Keyboard Type", 0, "Keyboard Type"},
                    {"Key Contact Interval Bias", 1, "Key Contact Interval Bias"},
                    {"Key Contact Interval Offset", 0, "Key Contact Interval Offset"},
                    {"Last On Velocity", 100, "Non-Modulatable Velocity"},
                    {"Last On Interval", 0, "Key Contact Interval"},
                    {"Last Off Velocity", 64, "Non-Modulatable Velocity"},
                    {"Last Off Interval", 0, "Key Contact Interval"},
                    {"Enable Progress", 1, "Bool Non-Modulatable"},
                    {"Max Number of Voices to Start", 3, "Max Number of Voices to Start"},
                    {"Enable Predictive Voice Stealing", 1, "Bool Non-Modulatable"},
                    {"Enable Reactive Stealing", 1, "Bool Non-Modulatable"},
                    {"Enable Fixed Cost Stealing", 1, "Bool Non-Modulatable"},
                    {"Synthesis Predictive CPU% Limit", 275, "TotalSynthesisThresholdParameterDescriptor"},
                    {"Fixed Synthesis Predictive CPU% Limit", 65, "Percent Unsigned"},
                    {"Reactive CPU% Limit", 82, "Percent Unsigned"},
                    {"Force In-Track MIDI Channel", -1, "Nullable MIDI Channel"},
                    {"Enable Piano Type Edit", PianoTypeRegistry::AreAllPianoTypesEnabled() ? 1 : 0,
                     "Bool Non-Modulatable"},
                    {"Panic", 0, "Bool Non-Modulatable"},
                    {"MIDI Thru 1", 0, nullptr},
                    {"MIDI Thru 2", 0, nullptr},
                    {"Enable External MIDI Input", 1, "Bool Non-Modulatable"},
                    {"Enable External MIDI Output", 1, "Bool Non-Modulatable"},
                    {"Always Load Original Program", 0, "Bool Non-Modulatable"},
                    {"Voice Load Balancing", 1, "Bool Non-Modulatable"},
                    {"Balanced Voice Vector Allocation", 1, "Bool Non-Modulatable"},
                    {"Force Synthesis Thread", -1, "Synthesis Thread"},
                    {"Test Signal Generator", 0, nullptr}};
    EXPECT_STREQ(settings.GetName(), "Debug Settings");
    EXPECT_STREQ(settings.GetStorageTypeName(), "DebugSettings");
    // 27 children. The loop walks each of them against the table by position.
    ASSERT_EQ(settings.GetNumChildren(), 27);
    for (int32_t i = 0; i < 27; ++i)
    {
        SCOPED_TRACE(expected[i].name);
        ServerObject* child = settings.GetChildAt(i);
        EXPECT_STREQ(child->GetName(), expected[i].name);
        if (expected[i].descriptor == nullptr)
            continue;
        EXPECT_EQ(child->GetValue().GetInt(), expected[i].value);
        EXPECT_STREQ(child->GetParameterDescriptor()->GetName(), expected[i].descriptor);
    }
    // The last child is the same object the settings hand out as their test signal generator.
    EXPECT_EQ(settings.GetChildAt(26), &settings.GetTestSignalGenerator());
    for (const char* thru : {"MIDI Thru 1", "MIDI Thru 2"})
    {
        SCOPED_TRACE(thru);
        ServerObject& route = Child(settings, thru);
        ASSERT_EQ(route.GetNumChildren(), 2);
        EXPECT_STREQ(route.GetChildAt(0)->GetName(), "Input");
        EXPECT_STREQ(route.GetChildAt(1)->GetName(), "Output");
        // Each route's listener name is "Midi Thru " followed by the route's own name, as in "Midi
        // Thru MIDI Thru 1".
        EXPECT_EQ(dynamic_cast<SoftwareMidiThru&>(route).GetListenerName(), std::string("Midi Thru ") + thru);
    }
}

TEST_F(DebugSettingsTest, OnlyTheThreeStoredSettingsAreReadAndWritten)
{
    DebugSettings settings(engine.GetContextPointer());
    // These are set away from their defaults first, to show what the read below changes and what
    // it leaves.
    Set(settings, "Enable Progress", 1);
    Set(settings, "Always Load Original Program", 1);
    Set(settings, "Key Contact Interval Bias", 9);

    ZelmProtocolMessage::DebugSettings onlyKeyboard;
    onlyKeyboard.set_keyboard_type(ZelmProtocolMessage::DebugSettings::KEYBOARD_TYPE_KEYBED_2_73_88);
    onlyKeyboard.set_product_type("ignored");
    // The message holds only the keyboard type. The two other stored switches are absent and read
    // back as 0, and the product type is dropped.
    ASSERT_TRUE(settings.ReadFromBuffer(onlyKeyboard.SerializeAsString()));
    // The stored enum shows as 3 in the keyboard setting.
    EXPECT_EQ(IntOf(settings, "Keyboard Type"), 3);
    EXPECT_EQ(IntOf(settings, "Enable Progress"), 0);
    EXPECT_EQ(IntOf(settings, "Always Load Original Program"), 0);
    EXPECT_EQ(IntOf(settings, "Key Contact Interval Bias"), 9) << "not stored, so not read";

    Set(settings, "Always Load Original Program", 1);
    ZelmProtocolMessage::DebugSettings written;
    // Written from the current values: the keyboard type that was read, progress off, and the
    // program switch set again just before.
    settings.WriteToMessage(written);
    EXPECT_EQ(written.keyboard_type(), ZelmProtocolMessage::DebugSettings::KEYBOARD_TYPE_KEYBED_2_73_88);
    EXPECT_FALSE(written.enable_progress());
    EXPECT_TRUE(written.always_load_original_program());
    EXPECT_TRUE(written.product_type().empty());
}

TEST_F(DebugSettingsTest, EachChangeActsAtOnceOnItsEngineField)
{
    DebugSettings settings(engine.GetContextPointer());
    root.AddChild(&settings);
    LoadBalancer& balancer = engine.GetContext().GetAudioThreadManager()->GetLoadBalancer();

    // A percentage of 200 cycles per block.
    Set(settings, "Synthesis Predictive CPU% Limit", 275);
    // 275% of 200 cycles is 550.
    EXPECT_EQ(cost.GetVoiceBudget(), 550);
    Set(settings, "Fixed Synthesis Predictive CPU% Limit", 50);
    // 50% of 200 cycles is 100.
    EXPECT_EQ(cost.GetFixedSynthesisBudget(), 100);
    Set(settings, "Reactive CPU% Limit", 82);
    // 82% of 200 cycles is 164.
    EXPECT_EQ(cost.GetReactiveThreshold(), 164);

    Set(settings, "Enable Reactive Stealing", 0);
    EXPECT_FALSE(cost.IsReactiveStealingEnabled());
    Set(settings, "Enable Fixed Cost Stealing", 0);
    EXPECT_FALSE(cost.IsFixedCostStealingEnabled());
    Set(settings, "Enable Predictive Voice Stealing", 0);
    EXPECT_FALSE(voicePool.predictiveStealing);
    Set(settings, "Enable Reactive Stealing", 1);
    EXPECT_TRUE(cost.IsReactiveStealingEnabled());

    Set(settings, "Max Number of Voices to Start", 8);
    EXPECT_EQ(voicePool.maxVoicesToStart, 8);
    Set(settings, "Balanced Voice Vector Allocation", 0);
    EXPECT_FALSE(voicePool.balancedAllocation);
    Set(settings, "Force Synthesis Thread", 2);
    EXPECT_EQ(voicePool.forcedThread, 2);
    // The forced thread reaches both the voice pool and the load balancer.
    EXPECT_EQ(balancer.GetForcedSynthesisThread(), 2);
    Set(settings, "Voice Load Balancing", 0);
    EXPECT_FALSE(balancer.IsEnabled());
    Set(settings, "Voice Load Balancing", 1);
    Set(settings, "Force Synthesis Thread", -1);

    Set(settings, "Force In-Track MIDI Channel", 5);
    EXPECT_EQ(PerformanceMidiRouter::GetForcedTrackChannel(), 5);
    // The forced channel is read through a static accessor, so it is set back to -1 to leave no
    // state for later tests.
    Set(settings, "Force In-Track MIDI Channel", -1);
    EXPECT_EQ(PerformanceMidiRouter::GetForcedTrackChannel(), -1);

    Set(settings, "Enable Progress", 0);
    EXPECT_FALSE(GlobalProgressItem::IsProgressEnabled());
    // Progress is global state, so it is turned back on before the test ends.
    Set(settings, "Enable Progress", 1);
    EXPECT_TRUE(GlobalProgressItem::IsProgressEnabled());
    // The settings are local and are destroyed before the fixture's root, so they are detached
    // first and the root holds no pointer to them.
    root.DetachChildren(0, root.GetNumChildren(), false);
}

TEST(DebugSettingsOfARunningRoot, EverySwitchChangesWhileBlocksRunAndTheBlocksFollowIt)
{
    ModelTesting::TestProduct product;
    // A full context whose engine owns its preferences, cost, balancer and voice pool, unlike the
    // fixture's test engine.
    EngineContext root(0, "", 0, 0, 0.0, 0, false, false);
    RootAudioDriver driver(root);
    // From here until Stop, the driver produces blocks on its own thread.
    driver.Start();
    auto* preferences = dynamic_cast<ServerObject*>(root.GetEngine()->GetSystemPreferences());
    ASSERT_NE(preferences, nullptr);
    ServerObject& settings = Child(*preferences, "Debug Settings");
    const SystemCost& cost = *root.GetEngine()->GetSystemCost();
    const LoadBalancer& balancer = root.GetAudioThreadManager()->GetLoadBalancer();
    const VoicePoolControls& voicePool = *root.GetVoicePoolControls();
    // A percentage of the running cost's cycles per block, truncated to an int, to match the
    // thresholds the settings compute.
    const auto cyclesOf = [&cost](int32_t percent)
    { return static_cast<int32_t>(static_cast<double>(cost.GetCyclesPerBlock()) * percent * 0.01); };

    struct Switch
    {
        const char* name;
        int32_t value;
        // Checked right after the change. The two vector-allocation switches have no visible
        // field, so their check passes and only the blocks going on is tested.
        std::function<bool()> followed;
    };
    // Each switch is changed, then set back in the same loop, so the blocks see both directions
    // while they run.
    const Switch switches[] = {
        {"Enable Reactive Stealing", 0, [&] { return !cost.IsReactiveStealingEnabled(); }},
        {"Enable Fixed Cost Stealing", 0, [&] { return !cost.IsFixedCostStealingEnabled(); }},
        {"Reactive CPU% Limit", 50, [&] { return cost.GetReactiveThreshold() == cyclesOf(50); }},
        {"Synthesis Predictive CPU% Limit", 200, [&] { return cost.GetVoiceBudget() == cyclesOf(200); }},
        {"Max Number of Voices to Start", 5, [&] { return voicePool.GetMaxVoicesToStart() == 5; }},
        {"Voice Load Balancing", 0, [&] { return !balancer.IsEnabled(); }},
        {"Force Synthesis Thread", 1, [&] { return balancer.GetForcedSynthesisThread() == 1; }},
        {"Balanced Voice Vector Allocation", 0, [] { return true; }},
        {"Enable Predictive Voice Stealing", 0, [] { return true; }},
        // Back as they were, still while the blocks run.
        {"Enable Reactive Stealing", 1, [&] { return cost.IsReactiveStealingEnabled(); }},
        {"Enable Fixed Cost Stealing", 1, [&] { return cost.IsFixedCostStealingEnabled(); }},
        {"Voice Load Balancing", 1, [&] { return balancer.IsEnabled(); }},
        {"Force Synthesis Thread", -1, [&] { return balancer.GetForcedSynthesisThread() == -1; }},
        {"Balanced Voice Vector Allocation", 1, [] { return true; }},
        {"Enable Predictive Voice Stealing", 1, [] { return true; }},
    };
    for (const Switch& change : switches)
    {
        SCOPED_TRACE(std::string(change.name) + " " + std::to_string(change.value));
        {
            // The edit lock is held only around the write, because the blocks run at the same
            // time.
            EngineContext::EditLock lock(root);
            Set(settings, change.name, change.value);
        }
        EXPECT_TRUE(change.followed());
        // Blocks read the switch meanwhile; a plain field written here races with them.
        const int64_t after = driver.blocks.load() + 2;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (driver.blocks.load() < after && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_GE(driver.blocks.load(), after) << "the blocks stopped";
    }
    driver.Stop();
}

TEST_F(DebugSettingsTest, PanicResetsTheActivePerformancesOnceOnTheEngineThreadAndTurnsItselfOff)
{
    DebugSettings settings(engine.GetContextPointer());
    // With the engine thread running, the panic's reset runs there, as the engine's override
    // checks.
    engine.StartEngineThread();
    Set(settings, "Panic", 1);
    // Checked right after the set, so the set does not return before the reset has run on the
    // engine thread.
    EXPECT_EQ(engine.resets.load(), 1);
    // After triggering, the switch turns itself back to 0.
    EXPECT_EQ(IntOf(settings, "Panic"), 0);
    Set(settings, "Panic", 0);
    EXPECT_EQ(engine.resets.load(), 1) << "turning it off is no panic";
    engine.StopEngineThread();
}

TEST(PianoTypeRegistry, EnablingAllPianoTypesReachesEveryRegisteredOneAndNewOnes)
{
    auto context = ModelTesting::MakeEngineContext();
    DebugSettings settings(context.get());
    ServerObject first("Piano 1");
    // Registered before the switch is set, so enabling reaches a type that already exists.
    PianoTypeRegistry::Register(first);
    Set(settings, "Enable Piano Type Edit", 1);
    EXPECT_TRUE(first.IsEnabled());
    EXPECT_TRUE(PianoTypeRegistry::AreAllPianoTypesEnabled());

    ServerObject second("Piano 2");
    PianoTypeRegistry::Register(second);
    EXPECT_TRUE(second.IsEnabled()) << "a new piano type takes the global state";

    // The same state again changes nothing, not even a piano type switched by other means.
    second.SetEnabled(false);
    // The state is already true, so nothing is pushed to the registered types, and the one
    // switched off by hand stays off.
    PianoTypeRegistry::SetAllPianoTypesEnabled(true);
    EXPECT_FALSE(second.IsEnabled());

    Set(settings, "Enable Piano Type Edit", 0);
    EXPECT_FALSE(first.IsEnabled());
    PianoTypeRegistry::Unregister(second);
    PianoTypeRegistry::SetAllPianoTypesEnabled(true);
    EXPECT_TRUE(first.IsEnabled());
    EXPECT_FALSE(second.IsEnabled()) << "an unregistered piano type is left alone";
    // The registry is static and shared with other tests, so both types are unregistered and the
    // global state is set back to false.
    PianoTypeRegistry::Unregister(first);
    PianoTypeRegistry::SetAllPianoTypesEnabled(false);
}

//==============================================================================
namespace
{

// Each test gets a loopback device type with two inputs and two outputs, listed before any thru is
// made.
class MidiThru : public testing::Test
{
protected:
    MidiThru()
    {
        type.SetPorts({"In A", "In B"}, {"Out X", "Out Y"});
        type.RefreshDeviceLists();
    }

    // Returns the messages the selected loopback output has sent. It is empty when no output is
    // selected or the output is not a loopback one.
    std::vector<std::vector<uint8_t>> SentOn(SoftwareMidiThru& thru)
    {
        auto output = std::dynamic_pointer_cast<MidiTesting::LoopbackMidiDeviceType::Output>(
            thru.GetOutputSelector().GetSelectedOutput());
        return output != nullptr ? output->GetSent() : std::vector<std::vector<uint8_t>>{};
    }

    MidiTesting::LoopbackMidiDeviceType type;
    const MidiMessage noteOn = MidiTesting::Message({0x90, 60, 100});
    const MidiMessage sysEx = MidiTesting::Message({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});
};

} // namespace

TEST_F(MidiThru, EveryMessageOfTheInputGoesOutUnchangedOnTheOutput)
{
    SoftwareMidiThru thru(&type, "MIDI Thru 1");
    // Index 1 selects "In B", the second input listed, and index 0 selects "Out X".
    Set(thru, "Input", 1);
    Set(thru, "Output", 0);
    ASSERT_TRUE(type.Deliver("In B", noteOn));
    ASSERT_TRUE(type.Deliver("In B", sysEx));
    EXPECT_FALSE(type.Deliver("In A", noteOn)) << "only the selected input is open";
    EXPECT_EQ(SentOn(thru),
              (std::vector<std::vector<uint8_t>>{MidiTesting::BytesOf(noteOn), MidiTesting::BytesOf(sysEx)}));

    // The new output is a new device, so what it has sent holds only the message delivered after
    // the switch.
    Set(thru, "Output", 1);
    type.Deliver("In B", noteOn);
    EXPECT_EQ(SentOn(thru), (std::vector<std::vector<uint8_t>>{MidiTesting::BytesOf(noteOn)}))
        << "the new output only";
}

TEST_F(MidiThru, WithoutAnOutputEveryMessageIsDropped)
{
    SoftwareMidiThru thru(&type, "MIDI Thru 2");
    Set(thru, "Input", 0);
    // With an input open but no output chosen, the delivery still succeeds, and the message goes
    // nowhere.
    EXPECT_TRUE(type.Deliver("In A", noteOn));
    Set(thru, "Output", 0);
    Set(thru, "Output", -1);
    EXPECT_TRUE(type.Deliver("In A", noteOn));
    // Selecting output 0 created one output. Selecting -1 created none and left no output
    // selected.
    EXPECT_EQ(type.outputsCreated.load(), 1);
    EXPECT_EQ(thru.GetOutputSelector().GetSelectedOutput(), nullptr);
}
