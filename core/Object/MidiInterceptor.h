#pragma once

namespace Corvane
{

/** A product's object that sees every channel message before the performances process it. The
    product creates it when the engine starts (ProductBase::CreateMidiInterceptor); the MIDI code
    defines what it is offered.
*/
class MidiInterceptor
{
public:
    virtual ~MidiInterceptor() = default;
};

} // namespace Corvane
