#pragma once

#include <cstdint>

namespace Corvane
{

class PerformanceVectorEG;
class ProgramPatchBase;
class ProgramVoice;
class TimbreVoiceAllocator;
struct NoteOnEntry;
struct NoteOnRecord;
struct StealRequest;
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

    //==============================================================================
    // What a track's voice allocator asks of the pool; a pool that neither steals nor queues keeps
    // the answers given here.

    /** Whether the note's voices fit, stealing when they do not: 0 go ahead, 1 try again in a later
        block, 2 a cluster of the asking allocator was restarted for the note instead (the caller hands
        the note's records back). allowReuse: the allocator's own clusters may be restarted.
    */
    virtual int32_t ReserveForNote(NoteOnRecord& /*note*/, TimbreVoiceAllocator& /*allocator*/,
                                   bool /*allowReuse*/)
    {
        return 0;
    }

    /** Places the entry's voices in the voice vectors of its patch; how many were placed. */
    virtual int32_t AllocateVoices(NoteOnEntry& entry);

    /** The voice waits for its start in the pool's start queue; here it starts at once. */
    virtual void QueueStart(ProgramVoice& voice);

    /** Offers the allocator's cluster to the stealing run of the request. */
    virtual void StealCluster(StealRequest& /*request*/, VoiceCluster& /*cluster*/) {}

    /** Adds to the engine-wide count of released voices, atomically. */
    virtual void AddReleasedVoices(int32_t /*delta*/) {}
};

} // namespace Corvane
