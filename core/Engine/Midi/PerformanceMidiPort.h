#pragma once

#include <cstdint>

namespace Corvane
{

class MidiMessage;
struct MidiMessageContext;

/** What the engine's MIDI input needs of the performances, which live above the engine: the current
    performance's transposition for the echo to the outputs, and the way into the performances'
    MIDI routing. The sound model implements it and the composition root installs it.
*/
class PerformanceMidiPort
{
public:
    virtual ~PerformanceMidiPort() = default;

    /** The current performance's "Transpose" in semitones; false when there is no current
        performance or it is not live. Called on an input's thread with the edit lock held.
    */
    virtual bool GetLiveTranspose(int32_t& semitones) = 0;

    /** The performances sounding in the transition slots take the message. Audio side. */
    virtual void HandleMidiMessage(const MidiMessageContext& context, const MidiMessage& message) = 0;

    /** System Exclusive device control (master tune and volume, ...) that the system preferences and
        the main output answer. Called on an input's thread.
    */
    virtual void HandleDeviceControlSysEx(const MidiMessage& message) = 0;
};

} // namespace Corvane
