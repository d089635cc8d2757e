#pragma once

#include "MIDI/Message/MidiMessage.h"

#include <cstdint>
#include <vector>

namespace Corvane
{
class EngineContext;
}

namespace Corvane::Midi::MidiCi
{

class MIDI_CI_DeviceManager;

/** Answers one received MIDI-CI message (the bytes after F0, up to or including F7): Discovery and
    Invalidate MUID update the device manager, Property Exchange inquiries are answered through the
    current product, and the replies come back in the order they go out. Messages from the own MUID,
    for another device, of other kinds, or shorter than their kind needs are ignored before anything
    in them is read. Runs on the thread that delivers incoming MIDI, the device manager's only caller.
*/
std::vector<MidiMessage> ProcessMessage(const uint8_t* bytes, int32_t length, EngineContext* context,
                                        MIDI_CI_DeviceManager& manager);

} // namespace Corvane::Midi::MidiCi
