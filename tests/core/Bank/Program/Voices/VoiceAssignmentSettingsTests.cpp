/*
 * Tests the voice-assignment settings of a program: the defaults and ranges of its children, and
 * which of them are enabled from the assign mode and the chord mode of the performance above. They
 * also cover the Duo priority choice, the note limit capped by the model's capacity, a round trip
 * through the stored message, clamping of out-of-range stored values, and how older chord fields
 * are read. The fixture hangs the settings under a chord-mode-aware performance under a root.
 * Protobuf reflection helpers reach the older fields, so no deprecated generated accessor is
 * named.
 */
#include "Bank/Program/Voices/VoiceAssignmentSettings.h"

#include "ModelTesting.h"

#include "Bank/Program/ChordModeSource.h"
#include "ObjectValueTesting.h"
#include "Parameter/Descriptors/Voice/SynthLimits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace ModelTesting;
using StoredAssignment = ZelmProtocolMessage::VoiceAssignmentSettings;

namespace
{

/** Stands in for the performance: its chord processor's "Chord Mode" is what the test sets. */
class ChordModePerformance : public TestPerformance, public ChordModeSource
{
public:
    using TestPerformance::TestPerformance;
    // Returns the public flag as it stands at each call, so a test can flip chord mode between
    // calls to IsMono and see the answer change at once.
    bool IsChordModeOn() override { return chordMode; }
    bool chordMode = false;
};

using ObjectTesting::ValueOf;

std::string ShownText(ServerObject& object)
{
    // Runs the current value through the object's own text conversion, so checks see the label the
    // descriptor produces, such as "Poly", "Dynamic" or "Last".
    return object.GetValueAsText(object.GetValue());
}

using ObjectTesting::Set;

/** Whether the message has a field, by name: the older fields are only reachable this way without
    deprecation warnings.
*/
bool HasField(const google::protobuf::Message& message, const char* field)
{
    // Looks the field up by name in the message's descriptor and asks reflection whether it is
    // set, so the unused fields can be checked for absence.
    return message.GetReflection()->HasField(message, message.GetDescriptor()->FindFieldByName(field));
}

google::protobuf::Message* MutableField(google::protobuf::Message& message, const char* field)
{
    // Reflection's MutableMessage returns the submessage and marks it present, so a value set
    // through the returned pointer is stored in the message.
    return message.GetReflection()->MutableMessage(&message, message.GetDescriptor()->FindFieldByName(field));
}

void SetLegacyChordSwitch(StoredAssignment& message, bool on)
{
    // The static_cast takes the "chord_mode_on" submessage to be a BoolParameter and does not
    // check it.
    static_cast<ZelmProtocolMessage::BoolParameter*>(MutableField(message, "chord_mode_on"))->set_value(on);
}

void AddLegacyChordNote(StoredAssignment& message, int32_t offset)
{
    auto* chord = message.mutable_chord_processor();
    // The repeated "note" field of the chord processor is reached by name through reflection, and
    // AddMessage appends one element to it.
    const auto* field = chord->GetDescriptor()->FindFieldByName("note");
    auto* note =
        static_cast<ZelmProtocolMessage::RelativeNote*>(chord->GetReflection()->AddMessage(chord, field));
    note->mutable_note_offset()->set_value(offset);
    note->mutable_velocity_scale()->set_value(100.0f);
}

class VoiceAssignTest : public ::testing::Test
{
protected:
    // The tree is built before any test body runs, so every test starts with the settings two
    // levels below the root, under the chord-mode performance.
    VoiceAssignTest()
    {
        root.AddChild(&performance);
        performance.AddChild(&settings);
    }

    // Goes through the parameter's Set helper, so a mode change updates enablement the same way as
    // any other value change.
    void SetMode(int32_t mode) { Set(settings.GetVoiceAssignMode(), mode); }

    // Members are built in declaration order, so the context exists before the root and the
    // performance that take its pointer.
    std::unique_ptr<EngineContext> context = MakeEngineContext();
    TestRoot root{context.get()};
    ChordModePerformance performance{context.get()};
    VoiceAssignmentSettings settings;
};

} // namespace

TEST_F(VoiceAssignTest, ANewProgramPlaysPolyWithoutLimitsOrHold)
{
    struct Child
    {
        const char* name;
        const char* descriptor;
        int32_t value;
        const char* text;
        int32_t minimum;
        int32_t maximum;
    };
    // Rows follow child order, because the loop below matches them by index. A null descriptor
    // marks the two containers, which are checked after the loop. A null text skips the label
    // check. The note limit's maximum is the model's capacity capped at 64.
    const Child children[] = {
        {"Stealing Priority", "Bool Non-Modulatable", 0, nullptr, 0, 1},
        {"Voice Assign Mode", "Voice Assign Mode", 0, "Poly", 0, 1},
        {"Single Trigger", "Bool Non-Modulatable", 0, nullptr, 0, 1},
        {"Max # of Notes", "Voice Assign Max Num Notes", 0, "Dynamic", 0,
         std::min(SynthLimits::GetMaxNumNotes(), 64)},
        {"Mono Legato", "Bool Non-Modulatable", 0, nullptr, 0, 1},
        {"Mono Priority", "Mono Priority", 2, "Last", 0, 2},
        {"# of Unison Voices", "Num Unison Voices", 1, "1", 1, 16},
        {"Unison Detune", "Unison Detune", 0, nullptr, 0, 200},
        {"Unison Thickness", "Percent Unsigned", 0, nullptr, 0, 100},
        {"Unison Stereo Spread", "Percent Unsigned", 0, nullptr, 0, 100},
        {"Chord Processor", nullptr, 0, nullptr, 0, 0},
        {"Hold", "Bool Non-Modulatable", 0, nullptr, 0, 1},
        {"Hold Range", nullptr, 0, nullptr, 0, 0},
    };
    EXPECT_STREQ(settings.GetName(), "Voice Assign");
    // ASSERT rather than EXPECT, so a wrong child count stops the test before the loop indexes
    // past the table.
    ASSERT_EQ(settings.GetNumChildren(), static_cast<int32_t>(std::size(children)));
    for (int32_t i = 0; i < settings.GetNumChildren(); ++i)
    {
        const Child& expected = children[i];
        ServerObject* child = settings.GetChild(i);
        SCOPED_TRACE(expected.name);
        EXPECT_STREQ(child->GetName(), expected.name);
        // Container children have no parameter descriptor to compare, so only their names are
        // checked here.
        if (expected.descriptor == nullptr)
            continue;
        EXPECT_STREQ(child->GetParameterDescriptor()->GetName(), expected.descriptor);
        EXPECT_EQ(ValueOf(*child), expected.value);
        if (expected.text != nullptr)
        {
            EXPECT_EQ(ShownText(*child), expected.text);
        }
        EXPECT_EQ(child->GetParameterDescriptor()->GetMinInt(), expected.minimum);
        EXPECT_EQ(child->GetParameterDescriptor()->GetMaxInt(), expected.maximum);
    }
    // Unlike the boolean switches, which use non-modulatable descriptors, the three unison amounts
    // are expected to accept modulation.
    EXPECT_EQ(settings.GetUnisonDetune().GetParameterDescriptor()->CanModulate(), true);
    EXPECT_EQ(settings.GetUnisonThickness().GetParameterDescriptor()->CanModulate(), true);
    EXPECT_EQ(settings.GetNumUnisonVoices().GetParameterDescriptor()->CanModulate(), true);

    EXPECT_EQ(settings.GetChordProcessor().GetNotes().GetNumChildren(), 0);
    DiscreteRange& hold = settings.GetHoldRange();
    EXPECT_STREQ(hold.GetMinimum().GetName(), "Bottom Key");
    EXPECT_STREQ(hold.GetMaximum().GetName(), "Top Key");
    EXPECT_STREQ(hold.GetRangeDescriptor()->GetName(), "Non-Modulatable Standard Midi Key");
    EXPECT_EQ(hold.GetMinimumValue(), 0);
    EXPECT_EQ(hold.GetMaximumValue(), 127);

    // In the default Poly mode the note limit applies, while legato and priority, which matter
    // only in mono, are disabled.
    EXPECT_TRUE(settings.GetMaxNumNotes().IsEnabled());
    EXPECT_FALSE(settings.GetMonoLegato().IsEnabled());
    EXPECT_FALSE(settings.GetMonoPriority().IsEnabled());
    EXPECT_FALSE(settings.IsMono());
}

TEST_F(VoiceAssignTest, TheModeAndTheChordModeChooseWhatApplies)
{
    const struct
    {
        int32_t mode;
        bool chordMode;
        bool mono;
        bool noteLimit;
        bool monoSettings;
    } cases[] = {
        {VoiceAssignmentSettings::poly, false, false, true, false},
        {VoiceAssignmentSettings::mono, false, true, false, true},
        // In chord mode a mono program plays as poly.
        {VoiceAssignmentSettings::mono, true, false, true, false},
        {VoiceAssignmentSettings::poly, true, false, true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.mode) + (c.chordMode ? " in chord mode" : ""));
        performance.chordMode = c.chordMode;
        // Setting the opposite mode first (1 - mode swaps 0 and 1) makes the next Set a real
        // change, so enablement is recomputed even when the mode already equals c.mode.
        SetMode(1 - c.mode);
        SetMode(c.mode);
        EXPECT_EQ(settings.IsMono(), c.mono);
        EXPECT_EQ(settings.GetMaxNumNotes().IsEnabled(), c.noteLimit);
        EXPECT_EQ(settings.GetMonoLegato().IsEnabled(), c.monoSettings);
        EXPECT_EQ(settings.GetMonoPriority().IsEnabled(), c.monoSettings);
    }

    // The engine asks at every note; the enablement follows the next mode change.
    SetMode(VoiceAssignmentSettings::mono);
    performance.chordMode = false;
    // IsMono consults the chord mode at each call. Only enablement waits for a mode change, so
    // these two checks need no SetMode between them.
    EXPECT_TRUE(settings.IsMono());
    performance.chordMode = true;
    EXPECT_FALSE(settings.IsMono());
}

TEST_F(VoiceAssignTest, WithoutAPerformanceAboveMonoIsMono)
{
    // A settings object with no parent has no chord-mode source to ask, and the test expects mono
    // to stay mono.
    VoiceAssignmentSettings alone;
    Set(alone.GetVoiceAssignMode(), VoiceAssignmentSettings::mono);
    EXPECT_TRUE(alone.IsMono());
    EXPECT_TRUE(alone.GetMonoLegato().IsEnabled());
    EXPECT_FALSE(alone.GetMaxNumNotes().IsEnabled());

    // Nor does a performance that cannot answer for its chord mode switch it on.
    TestPerformance plain(context.get());
    // TestPerformance alone is not a ChordModeSource, so the test expects it to leave mono in
    // force.
    plain.AddChild(&alone);
    EXPECT_TRUE(alone.IsMono());
}

TEST_F(VoiceAssignTest, DuoIsOfferedOnlyWhileAPatchCanPlayIt)
{
    IntParameter& priority = settings.GetMonoPriority();
    // With choices switched on, Duo is added as a fourth entry at 3. Switching off drops the
    // maximum to 2, and a value of Duo then reads as Last (2), while High (1) is kept.
    settings.SetMonoPriorityChoices(true);
    EXPECT_EQ(priority.GetParameterDescriptor()->GetMaxInt(), 3);
    Set(priority, VoiceAssignmentSettings::monoPriorityDuo);
    EXPECT_EQ(ShownText(priority), "Duo");

    settings.SetMonoPriorityChoices(false);
    EXPECT_EQ(priority.GetParameterDescriptor()->GetMaxInt(), 2);
    EXPECT_EQ(ShownText(priority), "Last") << "Duo has gone";

    settings.SetMonoPriorityChoices(true);
    Set(priority, 1);
    settings.SetMonoPriorityChoices(false);
    EXPECT_EQ(ShownText(priority), "High") << "other choices stay";
}

TEST_F(VoiceAssignTest, TheNoteLimitFollowsTheModelsCapacity)
{
    // The capacity is global state, so it is saved here and restored after the loop, keeping other
    // tests on the original limit.
    const int32_t before = SynthLimits::GetMaxNumNotes();
    const struct
    {
        int32_t configured;
        int32_t maximum;
    } cases[] = {{16, 16}, {64, 64}, {128, 64}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.configured);
        SynthLimits::SetMaxNumNotes(c.configured);
        EXPECT_EQ(settings.GetMaxNumNotes().GetParameterDescriptor()->GetMaxInt(), c.maximum);
        StoredAssignment stored;
        // A stored 1000 is far above any maximum here, so reading it shows the value is clamped to
        // the current maximum.
        stored.mutable_max_num_notes()->set_value(1000);
        settings.ReadFromMessage(stored);
        EXPECT_EQ(ValueOf(settings.GetMaxNumNotes()), c.maximum);
    }
    SynthLimits::SetMaxNumNotes(before);

    // Text converts both ways: "Dynamic" is the label for 0, and other values show as plain
    // numbers.
    EXPECT_EQ(settings.GetMaxNumNotes().GetParameterDescriptor()->ConvertTextToValue("Dynamic").GetInt(), 0);
    EXPECT_EQ(settings.GetMaxNumNotes().GetParameterDescriptor()->ConvertTextToValue("12").GetInt(), 12);
    Set(settings.GetMaxNumNotes(), 12);
    EXPECT_EQ(ShownText(settings.GetMaxNumNotes()), "12");
}

TEST_F(VoiceAssignTest, EverySettingSurvivesARoundTrip)
{
    // Duo must be offered before the priority is set to it, or it would lie above the maximum of
    // 2. The reader at 277 switches it on for the same reason.
    settings.SetMonoPriorityChoices(true);
    Set(settings.GetStealingPriority(), 1);
    SetMode(VoiceAssignmentSettings::mono);
    Set(settings.GetSingleTrigger(), 1);
    Set(settings.GetMaxNumNotes(), 8);
    Set(settings.GetMonoLegato(), 1);
    Set(settings.GetMonoPriority(), VoiceAssignmentSettings::monoPriorityDuo);
    Set(settings.GetNumUnisonVoices(), 7);
    Set(settings.GetUnisonDetune(), 150);
    Set(settings.GetUnisonThickness(), 35);
    Set(settings.GetUnisonStereoSpread(), 80);
    Set(settings.GetChordProcessor().GetEnableParameter(), 1);
    settings.GetChordProcessor().GetNotes().SetNumChildren(2);
    Set(settings.GetHold(), 1);
    Set(settings.GetHoldRange().GetMaximum(), 72);
    Set(settings.GetHoldRange().GetMinimum(), 36);

    StoredAssignment written;
    settings.WriteToMessage(written);
    EXPECT_EQ(written.mode().value(), StoredAssignment::MODE_MONO);
    EXPECT_EQ(written.mono_priority().value(), StoredAssignment::MONO_PRIORITY_DUO);
    EXPECT_FLOAT_EQ(written.unison_detune_cents().value(), 150.0f);
    EXPECT_FLOAT_EQ(written.unison_thickness_percent().value(), 35.0f);
    EXPECT_FLOAT_EQ(written.unison_stereo_spread_unsigned_percent().value(), 80.0f);
    // The written message must leave these fields unset; only their newer counterparts carry the
    // values.
    for (const char* unused :
         {"unison_randomphase_on", "unison_sector_shaped_spread", "deprecated_field", "chord_mode_on"})
        EXPECT_FALSE(HasField(written, unused)) << unused;

    VoiceAssignmentSettings read;
    read.SetMonoPriorityChoices(true);
    read.ReadFromMessage(written);
    for (int32_t i = 0; i < settings.GetNumChildren(); ++i)
    {
        // Children without a value of their own, such as the chord processor and hold range, are
        // skipped here and checked one by one below.
        if (!settings.GetChild(i)->HasValue())
            continue;
        EXPECT_EQ(ValueOf(*read.GetChild(i)), ValueOf(*settings.GetChild(i)))
            << settings.GetChild(i)->GetName();
    }
    EXPECT_EQ(ValueOf(read.GetChordProcessor().GetEnableParameter()), 1);
    EXPECT_EQ(read.GetChordProcessor().GetNotes().GetNumChildren(), 2);
    EXPECT_EQ(read.GetHoldRange().GetMinimumValue(), 36);
    EXPECT_EQ(read.GetHoldRange().GetMaximumValue(), 72);
}

TEST_F(VoiceAssignTest, HostileStoredValuesReadAsTheNearestSetting)
{
    struct Case
    {
        const char* name;
        void (*store)(StoredAssignment&);
        // A pointer to the getter, so every row can name the parameter it checks on the freshly
        // read object.
        IntParameter& (VoiceAssignmentSettings::*parameter)();
        int32_t read;
    };
    // Not every bad value is clamped to the nearest bound. Out-of-range priorities, negative as
    // well as too large, read as Last (2), as does Duo when no Duo choice is offered. Counts and
    // amounts clamp to their limits, and a NaN detune reads as 0.
    const Case cases[] = {
        {"an unknown mode", [](StoredAssignment& m) { m.mutable_mode()->set_value(5); },
         &VoiceAssignmentSettings::GetVoiceAssignMode, 0},
        {"a negative mode", [](StoredAssignment& m) { m.mutable_mode()->set_value(-1); },
         &VoiceAssignmentSettings::GetVoiceAssignMode, 0},
        {"mono", [](StoredAssignment& m) { m.mutable_mode()->set_value(1); },
         &VoiceAssignmentSettings::GetVoiceAssignMode, 1},
        {"an unknown priority", [](StoredAssignment& m) { m.mutable_mono_priority()->set_value(7); },
         &VoiceAssignmentSettings::GetMonoPriority, 2},
        {"a negative priority", [](StoredAssignment& m) { m.mutable_mono_priority()->set_value(-3); },
         &VoiceAssignmentSettings::GetMonoPriority, 2},
        {"Duo without a duo patch", [](StoredAssignment& m) { m.mutable_mono_priority()->set_value(3); },
         &VoiceAssignmentSettings::GetMonoPriority, 2},
        {"Low", [](StoredAssignment& m) { m.mutable_mono_priority()->set_value(0); },
         &VoiceAssignmentSettings::GetMonoPriority, 0},
        {"a negative note limit", [](StoredAssignment& m) { m.mutable_max_num_notes()->set_value(-5); },
         &VoiceAssignmentSettings::GetMaxNumNotes, 0},
        {"no unison voices", [](StoredAssignment& m) { m.mutable_num_unison_voices()->set_value(0); },
         &VoiceAssignmentSettings::GetNumUnisonVoices, 1},
        {"too many unison voices", [](StoredAssignment& m) { m.mutable_num_unison_voices()->set_value(99); },
         &VoiceAssignmentSettings::GetNumUnisonVoices, 16},
        {"a negative detune", [](StoredAssignment& m) { m.mutable_unison_detune_cents()->set_value(-5.0f); },
         &VoiceAssignmentSettings::GetUnisonDetune, 0},
        {"a huge detune", [](StoredAssignment& m) { m.mutable_unison_detune_cents()->set_value(1e9f); },
         &VoiceAssignmentSettings::GetUnisonDetune, 200},
        {"a detune that is no number",
         [](StoredAssignment& m)
         { m.mutable_unison_detune_cents()->set_value(std::numeric_limits<float>::quiet_NaN()); },
         &VoiceAssignmentSettings::GetUnisonDetune, 0},
        {"too much thickness",
         [](StoredAssignment& m) { m.mutable_unison_thickness_percent()->set_value(150.0f); },
         &VoiceAssignmentSettings::GetUnisonThickness, 100},
        {"a negative spread",
         [](StoredAssignment& m) { m.mutable_unison_stereo_spread_unsigned_percent()->set_value(-1.0f); },
         &VoiceAssignmentSettings::GetUnisonStereoSpread, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        StoredAssignment stored;
        // Each message first stores High, so the priority rows must replace it to reach their
        // expected value.
        stored.mutable_mono_priority()->set_value(1);
        c.store(stored);
        // A fresh object each time, with Duo choices left off, so no row sees state from an
        // earlier one.
        VoiceAssignmentSettings read;
        read.ReadFromMessage(stored);
        EXPECT_EQ(ValueOf((read.*c.parameter)()), c.read);
    }

    // A hold range stored beyond the keys is held on the keys.
    StoredAssignment stored;
    stored.mutable_hold_range()->mutable_min()->set_value(-20);
    stored.mutable_hold_range()->mutable_max()->set_value(500);
    // The hold range is expected to clamp each bound to the MIDI key range, -20 to 0 and 500 to
    // 127.
    settings.ReadFromMessage(stored);
    EXPECT_EQ(settings.GetHoldRange().GetMinimumValue(), 0);
    EXPECT_EQ(settings.GetHoldRange().GetMaximumValue(), 127);
}

TEST_F(VoiceAssignTest, AMissingMonoPriorityReadsAsLast)
{
    struct Case
    {
        const char* name;
        bool defaultInstance;
        bool storePriority;
        int32_t read;
    };
    for (const Case& c :
         {Case{"no settings stored", true, false, 2}, Case{"stored without a priority", false, false, 2},
          Case{"stored with High", false, true, 1}})
    {
        SCOPED_TRACE(c.name);
        // Starting from Low makes a read of Last observable, since it can only come from reading
        // the message.
        Set(settings.GetMonoPriority(), 0);
        StoredAssignment stored;
        // Storing Hold makes the message non-empty, so "stored without a priority" differs from
        // the default instance.
        stored.mutable_hold()->set_value(true);
        if (c.storePriority)
            stored.mutable_mono_priority()->set_value(1);
        settings.ReadFromMessage(c.defaultInstance ? StoredAssignment::default_instance() : stored);
        EXPECT_EQ(ValueOf(settings.GetMonoPriority()), c.read);
        EXPECT_EQ(settings.GetMonoPriority().GetNumChildren(), 0);
    }

    // Absent fields read as their defaults: a poly program with one unison voice and the full range.
    Set(settings.GetNumUnisonVoices(), 5);
    // Non-default values first, so reading the default instance visibly resets them.
    Set(settings.GetHoldRange().GetMinimum(), 40);
    settings.ReadFromMessage(StoredAssignment::default_instance());
    EXPECT_EQ(ValueOf(settings.GetNumUnisonVoices()), 1);
    EXPECT_EQ(ValueOf(settings.GetHold()), 0);
    EXPECT_EQ(settings.GetHoldRange().GetMinimumValue(), 0);
    EXPECT_EQ(settings.GetHoldRange().GetMaximumValue(), 127);
}

TEST_F(VoiceAssignTest, AnOlderChordSwitchGoesWithTheOlderChordOnly)
{
    struct Case
    {
        const char* name;
        bool legacyNotes;
        bool switchStored;
        bool switchOn;
        bool newerEnable;
        int32_t enable;
    };
    // The older switch decides only when older chord notes are stored. With a newer chord, the
    // newer enable flag is used whatever the older switch says.
    for (const Case& c : {Case{"older chord switched on", true, true, true, false, 1},
                          Case{"older chord switched off", true, true, false, false, 0},
                          Case{"older chord without a switch", true, false, false, false, 0},
                          Case{"newer chord: the switch is ignored", false, true, true, false, 0},
                          Case{"newer chord keeps its own switch", false, true, false, true, 1}})
    {
        SCOPED_TRACE(c.name);
        StoredAssignment stored;
        if (c.legacyNotes)
            AddLegacyChordNote(stored, 7);
        if (c.switchStored)
            SetLegacyChordSwitch(stored, c.switchOn);
        // The newer enable is written in every row, even as false, so the older rows show the
        // older switch taking precedence over it.
        stored.mutable_chord_processor()->mutable_enable()->set_value(c.newerEnable);
        settings.ReadFromMessage(stored);
        EXPECT_EQ(ValueOf(settings.GetChordProcessor().GetEnableParameter()), c.enable);
        if (c.legacyNotes)
        {
            EXPECT_EQ(settings.GetChordProcessor().GetNumActiveNotes(), 2) << "the root and the stored note";
        }
    }
}
