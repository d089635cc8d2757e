#include "MIDI/MidiCi/RemoteDevice.h"

namespace Corvane::Midi::MidiCi
{

namespace
{

// Built before the entry function, so that lookups of unknown devices never build it.
[[maybe_unused]] const RemoteDevice& builtAtStartUp = RemoteDevice::GetEmpty();

} // namespace

const RemoteDevice& RemoteDevice::GetEmpty()
{
    static const RemoteDevice empty;
    return empty;
}

} // namespace Corvane::Midi::MidiCi
