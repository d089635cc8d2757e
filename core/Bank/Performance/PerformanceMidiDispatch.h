#pragma once

namespace Corvane
{

class MidiMessage;
struct MidiMessageContext;

/** The performance's MIDI path after the hold latch, the chord processor and the arpeggiator: where
    the notes that the performance's own arpeggiator plays go on to the tracks.

    The performance's MIDI routing implements it; tests implement it with a double.
*/
class PerformanceMidiDispatch
{
public:
    virtual ~PerformanceMidiDispatch() = default;

    virtual void DispatchMidi(const MidiMessageContext& context, const MidiMessage& message) = 0;
};

} // namespace Corvane
