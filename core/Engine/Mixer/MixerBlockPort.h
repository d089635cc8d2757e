#pragma once

#include "Engine/Mixer/MixerBusBuffer.h"
#include "Engine/Mixer/StereoBlock.h"

#include <array>
#include <cstdint>

namespace Corvane
{

/** The engine's audio input of one block: a stereo block per input pair. A driver that hands the
    engine its own input lays it out as this.
*/
struct AudioInputSet
{
    static constexpr int32_t numPairs = 4;

    std::array<StereoBlock, numPairs> pairs{};
};

/** The engine's output buses of one block; bus 0 is the main output. A driver that hands the engine
    its own output lays it out as this and reads the buses whose flag the block set.
*/
struct AudioOutputSet
{
    static constexpr int32_t numBuses = 4;

    std::array<MixerBusBuffer, numBuses> buses{};
};

//==============================================================================
/** What the audio thread manager asks of the mixer, which lives above the engine: to start each
    block on the driver's buffers, the output buses that the mix stage finishes, and to go back to
    its own buffers once the block is over. The composition root installs the mixer DSP.

    BeginBlock and UseOwnBuffers run on the driver's callback thread while the audio threads wait;
    GetOutputBus in the mix stage.
*/
class MixerBlockPort
{
public:
    virtual ~MixerBlockPort() = default;

    /** Takes the block's input and output, null for the mixer's own, and starts the block: the
        buses of the block are cleared and what the synthesis lanes wrote is gathered.
    */
    virtual void BeginBlock(const AudioInputSet* input, AudioOutputSet* output) = 0;

    /** The output bus of that number in the block's output set; null outside them. */
    virtual MixerBusBuffer* GetOutputBus(int32_t output) = 0;

    /** The input and output are the mixer's own again, until the next block hands it others. */
    virtual void UseOwnBuffers() = 0;
};

} // namespace Corvane
