/*
 * Registers itself as the listener of its input selector and forwards each message to whatever
 * output its output selector currently holds.
 */
#include "MIDI/Devices/SoftwareMidiThru.h"

#include "MIDI/Devices/MidiOutputDevice.h"

#include <string>

namespace Corvane
{

SoftwareMidiThru::SoftwareMidiThru(MidiDeviceType* type, const char* thruName)
    : ServerObject(thruName)
    , MidiInputDevice::Listener(std::string("Midi Thru ") + thruName)
    , input("Input", type)
    , output("Output", type)
{
    AddChild(&input);
    AddChild(&output);
    // The cast picks the Listener base, which is what the input's listener list stores.
    input.AddListener(static_cast<MidiInputDevice::Listener*>(this));
}

SoftwareMidiThru::~SoftwareMidiThru()
{
    // Removed before teardown: RemoveListener waits out any running call, so no message arrives
    // while the selectors go.
    input.RemoveListener(static_cast<MidiInputDevice::Listener*>(this));
    PrepareForDestruction();
}

void SoftwareMidiThru::HandleMidiMessage(MidiInputDevice*, const MidiMessage& message)
{
    // The shared pointer keeps the output alive while sending, even if the selection changes
    // meanwhile.
    if (std::shared_ptr<MidiOutputDevice> target = output.GetSelectedOutput())
        target->SendMessage(message);
}

} // namespace Corvane
