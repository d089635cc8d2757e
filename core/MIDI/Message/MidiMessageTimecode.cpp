/*
 * Recognises and builds universal real-time System Exclusive messages: MIDI Time Code full frames,
 * and MIDI Machine Control commands including locate. Each recogniser checks the length before it
 * indexes the fixed bytes, so it only reads bytes the message has. The field getters use ByteAt
 * and read 0 beyond the message. The builders keep each field to seven bits with DataByte and put
 * the result on the heap through OnHeap.
 */
#include "MIDI/Message/MidiMessage.h"

#include "MIDI/Message/MidiNumbers.h"

namespace Corvane
{

namespace
{

/** The device number that addresses every device. */
constexpr uint8_t allDevices = 0x7F;

constexpr uint8_t timeCodeSubId = 0x01;
constexpr uint8_t fullFrameSubId = 0x01;
constexpr uint8_t machineControlCommandSubId = 0x06;
constexpr uint8_t locateCommand = 0x44;
constexpr uint8_t locateFieldLength = 0x06;
constexpr uint8_t locateTarget = 0x01;

constexpr int32_t fullFrameLength = 10;
constexpr int32_t locateLength = 12;

/** A field of universal System Exclusive: seven bits, so that it cannot end the message. */
uint8_t DataByte(int32_t value)
{
    return static_cast<uint8_t>(value & 0x7F);
}

// Reads two bytes unchecked; every caller in this file tests the length first.
bool IsUniversalRealTime(const uint8_t* bytes)
{
    return bytes[0] == Midi::systemExclusive && bytes[1] == Midi::universalRealTime;
}

} // namespace

bool MidiMessage::IsTimecodeFullFrame() const
{
    // A full frame is F0 7F, device, 01 01, hours, minutes, seconds, frames, F7. The device byte
    // at index 2 is not compared, so any device number matches.
    return length >= fullFrameLength && IsUniversalRealTime(data) && data[3] == timeCodeSubId &&
           data[4] == fullFrameSubId;
}

void MidiMessage::GetTimecodeFullFrame(int32_t& hours, int32_t& minutes, int32_t& seconds, int32_t& frames,
                                       int32_t& timecodeType) const
{
    // Byte 5 holds the type in bits 5 and up and the hours in bits 0 to 4. For example, 0x6A gives
    // type 3 and hours 10.
    timecodeType = ByteAt(5) >> 5;
    hours = ByteAt(5) & 0x1F;
    minutes = ByteAt(6);
    seconds = ByteAt(7);
    frames = ByteAt(8);
}

MidiMessage MidiMessage::MakeTimecodeFullFrame(int32_t hours, int32_t minutes, int32_t seconds,
                                               int32_t frames, int32_t timecodeType)
{
    const uint8_t bytes[] = {
        Midi::systemExclusive, Midi::universalRealTime, allDevices,
        timeCodeSubId,         fullFrameSubId,          DataByte((hours & 0x1F) | (timecodeType & 0x03) << 5),
        DataByte(minutes),     DataByte(seconds),       DataByte(frames),
        Midi::endOfExclusive};
    return OnHeap(bytes, fullFrameLength);
}

//==============================================================================
bool MidiMessage::IsMachineControl() const
{
    // A length above 5 guarantees the sub-ID at index 3 and the command at index 4. The device
    // byte is not compared.
    return length > 5 && IsUniversalRealTime(data) && data[3] == machineControlCommandSubId;
}

int32_t MidiMessage::GetMachineControlCommand() const
{
    // Messages too short to hold a command read 0 here.
    return ByteAt(4);
}

MidiMessage MidiMessage::MakeMachineControl(int32_t command)
{
    // The device byte is written as 0x00, while the full-frame builder writes allDevices.
    const uint8_t bytes[] = {Midi::systemExclusive,      Midi::universalRealTime, 0x00,
                             machineControlCommandSubId, DataByte(command),       Midi::endOfExclusive};
    return OnHeap(bytes, 6);
}

bool MidiMessage::IsMachineControlLocate(int32_t& hours, int32_t& minutes, int32_t& seconds,
                                         int32_t& frames) const
{
    // Every fixed byte up to the target byte is compared, except the device byte at index 2, so a
    // locate for any device matches. The outputs are written only when the result is true.
    if (length < locateLength || !IsUniversalRealTime(data) || data[3] != machineControlCommandSubId ||
        data[4] != locateCommand || data[5] != locateFieldLength || data[6] != locateTarget)
        return false;
    // Hours wrap at 24 (25 reads as 1). Minutes, seconds and frames are taken as they stand.
    hours = data[7] % 24;
    minutes = data[8];
    seconds = data[9];
    frames = data[10];
    return true;
}

MidiMessage MidiMessage::MakeMachineControlLocate(int32_t hours, int32_t minutes, int32_t seconds,
                                                  int32_t frames)
{
    const uint8_t bytes[] = {Midi::systemExclusive,
                             Midi::universalRealTime,
                             0x00,
                             machineControlCommandSubId,
                             locateCommand,
                             locateFieldLength,
                             locateTarget,
                             DataByte(hours),
                             DataByte(minutes),
                             DataByte(seconds),
                             DataByte(frames),
                             Midi::endOfExclusive};
    return OnHeap(bytes, locateLength);
}

} // namespace Corvane
