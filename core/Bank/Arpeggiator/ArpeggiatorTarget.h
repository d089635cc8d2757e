#pragma once

#include "SubRate/Modulation/ChannelValues/ChannelValuesBase.h"

namespace Corvane
{

class MidiMessage;

/** What an arpeggiator slot needs of the performance or instrument track that owns it: somewhere to
    play its notes, which controllers it takes, and the owner's channel state to start from.

    The owner's arpeggiator slot (a DynamicArpeggiator subclass) implements it; tests implement it with
    a double.
*/
class ArpeggiatorTarget
{
public:
    virtual ~ArpeggiatorTarget() = default;

    /** Plays a message that the arpeggiator produced: its note-ons and note-offs, and the note-offs
        it held back for the pedals.
    */
    virtual void SendMidiMessage(const MidiMessage& message) = 0;

    /** Whether the damper and the other controllers reach the arpeggiator's channel values. */
    virtual ChannelValuesBase::ReceiveFilter GetReceiveFilter() = 0;

    /** The owner's channel values, which the slot takes its controllers from when it starts. */
    virtual const ChannelValuesBase& GetSourceChannelValues() = 0;

    /** 1 while the owner runs in the engine: a slot made meanwhile starts at once. */
    uint8_t attached = 0;
};

} // namespace Corvane
