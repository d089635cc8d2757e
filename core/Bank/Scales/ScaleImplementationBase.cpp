/*
 * Implements the three tuning tables and converts them to and from the scale message. The octave
 * kinds reduce a note to its pitch class above the base key; the arbitrary kind clamps the note to
 * its table. Writing replaces the message's repeated field with every table entry. Reading first
 * checks that the message holds this kind's case, then copies as many leading values as both the
 * message and the table have, leaving later entries unchanged.
 */
#include "Bank/Scales/ScaleImplementationBase.h"

#include <google/protobuf/repeated_field.h>

#include <algorithm>

namespace Corvane
{

namespace
{

using Values = google::protobuf::RepeatedField<float>;

// Notes and keys come in range from the voice code; the table index is still kept inside the table.
size_t PitchClassAbove(uint8_t note, uint8_t key)
{
    // Adding 12 before the last modulo turns a negative remainder into a positive class. Note 1
    // with key 11 gives (1 - 11) % 12 = -10, then (-10 + 12) % 12 = 2. Note 62 with key 2 gives 0.
    return static_cast<size_t>(((note - key % 12) % 12 + 12) % 12);
}

template <size_t N> void CopyIn(std::array<float, N>& offsets, const Values& values, int count)
{
    // Copies the first min(count, N) values. Extra message values are dropped, and table entries
    // with no matching value keep what they held.
    for (int i = 0; i < count && static_cast<size_t>(i) < N; ++i)
        offsets[static_cast<size_t>(i)] = values.Get(i);
}

template <size_t N> void CopyOut(const std::array<float, N>& offsets, Values& values)
{
    // Clearing first makes the field hold exactly N values, however many it had before.
    values.Clear();
    for (const float offset : offsets)
        values.Add(offset);
}

} // namespace

float OctaveScale::GetPitchOffset(uint8_t note, uint8_t key) const
{
    return offsets[PitchClassAbove(note, key)];
}

void OctaveScale::WriteToScaleMessage(ZelmProtocolMessage::Scale& message) const
{
    CopyOut(offsets, *message.mutable_octave()->mutable_pitch_offset());
}

void OctaveScale::ReadFromScaleMessage(const ZelmProtocolMessage::Scale& message)
{
    if (message.scale_type_case() != ZelmProtocolMessage::Scale::kOctave)
        return;
    CopyIn(offsets, message.octave().pitch_offset(), message.octave().pitch_offset_size());
}

//==============================================================================
float OctaveScaleWithKeyOffsets::GetPitchOffset(uint8_t note, uint8_t key) const
{
    // Both lookups reduce the key modulo 12, so key 14 reads keyOffsets[2] and the pitch class
    // above key 2.
    return offsets[PitchClassAbove(note, key)] - keyOffsets[key % 12];
}

void OctaveScaleWithKeyOffsets::WriteToScaleMessage(ZelmProtocolMessage::Scale& message) const
{
    auto* withKeys = message.mutable_octave_with_key_offsets();
    CopyOut(offsets, *withKeys->mutable_pitch_offset());
    CopyOut(keyOffsets, *withKeys->mutable_key_offset());
}

void OctaveScaleWithKeyOffsets::ReadFromScaleMessage(const ZelmProtocolMessage::Scale& message)
{
    if (message.scale_type_case() != ZelmProtocolMessage::Scale::kOctaveWithKeyOffsets)
        return;
    const auto& withKeys = message.octave_with_key_offsets();
    // Pairs: an offset is taken only where both lists have a value.
    const int count = std::min(withKeys.pitch_offset_size(), withKeys.key_offset_size());
    CopyIn(offsets, withKeys.pitch_offset(), count);
    CopyIn(keyOffsets, withKeys.key_offset(), count);
}

//==============================================================================
float ArbitraryScale::GetPitchOffset(uint8_t note, uint8_t) const
{
    // Any note above the table's last index reads the last entry.
    return offsets[std::min<size_t>(note, offsets.size() - 1)];
}

void ArbitraryScale::WriteToScaleMessage(ZelmProtocolMessage::Scale& message) const
{
    CopyOut(offsets, *message.mutable_arbitrary()->mutable_pitch_offset());
}

void ArbitraryScale::ReadFromScaleMessage(const ZelmProtocolMessage::Scale& message)
{
    if (message.scale_type_case() != ZelmProtocolMessage::Scale::kArbitrary)
        return;
    CopyIn(offsets, message.arbitrary().pitch_offset(), message.arbitrary().pitch_offset_size());
}

} // namespace Corvane
