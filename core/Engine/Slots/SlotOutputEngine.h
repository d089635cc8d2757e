#pragma once

#include "Engine/Mixer/AudioOutputMixerRecord.h"
#include "Engine/Mixer/MixerBusBuffer.h"

#include <cstdint>

namespace Corvane
{

/** What a performance slot's output stage asks of the engine: the slot's effect chain, the output
    strips of its audio outputs (their state belongs to the engine's strip code) and the engine's
    output buses. The mixer DSP answers it.
*/
class SlotOutputEngine
{
public:
    virtual ~SlotOutputEngine() = default;

    /** Runs the effect chain of the engine slot for this block. */
    virtual void ProcessEffectChain(int32_t slotIndex) = 0;

    /** Resets the strip of one audio output of the slot from its record. */
    virtual void ResetOutputStrip(int32_t slotIndex, int32_t output,
                                  const AudioOutputMixerRecord& record) = 0;

    /** Processes one block of the strip of one audio output of the slot into the buffer. */
    virtual void ProcessOutputStrip(int32_t slotIndex, int32_t output, const AudioOutputMixerRecord& record,
                                    StereoBlock& buffer) = 0;

    /** The output bus of that number, which the engine clears at the start of every block; null
        when the engine has no such port.
    */
    virtual MixerBusBuffer* GetOutputBus(int32_t output) = 0;
};

} // namespace Corvane
