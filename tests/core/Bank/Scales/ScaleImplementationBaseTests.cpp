/*
 * Tests three scale tables: twelve offsets indexed by pitch class counted up from the key, the
 * same with a per-key offset subtracted, and 128 offsets indexed by note that ignore the key. Each
 * table writes itself into its own case of a scale message, clearing what was there first. It
 * reads only from that case and takes no more values than it holds, leaving the rest at 0.
 */
#include "Bank/Scales/ScaleImplementationBase.h"

#include <gtest/gtest.h>

using namespace Corvane;
using StoredScale = ZelmProtocolMessage::Scale;

namespace
{

/** Offsets that tell their index: 0.01 x (index + 1). */
template <size_t N> std::array<float, N> Numbered()
{
    // Value-initialized, so every entry starts at 0 before the loop writes it.
    std::array<float, N> values{};
    for (size_t i = 0; i < N; ++i)
        values[i] = 0.01f * static_cast<float>(i + 1);
    return values;
}

} // namespace

TEST(OctaveScale, CountsPitchClassesUpFromTheKey)
{
    OctaveScale scale;
    scale.offsets = Numbered<12>();
    const auto& o = scale.offsets;
    const struct
    {
        uint8_t note, key;
        float offset;
    } cases[] = {{62, 2, o[0]},   {61, 2, o[11]}, {0, 2, o[10]},  {127, 0, o[7]},
                 {127, 11, o[8]}, {60, 0, o[0]},  {71, 0, o[11]}, {11, 11, o[0]}};
    for (const auto& c : cases)
        EXPECT_EQ(scale.GetPitchOffset(c.note, c.key), c.offset) << int(c.note) << " in " << int(c.key);
    EXPECT_EQ(scale.GetScaleType(), ScaleImplementationBase::octaveType);
}

TEST(OctaveScale, KeyOffsetsAreSubtractedPerKeyAndArbitraryScalesIgnoreTheKey)
{
    OctaveScaleWithKeyOffsets withKeys;
    withKeys.offsets = Numbered<12>();
    withKeys.keyOffsets = Numbered<12>();
    for (auto& keyOffset : withKeys.keyOffsets)
        keyOffset *= 10.0f;
    // Note 69 in key 9 is pitch class 0, less the key offset for key 9.
    EXPECT_EQ(withKeys.GetPitchOffset(69, 9), withKeys.offsets[0] - withKeys.keyOffsets[9]);
    EXPECT_EQ(withKeys.GetPitchOffset(70, 9), withKeys.offsets[1] - withKeys.keyOffsets[9]);
    EXPECT_EQ(withKeys.GetPitchOffset(60, 0), withKeys.offsets[0] - withKeys.keyOffsets[0]);
    EXPECT_EQ(withKeys.GetScaleType(), ScaleImplementationBase::octaveWithKeyOffsetsType);

    ArbitraryScale arbitrary;
    arbitrary.offsets = Numbered<128>();
    // An arbitrary scale returns the same offset for a note in every key.
    for (const uint8_t key : {0, 5, 11})
    {
        EXPECT_EQ(arbitrary.GetPitchOffset(0, key), arbitrary.offsets[0]);
        EXPECT_EQ(arbitrary.GetPitchOffset(61, key), arbitrary.offsets[61]);
        EXPECT_EQ(arbitrary.GetPitchOffset(127, key), arbitrary.offsets[127]);
    }
    EXPECT_EQ(arbitrary.GetScaleType(), ScaleImplementationBase::arbitraryType);
}

TEST(OctaveScale, KeysAndNotesOutsideTheirRangesStayInsideTheTables)
{
    OctaveScaleWithKeyOffsets withKeys;
    withKeys.offsets = Numbered<12>();
    withKeys.keyOffsets = Numbered<12>();
    // Key 12 acts as key 0 and key 255 as key 3, which is 255 mod 12.
    EXPECT_EQ(withKeys.GetPitchOffset(60, 12), withKeys.GetPitchOffset(60, 0));
    EXPECT_EQ(withKeys.GetPitchOffset(0, 255), withKeys.GetPitchOffset(0, 3));
    ArbitraryScale arbitrary;
    arbitrary.offsets = Numbered<128>();
    // Note 255 gives the last entry, index 127.
    EXPECT_EQ(arbitrary.GetPitchOffset(255, 0), arbitrary.offsets[127]);
}

TEST(ScaleMessages, WriteSelectsTheOwnCaseWithAllValues)
{
    StoredScale message;
    // The message starts in another case, so the write must switch cases.
    message.mutable_arbitrary()->add_pitch_offset(5.0f);

    OctaveScale octave;
    octave.offsets = Numbered<12>();
    octave.WriteToScaleMessage(message);
    ASSERT_EQ(message.scale_type_case(), StoredScale::kOctave);
    ASSERT_EQ(message.octave().pitch_offset_size(), 12);
    EXPECT_EQ(message.octave().pitch_offset(11), octave.offsets[11]);
    // Writing twice still gives 12 values, so the list is cleared, not appended to.
    octave.WriteToScaleMessage(message);
    EXPECT_EQ(message.octave().pitch_offset_size(), 12) << "emptied before it is filled";

    OctaveScaleWithKeyOffsets withKeys;
    // A new table of each kind still writes its full count of values, zeros included.
    withKeys.WriteToScaleMessage(message);
    ASSERT_EQ(message.scale_type_case(), StoredScale::kOctaveWithKeyOffsets);
    EXPECT_EQ(message.octave_with_key_offsets().pitch_offset_size(), 12);
    EXPECT_EQ(message.octave_with_key_offsets().key_offset_size(), 12);

    ArbitraryScale arbitrary;
    arbitrary.WriteToScaleMessage(message);
    ASSERT_EQ(message.scale_type_case(), StoredScale::kArbitrary);
    EXPECT_EQ(message.arbitrary().pitch_offset_size(), 128);

    // Round trip.
    arbitrary.offsets = Numbered<128>();
    arbitrary.WriteToScaleMessage(message);
    ArbitraryScale read;
    read.ReadFromScaleMessage(message);
    EXPECT_EQ(read.offsets, arbitrary.offsets);
}

TEST(ScaleMessages, ReadTakesTheValuesPresentOfTheOwnCaseOnly)
{
    StoredScale five;
    for (int i = 0; i < 5; ++i)
        five.mutable_octave()->add_pitch_offset(1.5f);
    OctaveScale octave;
    octave.ReadFromScaleMessage(five);
    EXPECT_EQ(octave.offsets[4], 1.5f);
    EXPECT_EQ(octave.offsets[5], 0.0f) << "missing values keep their initial 0";

    StoredScale tooMany;
    for (int i = 0; i < 20; ++i)
        tooMany.mutable_octave()->add_pitch_offset(static_cast<float>(i));
    // Of 20 values only the first 12 are read, so the last entry is 11.
    octave.ReadFromScaleMessage(tooMany);
    EXPECT_EQ(octave.offsets[11], 11.0f);

    ArbitraryScale arbitrary;
    // tooMany holds the octave case, so neither of the other kinds reads anything from it.
    arbitrary.ReadFromScaleMessage(tooMany);
    EXPECT_EQ(arbitrary.offsets, (std::array<float, 128>{})) << "another case changes nothing";
    OctaveScaleWithKeyOffsets withKeys;
    withKeys.ReadFromScaleMessage(tooMany);
    EXPECT_EQ(withKeys.offsets, (std::array<float, 12>{})) << "not even the shared octave part";

    // With key offsets, a value counts only where both lists have one.
    StoredScale uneven;
    // Twelve pitch offsets and three key offsets: only the first three pairs are read, so pitch
    // offset 3 stays 0 although it is stored.
    auto* lists = uneven.mutable_octave_with_key_offsets();
    for (int i = 0; i < 12; ++i)
        lists->add_pitch_offset(2.0f);
    for (int i = 0; i < 3; ++i)
        lists->add_key_offset(0.5f);
    withKeys.ReadFromScaleMessage(uneven);
    EXPECT_EQ(withKeys.offsets[2], 2.0f);
    EXPECT_EQ(withKeys.offsets[3], 0.0f);
    EXPECT_EQ(withKeys.keyOffsets[2], 0.5f);
    EXPECT_EQ(withKeys.keyOffsets[3], 0.0f);
}
