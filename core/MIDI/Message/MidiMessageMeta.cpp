/*
 * Reads and builds MIDI file meta events: 0xFF, a type byte, a length field of seven-bit bytes,
 * then the payload. Each query starts from GetMetaType, which gives -1 for anything that is not a
 * meta event. The payload goes through ReadMetaLengthField, so its pointer and length never reach
 * past the message, even when the stated length is larger. The tempo and time-signature readers
 * build on that payload and fall back to neutral answers when it is too short. Tempo and
 * time-signature events are built on the heap through OnHeap; end of track and channel prefix are
 * four bytes or fewer and go through the byte constructor.
 */
#include "MIDI/Message/MidiMessage.h"

#include "MIDI/Message/MidiNumbers.h"

#include <algorithm>
#include <climits>

namespace Corvane
{

namespace
{

constexpr int32_t trackMetaType = 0x00;
constexpr int32_t firstTextMetaType = 0x01;
constexpr int32_t trackNameMetaType = 0x03;
constexpr int32_t lastTextMetaType = 0x0F;
constexpr int32_t channelPrefixMetaType = 0x20;
constexpr int32_t endOfTrackMetaType = 0x2F;
constexpr int32_t tempoMetaType = 0x51;
constexpr int32_t timeSignatureMetaType = 0x58;
constexpr int32_t keySignatureMetaType = 0x59;

/** A quarter note of 120 beats per minute, where a file states no tempo. */
constexpr double defaultQuarterNoteSeconds = 0.5;

/** A time signature's clocks per metronome click and 32nd notes per quarter note, as the builder
    writes them.
*/
constexpr uint8_t clocksPerClick = 0x01;
constexpr uint8_t thirtySecondsPerQuarter = 0x60;

uint8_t LowByte(int32_t value)
{
    return static_cast<uint8_t>(value);
}

} // namespace

int32_t MidiMessage::GetMetaType() const
{
    // A lone 0xFF is the System Reset, not a meta event.
    return length >= 2 && data[0] == Midi::metaEvent ? data[1] : -1;
}

const uint8_t* MidiMessage::GetMetaPayload() const
{
    int32_t fieldBytes = 0;
    int64_t stated = 0;
    // GetMetaType is tested first, so data + 2 is only formed for messages of at least two bytes.
    // On failure the pointer is one past the last byte, which pairs with the length of 0 from
    // GetMetaPayloadLength.
    if (GetMetaType() < 0 || !ReadMetaLengthField(data + 2, length - 2, fieldBytes, stated))
        return data + length;
    return data + 2 + fieldBytes;
}

int32_t MidiMessage::GetMetaPayloadLength() const
{
    int32_t fieldBytes = 0;
    int64_t stated = 0;
    if (GetMetaType() < 0 || !ReadMetaLengthField(data + 2, length - 2, fieldBytes, stated))
        return 0;
    // The stated length is cut to the bytes after the field. For FF 51 05 0A 0B the field states
    // 5, but 5 - 2 - 1 leaves 2. The comparison is done in 64 bits, so a huge stated value cannot
    // overflow.
    return static_cast<int32_t>(std::min<int64_t>(stated, length - 2 - fieldBytes));
}

std::string MidiMessage::GetMetaText() const
{
    const auto* payload = reinterpret_cast<const char*>(GetMetaPayload());
    // The explicit length keeps any zero bytes in the payload, and a length of 0 gives the empty
    // string.
    return std::string(payload, static_cast<size_t>(GetMetaPayloadLength()));
}

bool MidiMessage::IsTrackMetaEvent() const
{
    return IsMetaEventOfType(trackMetaType);
}

bool MidiMessage::IsEndOfTrack() const
{
    return IsMetaEventOfType(endOfTrackMetaType);
}

bool MidiMessage::IsTrackNameEvent() const
{
    return IsMetaEventOfType(trackNameMetaType);
}

bool MidiMessage::IsTextMetaEvent() const
{
    const int32_t type = GetMetaType();
    return type >= firstTextMetaType && type <= lastTextMetaType;
}

bool MidiMessage::IsTempoEvent() const
{
    return IsMetaEventOfType(tempoMetaType);
}

bool MidiMessage::IsTimeSignatureEvent() const
{
    return IsMetaEventOfType(timeSignatureMetaType);
}

bool MidiMessage::IsKeySignatureEvent() const
{
    return IsMetaEventOfType(keySignatureMetaType);
}

bool MidiMessage::IsChannelPrefixEvent() const
{
    // The length field must read exactly 1. ByteAt gives 0 past the end, so an event cut off there
    // fails.
    return IsMetaEventOfType(channelPrefixMetaType) && ByteAt(2) == 1;
}

int32_t MidiMessage::GetChannelPrefixChannel() const
{
    // Byte 3 is read whatever the message is. The wire value 0..15 becomes 1..16, and a missing
    // byte reads 0, giving 1.
    return ByteAt(3) + 1;
}

//==============================================================================
double MidiMessage::GetTickDuration(int16_t timeFormat) const
{
    // For example, 480 ticks per quarter note with no tempo event gives 0.5 / 480, about 0.00104 s
    // per tick.
    if (timeFormat > 0)
        return (IsTempoEvent() ? GetQuarterNoteSeconds() : defaultQuarterNoteSeconds) / timeFormat;

    // The high byte holds the negated frame rate, the low byte the ticks per frame.
    const int32_t ticksPerFrame = timeFormat & 0xFF;
    // A frame without ticks would divide by zero.
    if (ticksPerFrame == 0)
        return 0.0;
    double framesPerSecond = 30.0;
    // The high byte is the negated rate. For 0xE728, the shift gives -25, negated to 25, and the
    // 40 ticks give 1 / 25 / 40 = 0.001 s. The rate -30 and any unknown rate fall to the default
    // of 30.
    switch (-(timeFormat >> 8))
    {
    case 24:
        framesPerSecond = 24.0;
        break;
    case 25:
        framesPerSecond = 25.0;
        break;
    case 29:
        framesPerSecond = 29.97;
        break;
    default:
        break;
    }
    return (1.0 / framesPerSecond) / ticksPerFrame;
}

double MidiMessage::GetQuarterNoteSeconds() const
{
    if (!IsTempoEvent() || GetMetaPayloadLength() < 3)
        return 0.0;
    const uint8_t* payload = GetMetaPayload();
    // Three big-endian bytes: 07 A1 20 is 500000 microseconds, so 0.5 s.
    const int32_t microseconds = payload[0] << 16 | payload[1] << 8 | payload[2];
    return microseconds * 1e-6;
}

void MidiMessage::GetTimeSignature(int32_t& numerator, int32_t& denominator) const
{
    if (!IsTimeSignatureEvent() || GetMetaPayloadLength() < 2)
    {
        numerator = 4;
        denominator = 4;
        return;
    }
    const uint8_t* payload = GetMetaPayload();
    numerator = payload[0];
    // The byte is a power of two: 03 gives 8. The mask keeps the shift below 32, and 1 << 31 is
    // capped at INT32_MAX.
    denominator = static_cast<int32_t>(std::min<int64_t>(int64_t{1} << (payload[1] & 31), INT32_MAX));
}

int32_t MidiMessage::GetKeySignatureSharpsOrFlats() const
{
    // The type is not checked, so any meta event with a payload gives its first byte, read
    // unsigned.
    return GetMetaPayloadLength() > 0 ? GetMetaPayload()[0] : 0;
}

//==============================================================================
MidiMessage MidiMessage::MakeEndOfTrack()
{
    const uint8_t bytes[] = {Midi::metaEvent, endOfTrackMetaType, 0x00};
    return MidiMessage(bytes, 3);
}

MidiMessage MidiMessage::MakeTempo(int32_t microsecondsPerQuarterNote)
{
    const uint8_t bytes[] = {Midi::metaEvent,
                             tempoMetaType,
                             0x03,
                             LowByte(microsecondsPerQuarterNote >> 16),
                             LowByte(microsecondsPerQuarterNote >> 8),
                             LowByte(microsecondsPerQuarterNote)};
    return OnHeap(bytes, 6);
}

MidiMessage MidiMessage::MakeTimeSignature(int32_t numerator, int32_t denominator)
{
    uint8_t power = 0;
    // This finds the smallest power with 2^power >= denominator: 6 gives 3 (8), 8 gives 3, and 0
    // or less gives 0 (1). The 64-bit shift keeps the comparison exact up to INT32_MAX.
    while ((int64_t{1} << power) < denominator)
        ++power;
    const uint8_t bytes[] = {Midi::metaEvent, timeSignatureMetaType,  0x04, LowByte(numerator), power,
                             clocksPerClick,  thirtySecondsPerQuarter};
    return OnHeap(bytes, 7);
}

MidiMessage MidiMessage::MakeChannelPrefix(int32_t channel)
{
    const uint8_t bytes[] = {
        Midi::metaEvent, channelPrefixMetaType, 0x01,
        LowByte(std::clamp(static_cast<int64_t>(channel) - 1, int64_t{0}, int64_t{255}))};
    return MidiMessage(bytes, 4);
}

} // namespace Corvane
