#pragma once

#include <cstdint>
#include <optional>

namespace Corvane
{

class MidiMessage;

/** A universal real-time device-control message, F0 7F dd 04 ss ll mm F7: master volume, fine and
    coarse tuning and their kind. dd is the device it is meant for, ss says what it sets and mm ll is
    the 14-bit value.

    Parse checks the form only; the receiver then asks IsAddressedTo with its own channel and looks at
    the sub-id it answers. A value byte with bit 7 set belongs to no well-formed message, so such a
    message never parses: a receiver that took it would go beyond the 14-bit range.
*/
struct DeviceControlSysEx
{
    /** The second sub-id: what the message sets. */
    enum SubId : uint8_t
    {
        masterVolume = 0x01,
        masterFineTuning = 0x03,
        masterCoarseTuning = 0x04
    };

    /** How the receiver takes the length: Master Volume exactly 8 bytes, the tunings at least 8. */
    enum class Length
    {
        exactly,
        atLeast
    };

    static constexpr int32_t messageLength = 8;
    static constexpr uint8_t allDevices = 0x7F;

    /** The middle of the 14-bit range: no detuning. */
    static constexpr int32_t centreValue = 8192;

    /** The message's fields when it begins F0 7F dd 04, has the length the rule asks for and its
        value bytes are data bytes; otherwise nothing. The end byte is not looked at.
    */
    static std::optional<DeviceControlSysEx> Parse(const MidiMessage& message, Length rule);

    /** For all devices (7F) or for this channel. */
    bool IsAddressedTo(int32_t globalChannel) const
    {
        return deviceId == allDevices || deviceId == globalChannel;
    }

    uint8_t deviceId = 0;
    uint8_t subId = 0;

    /** mm x 128 + ll: 0 to 16383. */
    int32_t value = 0;
};

} // namespace Corvane
