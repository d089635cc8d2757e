#pragma once

#include "MIDI/Message/MidiMessage.h"
#include "Object/ServerObject.h"

namespace Corvane
{

/** The content of an arpeggiator slot: the "Off" kind itself, which does nothing and lets every
    message pass, and the base of the standard arpeggiator (ArpeggiatorSlot).

    The owner reaches the current kind through its DynamicArpeggiator and calls the engine-side
    operations from its block and MIDI hooks, on the engine thread.
*/
class ArpeggiatorSlotBase : public ServerObject
{
public:
    explicit ArpeggiatorSlotBase(const char* name = "Arpeggiator");

    /** Once per sub-rate block. */
    virtual void ProcessBlock() {}

    /** True when the message goes on to the sound; false when the arpeggiator took it. */
    virtual bool HandleMidiMessage(const MidiMessage& message);

    /** Forgets the keys and pedals (the owner's play-state reset). */
    virtual void Reset() {}
    virtual void ClearPolyPressure() {}
    virtual void ResetAll() {}

    /** Ends every sounding note (the performance's quick release). */
    virtual void ReleaseAllNotes() {}

    /** The owner joins the engine (Start) or leaves it (Stop). */
    virtual void Start() {}
    virtual void Stop() {}

    virtual bool IsRunning() { return false; }
    virtual bool IsEngineStarted() { return false; }

    /** The owner's receive filter changed. */
    virtual void UpdateReceiveFilter() {}

    /** No key held and neither pedal down. */
    virtual bool IsIdle() { return false; }
};

} // namespace Corvane
