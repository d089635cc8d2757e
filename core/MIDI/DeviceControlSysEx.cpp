/*
 * Checks a MIDI message against the universal real-time device-control form and unpacks its
 * device, sub-id and 14-bit value; the receiver decides on addressing and sub-id.
 */
#include "MIDI/DeviceControlSysEx.h"

#include "MIDI/Message/MidiMessage.h"

namespace Corvane
{

namespace
{

constexpr uint8_t sysExStart = 0xF0;
constexpr uint8_t universalRealTime = 0x7F;
constexpr uint8_t deviceControl = 0x04;

} // namespace

std::optional<DeviceControlSysEx> DeviceControlSysEx::Parse(const MidiMessage& message, Length rule)
{
    const uint8_t* bytes = message.GetData();
    const int32_t length = message.GetLength();
    // Both length rules need at least 8 bytes, so bytes up to index 6 can be read safely.
    if (bytes == nullptr || length < messageLength || (rule == Length::exactly && length != messageLength))
        return std::nullopt;
    if (bytes[0] != sysExStart || bytes[1] != universalRealTime || bytes[3] != deviceControl)
        return std::nullopt;
    const uint8_t low = bytes[5];
    const uint8_t high = bytes[6];
    if (!MidiMessage::IsDataByte(low) || !MidiMessage::IsDataByte(high))
        return std::nullopt;

    DeviceControlSysEx parsed;
    parsed.deviceId = bytes[2];
    parsed.subId = bytes[4];
    // mm is byte 6 and ll byte 5: mm 40, ll 00 gives 64 x 128 + 0 = 8192, the centre.
    parsed.value = high * 128 + low;
    return parsed;
}

} // namespace Corvane
