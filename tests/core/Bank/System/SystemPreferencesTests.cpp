/*
 * Checks the system preferences. The tests cover which settings a product gets, their defaults and
 * text forms, and how they are stored and read back with out-of-range numbers mended. They also
 * cover the device-control SysEx for tuning and transpose, and the deferred write to the
 * preferences file with its backup and failure handling. Further tests cover what changes ask of
 * the host. A product chooses the optional settings, a host counts requests, and preferences count
 * file writes. Timer behaviour is stepped with the test engine's timers, not waited for.
 */
#include "Bank/System/SystemPreferences.h"

#include "ModelTesting.h"
#include "ObjectFileTesting.h"
#include "TempFolder.h"
#include "TestEngine.h"

#include "Bank/System/SystemPreferencesHost.h"
#include "Database/Selector/DatabaseSelectorParameterDescriptor.h"
#include "Database/SoundDatabase/SoundDatabase.h"
#include "Database/SoundLibrary/SoundLibrary.h"
#include "Engine/EngineContext.h"
#include "Engine/Meters/TimedMeterValue.h"
#include "MIDI/Message/MidiMessage.h"
#include "Object/Storable/Uuid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

using namespace Corvane;
using EngineTesting::TestEngine;
using ObjectTesting::TempFolder;
using StoredPreferences = ZelmProtocolMessage::SystemPreferences;

namespace
{

/** A product whose optional settings the test chooses. */
class OptionsProduct : public ModelTesting::TestProduct
{
public:
    // The three flags pick the optional settings: the position conversion setting, the physics
    // assignment list, and the SysEx entry in that list.
    OptionsProduct(bool convert, bool physics, bool sysEx)
        : convertPosition(convert)
        , physicsController(physics)
        , physicsSysEx(sysEx)
    {
    }

    bool HasConvertPositionSetting() const override { return convertPosition; }
    bool SupportsPhysicsModulator() const override { return physicsController; }
    bool SupportsOrbikPhysicsSysExProtocol() const override { return physicsSysEx; }
    // Off unless a test sets it. When on, the server name follows the network node.
    bool DerivesServerNameFromNetworkNode() const override { return derivesName; }
    std::string GetServerNameForNetworkNode(int32_t node) const override
    {
        // Gives "Node 12" for node 12, the name the naming test expects.
        return "Node " + std::to_string(node);
    }

    bool convertPosition;
    bool physicsController;
    bool physicsSysEx;
    bool derivesName = false;
};

/** The engine side, counting what the preferences ask of it. */
class RecordingHost : public SystemPreferencesHost
{
public:
    // Each request only counts, so the tests can check how often a change reaches the host.
    void ResetPlayState() override { ++playStateResets; }
    void ClearPolyPressure() override { ++polyPressureClears; }
    void ResetOrbikPhysicsMidiState() override { ++physicsResets; }
    void SetServerName(const std::string& name) override { serverNames.push_back(name); }

    int playStateResets = 0;
    int polyPressureClears = 0;
    int physicsResets = 0;
    std::vector<std::string> serverNames;
};

/** A performance that holds a damper value and records the MIDI it is fed. */
/** The preferences, counting the writes the engine asks of them. */
class CountingPreferences : public SystemPreferences
{
public:
    using SystemPreferences::SystemPreferences;

    // Counts every file write, whether the timer or a direct call asks for it, then writes as
    // usual.
    bool WritePreferences() override
    {
        ++writes;
        return SystemPreferences::WritePreferences();
    }

    int writes = 0;
};

// Throws with the name instead of returning null, so a missing setting fails the test with its
// name.
ServerObject& Setting(SystemPreferences& preferences, const char* name)
{
    auto* child = dynamic_cast<ServerObject*>(preferences.FindChild(name));
    if (child == nullptr)
        throw std::runtime_error(std::string("no setting ") + name);
    return *child;
}

int32_t IntOf(SystemPreferences& preferences, const char* name)
{
    return Setting(preferences, name).GetValue().GetInt();
}

void Set(SystemPreferences& preferences, const char* name, int32_t value)
{
    Setting(preferences, name).SetValue(Value(value), ServerObject::directChangeMode);
}

void SetText(SystemPreferences& preferences, const char* name, const std::string& text)
{
    Setting(preferences, name).SetValue(Value(text), ServerObject::directChangeMode);
}

// Stores the whole object. A failed write fails the test, and whatever was left in the buffer is
// returned.
std::string Stored(SystemPreferences& preferences)
{
    std::string buffer;
    EXPECT_TRUE(preferences.WriteToBuffer(buffer));
    return buffer;
}

// Parses what was stored, for the tests that look at single fields.
StoredPreferences StoredMessage(SystemPreferences& preferences)
{
    StoredPreferences message;
    EXPECT_TRUE(message.ParseFromString(Stored(preferences)));
    return message;
}

// Reads the message through the same buffer path that a stored file takes.
bool Read(SystemPreferences& preferences, const StoredPreferences& message)
{
    return preferences.ReadFromBuffer(message.SerializeAsString());
}

MidiMessage SysEx(std::vector<uint8_t> bytes)
{
    // The length comes from the vector, so an empty vector gives an empty message.
    return MidiMessage(bytes.data(), static_cast<int32_t>(bytes.size()));
}

/** An engine on a temporary root, with a product that offers both options unless told otherwise. */
class SystemPreferencesTest : public ::testing::Test
{
protected:
    // The temporary folder comes first, so the engine's storage root exists when the engine is
    // built, and the engine is gone before the folder.
    TempFolder folder;
    TestEngine engine{folder.path.string()};
    // Both options and the SysEx entry start on. Tests change the fields before they build any
    // preferences.
    OptionsProduct product{true, true, true};
};

} // namespace

//==============================================================================
TEST(SystemPreferencesChildren, TheProductDecidesTheOptionalSettings)
{
    // Every setting in child order. The two optional ones are removed below for the cases that
    // lack them.
    const std::vector<std::string> all = {"Server Name",
                                          "Ad-hoc SSID",
                                          "Update Network IP Address",
                                          "Network IP Address",
                                          "Network IP Node",
                                          "CMT ID",
                                          "Master Tune",
                                          "Global Channel",
                                          "Local Control",
                                          "Midi Clock Source",
                                          "ZQJ Hold Time",
                                          "Using Ext Clock",
                                          "Auto Power Off",
                                          "Auto LCD Dark State",
                                          "USB Gadget Mode",
                                          "Velocity Curve",
                                          "Aftertouch Curve",
                                          "Aftertouch Source",
                                          "Convert Position",
                                          "Transpose",
                                          "Octave Shift",
                                          "Patch/Prog/Perf Transpose",
                                          "Use Global Scale",
                                          "Scale List",
                                          "Scale",
                                          "Orbik Physics CC Assignment",
                                          "Debug Settings",
                                          "Version"};
    struct Case
    {
        bool convert, physics;
        int32_t count;
    };
    // 26 settings with neither option, 28 with both, and 27 with one.
    for (const Case& c :
         {Case{false, false, 26}, Case{true, true, 28}, Case{true, false, 27}, Case{false, true, 27}})
    {
        SCOPED_TRACE(testing::Message() << "convert " << c.convert << " physics " << c.physics);
        auto context = ModelTesting::MakeEngineContext();
        // Built before the preferences, whose children depend on the product.
        OptionsProduct product(c.convert, c.physics, false);
        SystemPreferences preferences(context.get());
        EXPECT_STREQ(preferences.GetName(), "System Preferences");
        // Constructing the preferences installs them as the context's source.
        EXPECT_EQ(context->GetSystemPreferencesSource(), &preferences);

        std::vector<std::string> expected;
        for (const std::string& name : all)
            if ((c.convert || name != "Convert Position") &&
                (c.physics || name != "Orbik Physics CC Assignment"))
                expected.push_back(name);
        std::vector<std::string> names;
        for (int32_t i = 0; i < preferences.GetNumChildren(); ++i)
            names.emplace_back(preferences.GetChild(i)->GetName());
        EXPECT_EQ(preferences.GetNumChildren(), c.count);
        EXPECT_EQ(names, expected);

        // These settings start disabled, while the server name is editable.
        for (const char* name :
             {"Network IP Address", "Using Ext Clock", "Auto LCD Dark State", "Scale List", "Scale"})
            EXPECT_FALSE(Setting(preferences, name).IsEnabled()) << name;
        EXPECT_TRUE(Setting(preferences, "Server Name").IsEnabled());
        EXPECT_GE(IntOf(preferences, "CMT ID"), 0);
        EXPECT_LE(IntOf(preferences, "CMT ID"), 255);
        // The assignment starts at 1 with the physics list and 0 without it.
        EXPECT_EQ(preferences.GetOrbikPhysicsCcAssignment(), c.physics ? 1 : 0);
        EXPECT_EQ(&Setting(preferences, "Debug Settings"), &preferences.GetDebugSettings());
        EXPECT_NE(dynamic_cast<VersionInformation*>(&Setting(preferences, "Version")), nullptr);

        const StoredPreferences stored = StoredMessage(preferences);
        // An optional setting is stored only when the product has it.
        EXPECT_EQ(stored.has_midi_convert_position(), c.convert);
        EXPECT_EQ(stored.has_orbik_physics_midi_protocol(), c.physics);
    }
}

TEST(SystemPreferencesChildren, FreshSettingsHoldTheirUsualValues)
{
    auto context = ModelTesting::MakeEngineContext();
    OptionsProduct product(true, true, true);
    SystemPreferences preferences(context.get());
    const std::vector<std::pair<const char*, int32_t>> values = {{"Update Network IP Address", 0},
                                                                 {"Network IP Node", 1},
                                                                 {"Master Tune", 0},
                                                                 {"Global Channel", 0},
                                                                 {"Local Control", 1},
                                                                 {"Midi Clock Source", 3},
                                                                 {"ZQJ Hold Time", 10},
                                                                 {"Using Ext Clock", 0},
                                                                 {"Auto Power Off", 1},
                                                                 {"Auto LCD Dark State", 0},
                                                                 {"USB Gadget Mode", 1},
                                                                 {"Velocity Curve", 3},
                                                                 {"Aftertouch Curve", 2},
                                                                 {"Aftertouch Source", 3},
                                                                 {"Convert Position", 0},
                                                                 {"Transpose", 0},
                                                                 {"Octave Shift", 0},
                                                                 {"Patch/Prog/Perf Transpose", 0},
                                                                 {"Use Global Scale", 0},
                                                                 {"Scale", 0},
                                                                 {"Orbik Physics CC Assignment", 1}};
    for (const auto& [name, value] : values)
        EXPECT_EQ(IntOf(preferences, name), value) << name;
    EXPECT_EQ(Setting(preferences, "Server Name").GetValue().ToText(), "");
    EXPECT_EQ(preferences.GetLastSelectedPerformance(), 0);
    // 10 half-seconds is 5 s. 3750 blocks of 64 frames is 240000 frames, which is 48000 per
    // second.
    EXPECT_EQ(preferences.GetZqjHoldTimeInBlocks(), 3750) << "5 seconds of 64-frame blocks";
    EXPECT_EQ(preferences.GetAftertouchSource(), 3);
    // With auto power off on, the time is 240 minutes. Setting it to 0 below gives 0.
    EXPECT_EQ(preferences.GetAutoPowerOffMinutes(), 240);
    EXPECT_STREQ(Setting(preferences, "Aftertouch Source").GetParameterDescriptor()->GetName(),
                 "Aftertouch CSourceurve");
    EXPECT_STREQ(Setting(preferences, "Orbik Physics CC Assignment").GetParameterDescriptor()->GetName(),
                 "Orbik Physics MIDI Protocol");

    Set(preferences, "Auto Power Off", 0);
    EXPECT_EQ(preferences.GetAutoPowerOffMinutes(), 0);
    Set(preferences, "Master Tune", -25);
    // Master tune holds cents, so -25 cents is -0.25 semitones.
    EXPECT_FLOAT_EQ(preferences.GetMasterTuneSemitones(), -0.25f);
    // Each half-second is 375 blocks: 0 gives 0, 1 gives 375, and 120 gives 120 x 375 = 45000.
    for (const auto& [halves, blocks] :
         std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {1, 375}, {120, 45000}})
    {
        Set(preferences, "ZQJ Hold Time", halves);
        EXPECT_EQ(preferences.GetZqjHoldTimeInBlocks(), blocks) << halves;
    }

    // A fresh random byte; most of them differ from the one before.
    int32_t changes = 0;
    // Sixteen draws, with the test asking for at least one change, so an equal draw now and then
    // does not fail it.
    for (int i = 0; i < 16; ++i)
    {
        const int32_t before = IntOf(preferences, "CMT ID");
        preferences.RandomizeCmtId();
        EXPECT_GE(IntOf(preferences, "CMT ID"), 0);
        EXPECT_LE(IntOf(preferences, "CMT ID"), 255);
        changes += IntOf(preferences, "CMT ID") != before;
        // The static random byte is checked for the same 0 to 255 range.
        const int32_t byte = SystemPreferences::MakeRandomByte();
        EXPECT_TRUE(byte >= 0 && byte <= 255) << byte;
    }
    EXPECT_GT(changes, 0);
}

TEST(SystemPreferencesChildren, ThePhysicsListHasTheSysExEntryOnlyWithItsProtocol)
{
    for (const bool sysEx : {false, true})
    {
        auto context = ModelTesting::MakeEngineContext();
        OptionsProduct product(true, true, sysEx);
        SystemPreferences preferences(context.get());
        ServerObject& assignment = Setting(preferences, "Orbik Physics CC Assignment");
        // With the SysEx protocol, the list runs to index 5. Without it, the top is 4 and index 5
        // has no text.
        EXPECT_EQ(assignment.GetParameterDescriptor()->GetMaxInt(), sysEx ? 5 : 4);
        EXPECT_EQ(assignment.GetValueAsText(Value(5)), sysEx ? "18-19 + SysEx" : "");
        EXPECT_EQ(assignment.GetValueAsText(Value(1)), "18-20, 105-110");

        // The modulator reads the list index, which differs from the stored number.
        Set(preferences, "Orbik Physics CC Assignment", 5);
        // Without the SysEx entry, setting 5 stops at the top of the list, 4.
        EXPECT_EQ(preferences.GetOrbikPhysicsCcAssignment(), sysEx ? 5 : 4);
        // Index 5 is stored as protocol 1 when the entry exists. Without it, index 4 is stored as
        // protocol 5.
        EXPECT_EQ(StoredMessage(preferences).orbik_physics_midi_protocol().value(), sysEx ? 1 : 5);
    }
}

//==============================================================================
TEST(SystemPreferencesTexts, MasterTuneShowsCentsAndThePitchOfA)
{
    auto context = ModelTesting::MakeEngineContext();
    SystemPreferences preferences(context.get());
    ServerObject& tune = Setting(preferences, "Master Tune");
    // The pitch of A is 440 x 2^(cents/1200): +10 cents gives 442.55 Hz, and -50 cents gives
    // 427.47 Hz.
    const std::vector<std::pair<int32_t, std::string>> texts = {{0, "0 cents (440.00 Hz)"},
                                                                {10, "+10 cents (442.55 Hz)"},
                                                                {-50, "-50 cents (427.47 Hz)"},
                                                                {50, "+50 cents (452.89 Hz)"}};
    for (const auto& [cents, text] : texts)
        EXPECT_EQ(tune.GetValueAsText(Value(cents)), text) << cents;

    struct Parse
    {
        const char* text;
        int32_t cents;
    };
    // Text reads the leading number as cents, and the Hz part is ignored. Values beyond ±50 stop
    // at the ends, so 400 becomes 50. Each row starts from 0, and "abc" ends at 0.
    for (const Parse& row : {Parse{"+10 cents (442.55 Hz)", 10}, Parse{"-7", -7}, Parse{"25 cents", 25},
                             Parse{"400", 50}, Parse{"-400", -50}, Parse{"abc", 0}})
    {
        tune.SetValueFromText(row.text, ServerObject::directChangeMode);
        EXPECT_EQ(tune.GetValue().GetInt(), row.cents) << row.text;
        tune.SetValue(Value(0), ServerObject::directChangeMode);
    }
    // Stored as a float count of cents.
    EXPECT_EQ(StoredMessage(preferences).master_tune_cents().value(), 0.0f);
    Set(preferences, "Master Tune", -12);
    EXPECT_EQ(StoredMessage(preferences).master_tune_cents().value(), -12.0f);
}

TEST(SystemPreferencesTexts, HoldTimeCountsHalfSeconds)
{
    auto context = ModelTesting::MakeEngineContext();
    SystemPreferences preferences(context.get());
    ServerObject& hold = Setting(preferences, "ZQJ Hold Time");
    // The value counts half-seconds. Below 2 the text is in milliseconds; from 2 on it is in
    // seconds, with a half shown as .5.
    const std::vector<std::pair<int32_t, std::string>> texts = {
        {0, "0 msec"}, {1, "500 msec"}, {2, "1 sec"}, {10, "5 sec"}, {119, "59.5 sec"}, {120, "60 sec"}};
    for (const auto& [halves, text] : texts)
        EXPECT_EQ(hold.GetValueAsText(Value(halves)), text) << halves;

    // Typed times count whole half-seconds; beyond the range they stop at its ends.
    struct Parse
    {
        const char* text;
        int32_t halves;
    };
    // Each row starts from 7, so a read that changes nothing would show. 750 msec is 1.5 halves
    // and gives 1, and 1.9 s is 3.8 halves and gives 3. 999 s and an overlong number stop at 120,
    // and text with no number gives 0.
    for (const Parse& row : {Parse{"750 msec", 1}, Parse{"2.5", 5}, Parse{"2.5 sec", 5}, Parse{"1.9", 3},
                             Parse{"499 msec", 0}, Parse{"1000 msec", 2}, Parse{"999", 120},
                             Parse{"99999999999999999999", 120}, Parse{"sec", 0}, Parse{"", 0}})
    {
        // The value 7 is set before every row, so each parse is seen on its own.
        hold.SetValue(Value(7), ServerObject::directChangeMode);
        hold.SetValueFromText(row.text, ServerObject::directChangeMode);
        EXPECT_EQ(hold.GetValue().GetInt(), row.halves) << row.text;
    }

    // Stored in seconds; a stored time reads back rounded.
    Set(preferences, "ZQJ Hold Time", 1);
    // One half-second is stored as 0.5 s.
    EXPECT_EQ(StoredMessage(preferences).zqj_hold_time_seconds().value(), 0.5f);
    StoredPreferences message;
    // Stored seconds round to the nearest half: 0.75 s (1.5 halves) gives 2, and 0.7 s (1.4
    // halves) gives 1. 61 s stops at 120, and a negative time stops at 0.
    for (const auto& [seconds, halves] :
         std::vector<std::pair<float, int32_t>>{{0.75f, 2}, {0.7f, 1}, {61.0f, 120}, {-3.0f, 0}})
    {
        message.mutable_zqj_hold_time_seconds()->set_value(seconds);
        ASSERT_TRUE(Read(preferences, message));
        EXPECT_EQ(IntOf(preferences, "ZQJ Hold Time"), halves) << seconds;
    }
}

//==============================================================================
TEST(SystemPreferencesStorage, EverySettingSurvivesARoundTrip)
{
    auto context = ModelTesting::MakeEngineContext();
    OptionsProduct product(true, true, true);
    // All optional settings are present, so the round trip covers them too.
    SystemPreferences source(context.get());

    // The debug settings store three of their settings; the product type is not theirs to keep.
    StoredPreferences withDebug;
    withDebug.mutable_debug_settings()->set_keyboard_type(
        ZelmProtocolMessage::DebugSettings::KEYBOARD_TYPE_KEYBED_2_61);
    withDebug.mutable_debug_settings()->set_product_type("Bench");
    withDebug.mutable_debug_settings()->set_always_load_original_program(true);
    // Two scale entries, so after the read the list is enabled and holds two children.
    withDebug.add_scale_and_key()->mutable_base_key()->set_value(4);
    withDebug.add_scale_and_key()->mutable_base_key()->set_value(9);
    ASSERT_TRUE(Read(source, withDebug));

    SetText(source, "Server Name", "Studio");
    SetText(source, "Ad-hoc SSID", "Link");
    const std::vector<std::pair<const char*, int32_t>> values = {{"Network IP Node", 42},
                                                                 {"CMT ID", 17},
                                                                 {"Master Tune", -33},
                                                                 {"Global Channel", 9},
                                                                 {"Local Control", 0},
                                                                 {"Midi Clock Source", 2},
                                                                 {"ZQJ Hold Time", 7},
                                                                 {"Auto Power Off", 0},
                                                                 {"Velocity Curve", 8},
                                                                 {"Aftertouch Curve", 6},
                                                                 {"Aftertouch Source", 1},
                                                                 {"Convert Position", 1},
                                                                 {"Transpose", -5},
                                                                 {"Octave Shift", 3},
                                                                 {"Patch/Prog/Perf Transpose", 1},
                                                                 {"Use Global Scale", 1},
                                                                 {"Scale", 1},
                                                                 {"Orbik Physics CC Assignment", 3}};
    for (const auto& [name, value] : values)
        Set(source, name, value);
    // Set apart from the list because it does not survive: it is not stored and always reads back
    // as 1.
    Set(source, "USB Gadget Mode", 0);

    // The copy reads the stored buffer and must show each value set above.
    const std::string buffer = Stored(source);
    SystemPreferences copy(context.get());
    ASSERT_TRUE(copy.ReadFromBuffer(buffer));
    for (const auto& [name, value] : values)
        EXPECT_EQ(IntOf(copy, name), value) << name;
    EXPECT_EQ(IntOf(copy, "USB Gadget Mode"), 1) << "always read as NCM";
    EXPECT_EQ(Setting(copy, "Server Name").GetValue().ToText(), "Studio");
    EXPECT_EQ(Setting(copy, "Ad-hoc SSID").GetValue().ToText(), "Link");
    EXPECT_TRUE(Setting(copy, "Scale List").IsEnabled());
    ASSERT_EQ(Setting(copy, "Scale List").GetNumChildren(), 2);

    const StoredPreferences stored = StoredMessage(copy);
    ZelmProtocolMessage::DebugSettings expectedDebug = withDebug.debug_settings();
    // The read drops the product type, so the expected message leaves it out.
    expectedDebug.clear_product_type();
    EXPECT_EQ(stored.debug_settings().SerializeAsString(), expectedDebug.SerializeAsString());
    // The stored keyboard enum shows as 2 in the keyboard setting.
    EXPECT_EQ(
        dynamic_cast<ServerObject*>(copy.GetDebugSettings().FindChild("Keyboard Type"))->GetValue().GetInt(),
        2);
    EXPECT_TRUE(copy.AlwaysLoadsOriginalProgram());
    EXPECT_EQ(stored.scale_and_key(1).base_key().value(), 9);
    // The gadget mode field must be absent from what is stored. Reflection tests for it by its
    // name.
    EXPECT_FALSE(stored.GetReflection()->HasField(
        stored, StoredPreferences::descriptor()->FindFieldByName("usb_gadget_mode")));
    // Auto power off, set to 0, is stored as 0 minutes.
    EXPECT_EQ(stored.auto_power_off_minutes().value(), 0);
    EXPECT_EQ(buffer, Stored(copy)) << "the copy stores exactly what it read";
}

TEST(SystemPreferencesStorage, AnEmptyMessageResetsOnlyTheFieldsThatAreAlwaysRead)
{
    auto context = ModelTesting::MakeEngineContext();
    OptionsProduct product(true, true, true);
    SystemPreferences preferences(context.get());
    StoredPreferences scales;
    // One scale entry, so the empty read can be seen to clear the list.
    scales.add_scale_and_key();
    ASSERT_TRUE(Read(preferences, scales));
    SetText(preferences, "Server Name", "Studio");
    // These settings are left as they are by a read whose message lacks them.
    const std::vector<std::pair<const char*, int32_t>> kept = {{"Midi Clock Source", 1},
                                                               {"ZQJ Hold Time", 30},
                                                               {"Local Control", 0},
                                                               {"Auto Power Off", 0},
                                                               {"Velocity Curve", 0},
                                                               {"Aftertouch Curve", 7},
                                                               {"Aftertouch Source", 0},
                                                               {"CMT ID", 99},
                                                               {"Convert Position", 1},
                                                               {"Patch/Prog/Perf Transpose", 1},
                                                               {"Orbik Physics CC Assignment", 4}};
    for (const auto& [name, value] : kept)
        Set(preferences, name, value);
    // A read always sets these, to their defaults when the message lacks them.
    const std::vector<std::pair<const char*, int32_t>> reset = {
        {"Master Tune", 20},  {"Global Channel", 4},   {"Use Global Scale", 1}, {"Transpose", 2},
        {"Octave Shift", -1}, {"Network IP Node", 77}, {"USB Gadget Mode", 0}};
    for (const auto& [name, value] : reset)
        Set(preferences, name, value);

    // An empty buffer parses as a message with no fields.
    ASSERT_TRUE(preferences.ReadFromBuffer(""));
    for (const auto& [name, value] : kept)
        EXPECT_EQ(IntOf(preferences, name), value) << name;
    EXPECT_EQ(IntOf(preferences, "Master Tune"), 0);
    EXPECT_EQ(IntOf(preferences, "Global Channel"), 0);
    EXPECT_EQ(IntOf(preferences, "Use Global Scale"), 0);
    EXPECT_EQ(IntOf(preferences, "Transpose"), 0);
    EXPECT_EQ(IntOf(preferences, "Octave Shift"), 0);
    EXPECT_EQ(IntOf(preferences, "Network IP Node"), 1) << "0 is clipped to the first node";
    // USB gadget mode is always read as 1.
    EXPECT_EQ(IntOf(preferences, "USB Gadget Mode"), 1);
    EXPECT_EQ(Setting(preferences, "Server Name").GetValue().ToText(), "");
    EXPECT_EQ(Setting(preferences, "Scale List").GetNumChildren(), 0);
    EXPECT_FALSE(Setting(preferences, "Scale List").IsEnabled());
}

TEST(SystemPreferencesStorage, StoredNumbersOutsideTheListsAndRangesAreMended)
{
    struct Case
    {
        const char* name;
        bool sysEx;
        std::function<void(StoredPreferences&)> store;
        const char* setting;
        int32_t expected;
    };
    // Each case stores one out-of-range field and names the value the setting must show after the
    // read. Numbers beyond a range stop at its nearest end, so channel 99 becomes 15, node 300
    // becomes 254 and node 0 becomes 1. An unknown list entry takes a fixed value, so velocity
    // curve 42 becomes 3. Any positive power-off time reads as on. A NaN tuning gives 0.
    const std::vector<Case> cases = {
        {"unknown velocity curve", true,
         [](StoredPreferences& m) { m.mutable_velocity_curve_index()->set_value(42); }, "Velocity Curve", 3},
        {"unknown aftertouch curve", true,
         [](StoredPreferences& m) { m.mutable_aftertouch_curve()->set_value(-1); }, "Aftertouch Curve", 2},
        {"unknown aftertouch source", true,
         [](StoredPreferences& m) { m.mutable_aftertouch_source()->set_value(4); }, "Aftertouch Source", 3},
        {"unknown clock source", true,
         [](StoredPreferences& m) { m.mutable_midi_clock_source()->set_value(9); }, "Midi Clock Source", 0},
        {"unknown convert position", true,
         [](StoredPreferences& m) { m.mutable_midi_convert_position()->set_value(7); }, "Convert Position",
         0},
        {"SysEx protocol with its entry", true,
         [](StoredPreferences& m) { m.mutable_orbik_physics_midi_protocol()->set_value(1); },
         "Orbik Physics CC Assignment", 5},
        {"SysEx protocol without its entry", false,
         [](StoredPreferences& m) { m.mutable_orbik_physics_midi_protocol()->set_value(1); },
         "Orbik Physics CC Assignment", 4},
        {"unknown physics protocol", true,
         [](StoredPreferences& m) { m.mutable_orbik_physics_midi_protocol()->set_value(9); },
         "Orbik Physics CC Assignment", 1},
        {"physics protocol 2C", true,
         [](StoredPreferences& m) { m.mutable_orbik_physics_midi_protocol()->set_value(4); },
         "Orbik Physics CC Assignment", 3},
        {"any power-off time", true,
         [](StoredPreferences& m) { m.mutable_auto_power_off_minutes()->set_value(30); }, "Auto Power Off",
         1},
        {"negative power-off time", true,
         [](StoredPreferences& m) { m.mutable_auto_power_off_minutes()->set_value(-30); }, "Auto Power Off",
         0},
        {"channel beyond 16", true,
         [](StoredPreferences& m) { m.mutable_global_midi_channel()->set_value(99); }, "Global Channel", 15},
        {"huge tuning", true, [](StoredPreferences& m) { m.mutable_master_tune_cents()->set_value(1e30f); },
         "Master Tune", 50},
        {"tuning not a number", true,
         [](StoredPreferences& m)
         { m.mutable_master_tune_cents()->set_value(std::numeric_limits<float>::quiet_NaN()); },
         "Master Tune", 0},
        {"infinite hold", true,
         [](StoredPreferences& m)
         { m.mutable_zqj_hold_time_seconds()->set_value(std::numeric_limits<float>::infinity()); },
         "ZQJ Hold Time", 120},
        {"node 0", true, [](StoredPreferences& m) { m.mutable_network_node()->set_value(0); },
         "Network IP Node", 1},
        {"node 300", true, [](StoredPreferences& m) { m.mutable_network_node()->set_value(300); },
         "Network IP Node", 254},
        {"CMT ID 256", true, [](StoredPreferences& m) { m.mutable_cmt_id()->set_value(256); }, "CMT ID", 255},
        {"transpose beyond an octave", true,
         [](StoredPreferences& m) { m.mutable_transpose_semitones()->set_value(-40); }, "Transpose", -12},
        {"octave shift", true, [](StoredPreferences& m) { m.mutable_octave_shift()->set_value(5); },
         "Octave Shift", 4},
        {"scale beyond the list", true,
         [](StoredPreferences& m) { m.mutable_scale_selection()->set_value(3); }, "Scale", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto context = ModelTesting::MakeEngineContext();
        // A fresh context and product for each case, since the SysEx flag changes the physics
        // list.
        OptionsProduct product(true, true, c.sysEx);
        SystemPreferences preferences(context.get());
        StoredPreferences message;
        c.store(message);
        ASSERT_TRUE(Read(preferences, message));
        EXPECT_EQ(IntOf(preferences, c.setting), c.expected);
    }
}

TEST(SystemPreferencesStorage, HostileBuffersChangeNothingOrOnlyWhatTheyHold)
{
    auto context = ModelTesting::MakeEngineContext();
    OptionsProduct product(true, true, true);
    SystemPreferences preferences(context.get());
    SetText(preferences, "Server Name", "Studio");
    Set(preferences, "Master Tune", 12);
    Set(preferences, "Velocity Curve", 6);
    // A full stored buffer. Its truncations are fed to a second object below.
    const std::string good = Stored(preferences);

    // Every truncation either fails and changes nothing, or reads what it holds without harm.
    SystemPreferences reader(context.get());
    // Every prefix shorter than the whole. A prefix may end between fields and read, or cut a
    // field and fail.
    for (size_t length = 0; length < good.size(); ++length)
    {
        const std::string before = Stored(reader);
        // Only failed reads are checked, since a prefix that parses may change the settings it
        // holds.
        if (!reader.ReadFromBuffer(good.substr(0, length)))
        {
            EXPECT_EQ(Stored(reader), before) << "a failed read changed the object at length " << length;
        }
    }
    ASSERT_TRUE(reader.ReadFromBuffer(good));
    // After all the prefixes, the whole buffer still reads and stores back identically.
    EXPECT_EQ(Stored(reader), good);

    // Garbage: a field announced longer than the buffer, an invalid wire type, a varint that never ends.
    for (const std::string& garbage : {std::string("\x2A\x7F"
                                                   "abc",
                                                   5),
                                       std::string("\x0F\x01", 2), std::string(12, '\xFF')})
    {
        // Each garbage buffer fails, and the object keeps what the good buffer gave it.
        EXPECT_FALSE(reader.ReadFromBuffer(garbage));
        EXPECT_EQ(Stored(reader), good);
    }

    // An oversized name is cut at the name's limit, on a character boundary.
    StoredPreferences huge;
    // Far beyond the limit, so the name is cut to 256 characters.
    huge.set_server_name(std::string(100000, 'n'));
    // 255 single-byte characters, then one two-byte UTF-8 sequence. The 256-byte cut falls inside
    // that sequence, so all of it is dropped and 255 characters remain.
    huge.set_adhoc_ssid(std::string(255, 'x') + "\xC3\xA9");
    ASSERT_TRUE(Read(reader, huge));
    EXPECT_EQ(Setting(reader, "Server Name").GetValue().ToText(), std::string(256, 'n'));
    EXPECT_EQ(Setting(reader, "Ad-hoc SSID").GetValue().ToText(), std::string(255, 'x'));
}

TEST(SystemPreferencesStorage, RecallingTheDefaultsKeepsIdentityAndScales)
{
    auto context = ModelTesting::MakeEngineContext();
    OptionsProduct product(true, true, true);
    SystemPreferences preferences(context.get());
    StoredPreferences scales;
    scales.add_scale_and_key();
    // A CMT ID read from storage, to show that the recall keeps it.
    scales.mutable_cmt_id()->set_value(77);
    ASSERT_TRUE(Read(preferences, scales));
    SetText(preferences, "Server Name", "Studio");
    SetText(preferences, "Ad-hoc SSID", "Link");
    Set(preferences, "Update Network IP Address", 1);
    for (const char* name :
         {"Master Tune", "Global Channel", "Transpose", "Octave Shift", "Velocity Curve", "Aftertouch Curve",
          "Convert Position", "Use Global Scale", "Orbik Physics CC Assignment"})
        Set(preferences, name, 2);
    Set(preferences, "Local Control", 0);
    Set(preferences, "USB Gadget Mode", 0);

    // The recall resets the playing settings to what a fresh object holds. It keeps the names, the
    // network update switch, the CMT ID and the scale entry.
    EXPECT_TRUE(preferences.RecallDefaultSettings());
    // A fresh object on the same context gives the defaults to compare against.
    SystemPreferences fresh(context.get());
    for (const char* name :
         {"Network IP Node", "Master Tune", "Global Channel", "Local Control", "Midi Clock Source",
          "ZQJ Hold Time", "Auto Power Off", "USB Gadget Mode", "Velocity Curve", "Aftertouch Curve",
          "Aftertouch Source", "Convert Position", "Transpose", "Octave Shift", "Patch/Prog/Perf Transpose",
          "Use Global Scale", "Scale", "Orbik Physics CC Assignment"})
        EXPECT_EQ(IntOf(preferences, name), IntOf(fresh, name)) << name;
    EXPECT_EQ(Setting(preferences, "Server Name").GetValue().ToText(), "Studio");
    EXPECT_EQ(Setting(preferences, "Ad-hoc SSID").GetValue().ToText(), "Link");
    EXPECT_EQ(IntOf(preferences, "Update Network IP Address"), 1);
    EXPECT_EQ(IntOf(preferences, "CMT ID"), 77);
    EXPECT_EQ(Setting(preferences, "Scale List").GetNumChildren(), 1);
    // The list keeps its one entry but is disabled after the recall.
    EXPECT_FALSE(Setting(preferences, "Scale List").IsEnabled());
}

//==============================================================================
TEST(SystemPreferencesSysEx, TuningAndTransposeMessagesForThisDevice)
{
    auto context = ModelTesting::MakeEngineContext();
    SystemPreferences preferences(context.get());
    struct Case
    {
        const char* name;
        int32_t channel;
        std::vector<uint8_t> bytes;
        int32_t tune, transpose;
    };
    // Each case starts from tune 7 and transpose 5.
    const std::vector<Case> cases = {
        {"fine +50", 0, {0xF0, 0x7F, 0x7F, 0x04, 0x03, 0x00, 0x60, 0xF7}, 50, 5},
        {"fine centre", 0, {0xF0, 0x7F, 0x7F, 0x04, 0x03, 0x00, 0x40, 0xF7}, 0, 5},
        {"fine -1 cent", 0, {0xF0, 0x7F, 0x7F, 0x04, 0x03, 0x2E, 0x3F, 0xF7}, -1, 5},
        {"fine top clipped", 0, {0xF0, 0x7F, 0x7F, 0x04, 0x03, 0x7F, 0x7F, 0xF7}, 50, 5},
        {"fine bottom clipped", 0, {0xF0, 0x7F, 0x7F, 0x04, 0x03, 0x00, 0x00, 0xF7}, -50, 5},
        {"coarse centre", 0, {0xF0, 0x7F, 0x7F, 0x04, 0x04, 0x00, 0x40, 0xF7}, 7, 0},
        {"coarse -3, the fine part ignored", 0, {0xF0, 0x7F, 0x7F, 0x04, 0x04, 0x7F, 0x3D, 0xF7}, 7, -3},
        {"coarse clipped", 0, {0xF0, 0x7F, 0x7F, 0x04, 0x04, 0x00, 0x7F, 0xF7}, 7, 12},
        {"device 3 on channel 3", 3, {0xF0, 0x7F, 0x03, 0x04, 0x03, 0x00, 0x60, 0xF7}, 50, 5},
        {"device 3 on channel 0", 0, {0xF0, 0x7F, 0x03, 0x04, 0x03, 0x00, 0x60, 0xF7}, 7, 5},
        {"all devices on channel 3", 3, {0xF0, 0x7F, 0x7F, 0x04, 0x04, 0x00, 0x41, 0xF7}, 7, 1},
        {"longer message", 0, {0xF0, 0x7F, 0x7F, 0x04, 0x04, 0x00, 0x42, 0x00, 0x00, 0xF7}, 7, 2},
        {"truncated", 0, {0xF0, 0x7F, 0x7F, 0x04, 0x03, 0x00, 0x60}, 7, 5},
        {"empty", 0, {}, 7, 5},
        {"other sub-id", 0, {0xF0, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x60, 0xF7}, 7, 5},
        {"other category", 0, {0xF0, 0x7F, 0x7F, 0x03, 0x03, 0x00, 0x60, 0xF7}, 7, 5},
        {"non-real-time", 0, {0xF0, 0x7E, 0x7F, 0x04, 0x03, 0x00, 0x60, 0xF7}, 7, 5},
        {"no SysEx start", 0, {0xF1, 0x7F, 0x7F, 0x04, 0x03, 0x00, 0x60, 0xF7}, 7, 5},
        {"value byte with bit 7", 0, {0xF0, 0x7F, 0x7F, 0x04, 0x04, 0x00, 0xFF, 0xF7}, 7, 5},
        {"low byte with bit 7", 0, {0xF0, 0x7F, 0x7F, 0x04, 0x03, 0x80, 0x60, 0xF7}, 7, 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The global channel decides which device number a message must carry; 0x7F reaches every
        // device.
        Set(preferences, "Global Channel", c.channel);
        Set(preferences, "Master Tune", 7);
        Set(preferences, "Transpose", 5);
        // A rejected message leaves both values at 7 and 5.
        preferences.HandleDeviceControlSysEx(SysEx(c.bytes));
        EXPECT_EQ(IntOf(preferences, "Master Tune"), c.tune);
        EXPECT_EQ(IntOf(preferences, "Transpose"), c.transpose);
    }
}

//==============================================================================
TEST_F(SystemPreferencesTest, ABurstOfChangesIsWrittenOnceASecondAfterTheLast)
{
    CountingPreferences preferences(engine.GetContextPointer());
    // The file lies under the engine's storage root in the temporary folder.
    const std::filesystem::path file = SystemPreferences::GetPreferencesFilePath();
    EXPECT_EQ(file, folder.path / "Internal" / "Corvane.preferences");

    // Changes come 600 ms apart. Each restarts the one-second wait, so the write comes 1000 ms
    // after the third change, 2200 ms in all.
    Set(preferences, "Master Tune", 5);
    engine.timers.Advance(600);
    Set(preferences, "Transpose", -2);
    engine.timers.Advance(600);
    Set(preferences, "Use Global Scale", 1);
    engine.timers.Advance(999);
    EXPECT_EQ(preferences.writes, 0) << "each change restarts the second";
    // Nothing reaches the disk before the timer fires.
    EXPECT_FALSE(std::filesystem::exists(file));
    engine.timers.Advance(1);
    EXPECT_EQ(preferences.writes, 1);
    engine.timers.Advance(10000);
    EXPECT_EQ(preferences.writes, 1) << "one write per burst";

    // What was written reads back.
    CountingPreferences reloaded(engine.GetContextPointer());
    // A second object reads the file the timer wrote.
    ASSERT_TRUE(reloaded.ReadPreferences());
    EXPECT_EQ(IntOf(reloaded, "Master Tune"), 5);
    EXPECT_EQ(IntOf(reloaded, "Transpose"), -2);
    EXPECT_EQ(IntOf(reloaded, "Use Global Scale"), 1);
    engine.timers.Advance(10000);
    EXPECT_EQ(reloaded.writes, 0) << "a read schedules no write";
}

TEST_F(SystemPreferencesTest, TheExternalClockStatusIsShownOnTheTimerThreadAndNeverWritten)
{
    CountingPreferences preferences(engine.GetContextPointer());
    // The context's external clock meter is the "Using Ext Clock" setting itself.
    TimedMeterValue* status = engine.GetContext().GetExternalClockMeter();
    ASSERT_EQ(status, &Setting(preferences, "Using Ext Clock"));
    // The sync manager leaves the status in the meter; the meter's tick shows it.
    for (const int32_t following : {1, 0, 1})
    {
        // A figure stored in the meter shows in the setting after one timer interval.
        status->StoreFigure(following);
        engine.timers.Advance(SystemPreferences::usingExtClockIntervalMilliseconds);
        EXPECT_EQ(IntOf(preferences, "Using Ext Clock"), following);
    }
    engine.timers.Advance(10000);
    EXPECT_EQ(preferences.writes, 0) << "the status is not stored, so its changes leave nothing to write";
}

TEST_F(SystemPreferencesTest, AReadNeverRestartsTheWriteTimer)
{
    CountingPreferences preferences(engine.GetContextPointer());
    StoredPreferences changed;
    changed.mutable_use_scale_selector()->set_value(true);
    changed.mutable_velocity_curve_index()->set_value(5);
    changed.set_server_name("Read");
    changed.add_scale_and_key()->mutable_base_key()->set_value(3);

    // Reading and recalling the defaults change settings without scheduling a write.
    ASSERT_TRUE(Read(preferences, changed));
    ASSERT_TRUE(preferences.RecallDefaultSettings());
    engine.timers.Advance(5000);
    EXPECT_EQ(preferences.writes, 0);

    // A change, then reads while its second runs: the write comes a second after the change.
    Set(preferences, "Use Global Scale", 1);
    engine.timers.Advance(700);
    // A read 700 ms into the change's second does not restart it, so the write still lands at 1000
    // ms.
    ASSERT_TRUE(Read(preferences, changed));
    engine.timers.Advance(299);
    EXPECT_EQ(preferences.writes, 0);
    engine.timers.Advance(1);
    EXPECT_EQ(preferences.writes, 1);

    // A SysEx change is a change like any other.
    preferences.HandleDeviceControlSysEx(SysEx({0xF0, 0x7F, 0x7F, 0x04, 0x03, 0x00, 0x50, 0xF7}));
    engine.timers.Advance(1000);
    EXPECT_EQ(preferences.writes, 2);

    // A scale entry of the preferences persists with them.
    Setting(preferences, "Scale List")
        .GetChildAt(0)
        ->FindChild("Base Key")
        ->SetValue(Value(5), ServerObject::directChangeMode);
    engine.timers.Advance(1000);
    EXPECT_EQ(preferences.writes, 3);
}

TEST_F(SystemPreferencesTest, AFirstStartWritesTheFileAndReportsNothing)
{
    // No file and no backup is how every root starts: there is nothing to restore and nothing to
    // back up.
    const std::string file = SystemPreferences::GetPreferencesFilePath().string();
    // Captured to show that a first start prints nothing to the error stream.
    testing::internal::CaptureStderr();
    CountingPreferences preferences(engine.GetContextPointer());
    // The read fails without a file, and with no backup there is nothing to fall back on.
    EXPECT_FALSE(preferences.ReadPreferences()) << "no file yet";
    Set(preferences, "Global Channel", 4);
    engine.timers.Advance(1000);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(preferences.writes, 1);
    // A first write leaves neither a backup nor a temporary file behind.
    EXPECT_FALSE(std::filesystem::exists(file + ".bak"));
    EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));

    CountingPreferences reloaded(engine.GetContextPointer());
    ASSERT_TRUE(reloaded.ReadPreferences());
    EXPECT_EQ(reloaded.GetGlobalMidiChannel(), 4);
}

TEST_F(SystemPreferencesTest, AFileThatDoesNotReadFallsBackToItsBackup)
{
    CountingPreferences preferences(engine.GetContextPointer());
    const std::string file = SystemPreferences::GetPreferencesFilePath().string();
    EXPECT_FALSE(preferences.ReadPreferences()) << "no file yet";

    Set(preferences, "Global Channel", 6);
    preferences.WritePreferences();
    // The good file is copied as the backup, then the file itself is overwritten with bytes that
    // do not parse.
    std::filesystem::copy_file(file, file + ".bak");
    ObjectTesting::WriteFileBytes(file, "not a preferences file");

    CountingPreferences reloaded(engine.GetContextPointer());
    // The read falls back to the backup and finds channel 6.
    ASSERT_TRUE(reloaded.ReadPreferences());
    EXPECT_EQ(reloaded.GetGlobalMidiChannel(), 6);

    // Bytes that do not read as preferences, and no backup this time.
    ObjectTesting::WriteFileBytes(file, std::string("\x0A\xFF\xFF", 3));
    std::filesystem::remove(file + ".bak");
    Set(reloaded, "Global Channel", 2);
    // With nothing readable, the read fails and leaves the channel set just before.
    EXPECT_FALSE(reloaded.ReadPreferences());
    EXPECT_EQ(reloaded.GetGlobalMidiChannel(), 2) << "a file that does not read changes nothing";
}

TEST_F(SystemPreferencesTest, AFailedSaveIsReportedAndLeavesTheFileBeforeItWhole)
{
    using Step = ObjectFileTesting::FailingFileOperations::Step;
    CountingPreferences preferences(engine.GetContextPointer());
    const std::string file = SystemPreferences::GetPreferencesFilePath().string();
    Set(preferences, "Global Channel", 6);
    // The saved file that every failing save must leave as it is.
    ASSERT_TRUE(preferences.WritePreferences());
    const std::string saved = ObjectTesting::ReadFileBytes(file);

    struct Case
    {
        const char* name;
        Step failing;
        bool canExchange;
    };
    const Case cases[] = {
        {"the new file does not reach the storage", Step::sync, true},
        {"the new file cannot take the old one's name", Step::exchange, true},
        {"the old file cannot become the backup", Step::renameToBackup, true},
        {"the old file cannot be copied for the backup", Step::copyToBackup, false},
        {"the new file cannot be renamed into place", Step::renameIntoPlace, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Set(preferences, "Global Channel", 9);
        {
            // Active only within this block, so the checks after it use the real file operations.
            ObjectFileTesting::FailingFileOperations failing(c.failing, c.canExchange);
            testing::internal::CaptureStderr();
            EXPECT_FALSE(preferences.WritePreferences());
            const std::string said = testing::internal::GetCapturedStderr();
            // The report names the file's path.
            EXPECT_NE(said.find("Cannot save the system preferences: " + file), std::string::npos) << said;
        }
        EXPECT_EQ(ObjectTesting::ReadFileBytes(file), saved);
        EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
        CountingPreferences reloaded(engine.GetContextPointer());
        ASSERT_TRUE(reloaded.ReadPreferences());
        // The old file still reads with channel 6, not the 9 of the failed save.
        EXPECT_EQ(reloaded.GetGlobalMidiChannel(), 6);
    }
}

//==============================================================================
TEST_F(SystemPreferencesTest, ChangesReachTheSoundingPerformancesOnlyWhileAudioRuns)
{
    SystemPreferences preferences(engine.GetContextPointer());
    RecordingHost host;
    // The host records what the preferences ask of the engine.
    preferences.SetHost(&host);

    // Before the first block nothing sounds.
    Set(preferences, "Local Control", 0);
    Set(preferences, "Convert Position", 1);
    Set(preferences, "Orbik Physics CC Assignment", 2);
    EXPECT_EQ(host.playStateResets + host.polyPressureClears + host.physicsResets, 0);

    // After one block the engine counts as running, and changes reach the host.
    engine.RunBlocks(1);
    Set(preferences, "Local Control", 1);
    EXPECT_EQ(host.playStateResets, 0) << "switching local control on ends nothing";
    Set(preferences, "Local Control", 0);
    // Only switching local control off resets the play state.
    EXPECT_EQ(host.playStateResets, 1);

    Set(preferences, "Convert Position", 0);
    // Switching the conversion off clears poly pressure once.
    EXPECT_EQ(host.polyPressureClears, 1);
    Set(preferences, "Transpose", 3);
    Set(preferences, "Octave Shift", 1);
    EXPECT_EQ(host.polyPressureClears, 1) << "before MIDI conversion the notes keep their pressure";
    Set(preferences, "Convert Position", 1);
    Set(preferences, "Transpose", 4);
    Set(preferences, "Octave Shift", 2);
    // With the conversion on, switching it on and each of the two shifts clear pressure: 1 + 3 =
    // 4.
    EXPECT_EQ(host.polyPressureClears, 4);

    Set(preferences, "Orbik Physics CC Assignment", 3);
    // A new physics assignment resets the physics MIDI state.
    EXPECT_EQ(host.physicsResets, 1);
    // Cleared before the host, declared later, goes out of scope.
    preferences.SetHost(nullptr);
}

TEST_F(SystemPreferencesTest, TransposeClearsPressureWhenTheProductHasNoConversionSetting)
{
    // Set before the preferences are built, so they have no conversion setting.
    product.convertPosition = false;
    SystemPreferences preferences(engine.GetContextPointer());
    RecordingHost host;
    preferences.SetHost(&host);
    engine.RunBlocks(1);
    Set(preferences, "Transpose", 3);
    // Without that setting, a transpose change alone clears pressure.
    EXPECT_EQ(host.polyPressureClears, 1);
    preferences.SetHost(nullptr);
}

TEST_F(SystemPreferencesTest, TheServerNameIsPublishedTwoSecondsAfterItsLastChange)
{
    SystemPreferences preferences(engine.GetContextPointer());
    RecordingHost host;
    preferences.SetHost(&host);
    SetText(preferences, "Server Name", "First");
    // At 1500 ms after the first name, the second name restarts the two seconds.
    engine.timers.Advance(1500);
    SetText(preferences, "Server Name", "Second");
    engine.timers.Advance(1999);
    EXPECT_TRUE(host.serverNames.empty());
    engine.timers.Advance(1);
    // Only the last name is published, 2000 ms after it was set.
    EXPECT_EQ(host.serverNames, std::vector<std::string>{"Second"});
    engine.timers.Advance(10000);
    EXPECT_EQ(host.serverNames.size(), 1u) << "the timer stops itself";

    // Publishing by hand sends the current name again.
    preferences.PublishServerName();
    EXPECT_EQ(host.serverNames.back(), "Second");
    preferences.SetHost(nullptr);
    preferences.PublishServerName(); // no server: nothing happens
}

TEST_F(SystemPreferencesTest, AProductMayNameTheServerAfterTheNetworkNode)
{
    product.derivesName = true;
    SystemPreferences preferences(engine.GetContextPointer());
    // Setting the node renames the server at once.
    Set(preferences, "Network IP Node", 12);
    EXPECT_EQ(Setting(preferences, "Server Name").GetValue().ToText(), "Node 12");

    // The read names the server after the node it read, once it has read everything.
    StoredPreferences stored;
    stored.set_server_name("Stored");
    stored.mutable_network_node()->set_value(30);
    // The stored name is read, then replaced by the node's name once the read is done.
    ASSERT_TRUE(Read(preferences, stored));
    EXPECT_EQ(Setting(preferences, "Server Name").GetValue().ToText(), "Node 30");

    product.derivesName = false;
    // Once the product no longer derives the name, the stored name stands.
    ASSERT_TRUE(Read(preferences, stored));
    EXPECT_EQ(Setting(preferences, "Server Name").GetValue().ToText(), "Stored");
}

TEST_F(SystemPreferencesTest, TheLastSelectedPerformanceIsStoredByUuid)
{
    SoundDatabase* database = SoundLibrary::GetExistingInstance()->GetDatabase();
    Poco::UUID uuid("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    ZelmProtocolMessage::SoundDatabase::Record record;
    record.set_data_type(ZelmProtocolMessage::SoundDatabase::DATA_TYPE_PERFORMANCE);
    Uuid::ToBytes(uuid, *record.mutable_info()->mutable_uuid());
    record.mutable_info()->set_name("Opening");
    // A performance record with a known UUID. The selection will hold its row.
    const int64_t row = database->InsertOrReplaceRecord(record);
    ASSERT_GT(row, 0);

    // The server's selection, as the preferences find it.
    ModelTesting::TestRoot root(engine.GetContextPointer());
    // A selection object at the product's current-performance path, where the preferences look for
    // the selected performance.
    ServerObject selection(ProductBase::currentPerformancePath);
    DatabaseIdParameter select;
    Value none;
    none.SetInt64(-1);
    selection.AddParameter(select, "Select",
                           DatabaseSelectorParameterDescriptor::GetForDataType(
                               ZelmProtocolMessage::SoundDatabase::DATA_TYPE_PERFORMANCE),
                           none);
    root.AddChild(&selection);

    SystemPreferences preferences(engine.GetContextPointer());
    EXPECT_FALSE(StoredMessage(preferences).has_last_selected_performance_uuid()) << "nothing selected yet";
    Value selected;
    selected.SetInt64(row);
    // Selecting the row makes the stored message carry the performance's 16-byte UUID.
    select.SetValue(selected, ServerObject::directChangeMode);
    const std::string buffer = Stored(preferences);
    StoredPreferences message;
    ASSERT_TRUE(message.ParseFromString(buffer));
    EXPECT_EQ(message.last_selected_performance_uuid().value().size(), 16u);

    SystemPreferences reloaded(engine.GetContextPointer());
    EXPECT_EQ(reloaded.GetLastSelectedPerformance(), 0);
    // Reading maps the UUID back to the database row.
    ASSERT_TRUE(reloaded.ReadFromBuffer(buffer));
    EXPECT_EQ(reloaded.GetLastSelectedPerformance(), row);
}

TEST_F(SystemPreferencesTest, TheFrameworkReadsTheInstalledPreferences)
{
    SystemPreferences preferences(engine.GetContextPointer());
    EngineContext& context = engine.GetContext();
    ASSERT_EQ(context.GetSystemPreferencesSource(), &preferences);

    Set(preferences, "Global Channel", 5);
    std::vector<uint8_t> reply;
    // The identity reply's second byte is the global channel.
    product.BuildIdentityReplyBody(reply, &context);
    ASSERT_GE(reply.size(), 2u);
    EXPECT_EQ(reply[1], 5) << "the identity reply names the global channel";
    ModelTesting::RecordingPerformance held(&context, 100), next(&context, 0);
    // A held damper of 100 goes to the next performance as controller 64 with status 0xB5, a
    // control change on channel index 5.
    product.CarryOverDamper(&held, &next);
    EXPECT_EQ(next.received, (std::vector<std::vector<uint8_t>>{{0xB5, 64, 100}})) << "on the global channel";

    Set(preferences, "Aftertouch Source", 1);
    Set(preferences, "ZQJ Hold Time", 4);
    SystemPreferencesSource* source = context.GetSystemPreferencesSource();
    EXPECT_EQ(source->GetAftertouchSource(), 1);
    // 4 half-seconds is 2 s, which is 1500 blocks at 750 per second.
    EXPECT_EQ(source->GetZqjHoldTimeInBlocks(), 1500);
    EXPECT_FALSE(source->IsRecalling());

    {
        // A newer object takes over as the context's source.
        SystemPreferences replacement(engine.GetContextPointer());
        EXPECT_EQ(context.GetSystemPreferencesSource(), &replacement);
    }
    EXPECT_EQ(context.GetSystemPreferencesSource(), nullptr) << "gone preferences are not left installed";
}
