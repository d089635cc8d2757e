/*
 * Holds one MIDI message in a small inline buffer, or on the heap when it is longer than
 * inlineCapacity, with data pointing at whichever is in use. Constructors and assignment aim data
 * at the inline buffer before calling CopyFrom, so that CopyFrom and the destructor can tell the
 * two storages apart. SysEx creation and transposition build new messages from bytes.
 */
#include "MIDI/MidiMessage.h"

#include "MIDI/MidiNumbers.h"

#include <algorithm>
#include <cstring>

namespace Corvane
{

namespace
{

uint8_t ToByte(int32_t value)
{
    return static_cast<uint8_t>(value);
}

} // namespace

MidiMessage::MidiMessage()
{
    data = inlineBytes.data();
}

MidiMessage::MidiMessage(const uint8_t* bytes, int32_t count)
{
    data = inlineBytes.data();
    CopyFrom(bytes, count);
}

MidiMessage::MidiMessage(const MidiMessage& other)
{
    data = inlineBytes.data();
    CopyFrom(other.data, other.length);
}

MidiMessage& MidiMessage::operator=(const MidiMessage& other)
{
    if (this != &other)
    {
        // The heap buffer is released before data is reset; the self-assignment check above keeps
        // the source from being freed first.
        if (!UsesInlineStorage())
            FreeHeapData();
        data = inlineBytes.data();
        inlineBytes.fill(0);
        length = 0;
        CopyFrom(other.data, other.length);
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
    // A negative payload length counts as 0, giving just F0 F7.
    const int32_t count = std::max(payloadLength, 0);
    MidiMessage message;
    message.length = count + 2;
    // length is set before AllocateData, which sizes the buffer from it.
    if (message.length > inlineCapacity)
        message.AllocateData();
    message.data[0] = 0xF0;
    if (count > 0)
        std::memcpy(message.data + 1, payload, static_cast<size_t>(count));
    message.data[count + 1] = 0xF7;
    return message;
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

void MidiMessage::CopyFrom(const uint8_t* bytes, int32_t count)
{
    // A negative count is stored as an empty message.
    length = std::max(count, 0);
    if (length <= inlineCapacity)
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
    // Notes below 0 wrap into 0 to 11 and notes above 127 into 116 to 127, keeping the pitch
    // class: -1 gives 11, 130 gives 118 and 140 gives 116.
    if (note < 0)
        return (note % 12 + 12) % 12;
    if (note > 127)
        return (note - 128) % 12 + 116;
    return note;
}

int32_t MidiMessage::GetChannel() const
{
    const uint8_t status = GetStatus();
    // System messages have no channel and give -1.
    if (status >= Midi::systemMessage)
        return -1;
    return status & 0x0F;
}

bool MidiMessage::HasValidDataBytes() const
{
    const uint8_t status = GetStatus();
    // Bytes below note-off, and system messages, are not checked and pass.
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
    // The folded note is also masked to 7 bits; a note-on for 60 moved by 70 reaches 130 and
    // becomes 118.
    const int32_t note = FoldNote(GetData1() + semitones) & 0x7F;
    const int32_t value = GetData2();

    uint8_t bytes[3]{};
    switch (status & 0xF0)
    {
    case Midi::noteOn:
        // A note-on with velocity 0 is rewritten as a note-off with the implied release velocity.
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
    // Any other kind of message is returned unchanged, without transposing.
    default:
        return *this;
    }
    bytes[1] = ToByte(note);
    return MidiMessage(bytes, 3);
}

} // namespace Corvane
