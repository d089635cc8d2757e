#pragma once

#include "Bank/Program/PatchNoteEntry.h"
#include "Bank/Program/PatchVoiceVector.h"
#include "Bank/Program/Voices/ProgramVoice.h"
#include "Bank/Program/Voices/ProgramVoicePool.h"
#include "Bank/Program/Voices/StealRequest.h"
#include "Engine/Voices/EngineVoicePool.h"
#include "Engine/Voices/LinkedListGroup.h"
#include "Engine/Voices/VoiceNoteRecord.h"
#include "Engine/Voices/VoicePoolControls.h"
#include "MIDI/Message/MidiMessage.h"

#include <boost/circular_buffer.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Corvane
{

class AudioThreadManager;
class EngineContext;
class StreamingManager;
class SystemCost;

/** Every voice, voice vector and voice cluster of one engine root, made at its start.

    It hands four-voice vectors to patches and their lanes to notes, queues voice starts so that
    only a few voices start per block, puts vectors on the synthesis threads, and frees voices,
    vectors and clusters. When voices, vectors, streaming buffers or synthesis budget run short it
    steals: it gives up whole clusters, the least audible first (VoicePoolStealing.cpp).

    A voice sits in a lane of a vector while it is in use; a vector plays for one patch at a time.
    Everything runs on the audio side, without locks; only the released-voice total is changed
    atomically.
*/
class VoicePool : public ProgramVoicePool, public EngineVoicePool, public VoicePoolControls
{
public:
    /** The usage lists of voices and clusters. */
    enum class Usage
    {
        free,
        inUse,
        finishing
    };

    /** Sized from the process-wide voice count. */
    explicit VoicePool(EngineContext* engineContext);

    /** maxNumVoices voices in maxNumVoices / 4 vectors, as many clusters; a negative count throws
        std::length_error.
    */
    VoicePool(EngineContext* engineContext, int32_t maxNumVoices);

    ~VoicePool() override;

    //==============================================================================
    // Voices and clusters.
    VoiceCluster* AcquireCluster() override;
    int32_t AllocateVoices(PatchNoteEntry& entry, ProgramVoice** voicesOut) override;
    void CancelReservation(PatchNoteEntry& entry) override;
    void QueueStart(ProgramVoice& voice) override;

    /** Frees the voice: it leaves its cluster, its vector (which goes back to the free list with its
        last voice) and the start queue. Returns the cost released.
    */
    int32_t FreeVoice(ProgramVoice& voice, bool stolen);
    void FreeVoiceAndEmptyCluster(ProgramVoice& voice, bool stolen) override;
    void FreeCluster(VoiceCluster& cluster) override;

    /** Frees used voices, vector by vector in array order, until at least count vectors are free. */
    void FreeVoicesUntilFreeVectors(int32_t count);

    /** Moves the voice into a free lane of another vector of its patch; a vector it leaves empty
        goes back to the free list.
    */
    void MoveVoice(PatchVoiceVector& target, ProgramVoice& voice) override;

    /** The vector moves to another synthesis thread and to its patch's list for that thread. */
    void MoveVectorToThread(PatchVoiceVector& vector, int32_t thread);

    //==============================================================================
    // The engine's side.
    void AllocateVoiceMemory() override;
    void FreeFinishedClusters() override;
    int32_t StartQueuedVoices(uint64_t deadline) override;

    /** A vector that is not the pool's only changes thread. */
    void MoveVectorToThread(SynthesisVoiceVector& vector, int32_t thread) override;

    //==============================================================================
    // Stealing.
    ReservationAnswer ReserveForNote(PatchNoteEntry* entries, int32_t entryCount,
                                     const MidiMessage& noteMessage, VoiceClusterOwner* allocator,
                                     bool allowReuse) override;

    /** The four passes over the clusters in use, stealing until the request is satisfied. */
    void StealForRequest(StealRequest& request);

    /** Steals one cluster in use: restarts it for the note when the request allows, else finishes
        its voices.
    */
    void StealCluster(StealRequest& request, VoiceCluster& cluster) override;

    bool IsRequestSatisfied(const StealRequest& request) const;

    int32_t StealVoices(int32_t amount) override;
    int32_t StealVoicesForCost(int32_t amount) override;
    int32_t GetQueuedStartCost(int32_t count) override;
    int32_t GetStartsPerBlock() override { return startsPerBlock.load(); }
    int32_t TakeStolenWhileSounding() override;

    //==============================================================================
    // The program's note-on.
    ProgramVoice* TakeVoiceRecord() override;
    void ReturnVoiceRecord(ProgramVoice& record) override;
    VoiceCluster* TakeCluster(int32_t performanceSlot) override;
    void ReturnCluster(VoiceCluster& cluster) override;
    PerformanceVectorEG* TakeVectorEnvelope(ProgramPatchBase& patch, ProgramVoice& voice) override;
    void FreeVoice(ProgramVoice& voice) override;
    void AddVoiceCount(int32_t count) override;

    //==============================================================================
    // The debug settings and the meters.
    int32_t GetMaxVoicesToStart() const override { return startsPerBlock.load(); }
    void SetMaxVoicesToStart(int32_t voices) override;
    void SetPredictiveStealingEnabled(bool enabled) override { predictiveStealing.store(enabled); }
    void SetBalancedAllocationEnabled(bool enabled) override { balanceThreads.store(enabled); }
    void SetForcedSynthesisThread(int32_t thread) override { forcedThread.store(thread); }
    int32_t GetSoundingVoiceCount() const override;
    int32_t GetStartedVoiceWeight() const override { return startedVoiceWeight.load(); }
    int32_t GetVoiceVectorsInUse() const override { return vectorsInUse.load(); }
    bool GetVoiceVectorAssignment(int32_t vector, int32_t& thread) const override;

    //==============================================================================
    int32_t GetNumVoices() const { return static_cast<int32_t>(voices.size()); }
    int32_t GetVectorCount() const { return vectorCount; }
    int32_t GetNumClusters() const { return static_cast<int32_t>(clusters.size()); }
    /** The note-on's voice records in stock. */
    int32_t GetNumFreeVoiceRecords() const { return static_cast<int32_t>(freeRecords.size()); }
    int32_t GetStartQueueCapacity() const { return static_cast<int32_t>(startQueue.capacity()); }
    int32_t GetStartQueueSize() const { return static_cast<int32_t>(startQueue.size()); }
    ProgramVoice* GetQueuedVoice(int32_t position) const { return startQueue[static_cast<size_t>(position)]; }

    ProgramVoice& GetVoice(int32_t index) { return *voices[static_cast<size_t>(index)]; }
    PatchVoiceVector& GetVector(int32_t index) { return *vectors[static_cast<size_t>(index)]; }
    VoiceCluster& GetCluster(int32_t index) { return *clusters[static_cast<size_t>(index)]; }

    /** The free vectors, head first. */
    const PatchThreadVoiceList& GetFreeVectors() const { return freeVectors; }
    int32_t CountVoices(Usage usage) const { return voiceLists.GetCount(usage); }
    int32_t CountClusters(Usage usage) const { return clusterLists.GetCount(usage); }
    ProgramVoice* GetFirstVoice(Usage usage) const { return voiceLists.GetHead(usage); }
    VoiceCluster* GetFirstCluster(Usage usage) const { return clusterLists.GetHead(usage); }

    int32_t GetVectorsReserved() const { return vectorsReserved; }
    int32_t GetVectorsReleasing() const { return vectorsReleasing; }
    int32_t GetReleasedVoiceTotal() const { return releasedVoiceTotal.load(); }
    void AddReleasedVoices(int32_t delta) override { releasedVoiceTotal.fetch_add(delta); }

private:
    /** Takes a free voice into the vector's free lane; null when no voice is free. */
    ProgramVoice* TakeVoiceInto(PatchVoiceVector& vector, int32_t lane);

    /** The voice modulators' states of a lane follow a started voice into another vector. */
    static void MoveModulatorLanes(PatchVoiceVector& source, int32_t fromLane, PatchVoiceVector& target,
                                   int32_t toLane);

    /** The vector leaves its patch and its thread and goes back to the tail of the free list. */
    void ReturnVector(PatchVoiceVector& vector);

    /** The cluster's voices are freed and it goes back to the free list; its allocator hears. */
    void ReleaseCluster(VoiceCluster& cluster);

    /** The record's voice cost, plus the patch's per-vector cost when it starts the vector. */
    int32_t StartCost(ProgramVoice& voice) const;

    /** The cost, vectors and streaming buffers a note needs beyond the patches' free lanes. */
    void MeasureNote(const PatchNoteEntry* entries, int32_t entryCount, int32_t& cost, int32_t& vectorsNeeded,
                     int32_t& streaming) const;

    /** One entry's share of MeasureNote: nothing for an entry without a patch. */
    static PatchNoteEntry::Reservation MeasureEntry(const PatchNoteEntry& entry);

    /** Takes what the entry reserved off the pool's, the patch's, the streaming and the cost figures. */
    void ReleaseReservation(PatchNoteEntry& entry);

    /** Steals the clusters in order until the request is satisfied. */
    void StealInOrder(StealRequest& request, std::vector<VoiceCluster*>& candidates);

    /** Ends the held sounds that hold on or fade out for the request; true when that satisfied it. */
    bool ReleaseHeldSounds(StealRequest& request);

    AudioThreadManager* GetAudioThreads() const;
    SystemCost* GetSystemCost() const;
    StreamingManager* GetStreaming() const;
    int32_t Now() const;

    EngineContext* engineContext;
    std::atomic<int32_t> vectorsInUse{0};
    int32_t vectorsReserved = 0;
    int32_t vectorsReleasing = 0;
    // The debug settings' switches, set on the edit side and read by the blocks.
    std::atomic<int32_t> startsPerBlock{2};
    int32_t stolenWhileSounding = 0;
    std::atomic<int32_t> startedVoiceWeight{0};
    std::atomic<bool> predictiveStealing{true};
    std::atomic<bool> balanceThreads{true};
    std::atomic<int32_t> forcedThread{-1};
    int32_t vectorCount = 0;

    std::vector<std::unique_ptr<PatchVoiceVector>> vectors;
    PatchThreadVoiceList freeVectors;
    std::vector<std::unique_ptr<ProgramVoice>> voices;
    std::vector<std::unique_ptr<VoiceCluster>> clusters;
    LinkedListGroup<ProgramVoice, 3, &ProgramVoice::poolLink, Usage> voiceLists;
    LinkedListGroup<VoiceCluster, 3, &VoiceCluster::poolLink, Usage> clusterLists;
    boost::circular_buffer<ProgramVoice*> startQueue;
    std::atomic<int32_t> releasedVoiceTotal{0};
    std::atomic<int32_t> voiceCount{0};
    /** The last thread each vector was put on (-1 before the first), and whether it plays for a
        patch; the meters read both from their own thread.
    */
    std::unique_ptr<std::atomic<int32_t>[]> vectorThreads;
    std::unique_ptr<std::atomic<bool>[]> vectorsBound;

    /** In use and no longer waiting to start, for the meters. */
    std::atomic<int32_t> soundingVoices{0};
    void PublishCounts();

    // Stealing's working lists, made ahead: the clusters of a class, a pass's selection, and which
    // clusters an earlier pass already offered.
    std::vector<VoiceCluster*> stealCandidates;
    std::vector<VoiceCluster*> stealSelection;
    std::vector<uint8_t> stealTaken;

    // The note-on's records: a stock made ahead, handed out and given back.
    std::vector<std::unique_ptr<ProgramVoice>> records;
    std::vector<ProgramVoice*> freeRecords;

    VoicePool(const VoicePool&) = delete;
    VoicePool& operator=(const VoicePool&) = delete;
};

} // namespace Corvane
