#pragma once

namespace Corvane
{

class MidiMessage;
struct MidiMessageContext;

/** The product's handler of program changes and System Exclusive messages. The product creates it
    when the engine starts (ProductBase::CreateMidiHandler) and the engine owns it until it stops.
*/
class ProductMidiHandler
{
public:
    virtual ~ProductMidiHandler() = default;

    /** A program change, after the performances have had it; on the audio block thread. */
    virtual void HandleProgramChange(const MidiMessageContext& context, const MidiMessage& message) = 0;

    /** A System Exclusive message, before the engine's own handling, on the delivering input's
        thread; true when the handler took it, and the engine then does nothing more with it.
    */
    virtual bool HandleSysEx(const MidiMessage& message) = 0;
};

} // namespace Corvane
