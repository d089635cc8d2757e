/*
 * Keeps an output's type and name so that its destructor can clear the type's table entry for that
 * name.
 */
#include "MIDI/Devices/MidiOutputDevice.h"

#include "MIDI/Devices/MidiDeviceType.h"

namespace Corvane
{

MidiOutputDevice::MidiOutputDevice(MidiDeviceType* type, const std::string& deviceName)
    : deviceType(type)
    , name(deviceName)
{
}

MidiOutputDevice::~MidiOutputDevice()
{
    if (deviceType != nullptr)
        deviceType->OutputDeviceDestroyed(name);
}

} // namespace Corvane
