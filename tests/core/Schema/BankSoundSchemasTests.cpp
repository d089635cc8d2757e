// Wire encodings of scales, sample references, multisample sets, sound lists and the preferences.

#include "WireBytes.h"

#include "Bank/PCM/MultiSampleSet.pb.h"
#include "Bank/PCM/SampleReference.pb.h"
#include "Bank/PCM/VantorSupport/VantorMultiSampleRemapping.pb.h"
#include "Bank/Scale.pb.h"
#include "Bank/ScaleAndKey.pb.h"
#include "Database/SoundLibraryPreferences.pb.h"
#include "Database/SoundList.pb.h"
#include "Engine/SystemPreferences.pb.h"

#include <gtest/gtest.h>

using namespace ZelmProtocolMessage;
using SchemaTest::Bytes;
using SchemaTest::Wire;

namespace
{

// Sixteen zero bytes: a full-length UUID value. Because it is non-empty, it is always written when
// set.
const std::string nilUuid(16, '\0');

} // namespace

TEST(BankScale, OffsetListsArePacked)
{
    Scale::Octave octave;
    for (int i = 0; i < 12; ++i)
        octave.add_pitch_offset(0.0f);
    // The twelve floats share one length-delimited field: 12 × 4 = 48 bytes (0x30) after tag 0x0A.
    // Zeros inside a packed list are still written.
    EXPECT_EQ(Wire(octave), Bytes({0x0A, 0x30}) + std::string(48, '\0'));

    Scale::Arbitrary arbitrary;
    for (int i = 0; i < 128; ++i)
        arbitrary.add_pitch_offset(0.0f);
    // 128 × 4 = 512 bytes. The length varint is 0x80 0x04: the low seven bits are 0 with the
    // continuation bit set, then 4 × 128.
    EXPECT_EQ(Wire(arbitrary), Bytes({0x0A, 0x80, 0x04}) + std::string(512, '\0'));

    Scale::OctaveWithKeyOffsets keyed;
    keyed.add_pitch_offset(0.5f);
    keyed.add_key_offset(1.0f);
    // key_offset is field 2 with its own packed run. 0.5f is 0x3F000000 and 1.0f is 0x3F800000,
    // each written little-endian.
    EXPECT_EQ(Wire(keyed), Bytes({0x0A, 0x04, 0x00, 0x00, 0x00, 0x3F, 0x12, 0x04, 0x00, 0x00, 0x80, 0x3F}));
}

TEST(BankScale, UnpackedOffsetsAreAcceptedToo)
{
    Scale::Octave octave;
    // Tag 0x0D is field 1 as a single fixed32, the unpacked form. Each entry is appended, so the
    // values keep their wire order.
    ASSERT_TRUE(octave.ParseFromString(Bytes({0x0D, 0x00, 0x00, 0x80, 0x3F, 0x0D, 0x00, 0x00, 0x00, 0x3F})));
    ASSERT_EQ(octave.pitch_offset_size(), 2);
    EXPECT_FLOAT_EQ(octave.pitch_offset(0), 1.0f);
    EXPECT_FLOAT_EQ(octave.pitch_offset(1), 0.5f);
}

TEST(BankScale, ImplementationIsTheOneofMember)
{
    struct Case
    {
        // Picks one oneof member by calling its mutable_ accessor.
        void (*select)(Scale&);
        int memberNumber;
        int tag;
    };
    const Case cases[] = {
        {[](Scale& s) { s.mutable_octave(); }, 2, 0x12},
        {[](Scale& s) { s.mutable_octave_with_key_offsets(); }, 3, 0x1A},
        {[](Scale& s) { s.mutable_arbitrary(); }, 4, 0x22},
    };
    for (const Case& c : cases)
    {
        Scale scale;
        c.select(scale);
        // The oneof case equals the chosen member's field number; for example,
        // octave_with_key_offsets is 3, and its tag is (3 << 3) | 2 = 0x1A.
        EXPECT_EQ(static_cast<int>(scale.scale_type_case()), c.memberNumber);
        // A chosen member with no content is still written as its tag and length 0, so the choice
        // survives a round trip.
        EXPECT_EQ(Wire(scale), Bytes({c.tag, 0x00}));
    }
}

TEST(BankScaleAndKey, NoScaleIsSixteenZeroBytes)
{
    ScaleAndKey entry;
    entry.set_scale_uuid(nilUuid);
    entry.mutable_base_key()->mutable_modulation_list();
    // base_key is field 2, and its body is its empty modulation list (0x12 0x00), so the whole of
    // it is 0x12 0x02 0x12 0x00.
    EXPECT_EQ(Wire(entry), Bytes({0x0A, 0x10}) + nilUuid + Bytes({0x12, 0x02, 0x12, 0x00}));
}

TEST(BankSampleReference, NilUuidIsWrittenAndOriginalChannelIsNot)
{
    SampleReference reference;
    reference.set_uuid(nilUuid);
    // channel_select at its zero default is omitted; LEFT then adds field 2 as the varint 1.
    EXPECT_EQ(Wire(reference), Bytes({0x0A, 0x10}) + nilUuid);

    reference.set_channel_select(SampleReference::CHANNEL_SELECT_LEFT);
    EXPECT_EQ(Wire(reference), Bytes({0x0A, 0x10}) + nilUuid + Bytes({0x10, 0x01}));

    SampleReference unknown;
    ASSERT_TRUE(unknown.ParseFromString(Bytes({0x10, 0x07})));
    // 7 is not a named value, but the enum keeps the number instead of dropping it, and the
    // accessor returns it.
    EXPECT_EQ(static_cast<int>(unknown.channel_select()), 7);
}

TEST(BankVantorRemapping, OneEntryWithIndexZero)
{
    // The mono table of bank 3: table number 6.
    const std::string table = std::string("ZELM") + std::string(8, '\0') + "MS" + Bytes({0x00, 0x06});
    // The string must be exactly 16 bytes to stand in the uuid field like any other UUID.
    ASSERT_EQ(table.size(), 16u);

    VantorMultiSampleRemapping remapping;
    VantorMultiSampleRemapping::Remap* remap = remapping.add_remap();
    remap->mutable_old_multisample()->set_uuid(table);
    remap->mutable_old_multisample()->set_index(0);
    remap->mutable_new_multisample()->set_uuid(nilUuid);
    remap->mutable_new_multisample()->set_channel_select(SampleReference::CHANNEL_SELECT_RIGHT);

    // Lengths traced: old_multisample has 18 bytes (tag and length 2, plus 16); its index 0 is not
    // written. new_multisample has 20 bytes, those 18 plus channel RIGHT (0x10 0x02). The remap
    // body is 2 + 18 + 2 + 20 = 42 (0x2A).
    const std::string expected = Bytes({0x0A, 0x2A, 0x0A, 0x12, 0x0A, 0x10}) + table +
                                 Bytes({0x12, 0x14, 0x0A, 0x10}) + nilUuid + Bytes({0x10, 0x02});
    EXPECT_EQ(Wire(remapping), expected);
}

TEST(BankMultiSampleSet, VelocityZoneFieldsGoOnTheWireByNumber)
{
    MultiSampleSet::VelocityZone zone;
    zone.mutable_velocity_zone();
    zone.set_alternate_sample_start_offset(MultiSampleSet::VelocityZone::START_OFFSET_LEGATO);
    zone.set_detune_cents(-1.0f);
    zone.set_reverse_one_shot(true);
    zone.set_level_percent(100.0f);
    zone.set_sample_start_offset(MultiSampleSet::VelocityZone::START_OFFSET_FIRST_ADDITIONAL);
    zone.mutable_multisample_reference();
    // The setters run in a different order, but the bytes go by number: 1 velocity_zone; 3 (0x18)
    // value 10; 4 (0x25) 100.0f = 0x42C80000; 5 (0x28) true; 6 (0x35) -1.0f = 0xBF800000; 8 (0x40)
    // value 1; 9 (0x4A) reference.
    EXPECT_EQ(Wire(zone), Bytes({0x0A, 0x00, 0x18, 0x0A, 0x25, 0x00, 0x00, 0xC8, 0x42, 0x28,
                                 0x01, 0x35, 0x00, 0x00, 0x80, 0xBF, 0x40, 0x01, 0x4A, 0x00}));

    // A level of 0 is a proto3 zero: not written.
    zone.set_level_percent(0.0f);
    EXPECT_EQ(Wire(zone), Bytes({0x0A, 0x00, 0x18, 0x0A, 0x28, 0x01, 0x35, 0x00, 0x00, 0x80, 0xBF, 0x40, 0x01,
                                 0x4A, 0x00}));
}

TEST(BankMultiSampleSet, LayerKindIsTheOneofMember)
{
    MultiSampleSet::VelocityZone waveSequence;
    waveSequence.mutable_wave_sequencer();
    // wave_sequencer is member 12, whose tag is (12 << 3) | 2 = 0x62.
    EXPECT_EQ(static_cast<int>(waveSequence.zone_multisample_type_case()), 12);
    EXPECT_EQ(Wire(waveSequence), Bytes({0x62, 0x00}));

    MultiSampleSet::VelocityZone both;
    ASSERT_TRUE(both.ParseFromString(Bytes({0x62, 0x00, 0x0A, 0x00})));
    // When two members of one oneof appear, the one parsed last wins: velocity_zone (field 1)
    // follows member 12, so the case is 1.
    EXPECT_EQ(static_cast<int>(both.zone_multisample_type_case()), 1);

    MultiSampleSet set;
    set.set_copied_from_uuid("");
    // An empty copied_from_uuid and no zones write nothing.
    EXPECT_EQ(Wire(set), "");
    set.add_velocity_zone();
    // Each element of a repeated message field is written even when empty: one zone is tag 0x12
    // with length 0.
    EXPECT_EQ(Wire(set), Bytes({0x12, 0x00}));
}

TEST(BankSoundList, ItemsAndBundleMembers)
{
    SoundList list;
    list.add_item()->set_uuid(nilUuid);
    // item is field 4 (0x22), and its 18-byte body is the uuid's tag, its length and 16 bytes.
    EXPECT_EQ(Wire(list), Bytes({0x22, 0x12, 0x0A, 0x10}) + nilUuid);

    SoundListBundle::Item program;
    program.mutable_info();
    program.mutable_program();
    EXPECT_EQ(static_cast<int>(program.sound_list_item_case()), 11);
    // info (field 1) comes first, then program as oneof member 11 (0x5A).
    EXPECT_EQ(Wire(program), Bytes({0x0A, 0x00, 0x5A, 0x00}));

    SoundListBundle::Item both;
    ASSERT_TRUE(both.ParseFromString(Bytes({0x5A, 0x00, 0x52, 0x00})));
    // The last member on the wire wins again: 0x52 is member 10, parsed after 11, so the case is
    // 10.
    EXPECT_EQ(static_cast<int>(both.sound_list_item_case()), 10);
}

TEST(BankSoundLibraryPreferences, PreloadOffIsNotWritten)
{
    SoundLibraryPreferences preferences;
    SoundLibraryPreferences::PreloadCollection* off = preferences.add_preload_collection();
    off->set_uuid(nilUuid);
    off->set_preload(false);
    SoundLibraryPreferences::PreloadCollection* on = preferences.add_preload_collection();
    on->set_preload(true);
    // Each entry is field 1. The off entry writes only its uuid, because false is omitted. The on
    // entry has no uuid and only preload, field 2 as 1 (0x10 0x01).
    EXPECT_EQ(Wire(preferences), Bytes({0x0A, 0x12, 0x0A, 0x10}) + nilUuid + Bytes({0x0A, 0x02, 0x10, 0x01}));
}

TEST(BankSystemPreferences, FieldsAboveOneHundredHaveTwoByteTags)
{
    SystemPreferences preferences;
    preferences.mutable_cmt_id()->set_value(1);
    preferences.mutable_step_jump_quantize();
    preferences.mutable_key_trigger_velocity();
    preferences.mutable_debug_settings()->set_keyboard_type(DebugSettings::KEYBOARD_TYPE_KEYBED_2_73_88);
    // Field numbers above 15 need two-byte tags. 0xAA 0x06 reads as 0x2A + 6 × 128 = 810, and 810
    // = 101 × 8 + 2, so it is field 101 with wire type 2.
    EXPECT_EQ(Wire(preferences), Bytes({0x0A, 0x02, 0x18, 0x03, 0xE2, 0x01, 0x02, 0x08, 0x02, 0xAA, 0x06,
                                        0x00, 0xDA, 0x06, 0x00}));
}
