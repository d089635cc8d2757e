#include "Engine/EventManager.h"

#include "MIDI/Devices/MidiDeviceGroup.h"
#include "MIDI/Message/MidiMessage.h"

#include <algorithm>

namespace Corvane
{

EventManager::EventManager(EngineContext* engineContext, MidiDeviceGroup& deviceGroup)
    : MidiInputDevice(engineContext, nullptr, "Event Manager", 0)
    , group(deviceGroup)
{
    group.AddInput(this);
}

EventManager::~EventManager()
{
    group.RemoveInput(this);
}

void EventManager::NoteOn(int32_t channel, int32_t note, int32_t velocity)
{
    SendNote(0x90, channel, note, velocity);
}

void EventManager::NoteOff(int32_t channel, int32_t note, int32_t velocity)
{
    SendNote(0x80, channel, note, velocity);
}

void EventManager::SendNote(uint8_t status, int32_t channel, int32_t note, int32_t velocity)
{
    // Clamped before narrowing: a velocity of 256 must not become 0, a note-off in disguise. The
    // channel is clamped before it is made zero-based, as a peer may send the lowest 32-bit number.
    const uint8_t bytes[3] = {static_cast<uint8_t>(status | (std::clamp(channel, 1, 16) - 1)),
                              static_cast<uint8_t>(note & 0x7F),
                              static_cast<uint8_t>(std::clamp(velocity, 0, 127))};
    HandleIncomingMessage(this, MidiMessage(bytes, 3), 0);
}

void EventManager::SendRawMidiMessage(const uint8_t* bytes, int32_t length)
{
    if (bytes == nullptr || length <= 0)
        return;
    HandleIncomingMessage(this, MidiMessage(bytes, length), 0);
}

} // namespace Corvane
