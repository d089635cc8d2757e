#pragma once

#include "MIDI/Message/MidiMessage.h"

#include <string>

namespace Corvane
{

class MidiDeviceType;

/** A destination of MIDI messages: a driver's port or a device group.

    Outputs opened through a device type are shared; the last reference to go, on whichever thread,
    deletes the output and takes it out of its type's table of open outputs.
*/
class MidiOutputDevice
{
public:
    /** @param deviceType  the type that opened the output, or null */
    MidiOutputDevice(MidiDeviceType* deviceType, const std::string& name);

    /** Leaves its type's table of open outputs. */
    virtual ~MidiOutputDevice();

    /** Sends one message; called from the clock, audio and timer threads. */
    virtual void SendMessage(const MidiMessage& message) = 0;

    const std::string& GetName() const { return name; }
    MidiDeviceType* GetDeviceType() const { return deviceType; }

private:
    MidiDeviceType* const deviceType;
    const std::string name;

    MidiOutputDevice(const MidiOutputDevice&) = delete;
    MidiOutputDevice& operator=(const MidiOutputDevice&) = delete;
};

} // namespace Corvane
