// Wire encodings of the slot messages (track, arpeggiator), the track kinds, the arpeggiator and the
// chord messages.

#include "WireBytes.h"

#include "Bank/Arpeggiator.pb.h"
#include "Bank/AudioOutputChannel.pb.h"
#include "Bank/InstrumentTrack.pb.h"
#include "Bank/KeyVelocityZone.pb.h"
#include "Bank/Performance.pb.h"
#include "Bank/Track.pb.h"
#include "Bank/TrackCommon.pb.h"
#include "Bank/VoiceAssignmentSettings.pb.h"
#include "MIDI/ChordWithTrigger.pb.h"
#include "MIDI/ProgramChordProcessor.pb.h"
#include "Parameter/Descriptors/Gain.pb.h"

#include <gtest/gtest.h>

using namespace ZelmProtocolMessage;
using SchemaTest::Bytes;
using SchemaTest::Wire;

TEST(BankTrackSlot, EachKindIsItsOneofMemberNumber)
{
    struct Case
    {
        // Label streamed into each failure message, so a failing case can be told apart.
        const char* name;
        void (*select)(Track&);
        int memberNumber;
        std::string wire;
    };
    const Case cases[] = {
        {"off", [](Track&) {}, 0, ""},
        {"instrument", [](Track& t) { t.mutable_instrument_track(); }, 10, Bytes({0x52, 0x00})},
        {"external instrument", [](Track& t) { t.mutable_external_instrument_track(); }, 11,
         Bytes({0x5A, 0x00})},
        {"audio", [](Track& t) { t.mutable_audio_track(); }, 12, Bytes({0x62, 0x00})},
        {"aux", [](Track& t) { t.mutable_aux_track(); }, 13, Bytes({0x6A, 0x00})},
    };
    for (const Case& c : cases)
    {
        Track track;
        c.select(track);
        EXPECT_EQ(static_cast<int>(track.track_type_case()), c.memberNumber) << c.name;
        EXPECT_EQ(Wire(track), c.wire) << c.name;

        Track parsed;
        ASSERT_TRUE(parsed.ParseFromString(c.wire)) << c.name;
        // Parsing restores the case from the tag alone, because the chosen member's body is empty.
        EXPECT_EQ(static_cast<int>(parsed.track_type_case()), c.memberNumber) << c.name;
    }
}

TEST(BankTrackSlot, NameComesFirstAndTheLastParsedMemberWins)
{
    Track track;
    track.set_name("A");
    track.mutable_aux_track();
    // name is field 1 ('A', length 1), so it precedes the aux member at 13 (0x6A).
    EXPECT_EQ(Wire(track), Bytes({0x0A, 0x01, 'A', 0x6A, 0x00}));

    // An instrument member followed by an audio member: only the audio track remains.
    Track parsed;
    ASSERT_TRUE(parsed.ParseFromString(Bytes({0x52, 0x00, 0x62, 0x00})));
    EXPECT_EQ(parsed.track_type_case(), Track::kAudioTrack);

    parsed.mutable_instrument_track();
    // Choosing another member in code clears the previous one, the same rule the parser follows.
    EXPECT_FALSE(parsed.has_audio_track());
}

TEST(BankArpeggiatorSlot, StandardIsMemberTenAndOffIsEmpty)
{
    DynamicArpeggiator off;
    EXPECT_EQ(Wire(off), "");
    EXPECT_EQ(off.arpeggiator_type_case(), DynamicArpeggiator::ARPEGGIATOR_TYPE_NOT_SET);

    DynamicArpeggiator standard;
    standard.mutable_arpeggiator_standard();
    EXPECT_EQ(static_cast<int>(standard.arpeggiator_type_case()), 10);
    EXPECT_EQ(Wire(standard), Bytes({0x52, 0x00}));

    DynamicArpeggiator repeater;
    ASSERT_TRUE(repeater.ParseFromString(Bytes({0x5A, 0x00})));
    // 0x5A is (11 << 3) | 2, so the parsed case is member 11.
    EXPECT_EQ(static_cast<int>(repeater.arpeggiator_type_case()), 11);

    // The owner writes the slot even when it is off: tag and length 0.
    InstrumentTrack track;
    track.mutable_arpeggiator();
    EXPECT_EQ(Wire(track), Bytes({0x22, 0x00}));
}

TEST(BankArpeggiator, WrittenFieldsGoInNumberOrderWithTwoByteTagsFromSixteen)
{
    Arpeggiator arp;
    arp.mutable_sync_notes();
    arp.mutable_tempo_resolution();
    arp.mutable_mode();
    arp.mutable_step_length_mod();
    arp.mutable_scan_zone_params();
    arp.mutable_octave();
    arp.mutable_swing();
    arp.mutable_velocity_use_key();
    arp.mutable_velocity();
    arp.mutable_gate_percent();
    arp.mutable_keyboard();
    arp.mutable_latch();
    arp.mutable_sort();
    arp.mutable_on_off();
    // Fields 2 to 21 are written in ascending order; fields 5, 8, 11, 14, 17 and 19 are not set
    // here and do not appear. Tags are one byte up to 15 (0x7A); from 16 on they take two bytes,
    // for example 0x8A 0x01 = 16 × 8 + 2.
    EXPECT_EQ(Wire(arp), Bytes({0x12, 0x00, 0x1A, 0x00, 0x22, 0x00, 0x32, 0x00, 0x3A, 0x00, 0x4A,
                                0x00, 0x52, 0x00, 0x62, 0x00, 0x6A, 0x00, 0x7A, 0x00, 0x8A, 0x01,
                                0x00, 0x92, 0x01, 0x00, 0xA2, 0x01, 0x00, 0xAA, 0x01, 0x00}));

    // Older data: resolution (14) without tempo_resolution; the never-written fields still parse.
    Arpeggiator old;
    ASSERT_TRUE(
        old.ParseFromString(Bytes({0x72, 0x02, 0x08, 0x0A, 0x0A, 0x01, 'x', 0x9A, 0x01, 0x02, 0x0A, 0x00})));
    // Traced: 0x72 is field 14 with body 0x08 0x0A, which is 10, the number of RESOLUTION_PER_8.
    // 0x0A 0x01 'x' is name. 0x9A 0x01 is field 19, holding pattern_uuid with an empty value.
    EXPECT_EQ(old.resolution().value(), Arpeggiator::RESOLUTION_PER_8);
    EXPECT_FALSE(old.has_tempo_resolution());
    EXPECT_EQ(old.name(), "x");
    EXPECT_TRUE(old.pattern_uuid().value().empty());
    // The submessage counts as present because its tag was parsed, even though its value is empty.
    EXPECT_TRUE(old.has_pattern_uuid());
}

TEST(BankTrackCommon, SendRoutingIsTheFourthPathField)
{
    TrackCommon common;
    TrackCommon::OutputPath* send = common.add_send();
    send->mutable_volume_db()->set_value(static_cast<float>(Gain::MINUS_INFINITY_THRESHOLD_DB));
    send->mutable_routing()->set_value(TrackCommon::OutputPath::ROUTING_PRE_FADER);
    // send is field 6 (0x32), and its body is 11 bytes. volume_db (field 1) holds -1000.0f =
    // 0xC47A0000. routing (field 4, 0x22) holds 2, which is ROUTING_PRE_FADER.
    EXPECT_EQ(Wire(common),
              Bytes({0x32, 0x0B, 0x0A, 0x05, 0x0D, 0x00, 0x00, 0x7A, 0xC4, 0x22, 0x02, 0x08, 0x02}));
}

TEST(BankKeyVelocityZone, HighNumbersHaveSingleByteTags)
{
    KeyVelocityZone zone;
    zone.mutable_velocity_zone();
    zone.mutable_key_zone();
    zone.mutable_octave_offset();
    zone.mutable_target_track_index();
    // Fields 11 (0x5A) and 12 (0x62) still fit in one-byte tags, which last up to field 15.
    EXPECT_EQ(Wire(zone), Bytes({0x0A, 0x00, 0x12, 0x00, 0x5A, 0x00, 0x62, 0x00}));
}

TEST(BankChordWithTrigger, TriggerTypeIsAPlainEnumField)
{
    ChordWithTrigger noTrigger;
    noTrigger.set_trigger_type(ChordWithTrigger::TRIGGER_TYPE_OFF);
    noTrigger.mutable_trigger_advance_group();
    // TRIGGER_TYPE_OFF is number 0 and is omitted, so only the empty trigger_advance_group (field
    // 4) remains.
    EXPECT_EQ(Wire(noTrigger), Bytes({0x22, 0x00}));

    ChordWithTrigger onKeyZero;
    onKeyZero.set_trigger_type(ChordWithTrigger::TRIGGER_TYPE_NOTE);
    onKeyZero.mutable_trigger_value()->set_value(0);
    // NOTE is written as 1 at field 2. trigger_value (field 3) is present, but its zero value
    // writes an empty body.
    EXPECT_EQ(Wire(onKeyZero), Bytes({0x10, 0x01, 0x1A, 0x00}));

    // A number the enum does not list is kept as it is.
    ChordWithTrigger unknown;
    ASSERT_TRUE(unknown.ParseFromString(Bytes({0x10, 0x09})));
    EXPECT_EQ(static_cast<int>(unknown.trigger_type()), 9);
    // The unlisted number 9 survives the parse and is written back unchanged.
    EXPECT_EQ(Wire(unknown), Bytes({0x10, 0x09}));
}

TEST(BankAudioOutputChannel, RacksAndSwitchesAreSubMessages)
{
    AudioOutputChannel output;
    output.set_target_port_name("Main");
    output.mutable_pre_fader_effect_rack()->add_effect();
    output.mutable_post_fader_effect_rack();
    output.mutable_mixer_midi_control()->mutable_enable_cc7();
    output.mutable_use_global_midi_channel()->set_value(true);
    // Traced: port name "Main" (field 1). Pre-fader rack (field 4) holds one empty effect (0x0A
    // 0x00). Post-fader rack (field 5) is empty. mixer_midi_control (field 6) holds an empty
    // enable_cc7. use_global_midi_channel (field 7) holds true.
    EXPECT_EQ(Wire(output), Bytes({0x0A, 0x04, 'M',  'a',  'i',  'n',  0x22, 0x02, 0x0A, 0x00,
                                   0x2A, 0x00, 0x32, 0x02, 0x0A, 0x00, 0x3A, 0x02, 0x08, 0x01}));
}

// These tests write and read the retired fields on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

TEST(BankTrackCommon, DeclaredOutOfOrderButWrittenByNumber)
{
    TrackCommon common;
    common.set_deprecated(true);
    common.mutable_key_zone_deprecated();
    common.mutable_key_zone();
    common.mutable_midi_input_channel()->set_value(-1);
    common.mutable_use_global_midi_channel()->set_value(true);
    common.mutable_mute();
    // Traced in number order: mute 1 (0x0A); midi_input_channel 7 (0x3A), -1 zigzagged to 1;
    // key_zone_deprecated 8 (0x42); use_global 9 (0x4A); key_zone 13 (0x6A); deprecated 20 as the
    // varint 0xA0 0x01 0x01. This order holds even though 20 is declared before 8.
    EXPECT_EQ(Wire(common), Bytes({0x0A, 0x00, 0x3A, 0x02, 0x08, 0x01, 0x42, 0x00, 0x4A, 0x02, 0x08, 0x01,
                                   0x6A, 0x00, 0xA0, 0x01, 0x01}));

    // Older data with only the plain key zone still parses into the deprecated field.
    TrackCommon old;
    ASSERT_TRUE(
        old.ParseFromString(Bytes({0x42, 0x09, 0x0A, 0x02, 0x08, 0x48, 0x12, 0x03, 0x08, 0xA8, 0x01})));
    EXPECT_FALSE(old.has_key_zone());
    EXPECT_EQ(old.key_zone_deprecated().min().value(), 36);
    // Field 8's body holds min 0x48, zigzagged 36, and max 0xA8 0x01 = 168, zigzagged 84.
    EXPECT_EQ(old.key_zone_deprecated().max().value(), 84);
}

TEST(BankVoiceAssignmentSettings, DeclaredOutOfOrderButWrittenByNumber)
{
    VoiceAssignmentSettings settings;
    settings.mutable_unison_thickness_percent();              // 35, declared before 34
    settings.mutable_unison_stereo_spread_unsigned_percent(); // 34
    settings.mutable_deprecated_field();                      // 33, declared after 37
    settings.mutable_unison_detune_cents();                   // 32
    settings.mutable_chord_mode_on();                         // 42
    // Written by number: 32 to 35, then 42. For example, 0x82 0x02 = 2 + 2 × 128 = 258 = 32 × 8 +
    // 2.
    EXPECT_EQ(Wire(settings), Bytes({0x82, 0x02, 0x00, 0x8A, 0x02, 0x00, 0x92, 0x02, 0x00, 0x9A, 0x02, 0x00,
                                     0xD2, 0x02, 0x00}));
}

TEST(BankProgramChordProcessor, OlderRelativeNotesStillParse)
{
    ProgramChordProcessor chord;
    ASSERT_TRUE(chord.ParseFromString(
        Bytes({0x0A, 0x04, 0x0A, 0x02, 0x08, 0x09, 0x0A, 0x07, 0x12, 0x05, 0x0D, 0x00, 0x00, 0x48, 0x42})));
    ASSERT_EQ(chord.note_size(), 2);
    EXPECT_EQ(chord.note(0).note_offset().value(), -5);
    EXPECT_FLOAT_EQ(chord.note(1).velocity_scale().value(), 50.0f);
    // The old entries are not carried into note_and_velocity; that list stays empty.
    EXPECT_EQ(chord.note_and_velocity_size(), 0);
}

#pragma GCC diagnostic pop
