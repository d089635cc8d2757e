#pragma once

#include <cstdint>

namespace Corvane
{

class PerformanceVectorEG;
class ProgramPatchBase;
class ProgramVoice;
struct VoiceCluster;

/** The engine's voice pool as a program's note-on and its patches use it: voice records, voice
    clusters and note envelopes taken from ready-made stock, and finished voices handed back. Every
    call runs on the engine thread.
*/
class ProgramVoicePool
{
public:
    virtual ~ProgramVoicePool() = default;

    /** A fresh voice record; null when none is left. */
    virtual ProgramVoice* TakeVoiceRecord() = 0;

    /** A fresh cluster of the performance slot; null when none is left. */
    virtual VoiceCluster* TakeCluster(int32_t performanceSlot) = 0;

    /** A cluster left without voices goes back to its slot's stock. */
    virtual void ReturnCluster(VoiceCluster& cluster) = 0;

    /** A note envelope of its own for a voice of the patch, counted on it; null for none. */
    virtual PerformanceVectorEG* TakeVectorEnvelope(ProgramPatchBase& patch, ProgramVoice& voice) = 0;

    /** A finished voice leaves its vector and goes back to the pool. */
    virtual void FreeVoice(ProgramVoice& voice) = 0;

    /** Adds to the pool's count of voices, atomically. */
    virtual void AddVoiceCount(int32_t count) = 0;
};

} // namespace Corvane
