#pragma once

#include <cstdint>

namespace Corvane
{

class MidiMessage;
struct MidiMessageContext;

/** What the sub-rate event processor drives in each block: the engine's timbre voice allocators, its
    handler of queued MIDI input and its voice pool's start queue. The engine implements it and hands
    it to its SubrateEventProcessor. Every call is made on the audio side, within the block.

    The allocators and the voice pool read the processor's deadlines (GetAllocationDeadline,
    GetVoiceStartDeadline) to stop in time.
*/
class SubrateEventTarget
{
public:
    virtual ~SubrateEventTarget() = default;

    /** How many timbre voice allocators the engine root lists. */
    virtual int32_t GetNumVoiceAllocators() = 0;

    /** Runs the allocator's deferred events, then its delayed starts. */
    virtual void ProcessVoiceAllocator(int32_t index) = 0;

    /** The engine's audio-side handling of one queued message. */
    virtual void HandleMidiInput(const MidiMessageContext& context, const MidiMessage& message) = 0;

    /** Starts queued voices until the voice-start deadline. */
    virtual void StartQueuedVoices() = 0;
};

} // namespace Corvane
