#pragma once

#include "Engine/AudioOutputMixerRecord.h"

#include <cstdint>

namespace Corvane
{

/** One block of 64 stereo frames of an engine output port. The engine clears holdsAudio at the start
    of every block; the first stage that writes the bus in a block replaces what it held, later ones
    add to it.
*/
struct AudioOutputBus
{
    static constexpr int32_t numFrames = 64;

    float frames[numFrames][2] = {};
    bool holdsAudio = false;
};

/** What a performance slot's output stage asks of the engine: the slot's effect chain, the output
    strips of its audio outputs (their state belongs to the engine's strip code) and the engine's
    output buses.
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
                                    float (&buffer)[AudioOutputBus::numFrames][2]) = 0;

    /** The output bus of that number; null when the engine has no such port. */
    virtual AudioOutputBus* GetOutputBus(int32_t output) = 0;
};

} // namespace Corvane
