#pragma once

#include <cstdint>

namespace Corvane
{

/** Notes and raw MIDI that a client plays into an engine: the engine's event manager implements it
    locally, a client's proxy remotely. Channels run 1 to 16.
*/
class EventManagerBase
{
public:
    virtual ~EventManagerBase() = default;

    virtual void NoteOn(int32_t channel, int32_t note, int32_t velocity) = 0;
    virtual void NoteOff(int32_t channel, int32_t note, int32_t velocity) = 0;
    virtual void SendRawMidiMessage(const uint8_t* bytes, int32_t length) = 0;
};

} // namespace Corvane
