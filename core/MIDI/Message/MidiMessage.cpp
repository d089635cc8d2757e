#include "MIDI/Message/MidiMessage.h"

#include "MIDI/Message/MidiNumbers.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace Corvane
{

namespace
{

/** A meta event's length field has at most this many bytes of value; one more is counted, not added. */
constexpr int32_t metaLengthValueBytes = 6;

uint8_t ToByte(int32_t value)
{
    return static_cast<uint8_t>(value);
}

bool IsStatusByte(uint8_t byte)
{
    return byte >= 0x80;
}

/** The length of a message that is neither System Exclusive nor a meta event, by its status. */
int32_t ShortMessageLength(uint8_t status)
{
    if (status < Midi::systemMessage)
        return (status & 0xE0) == 0xC0 ? 2 : 3;
    switch (status)
    {
    case 0xF1:
    case 0xF3:
        return 2;
    case 0xF2:
        return 3;
    default:
        return 1;
    }
}

/** The System Exclusive bytes after 0xF0: up to and with 0xF7, or up to a status byte once data has
    come (status bytes before any data are passed over). 0 when the bytes end first.
*/
int64_t SysExBodyLength(const uint8_t* bytes, int64_t count)
{
    bool dataSeen = false;
    for (int64_t i = 0; i < count; ++i)
    {
        if (!IsStatusByte(bytes[i]))
            dataSeen = true;
        else if (bytes[i] == Midi::endOfExclusive)
            return i + 1;
        else if (dataSeen)
            return i;
    }
    return 0;
}

} // namespace

MidiMessage::MidiMessage()
{
    data = inlineBytes.data();
}

MidiMessage::MidiMessage(const uint8_t* bytes, int32_t count)
{
    data = inlineBytes.data();
    CopyFrom(bytes, count, false);
}

MidiMessage::MidiMessage(const uint8_t* source, int32_t available, int32_t& bytesUsed, uint8_t lastStatus)
{
    data = inlineBytes.data();
    bytesUsed = 0;
    if (source == nullptr || available <= 0)
        return;

    // Lengths in 64 bits: a meta event may state up to 42 bits of length.
    int64_t remaining = available;
    int64_t used = 0;
    uint8_t status = source[0];
    if (IsStatusByte(status))
    {
        ++source;
        --remaining;
    }
    else
    {
        // Running status belongs to channel messages only: a system status taken again would make a
        // message of no stream bytes, and its caller would never move on.
        status = lastStatus < Midi::systemMessage ? lastStatus : 0;
        used = -1;
        if (!IsStatusByte(status))
        {
            bytesUsed = -1;
            return;
        }
    }

    int64_t messageLength = 0;
    if (status == Midi::systemExclusive)
    {
        const int64_t body = SysExBodyLength(source, remaining);
        if (body == 0)
            return;
        messageLength = body + 1;
    }
    else if (status == Midi::metaEvent)
    {
        // The type byte, then the length field; the payload is cut to the bytes that follow.
        int32_t fieldBytes = 0;
        int64_t stated = 0;
        if (remaining < 1 || !ReadMetaLengthField(source + 1, remaining - 1, fieldBytes, stated))
            return;
        messageLength = 2 + fieldBytes + std::min(stated, remaining - 1 - fieldBytes);
    }
    else
    {
        const int32_t shortLength = ShortMessageLength(status);
        if (remaining < shortLength - 1)
            return;
        length = shortLength;
        inlineBytes[0] = status;
        for (int32_t i = 1; i < shortLength; ++i)
            inlineBytes[static_cast<size_t>(i)] = source[i - 1];
        bytesUsed = static_cast<int32_t>(used + length);
        return;
    }

    // The status byte and the bytes that follow it, on the heap.
    length = static_cast<int32_t>(messageLength);
    AllocateData();
    data[0] = status;
    std::memcpy(data + 1, source, static_cast<size_t>(length - 1));
    bytesUsed = static_cast<int32_t>(used + length);
}

MidiMessage::MidiMessage(const MidiMessage& other)
{
    data = inlineBytes.data();
    CopyFrom(other.data, other.length, !other.UsesInlineStorage());
}

MidiMessage& MidiMessage::operator=(const MidiMessage& other)
{
    if (this != &other)
    {
        if (!UsesInlineStorage())
            FreeHeapData();
        data = inlineBytes.data();
        inlineBytes.fill(0);
        length = 0;
        CopyFrom(other.data, other.length, !other.UsesInlineStorage());
    }
    return *this;
}

MidiMessage::~MidiMessage()
{
    if (!UsesInlineStorage())
        FreeHeapData();
}

MidiMessage MidiMessage::CreateSysEx(const uint8_t* payload, int32_t payloadLength)
{
    const int32_t count = std::max(payloadLength, 0);
    MidiMessage message;
    message.length = count + 2;
    if (message.length > inlineCapacity)
        message.AllocateData();
    message.data[0] = 0xF0;
    if (count > 0)
        std::memcpy(message.data + 1, payload, static_cast<size_t>(count));
    message.data[count + 1] = 0xF7;
    return message;
}

MidiMessage MidiMessage::OnHeap(const uint8_t* bytes, int32_t count)
{
    MidiMessage message;
    message.CopyFrom(bytes, count, true);
    return message;
}

bool MidiMessage::ReadMetaLengthField(const uint8_t* bytes, int64_t count, int32_t& fieldBytes,
                                      int64_t& value)
{
    fieldBytes = 0;
    value = 0;
    while (fieldBytes < count)
    {
        const uint8_t byte = bytes[fieldBytes++];
        if (fieldBytes > metaLengthValueBytes)
            return true;
        value = value << 7 | (byte & 0x7F);
        if (!IsStatusByte(byte))
            return true;
    }
    return false;
}

void MidiMessage::AllocateData()
{
    data = new uint8_t[static_cast<size_t>(length)];
}

void MidiMessage::FreeHeapData()
{
    delete[] data;
    data = nullptr;
}

void MidiMessage::CopyFrom(const uint8_t* bytes, int32_t count, bool onHeap)
{
    length = std::max(count, 0);
    if (length == 0 || (length <= inlineCapacity && !onHeap))
    {
        data = inlineBytes.data();
        if (length > 0)
            std::memcpy(data, bytes, static_cast<size_t>(length));
        return;
    }
    AllocateData();
    std::memcpy(data, bytes, static_cast<size_t>(length));
}

//==============================================================================
int32_t MidiMessage::FoldNote(int32_t note)
{
    if (note < 0)
        return (note % 12 + 12) % 12;
    if (note > 127)
        return (note - 128) % 12 + 116;
    return note;
}

int32_t MidiMessage::GetChannel() const
{
    // From the first byte, not the inline status: a message on the heap has none there.
    const uint8_t status = length > 0 ? data[0] : GetStatus();
    if (status >= Midi::systemMessage)
        return -1;
    return status & 0x0F;
}

bool MidiMessage::HasValidDataBytes() const
{
    const uint8_t status = GetStatus();
    if (status < Midi::noteOff || status >= Midi::systemMessage)
        return true;
    // Program change and channel pressure carry one data byte, the other channel messages two.
    const int32_t needed = (status & 0xE0) == 0xC0 ? 1 : 2;
    if (length < needed + 1)
        return false;
    for (int32_t i = 1; i <= needed; ++i)
        if (!IsDataByte(inlineBytes[static_cast<size_t>(i)]))
            return false;
    return true;
}

MidiMessage MidiMessage::Transposed(int32_t semitones) const
{
    const uint8_t status = GetStatus();
    const int32_t channel = status >= Midi::systemMessage ? 0 : status & 0x0F;
    const int32_t note = FoldNote(GetData1() + semitones) & 0x7F;
    const int32_t value = GetData2();

    uint8_t bytes[3]{};
    switch (status & 0xF0)
    {
    case Midi::noteOn:
        if (value > 0)
        {
            bytes[0] = ToByte(Midi::noteOn | channel);
            bytes[2] = ToByte(std::min(value, 127));
        }
        else
        {
            bytes[0] = ToByte(Midi::noteOff | channel);
            bytes[2] = Midi::impliedReleaseVelocity;
        }
        break;
    case Midi::noteOff:
        bytes[0] = ToByte(Midi::noteOff | channel);
        bytes[2] = ToByte(std::min(value, 127));
        break;
    case Midi::polyPressure:
        bytes[0] = ToByte(Midi::polyPressure | channel);
        bytes[2] = ToByte(value & 0x7F);
        break;
    default:
        return *this;
    }
    bytes[1] = ToByte(note);
    return MidiMessage(bytes, 3);
}

//==============================================================================
std::string MidiMessage::GetNoteName(int32_t note, bool useSharps, bool withOctave, int32_t middleCOctave)
{
    static constexpr std::array<const char*, 12> sharpNames{"C",  "C#", "D",  "D#", "E",  "F",
                                                            "F#", "G",  "G#", "A",  "A#", "B"};
    static constexpr std::array<const char*, 12> flatNames{"C",  "Db", "D",  "Eb", "E",  "F",
                                                           "Gb", "G",  "Ab", "A",  "Bb", "B"};
    if (!IsDataByte(note))
        return {};
    std::string name = (useSharps ? sharpNames : flatNames)[static_cast<size_t>(note % 12)];
    if (withOctave)
    {
        // One digit: an octave beyond it is written as the nearest one that has one.
        const int64_t octave = std::clamp<int64_t>(note / 12 + int64_t{middleCOctave} - 5, -9, 9);
        if (octave < 0)
            name += '-';
        name += static_cast<char>('0' + (octave < 0 ? -octave : octave));
    }
    return name;
}

} // namespace Corvane
