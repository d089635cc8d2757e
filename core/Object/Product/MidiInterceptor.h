#pragma once

namespace Corvane
{

class MidiMessage;
class PerformanceSource;
struct MidiMessageContext;

/** A product's object that sees every channel message before the performances process it. The
    product creates it when the engine starts (ProductBase::CreateMidiInterceptor) and the engine
    context holds it; a sounding performance offers it each message by type, and a message it takes
    goes no further than the performance's channel values.

    Every handler answers whether it took the message; by default none does. They run on the engine
    thread.
*/
class MidiInterceptor
{
public:
    virtual ~MidiInterceptor() = default;

    virtual bool NoteOn(const MidiMessageContext&, const MidiMessage&, PerformanceSource*) { return false; }

    /** A note-off, or a note-on with velocity 0. */
    virtual bool NoteOff(const MidiMessageContext&, const MidiMessage&, PerformanceSource*) { return false; }

    virtual bool PitchBend(const MidiMessageContext&, const MidiMessage&, PerformanceSource*)
    {
        return false;
    }

    virtual bool ControlChange(const MidiMessageContext&, const MidiMessage&, PerformanceSource*)
    {
        return false;
    }

    virtual bool ChannelPressure(const MidiMessageContext&, const MidiMessage&, PerformanceSource*)
    {
        return false;
    }

    virtual bool PolyPressure(const MidiMessageContext&, const MidiMessage&, PerformanceSource*)
    {
        return false;
    }
};

} // namespace Corvane
