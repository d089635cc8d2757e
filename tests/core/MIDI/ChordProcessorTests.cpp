/*
 * Tests the chord processor through scripted scenarios. Each scenario configures chords, chord
 * mode and fixed velocity on a new processor under a test root, then feeds MIDI messages written
 * in hex. Step by step it compares whether the processor took the message and which messages
 * reached the sink. The fixture installs test system preferences so that each scenario can set the
 * global MIDI channel used for note-offs. Further tests cover the context handed to the sink, the
 * object tree's names, defaults and limits, writing and reading the stored message, and clamping
 * of hostile stored values.
 */
#include "MIDI/ChordProcessor.h"

#include "ModelTesting.h"
#include "TestEngine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace ModelTesting;

namespace
{

/** A message from hex bytes, "90 3C 64"; "" is the empty message. */
MidiMessage FromHex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    std::istringstream in(hex);
    unsigned int byte = 0;
    // Reads whitespace-separated hex bytes up to the first token that does not parse, so "90 3C
    // 64" gives three bytes. Each value keeps only its low 8 bits.
    while (in >> std::hex >> byte)
        bytes.push_back(static_cast<uint8_t>(byte));
    // An empty input builds a message of length zero.
    return MidiMessage(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Formats a message as upper-case two-digit hex bytes separated by single spaces, the form FromHex
// reads, so expected output can be written as text.
std::string Hex(const MidiMessage& message)
{
    std::string text;
    for (int32_t i = 0; i < message.GetLength(); ++i)
    {
        char byte[4];
        // Four bytes hold two digits and the terminator.
        std::snprintf(byte, sizeof(byte), "%02X", message.GetData()[i]);
        if (i > 0)
            text += ' ';
        text += byte;
    }
    return text;
}

struct ChordSpec
{
    // The key that selects the chord, or -1 for none.
    int32_t trigger;
    // The trigger advance group; 0 means none.
    int32_t group;
    std::vector<std::pair<int32_t, int32_t>> notes; // note, velocity
};

/** One incoming message, whether the chord processor takes it, and what it plays meanwhile. */
struct Step
{
    std::string in;
    bool taken;
    std::vector<std::string> out;
};

struct Scenario
{
    const char* name;
    std::vector<ChordSpec> chords;
    bool chordMode;
    bool fixedVelocity;
    std::vector<Step> steps;
    // Stored into the test preferences before the run. Scenarios that leave it out use channel 0.
    int32_t globalChannel = 0;
};

void Configure(ChordProcessor& processor, const Scenario& scenario)
{
    // GetChord returns null past the current count, so the count is set before the chords are
    // filled in.
    processor.GetChords().SetNumChildren(static_cast<int32_t>(scenario.chords.size()));
    for (size_t i = 0; i < scenario.chords.size(); ++i)
    {
        const ChordSpec& spec = scenario.chords[i];
        ChordWithTrigger* chord = processor.GetChord(static_cast<int32_t>(i));
        chord->GetTriggerNoteParameter().SetValue(Value(spec.trigger), ServerObject::directChangeMode);
        chord->GetTriggerAdvanceGroupParameter().SetValue(Value(spec.group), ServerObject::directChangeMode);
        chord->GetNotes().SetNumChildren(static_cast<int32_t>(spec.notes.size()));
        for (size_t j = 0; j < spec.notes.size(); ++j)
        {
            NoteAndVelocity* note = chord->GetNote(static_cast<int32_t>(j));
            note->GetNoteParameter().SetValue(Value(spec.notes[j].first), ServerObject::directChangeMode);
            note->GetVelocityParameter().SetValue(Value(spec.notes[j].second),
                                                  ServerObject::directChangeMode);
        }
    }
    // The booleans are stored as the integer values 1 and 0.
    processor.GetChordModeParameter().SetValue(Value(scenario.chordMode ? 1 : 0),
                                               ServerObject::directChangeMode);
    processor.GetFixedVelocityParameter().SetValue(Value(scenario.fixedVelocity ? 1 : 0),
                                                   ServerObject::directChangeMode);
}

class ChordProcessorTest : public ::testing::Test
{
protected:
    // The engine context reads system preferences from the fixture's object, so the destructor
    // clears the pointer before the preferences go.
    ChordProcessorTest() { context->SetSystemPreferencesSource(&preferences); }
    ~ChordProcessorTest() override { context->SetSystemPreferencesSource(nullptr); }

    /** Plays the scenario's steps into a new chord processor below the root. */
    void Run(const Scenario& scenario)
    {
        SCOPED_TRACE(scenario.name);
        // Note-offs take their channel from these preferences, so the value must be stored before
        // any step.
        preferences.globalMidiChannel.store(scenario.globalChannel);
        // A fresh processor per scenario, so no held chord or advance position carries over
        // between scenarios.
        ChordProcessor processor("Chord Processor");
        root.AddChild(&processor);
        Configure(processor, scenario);

        std::vector<std::string> played;
        // Records each outgoing message in hex. Clearing played before each step means out lists
        // only that step's messages.
        const ChordProcessor::NoteSink sink = [&played](const MidiMessageContext&, const MidiMessage& message)
        { played.push_back(Hex(message)); };
        for (size_t i = 0; i < scenario.steps.size(); ++i)
        {
            const Step& step = scenario.steps[i];
            SCOPED_TRACE("step " + std::to_string(i) + ": " + step.in);
            played.clear();
            // ProcessNote returns whether the processor took the message.
            EXPECT_EQ(processor.ProcessNote(nullptr, {}, FromHex(step.in), sink), step.taken);
            EXPECT_EQ(played, step.out);
        }
    }

    // Member order matters: the context is built before the preferences and the root that refers
    // to it, and destroyed after them.
    std::unique_ptr<EngineContext> context = MakeEngineContext();
    EngineTesting::TestPreferences preferences;
    TestRoot root{context.get()};
};

// C major from 60 at full velocity, shared by several scenarios.
const std::vector<std::pair<int32_t, int32_t>> cMajor = {{60, 127}, {64, 127}, {67, 127}};

} // namespace

TEST_F(ChordProcessorTest, ATriggerPlaysItsChordAndItsReleaseEndsExactlyThoseNotes)
{
    // With fixed velocity every chord note plays at its stored 127 whatever the strike's 100.
    // Releasing the trigger ends exactly the three notes with velocity 0. A second release, or a
    // key that is no trigger, is not taken.
    Run({"trigger and release",
         {{60, 0, cMajor}},
         false,
         true,
         {
             {"90 3C 64", true, {"90 3C 7F", "90 40 7F", "90 43 7F"}},
             {"80 3C 40", true, {"80 3C 00", "80 40 00", "80 43 00"}},
             {"80 3C 40", false, {}}, // nothing left to release
             {"90 3E 64", false, {}}, // not a trigger
             {"80 3E 00", false, {}},
             {"90 3C 64", true, {"90 3C 7F", "90 40 7F", "90 43 7F"}},
             {"90 3C 00", true, {"80 3C 00", "80 40 00", "80 43 00"}}, // a note-on at 0 releases too
         }});

    // Note-ons go out on the key's channel, note-offs on the global channel.
    Run({"channels",
         {{60, 0, cMajor}},
         false,
         true,
         {
             {"92 3C 64", true, {"92 3C 7F", "92 40 7F", "92 43 7F"}},
             {"82 3C 00", true, {"85 3C 00", "85 40 00", "85 43 00"}},
         },
         5});
    // A global channel of 99 lies past the 16 channels and comes out as the top nibble F. The
    // note-on keeps the key's channel 0.
    Run({"a global channel out of range",
         {{60, 0, {{60, 100}}}},
         false,
         true,
         {{"90 3C 64", true, {"90 3C 64"}}, {"80 3C 00", true, {"8F 3C 00"}}},
         99});
}

TEST_F(ChordProcessorTest, WithoutFixedVelocityTheStrikeScalesTheNotes)
{
    // At strike 64 (0x40) the stored velocities 127, 100 and 1 come out as 64, 50 and 1. At strike
    // 127 they come out unchanged.
    Run({"scaled velocities",
         {{60, 0, {{60, 127}, {64, 100}, {67, 1}}}},
         false,
         false,
         {
             {"90 3C 40",
              true,
              {"90 3C 40", "90 40 32", "90 43 01"}}, // 127 x 64/127 = 64, 100 x 64/127 = 50.4
             {"80 3C 00", true, {"80 3C 00", "80 40 00", "80 43 00"}},
             {"90 3C 7F", true, {"90 3C 7F", "90 40 64", "90 43 01"}},
         }});
}

TEST_F(ChordProcessorTest, AStrikeBeforeTheReleaseFirstEndsThePreviousChord)
{
    // A second strike while the chord still sounds first sends note-offs for the held chord, then
    // plays it again. With fixed velocity the new strike's velocity does not matter.
    Run({"restrike",
         {{60, 0, cMajor}},
         false,
         true,
         {
             {"90 3C 64", true, {"90 3C 7F", "90 40 7F", "90 43 7F"}},
             {"90 3C 30", true, {"80 3C 00", "80 40 00", "80 43 00", "90 3C 7F", "90 40 7F", "90 43 7F"}},
             {"80 3C 00", true, {"80 3C 00", "80 40 00", "80 43 00"}},
         }});
}

TEST_F(ChordProcessorTest, RepeatedStrikesStepThroughTheAdvanceGroup)
{
    // Group 1 holds the chords on triggers 60, 72, 73 and 74. Striking 60 steps through 48, 50 and
    // 52 and wraps to 48, passing the chord on 73, whose only note is -1. Trigger 72 then starts
    // from its own chord, 50. Group 0 never advances, so 62 always plays 55.
    Run({"advance groups",
         {
             {60, 1, {{48, 100}}},
             {61, 2, {{49, 100}}},
             {72, 1, {{50, 100}}},
             {73, 1, {{-1, 100}}}, // not playable: skipped
             {74, 1, {{52, 100}}},
             {62, 0, {{55, 100}}},
         },
         false,
         true,
         {
             {"90 3C 64", true, {"90 30 64"}},
             {"80 3C 00", true, {"80 30 00"}},
             {"90 3C 64", true, {"90 32 64"}}, // the next chord of group 1
             {"80 3C 00", true, {"80 32 00"}},
             {"90 3C 64", true, {"90 34 64"}},
             {"90 3C 64", true, {"80 34 00", "90 30 64"}}, // wraps to the first
             {"80 3C 00", true, {"80 30 00"}},
             {"90 48 64", true, {"90 32 64"}}, // another trigger starts at its own chord
             {"80 48 00", true, {"80 32 00"}},
             {"90 48 64", true, {"90 34 64"}},
             {"80 48 00", true, {"80 34 00"}},
             {"90 3E 64", true, {"90 37 64"}}, // group "None" plays its chord every time
             {"80 3E 00", true, {"80 37 00"}},
             {"90 3E 64", true, {"90 37 64"}},
             {"80 3E 00", true, {"80 37 00"}},
         }});

    // Two chords share trigger 60. The first has only -1 notes, and the strike plays the second
    // one's note 64 at its velocity 90 (0x5A). A trigger whose only chord cannot play is not
    // taken.
    Run({"a chord without notes",
         {{60, 0, {{-1, 100}, {-1, 100}}}, {60, 0, {{64, 90}}}, {61, 0, {{-1, 100}}}},
         false,
         true,
         {
             {"90 3C 64", true, {"90 40 5A"}},
             {"80 3C 00", true, {"80 40 00"}},
             {"90 3D 64", false, {}}, // its only chord cannot play
         }});
}

TEST_F(ChordProcessorTest, ChordModeMovesTheSelectedChordOntoEveryOtherKey)
{
    // In chord mode a key that is no trigger plays the selected chord moved so its first note
    // lands on the key. With C major from 60, key 62 gives 62, 66, 69 and key 48 gives 48, 52, 55.
    // Trigger 50 selects the second chord and plays it as stored, 40 and 47, and key 70 then gives
    // 70 and 77.
    Run({"chord mode",
         {{60, 0, cMajor}, {50, 0, {{40, 100}, {47, 100}}}},
         true,
         true,
         {
             {"90 3E 64", true, {"90 3E 7F", "90 42 7F", "90 45 7F"}}, // the first chord before any trigger
             {"80 3E 00", true, {"80 3E 00", "80 42 00", "80 45 00"}},
             {"90 3C 64", true, {"90 3C 7F", "90 40 7F", "90 43 7F"}},
             {"80 3C 00", true, {"80 3C 00", "80 40 00", "80 43 00"}},
             {"90 30 64", true, {"90 30 7F", "90 34 7F", "90 37 7F"}},
             {"80 30 00", true, {"80 30 00", "80 34 00", "80 37 00"}},
             {"90 32 64", true, {"90 28 64", "90 2F 64"}}, // the other trigger selects its chord
             {"80 32 00", true, {"80 28 00", "80 2F 00"}},
             {"90 46 64", true, {"90 46 64", "90 4D 64"}}, // which now follows every key
             {"80 46 00", true, {"80 46 00", "80 4D 00"}},
         }});

    // With no chords, chord mode has nothing to move, so keys pass through untaken.
    Run({"chord mode without chords", {}, true, true, {{"90 3C 64", false, {}}, {"80 3C 00", false, {}}}});
}

TEST_F(ChordProcessorTest, NotesMovedAboveTheKeyboardFoldIntoItsTopOctave)
{
    // The chord has no trigger, so it plays only through chord mode, moved from its first note 60.
    // Key 100 gives 100, 107 and 124, and notes past 127 come down by whole octaves of 12 until
    // they fit.
    Run({"folding",
         {{-1, 0, {{60, 100}, {67, 100}, {84, 100}}}},
         true,
         true,
         {
             {"90 64 64", true, {"90 64 64", "90 6B 64", "90 7C 64"}},
             {"80 64 00", true, {"80 64 00", "80 6B 00", "80 7C 00"}},
             {"90 78 64", true, {"90 78 64", "90 7F 64", "90 78 64"}}, // 144 folds to 120
             {"80 78 00", true, {"80 78 00", "80 7F 00", "80 78 00"}},
             {"90 7F 64", true, {"90 7F 64", "90 7A 64", "90 7F 64"}}, // 134 to 122, 151 to 127
             {"80 7F 00", true, {"80 7F 00", "80 7A 00", "80 7F 00"}},
         }});
}

TEST_F(ChordProcessorTest, HostileBytesAreIgnoredAndLeaveTheHeldChordAlone)
{
    // Each malformed or non-note message is refused and leaves the held chord alone. The final
    // note-off still finds the chord and releases both notes, so none of the refused messages was
    // taken as its release.
    Run({"hostile bytes",
         {{60, 0, {{60, 100}, {64, 100}}}},
         true,
         true,
         {
             {"90 3C 64", true, {"90 3C 64", "90 40 64"}},
             {"80 BC 00", false, {}}, // a key of 188, whose low bits are 60
             {"90 BC 64", false, {}},
             {"90 3C FF", false, {}}, // a velocity with bit 7
             {"90 FF FF", false, {}},
             {"90 3C", false, {}}, // cut short
             {"90", false, {}},
             {"", false, {}},
             {"B0 3C 7F", false, {}}, // a controller with the key's number
             {"A0 3C 40", false, {}}, // pressure on the held key
             {"F8", false, {}},
             {"F0 7E 3C 7F 7F F7", false, {}},
             {"3C 64 00", false, {}},                      // no status
             {"80 3C 00", true, {"80 3C 00", "80 40 00"}}, // the chord was still held
         }});
}

TEST_F(ChordProcessorTest, TheSinkGetsTheKeysContextAndMustExist)
{
    ChordProcessor processor("Chord Processor");
    root.AddChild(&processor);
    // Configure is given a scenario without steps; only its chords and flags are used.
    Configure(processor, {"", {{60, 0, {{60, 100}}}}, false, true, {}});

    MidiMessageContext keyContext;
    // The sink must receive this context exactly as given, origin and velocity both, for the
    // note-on and the note-off.
    keyContext.origin = MidiMessageContext::externalGlobalChannel;
    keyContext.velocity = 77;
    std::vector<int32_t> origins;
    const ChordProcessor::NoteSink sink = [&](const MidiMessageContext& received, const MidiMessage&)
    {
        origins.push_back(received.origin);
        EXPECT_EQ(received.velocity, 77);
    };
    EXPECT_TRUE(processor.ProcessNote(nullptr, keyContext, FromHex("90 3C 4D"), sink));
    EXPECT_TRUE(processor.ProcessNote(nullptr, keyContext, FromHex("80 3C 00"), sink));
    // One sink call per message, because the chord has a single note.
    EXPECT_EQ(origins, (std::vector<int32_t>(2, MidiMessageContext::externalGlobalChannel)));
    // After the strike and release, chord 0 stays current instead of returning to the starting -1.
    EXPECT_EQ(processor.GetCurrentChord(), 0);

    // An empty sink is invoked as a std::function, so both ProcessNote and PlayChord throw
    // std::bad_function_call.
    EXPECT_THROW(processor.ProcessNote(nullptr, keyContext, FromHex("90 3C 4D"), ChordProcessor::NoteSink()),
                 std::bad_function_call);
    EXPECT_THROW(
        processor.PlayChord(nullptr, keyContext, FromHex("90 3C 4D"), ChordProcessor::NoteSink(), false),
        std::bad_function_call);

    // Without system preferences note-offs go out on channel 1.
    context->SetSystemPreferencesSource(nullptr);
    std::vector<std::string> played;
    const ChordProcessor::NoteSink record = [&](const MidiMessageContext&, const MidiMessage& message)
    { played.push_back(Hex(message)); };
    // The note-on keeps the key's channel nibble 3 and plays the chord note's velocity 100 (0x64).
    // The note-off falls back to status 80.
    processor.ProcessNote(nullptr, keyContext, FromHex("93 3C 7F"), record);
    processor.ProcessNote(nullptr, keyContext, FromHex("83 3C 7F"), record);
    EXPECT_EQ(played, (std::vector<std::string>{"93 3C 64", "80 3C 00"}));
}

//==============================================================================
TEST_F(ChordProcessorTest, ChildrenDefaultsAndLimits)
{
    ChordProcessor processor("Chord Processor");
    ASSERT_EQ(processor.GetNumChildren(), 3);
    EXPECT_STREQ(processor.GetChild(0)->GetName(), "Chords");
    EXPECT_STREQ(processor.GetChild(1)->GetName(), "Chord Mode");
    EXPECT_STREQ(processor.GetChild(2)->GetName(), "Fixed Velocity");
    EXPECT_STREQ(processor.GetChordModeParameter().GetParameterDescriptor()->GetName(),
                 "Bool Non-Modulatable");
    EXPECT_STREQ(processor.GetFixedVelocityParameter().GetParameterDescriptor()->GetName(),
                 "Bool Modulatable");
    EXPECT_STREQ(processor.GetStorageTypeName(), "ChordProcessor");
    // No chord is current before any strike, while the chord selected for chord mode starts at 0.
    EXPECT_EQ(processor.GetCurrentChord(), -1);
    EXPECT_EQ(processor.GetSelectedChord(), 0);

    // Asking for 9 chords creates 8, the limit, and returns that count. Chords are named by their
    // index.
    EXPECT_EQ(processor.GetChords().CreateChild(-1, 9, ServerObject::directChangeMode), 8);
    ChordWithTrigger* chord = processor.GetChord(7);
    ASSERT_NE(chord, nullptr);
    EXPECT_STREQ(chord->GetName(), "7");
    EXPECT_EQ(processor.GetChord(8), nullptr);
    ASSERT_EQ(chord->GetNumChildren(), 3);
    EXPECT_STREQ(chord->GetChild(0)->GetName(), "Notes");
    EXPECT_STREQ(chord->GetChild(1)->GetName(), "Trigger Note");
    EXPECT_STREQ(chord->GetChild(2)->GetName(), "Trigger Advance Group");
    // New chords have no trigger, shown as Off, and no advance group, shown as None.
    EXPECT_EQ(chord->GetTriggerNote(), -1);
    EXPECT_EQ(chord->GetTriggerNoteParameter().GetValueAsText(Value(-1)), "Off");
    EXPECT_EQ(chord->GetTriggerAdvanceGroupParameter().GetValueAsText(Value(0)), "None");
    EXPECT_STREQ(chord->GetTriggerAdvanceGroupParameter().GetParameterDescriptor()->GetName(),
                 "NoteWithOffDescriptor");
    EXPECT_FALSE(chord->HasNotes()) << "no notes";

    // Notes are limited to 8 per chord in the same way.
    EXPECT_EQ(chord->GetNotes().CreateChild(-1, 9, ServerObject::directChangeMode), 8);
    NoteAndVelocity* note = chord->GetNote(0);
    ASSERT_EQ(note->GetNumChildren(), 2);
    EXPECT_STREQ(note->GetChild(0)->GetName(), "Note");
    EXPECT_STREQ(note->GetChild(1)->GetName(), "Velocity");
    // Note -1 is off. A chord whose notes are all off has no notes, but a single note 0 counts.
    EXPECT_EQ(note->GetNote(), -1);
    EXPECT_EQ(note->GetVelocity(), 127);
    EXPECT_STREQ(note->GetVelocityParameter().GetParameterDescriptor()->GetName(),
                 "Non-Modulatable Velocity");
    EXPECT_FALSE(chord->HasNotes()) << "notes that are all Off";
    chord->GetNote(7)->GetNoteParameter().SetValue(Value(0), ServerObject::directChangeMode);
    EXPECT_TRUE(chord->HasNotes());
}

TEST_F(ChordProcessorTest, StoredChordsComeBackAsTheyWere)
{
    ChordProcessor processor("Chord Processor");
    // The first chord has trigger 60 in group 2. The second has no trigger and one note that is
    // off.
    Configure(processor, {"", {{60, 2, cMajor}, {-1, 0, {{30, 1}, {-1, 127}}}}, true, true, {}});

    ZelmProtocolMessage::ChordProcessor stored;
    // Five stale controller-trigger chords in the target show that writing replaces the list
    // instead of appending to it.
    for (int i = 0; i < 5; ++i)
        stored.add_chord()->set_trigger_type(ZelmProtocolMessage::ChordWithTrigger::TRIGGER_TYPE_CC);
    processor.WriteToMessage(stored);
    ASSERT_EQ(stored.chord_size(), 2) << "earlier content of the message is replaced";
    EXPECT_EQ(stored.chord(0).trigger_type(), ZelmProtocolMessage::ChordWithTrigger::TRIGGER_TYPE_NOTE);
    EXPECT_EQ(stored.chord(0).trigger_value().value(), 60);
    // A trigger of -1 is written as type off and leaves the trigger value unset.
    EXPECT_EQ(stored.chord(1).trigger_type(), ZelmProtocolMessage::ChordWithTrigger::TRIGGER_TYPE_OFF);
    EXPECT_FALSE(stored.chord(1).has_trigger_value());
    EXPECT_TRUE(stored.enable_chord_mode().value());

    ChordProcessor read("Chord Processor");
    // Six chords beforehand: reading must cut them down to the two stored.
    read.GetChords().SetNumChildren(6);
    std::string buffer;
    // Round trip through serialized bytes. Writing the read processor back must give output
    // identical to the first write.
    ASSERT_TRUE(processor.WriteToBuffer(buffer));
    ASSERT_TRUE(read.ReadFromBuffer(buffer));
    ZelmProtocolMessage::ChordProcessor again;
    read.WriteToMessage(again);
    EXPECT_EQ(again.SerializeAsString(), stored.SerializeAsString());
    EXPECT_EQ(read.GetChord(0)->GetTriggerAdvanceGroup(), 2);
    EXPECT_EQ(read.GetChord(1)->GetNote(0)->GetVelocity(), 1);
    EXPECT_EQ(read.GetFixedVelocityParameter().GetValue().GetInt(), 1);

    // An empty message is the default chord processor.
    read.ReadFromMessage(ZelmProtocolMessage::ChordProcessor());
    // An empty message gives no chords and both flags off.
    EXPECT_EQ(read.GetChords().GetNumChildren(), 0);
    EXPECT_EQ(read.GetChordModeParameter().GetValue().GetInt(), 0);
    EXPECT_EQ(read.GetFixedVelocityParameter().GetValue().GetInt(), 0);
}

TEST_F(ChordProcessorTest, HostileStoredChordsAreReadWithinTheirLimits)
{
    ZelmProtocolMessage::ChordProcessor stored;
    // Twenty chords of twenty notes each exceed both limits of 8.
    for (int i = 0; i < 20; ++i)
    {
        auto* chord = stored.add_chord();
        for (int j = 0; j < 20; ++j)
            chord->add_notes()->mutable_note()->set_value(j);
    }
    ChordProcessor read("Chord Processor");
    read.ReadFromMessage(stored);
    ASSERT_EQ(read.GetChords().GetNumChildren(), 8) << "surplus chords are ignored";
    EXPECT_EQ(read.GetChord(7)->GetNotes().GetNumChildren(), 8) << "surplus notes are ignored";

    using Chord = ZelmProtocolMessage::ChordWithTrigger;
    const struct
    {
        const char* what;
        int triggerType;
        bool withValue;
        int32_t triggerValue;
        int32_t trigger;
    } triggers[] = {
        {"a controller trigger", Chord::TRIGGER_TYPE_CC, true, 64, -1},
        {"an unknown trigger type", 7, true, 64, -1},
        {"a negative trigger type", -3, true, 64, -1},
        {"a note trigger", Chord::TRIGGER_TYPE_NOTE, true, 64, 64},
        {"a note trigger without its note", Chord::TRIGGER_TYPE_NOTE, false, 0, 0},
        {"a trigger far above the keys", Chord::TRIGGER_TYPE_NOTE, true, 100000, 127},
        {"a trigger far below", Chord::TRIGGER_TYPE_NOTE, true, -100000, -1},
    };
    // Each case starts from trigger 12, so a value left unchanged would show. Only a note trigger
    // yields a key, and any other type, known or not, reads as -1. A note trigger without a value
    // takes the message default 0, and stored keys are clamped into -1..127.
    for (const auto& c : triggers)
    {
        SCOPED_TRACE(c.what);
        Chord chord;
        chord.set_trigger_type(static_cast<Chord::TriggerType>(c.triggerType));
        if (c.withValue)
            chord.mutable_trigger_value()->set_value(c.triggerValue);
        ChordWithTrigger readBack("0");
        readBack.GetTriggerNoteParameter().SetValue(Value(12), ServerObject::directChangeMode);
        readBack.ReadFromMessage(chord);
        EXPECT_EQ(readBack.GetTriggerNote(), c.trigger);
    }

    Chord chord;
    // An advance group of 99 is clamped to the highest group, 4.
    chord.mutable_trigger_advance_group()->set_value(99);
    auto* high = chord.add_notes();
    high->mutable_note()->set_value(1000);
    high->mutable_velocity()->set_value(1000);
    auto* low = chord.add_notes();
    low->mutable_note()->set_value(-1000);
    low->mutable_velocity()->set_value(-1000);
    chord.add_notes(); // neither field: the defaults of the message
    ChordWithTrigger clipped("0");
    clipped.ReadFromMessage(chord);
    // Notes are clamped into -1..127 and velocities into 1..127. The empty note's default velocity
    // of 0 is raised to 1.
    EXPECT_EQ(clipped.GetTriggerAdvanceGroup(), 4);
    EXPECT_EQ(clipped.GetNote(0)->GetNote(), 127);
    EXPECT_EQ(clipped.GetNote(0)->GetVelocity(), 127);
    EXPECT_EQ(clipped.GetNote(1)->GetNote(), -1);
    EXPECT_EQ(clipped.GetNote(1)->GetVelocity(), 1);
    EXPECT_EQ(clipped.GetNote(2)->GetNote(), 0);
    EXPECT_EQ(clipped.GetNote(2)->GetVelocity(), 1);

    // Bytes that are no message change nothing.
    ChordProcessor kept("Chord Processor");
    kept.GetChords().SetNumChildren(2);
    // ReadFromBuffer fails on bytes that do not parse and leaves the existing two chords in place.
    EXPECT_FALSE(kept.ReadFromBuffer(std::string("\x1a\xff\xff\xff\xff\x0f", 6)));
    EXPECT_EQ(kept.GetChords().GetNumChildren(), 2);
}
