#pragma once

#include "Engine/EventManagerBase.h"
#include "MIDI/Devices/MidiInputDevice.h"

namespace Corvane
{

class MidiDeviceGroup;

/** The engine's input "Event Manager": what clients play over the network enters the engine as
    messages of this input, a member of the engine's internal MIDI group, on the road of every other
    input. The engine makes it when it starts and removes it when it stops.
*/
class EventManager : public EventManagerBase, public MidiInputDevice
{
public:
    /** Joins the group. */
    EventManager(EngineContext* context, MidiDeviceGroup& group);

    /** Leaves the group. */
    ~EventManager() override;

    /** Channels outside 1..16 are held to the nearest, velocities to 0..127, and notes keep their
        low seven bits.
    */
    void NoteOn(int32_t channel, int32_t note, int32_t velocity) override;
    void NoteOff(int32_t channel, int32_t note, int32_t velocity) override;

    /** The bytes as one message; nothing for none. */
    void SendRawMidiMessage(const uint8_t* bytes, int32_t length) override;

private:
    void SendNote(uint8_t status, int32_t channel, int32_t note, int32_t velocity);

    MidiDeviceGroup& group;
};

} // namespace Corvane
