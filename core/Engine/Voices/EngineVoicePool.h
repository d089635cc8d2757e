#pragma once

#include "Engine/Cost/VoiceStealer.h"

#include <cstdint>

namespace Corvane
{

class SynthesisVoiceVector;

/** The voice pool as the engine drives it: its memory at the start, and once per block the
    clusters that finished sounding and the voices waiting to start. The voice pool implements it and
    the engine root installs it; the engine also hands it to its system cost as the voice stealer.
    Everything runs on the audio side.
*/
class EngineVoicePool : public VoiceStealer
{
public:
    /** Gives every voice vector its modulator and voice-model memory; once, at the engine's start. */
    virtual void AllocateVoiceMemory() = 0;

    /** Frees the clusters stolen in an earlier block; at the start of every block. */
    virtual void FreeFinishedClusters() = 0;

    /** Starts queued voices, within the block's start limit, until the cycle counter reaches the
        deadline; returns the number started.
    */
    virtual int32_t StartQueuedVoices(uint64_t deadline) = 0;

    /** The vector moves to the synthesis thread, and in its patch's lists to that thread's; the load
        balancer moves the pool's vectors only through it.
    */
    virtual void MoveVectorToThread(SynthesisVoiceVector& vector, int32_t thread) = 0;
};

} // namespace Corvane
