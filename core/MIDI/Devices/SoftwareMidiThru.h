#pragma once

#include "MIDI/Devices/MidiDeviceSelectors.h"
#include "Object/ServerObject.h"

namespace Corvane
{

class MidiDeviceType;

/** A route in software from one MIDI input port to one output port ("MIDI Thru 1", "MIDI Thru 2"):
    every message of the input picked in "Input" goes out unchanged on the output picked in
    "Output", on the input's thread. Without an output open the messages are dropped.
*/
class SoftwareMidiThru : public ServerObject, public MidiInputDevice::Listener
{
public:
    /** The selectors offer the ports of the device type (none for null). */
    SoftwareMidiThru(MidiDeviceType* type, const char* thruName);
    ~SoftwareMidiThru() override;

    void HandleMidiMessage(MidiInputDevice* source, const MidiMessage& message) override;

    MidiInputSelector& GetInputSelector() { return input; }
    MidiOutputSelector& GetOutputSelector() { return output; }

private:
    MidiInputSelector input;
    MidiOutputSelector output;
};

} // namespace Corvane
