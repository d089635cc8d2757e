#pragma once

#include "Engine/EventManagerBase.h"

namespace Corvane
{

class Client;

/** Plays notes and raw MIDI into a server's engine through its client: each call waits for the
    server's answer, up to the client's deadline, and a failed call is dropped unreported. The
    client owns it.
*/
class RemoteEventManager : public EventManagerBase
{
public:
    explicit RemoteEventManager(Client& client);

    /** The velocity goes out clamped to 0..127. */
    void NoteOn(int32_t channel, int32_t note, int32_t velocity) override;
    void NoteOff(int32_t channel, int32_t note, int32_t velocity) override;
    void SendRawMidiMessage(const uint8_t* bytes, int32_t length) override;

private:
    Client& client;
};

} // namespace Corvane
