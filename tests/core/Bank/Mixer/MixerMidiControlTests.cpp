/*
 * Checks MixerMidiControl, a group of per-controller enable switches whose layout and starting
 * values depend on two constructor flags. The owners table lists the three flag combinations and
 * the child names each one must produce. Switches reads the children in order and SetAll forces
 * them all to one value, so the tests can push switches away from their defaults before a read.
 * The tests then check the IsCc7/10/11Enabled queries, writing to and reading from the stored
 * message, and the defaults used for missing fields. The last test covers the static controller
 * gain and pan curves.
 */
#include "Bank/Mixer/MixerMidiControl.h"
#include "ChildNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Corvane;
using StoredControl = ZelmProtocolMessage::MixerMidiControl;

namespace
{

using ObjectTesting::ChildNames;

// Collects each child's value as an int in child order, so results compare directly against the
// child order listed in owners.
std::vector<int32_t> Switches(MixerMidiControl& control)
{
    std::vector<int32_t> values;
    for (int32_t i = 0; i < control.GetNumChildren(); ++i)
        values.push_back(control.GetChild(i)->GetValue().ToInt());
    return values;
}

// Forcing every switch to one value before a read lets a test tell a switch that the read set
// apart from one it left alone.
void SetAll(MixerMidiControl& control, int32_t value)
{
    for (int32_t i = 0; i < control.GetNumChildren(); ++i)
        control.GetChild(i)->SetValue(Value(value), ServerObject::directChangeMode);
}

/** The owners' three ways of building the control. */
struct Owner
{
    const char* name;
    // Passed as the second constructor argument; decides whether a CC 10 switch exists between CC
    // 7 and CC 11.
    bool withCc10;
    // Passed as the third constructor argument; the starting value of every switch and the value
    // that reads and resets fall back to.
    bool defaultEnable;
    std::vector<std::string> children;
};

// Only the output channel lacks the CC 10 switch, and only the program starts with its switches
// enabled.
const Owner owners[] = {
    {"output channel", false, false, {"Enable CC#7", "Enable CC#11"}},
    {"audio track", true, false, {"Enable CC#7", "Enable CC#10", "Enable CC#11"}},
    {"program", true, true, {"Enable CC#7", "Enable CC#10", "Enable CC#11"}},
};

} // namespace

TEST(MixerMidiControl, EachOwnerGetsItsSwitchesAtItsDefault)
{
    for (const Owner& owner : owners)
    {
        SCOPED_TRACE(owner.name);
        MixerMidiControl control("Mixer MIDI Control", owner.withCc10, owner.defaultEnable);
        EXPECT_EQ(ChildNames(control), owner.children);
        // The bool converts to 0 or 1, so every switch must sit at the owner's default.
        EXPECT_EQ(Switches(control), std::vector<int32_t>(owner.children.size(), owner.defaultEnable));
        EXPECT_EQ(control.IsCc7Enabled(), owner.defaultEnable);
        // CC 10 can only report enabled when the switch exists, so the output channel's answer is
        // false whatever its default.
        EXPECT_EQ(control.IsCc10Enabled(), owner.defaultEnable && owner.withCc10);
        EXPECT_EQ(control.IsCc11Enabled(), owner.defaultEnable);
    }
}

TEST(MixerMidiControl, AnOwnerWithoutPanNeitherWritesNorReadsCc10)
{
    MixerMidiControl output("Mixer MIDI Control", false, false);
    SetAll(output, 1);
    StoredControl written;
    output.WriteToMessage(written);
    EXPECT_TRUE(written.has_enable_cc7());
    // With no CC 10 switch the written message must leave that field unset, while CC 7 and CC 11
    // are still written.
    EXPECT_FALSE(written.has_enable_cc10());
    EXPECT_TRUE(written.enable_cc11().value());

    StoredControl stored;
    stored.mutable_enable_cc7()->set_value(false);
    // The stored CC 10 is true but must be ignored: the two switches become 0 and 1 and CC 10
    // stays disabled.
    stored.mutable_enable_cc10()->set_value(true);
    stored.mutable_enable_cc11()->set_value(true);
    output.ReadFromMessage(stored);
    EXPECT_EQ(Switches(output), (std::vector<int32_t>{0, 1}));
    EXPECT_FALSE(output.IsCc10Enabled());
}

TEST(MixerMidiControl, TheSwitchesSurviveARoundTrip)
{
    MixerMidiControl track("Mixer MIDI Control", true, false);
    // On a three-switch owner child 1 is the CC 10 switch, so only that one is turned on.
    track.GetChild(1)->SetValue(Value(1), ServerObject::directChangeMode);
    StoredControl written;
    track.WriteToMessage(written);

    // A fresh control at the defaults, so a 1 in the middle can only come from the read.
    MixerMidiControl read("Mixer MIDI Control", true, false);
    read.ReadFromMessage(written);
    EXPECT_EQ(Switches(read), (std::vector<int32_t>{0, 1, 0}));
}

TEST(MixerMidiControl, MissingFieldsAndMissingMessagesReadAsTheDefaults)
{
    for (const Owner& owner : owners)
    {
        SCOPED_TRACE(owner.name);
        MixerMidiControl control("Mixer MIDI Control", owner.withCc10, owner.defaultEnable);
        const std::vector<int32_t> defaults(owner.children.size(), owner.defaultEnable);

        // An owner's message without mixer_midi_control hands over the default instance.
        SetAll(control, !owner.defaultEnable);
        // The default instance has no fields set, so every switch must return to the default
        // instead of keeping the forced opposite value.
        control.ReadFromMessage(StoredControl::default_instance());
        EXPECT_EQ(Switches(control), defaults);

        // A message of its own without fields is read field by field.
        SetAll(control, !owner.defaultEnable);
        control.ReadFromMessage(StoredControl());
        EXPECT_EQ(Switches(control), defaults);

        // Only CC 11 stored.
        StoredControl onlyCc11;
        onlyCc11.mutable_enable_cc11()->set_value(!owner.defaultEnable);
        SetAll(control, !owner.defaultEnable);
        // CC 7 is missing and must fall back to the default, while the stored CC 11 overrides it.
        control.ReadFromMessage(onlyCc11);
        EXPECT_EQ(control.IsCc7Enabled(), owner.defaultEnable);
        EXPECT_EQ(control.IsCc11Enabled(), !owner.defaultEnable);

        SetAll(control, !owner.defaultEnable);
        // ResetToDefaults must restore the defaults without any message.
        control.ResetToDefaults();
        EXPECT_EQ(Switches(control), defaults);
    }
}

TEST(MixerMidiControl, ControllerGainsAndPanFollowTheControllerCurves)
{
    struct Gain
    {
        int32_t value;
        float factor;
    };
    // Expected factor for 96: the square of a line that is 1.0 at 127 and drops by 0.007936508 per
    // step, (96 − 127) × 0.007936508 + 1 ≈ 0.754, squared ≈ 0.568.
    const double above64 = (96 - 127) * 0.007936508 + 1.0;
    // At or below 64 the expected factors are the square of value/128: 32 gives 0.25² = 0.0625, 64
    // gives 0.5² = 0.25.
    for (const Gain& c : {Gain{0, 0.0f}, Gain{32, 0.0625f}, Gain{64, 0.25f},
                          Gain{96, static_cast<float>(above64 * above64)}, Gain{127, 1.0f},
                          // Out of range: held at the ends.
                          Gain{-5, 0.0f}, Gain{128, 1.0f}, Gain{1000, 1.0f}})
    {
        SCOPED_TRACE(c.value);
        EXPECT_NEAR(MixerMidiControl::GetControllerGain(c.value), c.factor, 1e-6f);
    }

    struct Pan
    {
        float pan;
        int32_t value;
        float moved;
    };
    // 64 leaves the pan as it is. Above 64 the pan moves toward +1 by (value − 64)/63 of the
    // remaining distance, and below 64 toward −1 by (64 − value)/63. For example pan −0.5 at 96
    // gives −0.5 + 32/63 × 1.5 ≈ 0.262, and both 0 and 1 reach −1. Values outside 0..127 stay at
    // the ends.
    for (const Pan& c :
         {Pan{0.0f, 64, 0.0f}, Pan{0.0f, 0, -1.0f}, Pan{0.0f, 1, -1.0f}, Pan{0.0f, 127, 1.0f},
          Pan{0.5f, 0, -1.0f}, Pan{0.5f, 127, 1.0f}, Pan{-0.5f, 96, -0.5f + 32.0f / 63.0f * 1.5f},
          Pan{0.5f, 32, 0.5f - 32.0f / 63.0f * 1.5f}, Pan{0.25f, -7, -1.0f}, Pan{0.25f, 300, 1.0f}})
    {
        SCOPED_TRACE(std::to_string(c.pan) + " at " + std::to_string(c.value));
        EXPECT_NEAR(MixerMidiControl::GetPanWithController(c.pan, c.value), c.moved, 1e-6f);
    }
}
