#pragma once

#include <cstdint>

namespace Corvane
{

class MidiMessage;
class PatchVoiceVector;
class PerformanceVectorEG;
class ProgramPatchBase;
class ProgramVoice;
struct PatchNoteEntry;
struct StealRequest;
struct VoiceCluster;
class VoiceClusterOwner;

/** The pool's answer when a note asks it to reserve its voices. */
enum class ReservationAnswer : int32_t
{
    /** The note may start now, and only then are its voices reserved. */
    start = 0,
    /** Voices were stolen or are still being released: the note waits and asks again. */
    wait = 1,
    /** The allocator restarted one of its clusters for the note instead: its records go back. */
    restarted = 2,
};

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

    /** A voice record that the note-on no longer needs goes back to the stock. */
    virtual void ReturnVoiceRecord(ProgramVoice& record) = 0;

    /** Moves the voice into a free lane of another vector of its patch; a vector left without voices
        goes back to the pool, out of the patch's lists and its thread.
    */
    virtual void MoveVoice(PatchVoiceVector& target, ProgramVoice& voice) = 0;

    //==============================================================================
    // The voices of a note as the timbre voice allocator takes and gives them back.

    /** A free cluster, in use from now on. Without one the oldest voice is freed first; null when
        none is free even then, and the note starts no voice.
    */
    virtual VoiceCluster* AcquireCluster() = 0;

    /** Checks that the note's entries fit the free voices, vectors, streaming buffers and budget,
        steals when they do not, and reserves them when the note may start now.
    */
    virtual ReservationAnswer ReserveForNote(PatchNoteEntry* entries, int32_t entryCount,
                                             const MidiMessage& noteMessage, VoiceClusterOwner* allocator,
                                             bool allowReuse) = 0;

    /** What the entry still holds of its note's reservation goes back; the allocator calls it for
        every entry it drops, and nothing happens for an entry whose voices were taken.
    */
    virtual void CancelReservation(PatchNoteEntry& entry) = 0;

    /** One voice per record of the entry, in vectors of its patch, into voicesOut; returns how many. */
    virtual int32_t AllocateVoices(PatchNoteEntry& entry, ProgramVoice** voicesOut) = 0;

    /** The voice starts with the next queued starts. */
    virtual void QueueStart(ProgramVoice& voice) = 0;

    /** Frees the voice, and its cluster when that leaves it empty; stolen counts it as finishing. */
    virtual void FreeVoiceAndEmptyCluster(ProgramVoice& voice, bool stolen) = 0;

    /** Frees the cluster with all its voices and tells its allocator. */
    virtual void FreeCluster(VoiceCluster& cluster) = 0;

    /** Steals the cluster for the request, or restarts it for the request's note when the request
        lets its allocator reuse it.
    */
    virtual void StealCluster(StealRequest& request, VoiceCluster& cluster) = 0;

    /** Adds to the engine-wide count of released voices, atomically. */
    virtual void AddReleasedVoices(int32_t delta) = 0;
};

} // namespace Corvane
