#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace Corvane
{

/** What the product's MIDI-CI replies need of the engine's MIDI-CI device manager: the own MUID and
    identity, the identities of remote devices and the bodies of the standard resources. The MIDI-CI
    code implements it and installs it in the engine root.
*/
class MidiCiDeviceSource
{
public:
    /** Manufacturer (3), family (2), model (2), software revision (4), category (1) and receivable
        maximum SysEx size (4 groups of 7 bits, least significant first).
    */
    using Identity = std::array<uint8_t, 16>;

    virtual ~MidiCiDeviceSource() = default;

    virtual uint32_t GetOwnMuid() = 0;
    virtual Identity GetOwnIdentity() = 0;

    /** A remote device's identity; all zero for a MUID the manager does not hold. */
    virtual Identity GetRemoteDevice(uint32_t muid) = 0;

    /** The "ResourceList" and "DeviceInfo" bodies. */
    virtual std::string BuildResourceList() = 0;
    virtual std::string BuildDeviceInfo() = 0;

    /** The receivable maximum SysEx size that an identity block carries in its last four bytes. */
    static int32_t GetMaxSysExSize(const Identity& identity)
    {
        int32_t size = 0;
        for (int i = 3; i >= 0; --i)
            size = (size << 7) | (identity[static_cast<size_t>(12 + i)] & 0x7F);
        return size;
    }
};

} // namespace Corvane
