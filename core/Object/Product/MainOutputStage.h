#pragma once

namespace Corvane
{

class MidiMessage;
struct MixerBusBuffer;
class ServerObject;

/** The product's stage after the mixer, as the engine sees it: the product creates it when the engine
    starts (ProductBase::CreateMainOutput), the engine owns it, prepares it, lists it under the root
    server object and hands it the System Exclusive messages it receives, until it stops.
*/
class MainOutputStage
{
public:
    virtual ~MainOutputStage() = default;

    /** Makes the stage's levels and output processor; called once the engine has it. */
    virtual void Initialise() = 0;

    /** A System Exclusive message the engine received (Master Volume), on the delivering input's
        thread.
    */
    virtual void HandleMidiMessage(const MidiMessage& message) = 0;

    /** Once per block in the mix stage: finishes the block's main mix, which the mixer has written. */
    virtual void ProcessBlock(MixerBusBuffer& mainMix) = 0;

    /** The stage as an object of the tree. */
    virtual ServerObject& GetServerObject() = 0;
};

} // namespace Corvane
