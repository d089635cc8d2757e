/*
 * Keeps a fixed stock of voices, lane vectors, clusters and note records, all made in the
 * constructor, and moves them between free and in-use lists so that playing never allocates.
 * AllocateVoices gives each record of a patch note entry a voice, first in the patch's partly
 * filled vectors and then in free vectors that it binds to a synthesis thread. Started voices wait
 * in startQueue until StartQueuedVoices, which limits how many begin per block. FreeVoice,
 * ReturnVector and ReleaseCluster undo that work, give the costs back to SystemCost and
 * StreamingManager, and tell the owning allocator. PublishCounts and the per-vector atomic thread
 * table keep the figures that GetSoundingVoiceCount and GetVoiceVectorAssignment read.
 */
#include "Bank/Voices/VoicePool.h"

#include "Bank/Performance/Performance.h"
#include "Bank/Program/ProgramPatchBase.h"
#include "Bank/Program/VoiceModelBase.h"
#include "Bank/Program/Voices/VoiceClusterOwner.h"
#include "Engine/Cost/SystemCost.h"
#include "Engine/Engine.h"
#include "Engine/EngineContext.h"
#include "Engine/Threads/AudioThreadManager.h"
#include "Engine/Voices/VoiceNoteRecord.h"
#include "Object/Threads/CycleCounter.h"
#include "Parameter/Descriptors/Voice/SynthLimits.h"
#include "Parameter/Descriptors/Voice/VoiceModelManager.h"
#include "Sample/SampleServices.h"
#include "Sample/Streaming/StreamingManager.h"
#include "SubRate/Modulation/VectorEG/PerformanceVectorEG.h"
#include "SubRate/Modulation/VectorEG/VectorEGPool.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace Corvane
{

namespace
{

constexpr int32_t numLanes = PatchVoiceVector::numLanes;
// SetMaxVoicesToStart clamps startsPerBlock to between 1 and this.
constexpr int32_t maxStartsPerBlock = 8;
// Below this headroom only one voice starts per block.
constexpr float lowStartHeadroom = 3.0f;

/** Takes the amount off the figure, not below 0. */
void TakeAway(std::atomic<int32_t>& figure, int32_t amount)
{
    // The result is clamped at zero: a figure of 3 less 5 stores 0, not -2.
    figure.store(std::max(0, figure.load(std::memory_order_relaxed) - amount), std::memory_order_relaxed);
}

// Same clamp for counters that are not atomic.
void TakeAway(int32_t& figure, int32_t amount)
{
    figure = std::max(0, figure - amount);
}

// The voice models' lane arrays are read four lanes at a time.
constexpr size_t voiceMemoryAlignment = 16;

/** A 16-byte aligned block of the size raised to a multiple of 16; null for none. */
void* AllocateVoiceBlock(int32_t size)
{
    // A model that asks for no memory of a kind leaves the vector's pointer null, which std::free
    // in the destructor accepts.
    if (size <= 0)
        return nullptr;
    // Rounded up because aligned_alloc takes a size that is a multiple of the alignment: 20 bytes
    // become (20 + 15) / 16 * 16 = 32.
    const size_t bytes =
        (static_cast<size_t>(size) + voiceMemoryAlignment - 1) / voiceMemoryAlignment * voiceMemoryAlignment;
    void* block = std::aligned_alloc(voiceMemoryAlignment, bytes);
    // Failure throws rather than leave a vector with a null block it asked for.
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

} // namespace

VoicePool::VoicePool(EngineContext* context)
    : VoicePool(context, SynthLimits::GetMaxNumVoices())
{
}

VoicePool::VoicePool(EngineContext* context, int32_t maxNumVoices)
    : engineContext(context)
{
    // Rejected before the count is cast to size_t for the capacities below.
    if (maxNumVoices < 0)
        throw std::length_error("circular_buffer");
    startQueue.set_capacity(static_cast<size_t>(maxNumVoices));
    // Integer division: when maxNumVoices is not a multiple of numLanes, there are fewer voices
    // (vectorCount * numLanes) than the clusters and records made below for the full count.
    vectorCount = maxNumVoices / numLanes;

    vectors.reserve(static_cast<size_t>(vectorCount));
    voices.reserve(static_cast<size_t>(vectorCount * numLanes));
    for (int32_t index = 0; index < vectorCount; ++index)
    {
        vectors.push_back(std::make_unique<PatchVoiceVector>());
        PatchVoiceVector& vector = *vectors.back();
        vector.vectorIndex = index;
        // Each vector starts free, with one free voice made for each of its lanes.
        freeVectors.PushBack(&vector);
        for (int32_t lane = 0; lane < numLanes; ++lane)
        {
            voices.push_back(std::make_unique<ProgramVoice>());
            voiceLists.MoveTo(*voices.back(), Usage::free);
        }
    }
    // Thread -1 and not bound mark a vector that no thread holds; AllocateVoices and ReturnVector
    // update these, and GetVoiceVectorAssignment reads them.
    vectorThreads = std::make_unique<std::atomic<int32_t>[]>(static_cast<size_t>(vectorCount));
    vectorsBound = std::make_unique<std::atomic<bool>[]>(static_cast<size_t>(vectorCount));
    for (int32_t index = 0; index < vectorCount; ++index)
    {
        vectorThreads[static_cast<size_t>(index)].store(-1);
        vectorsBound[static_cast<size_t>(index)].store(false);
    }

    clusters.reserve(static_cast<size_t>(maxNumVoices));
    for (int32_t index = 0; index < maxNumVoices; ++index)
    {
        // Context and index are given here and put back by ReleaseCluster after each reset.
        clusters.push_back(std::make_unique<VoiceCluster>(context, index));
        clusterLists.MoveTo(*clusters.back(), Usage::free);
    }

    records.reserve(static_cast<size_t>(maxNumVoices));
    freeRecords.reserve(static_cast<size_t>(maxNumVoices));
    for (int32_t index = 0; index < maxNumVoices; ++index)
    {
        // Records are ProgramVoice objects apart from the playing voices; freeRecords is used as a
        // stack by TakeVoiceRecord and ReturnVoiceRecord.
        records.push_back(std::make_unique<ProgramVoice>());
        freeRecords.push_back(records.back().get());
    }
    // Made now, so that stealing sorts without allocating.
    stealCandidates.reserve(static_cast<size_t>(maxNumVoices));
    stealSelection.reserve(static_cast<size_t>(maxNumVoices));
    // One zeroed flag per voice.
    stealTaken.assign(static_cast<size_t>(maxNumVoices), 0);
}

VoicePool::~VoicePool()
{
    // Every vector's three blocks are freed, including null ones left by AllocateVoiceBlock for a
    // zero size.
    for (std::unique_ptr<PatchVoiceVector>& vector : vectors)
        for (void* memory : {vector->voiceMemory, vector->vectorMemory, vector->outputMemory})
            std::free(memory);
    // The synthesis threads outlive the pool; the patches whose lists name the vectors are gone.
    if (AudioThreadManager* audioThreads = GetAudioThreads())
        for (std::unique_ptr<PatchVoiceVector>& vector : vectors)
            if (vector->patch != nullptr)
                audioThreads->RemoveVoiceVector(vector.get());
}

//==============================================================================
AudioThreadManager* VoicePool::GetAudioThreads() const
{
    return engineContext != nullptr ? engineContext->GetAudioThreadManager() : nullptr;
}

SystemCost* VoicePool::GetSystemCost() const
{
    Engine* engine = engineContext != nullptr ? engineContext->GetEngine() : nullptr;
    return engine != nullptr ? engine->GetSystemCost() : nullptr;
}

StreamingManager* VoicePool::GetStreaming() const
{
    return StreamingManagerOf(engineContext);
}

// Signed, so that FreeFinishedClusters can compare block numbers by their difference across a
// wrap; 0 without a context.
int32_t VoicePool::Now() const
{
    return engineContext != nullptr ? static_cast<int32_t>(engineContext->GetCurrentBlock()) : 0;
}

//==============================================================================
VoiceCluster* VoicePool::AcquireCluster()
{
    // Free clusters are used first; stealing happens only when none is left.
    VoiceCluster* cluster = clusterLists.GetHead(Usage::free);
    // With no cluster in use or finishing there is nothing to steal, and the call returns null.
    if (cluster == nullptr && CountClusters(Usage::inUse) + CountClusters(Usage::finishing) > 0)
    {
        // The oldest voice goes, and its cluster with it when it was the cluster's last.
        if (ProgramVoice* oldest = voiceLists.GetHead(Usage::inUse))
            FreeVoiceAndEmptyCluster(*oldest, false);
        // One voice is freed at most, so a cluster that still holds other voices leaves this null.
        cluster = clusterLists.GetHead(Usage::free);
    }
    // Still none: the oldest voice's cluster kept other voices. The caller starts no voice.
    if (cluster == nullptr)
        return nullptr;
    clusterLists.MoveTo(*cluster, Usage::inUse);
    return cluster;
}

ProgramVoice* VoicePool::TakeVoiceInto(PatchVoiceVector& vector, int32_t lane)
{
    // Null when every voice is taken; AllocateVoices then stops filling lanes.
    ProgramVoice* voice = voiceLists.GetHead(Usage::free);
    if (voice == nullptr)
        return nullptr;
    voiceLists.MoveTo(*voice, Usage::inUse);
    vector.PlaceVoice(*voice, lane);
    // The voice takes the vector's patch, which AllocateVoices set before placing voices.
    voice->patch = vector.patch;
    return voice;
}

int32_t VoicePool::AllocateVoices(PatchNoteEntry& entry, ProgramVoice** voicesOut)
{
    // With no patch nothing is given and the entry's reservation stays untouched.
    ProgramPatchBase* patch = entry.patch;
    if (patch == nullptr)
        return 0;
    AudioThreadManager* audioThreads = GetAudioThreads();
    PartialVoiceVectorList& partial = patch->GetPartialVectors();
    // One voice per record, in the entry's list order; voicesOut needs room for as many pointers
    // as the entry has records.
    VoiceNoteRecord* record = entry.records.GetHead();
    int32_t given = 0;
    int32_t cost = 0;
    int32_t streamingLoad = 0;

    // The patch's vectors with a free lane first; a freed lane puts its vector at the front.
    for (PatchVoiceVector* vector = partial.GetHead(); vector != nullptr && record != nullptr;)
    {
        // Read before the vector can leave the partial list below.
        PatchVoiceVector* next = PartialVoiceVectorList::Next(vector);
        for (int32_t lane = vector->FindFreeLane(); lane >= 0 && record != nullptr;
             lane = vector->FindFreeLane())
        {
            ProgramVoice* voice = TakeVoiceInto(*vector, lane);
            if (voice == nullptr)
                break;
            // With a thread manager the vector's cost goes through it; otherwise the load is set
            // directly.
            if (audioThreads != nullptr)
                audioThreads->AdjustVoiceVectorCost(vector, record->voiceCost);
            else
                vector->SetLoad(vector->GetLoad() + record->voiceCost);
            cost += record->voiceCost;
            streamingLoad += record->streamingLoad;
            voicesOut[given++] = voice;
            record = VoiceNoteRecordList::Next(record);
        }
        // A vector with no free lane leaves the partial list, so it is not searched again.
        if (vector->FindFreeLane() < 0)
            partial.Remove(vector);
        vector = next;
    }

    // Records still without a voice need whole vectors, rounded up: none left needs 0, numLanes +
    // 1 left needs 2.
    const int32_t remaining = entry.records.GetCount() - given;
    const int32_t needed = (remaining + numLanes - 1) / numLanes;
    // Frees voices in other vectors until enough are free; it may free fewer if it runs out.
    if (freeVectors.GetCount() < needed)
        FreeVoicesUntilFreeVectors(needed);

    int32_t taken = 0;
    for (int32_t i = 0; i < needed && record != nullptr; ++i)
    {
        // With no free vector the rest of the records get no voice, so the result can be below the
        // entry's record count.
        PatchVoiceVector* vector = freeVectors.PopFront();
        if (vector == nullptr)
            break;
        ++taken;
        vector->patch = patch;
        vector->activeMask = {};
        // A new vector's load is the patch's vector cost plus each placed voice's cost, set once
        // after the lanes are filled.
        int32_t vectorCost = patch->GetVoiceVectorCost();
        cost += vectorCost;
        for (int32_t lane = 0; lane < numLanes && record != nullptr; ++lane)
        {
            ProgramVoice* voice = TakeVoiceInto(*vector, lane);
            if (voice == nullptr)
                break;
            vectorCost += record->voiceCost;
            cost += record->voiceCost;
            streamingLoad += record->streamingLoad;
            voicesOut[given++] = voice;
            record = VoiceNoteRecordList::Next(record);
        }
        vector->SetLoad(vectorCost);
        // Vectors are spread over threads by index unless a forced thread is set or balancing
        // picks the least loaded thread.
        int32_t thread = vector->vectorIndex % AudioThreadManager::numSynthesisThreads;
        const int32_t forced = forcedThread.load();
        if (forced >= 0)
            thread = forced;
        else if (balanceThreads.load() && audioThreads != nullptr)
            thread = audioThreads->GetLeastLoadedSynthesisThread();
        if (audioThreads != nullptr)
            audioThreads->AddVoiceVector(thread, vector);
        else
            vector->ThreadChanged(thread);
        // Stored so that GetVoiceVectorAssignment reports this vector as bound to this thread.
        vectorThreads[static_cast<size_t>(vector->vectorIndex)].store(thread);
        vectorsBound[static_cast<size_t>(vector->vectorIndex)].store(true);
        patch->GetThreadVoiceList(thread).PushBack(vector);
        // A vector left with free lanes joins the partial list, so the patch's next note fills it
        // before taking a free vector.
        if (vector->FindFreeLane() >= 0)
            partial.PushBack(vector);
    }

    // What the note reserved for the entry goes back as reserved, whatever of it was taken.
    ReleaseReservation(entry);
    // Only vectors taken from the free list add to the in-use count; partly filled ones were
    // counted already.
    vectorsInUse.fetch_add(taken);
    patch->GetPoolVoiceCounts().allocated += given;
    if (StreamingManager* streaming = GetStreaming())
        streaming->ChangeBuffersInUse(streamingLoad);
    if (SystemCost* systemCost = GetSystemCost())
        systemCost->GetVoiceCost().inUse.fetch_add(cost, std::memory_order_relaxed);
    PublishCounts();
    return given;
}

void VoicePool::ReleaseReservation(PatchNoteEntry& entry)
{
    // Copied and zeroed first, so a second call on the same entry gives nothing back.
    const PatchNoteEntry::Reservation reserved = entry.reservation;
    entry.reservation = PatchNoteEntry::Reservation();
    if (entry.patch != nullptr)
        TakeAway(entry.patch->GetPoolVoiceCounts().reserved, reserved.voices);
    TakeAway(vectorsReserved, reserved.vectors);
    if (StreamingManager* streaming = GetStreaming())
        streaming->ChangeBuffersReserved(-reserved.streaming);
    if (SystemCost* systemCost = GetSystemCost())
        TakeAway(systemCost->GetVoiceCost().requested, reserved.cost);
}

void VoicePool::CancelReservation(PatchNoteEntry& entry)
{
    ReleaseReservation(entry);
}

// The voice counts as in use but not sounding until StartQueuedVoices takes it out of the queue,
// since PublishCounts subtracts the queue length.
void VoicePool::QueueStart(ProgramVoice& voice)
{
    // A full queue drops its oldest entry.
    startQueue.push_back(&voice);
    PublishCounts();
}

int32_t VoicePool::FreeVoice(ProgramVoice& voice, bool stolen)
{
    // A voice already free is left as is, and the call returns 0.
    if (voiceLists.Contains(voice, Usage::free))
        return 0;
    // Cluster and owner are read before LeaveCluster unlinks the voice from them.
    VoiceCluster* cluster = voice.clusterLink.list != nullptr ? voice.cluster : nullptr;
    VoiceClusterOwner* owner = cluster != nullptr ? cluster->allocator : nullptr;
    VoiceCluster::LeaveCluster(voice);

    const VoiceNoteRecord* record = voice.GetNoteRecord();
    const int32_t voiceCost = record != nullptr ? record->voiceCost : 0;
    const int32_t streamingLoad = record != nullptr ? record->streamingLoad : 0;
    // A voice past NoteOffBeforeStart has started and gives back its weight; any other is still
    // queued and leaves the start queue.
    if (voice.GetState() > ProgramVoice::State::NoteOffBeforeStart)
        startedVoiceWeight.fetch_sub(voice.GetVoiceWeight());
    else
        startQueue.erase(std::remove(startQueue.begin(), startQueue.end(), &voice), startQueue.end());
    // Read before Free changes the voice's state.
    const bool wasFinished = voice.GetState() == ProgramVoice::State::Finished;
    ProgramPatchBase* patch = voice.GetPatch();

    // The voice lets its model data and record go while it still sits in its lane, so that its vector
    // is reset when it was the last to run there.
    voice.Free();

    // Released cost: the vector's whole load when this was its last voice, else the voice's own
    // cost. With a vector cost of 10 and voices of 3 and 4, the first free returns 3 and the
    // second 14.
    int32_t released = 0;
    if (PatchVoiceVector* vector = voice.vector)
    {
        vector->RemoveVoice(voice);
        if (vector->CountOccupiedLanes() == 0)
        {
            released = vector->GetLoad();
            ReturnVector(*vector);
        }
        else
        {
            released = voiceCost;
            if (AudioThreadManager* audioThreads = GetAudioThreads())
                audioThreads->AdjustVoiceVectorCost(vector, -voiceCost);
            else
                vector->SetLoad(vector->GetLoad() - voiceCost);
            if (vector->patch != nullptr)
            {
                PartialVoiceVectorList& partial = vector->patch->GetPartialVectors();
                // A vector with a freed lane goes to the front of the partial list, so
                // AllocateVoices fills it first.
                if (partial.GetHead() != vector)
                {
                    if (partial.Contains(vector))
                        partial.Remove(vector);
                    partial.InsertBefore(partial.GetHead(), vector);
                }
            }
        }
    }
    if (SystemCost* systemCost = GetSystemCost())
    {
        // The same cost leaves both the in-use and the being-freed figures.
        TakeAway(systemCost->GetVoiceCost().inUse, released);
        TakeAway(systemCost->GetVoiceCost().beingFreed, released);
    }
    if (StreamingManager* streaming = GetStreaming())
    {
        streaming->ChangeBuffersInUse(-streamingLoad);
        streaming->ChangeBuffersBeingReleased(-streamingLoad);
    }

    // The voice is back in the free list before its owner hears of it.
    voiceLists.MoveTo(voice, Usage::free);
    if (owner != nullptr)
        owner->VoiceFreed(voice);
    if (patch != nullptr)
    {
        ProgramPatchBase::PoolVoiceCounts& counts = patch->GetPoolVoiceCounts();
        TakeAway(counts.allocated, 1);
        // Stolen and finished voices were counted as finishing as well, so that figure drops too.
        if (stolen || wasFinished)
            TakeAway(counts.finishing, 1);
    }
    PublishCounts();
    return released;
}

// Takes the vector off its synthesis thread, both patch lists and the bound table, then puts it at
// the back of the free list with no patch and no load.
void VoicePool::ReturnVector(PatchVoiceVector& vector)
{
    if (AudioThreadManager* audioThreads = GetAudioThreads())
        audioThreads->RemoveVoiceVector(&vector);
    // The thread stays in vectorThreads after unbinding; only the bound flag is cleared.
    const int32_t thread = vectorThreads[static_cast<size_t>(vector.vectorIndex)].load();
    vectorsBound[static_cast<size_t>(vector.vectorIndex)].store(false);
    if (ProgramPatchBase* patch = vector.patch)
    {
        if (thread >= 0)
            patch->GetThreadVoiceList(thread).Remove(&vector);
        if (patch->GetPartialVectors().Contains(&vector))
            patch->GetPartialVectors().Remove(&vector);
    }
    vector.patch = nullptr;
    vector.SetLoad(0);
    freeVectors.PushBack(&vector);
    // Checked before the decrement so that the count does not go below zero.
    if (vectorsInUse.load() > 0)
        vectorsInUse.fetch_sub(1);
    TakeAway(vectorsReleasing, 1);
}

void VoicePool::FreeVoiceAndEmptyCluster(ProgramVoice& voice, bool stolen)
{
    // Same guard as FreeVoice.
    if (voiceLists.Contains(voice, Usage::free))
        return;
    // Read before FreeVoice unlinks the voice; the cluster goes only when this voice was its last.
    VoiceCluster* cluster = voice.clusterLink.list != nullptr ? voice.cluster : nullptr;
    FreeVoice(voice, stolen);
    if (cluster != nullptr && cluster->IsEmpty())
        FreeCluster(*cluster);
}

void VoicePool::FreeCluster(VoiceCluster& cluster)
{
    // A cluster already free is left alone, so returning it again does nothing.
    const int32_t usage = clusterLists.IndexOf(cluster);
    if (usage == static_cast<int32_t>(Usage::inUse) || usage == static_cast<int32_t>(Usage::finishing))
        ReleaseCluster(cluster);
}

void VoicePool::ReleaseCluster(VoiceCluster& cluster)
{
    // Each voice still in the cluster is freed as not stolen, before the cluster moves to the free
    // list.
    while (ProgramVoice* voice = cluster.voiceList.GetHead())
        FreeVoice(*voice, false);
    clusterLists.MoveTo(cluster, Usage::free);
    VoiceClusterOwner* owner = cluster.allocator;
    if (owner != nullptr)
        owner->ClusterFreed(cluster);
    // Back to how the pool made it, for the next note.
    EngineContext* context = cluster.engineContext;
    // Context and index are the only fields kept; every other field goes back to its starting
    // value.
    const int32_t index = cluster.clusterIndex;
    cluster.allocator = nullptr;
    cluster.voices = {};
    cluster.seeds = {};
    cluster.source = nullptr;
    cluster.performanceSlot = -1;
    cluster.mark = VoiceCluster::unmarked;
    cluster.linked = nullptr;
    cluster.configStamp = VoiceCluster::ConfigStamp();
    cluster.secondary = false;
    cluster.reusable = false;
    cluster.score = 0.0f;
    cluster.randomValue = 0.0f;
    cluster.engineContext = context;
    cluster.clusterIndex = index;
}

void VoicePool::FreeFinishedClusters()
{
    // Works from the head of the finishing list and stops at the first cluster not yet due, so
    // clusters behind it wait too.
    const int32_t now = Now();
    while (VoiceCluster* cluster = clusterLists.GetHead(Usage::finishing))
    {
        // Signed, as the block counter wraps: a cluster stolen in this block waits for the next.
        if (cluster->freeAtBlock - now >= 0)
            break;
        // A cluster due at block 100 waits while now is 100 (difference 0) and is released at 101
        // (difference -1).
        ReleaseCluster(*cluster);
    }
}

void VoicePool::FreeVoicesUntilFreeVectors(int32_t count)
{
    // Walks the vectors in index order, not by age, freeing every voice of each vector in turn
    // until enough vectors are free.
    for (std::unique_ptr<PatchVoiceVector>& vector : vectors)
    {
        if (freeVectors.GetCount() >= count)
            return;
        for (int32_t lane = 0; lane < numLanes; ++lane)
            if (ProgramVoice* voice = vector->GetProgramVoice(lane))
                FreeVoiceAndEmptyCluster(*voice, false);
    }
}

void VoicePool::MoveModulatorLanes(PatchVoiceVector& source, int32_t fromLane, PatchVoiceVector& target,
                                   int32_t toLane)
{
    // Modulator entries with no state block on the source side have nothing to move.
    for (int32_t index = 0; index < VoiceModulatorEntry::entriesPerVector; ++index)
    {
        VoiceModulatorEntry& from = *source.GetVoiceModulatorEntry(index);
        if (from.block == nullptr)
            continue;
        // A target without the modulator's state of that type starts the lane anew when it runs.
        const VoiceModulatorEntry& to = *target.GetVoiceModulatorEntry(index);
        // The lane is copied only when the target has a block of the same built type.
        if (to.block != nullptr && to.builtType == from.builtType)
            to.block->CopyLane(toLane, fromLane, *from.block);
        // The lane left behind starts afresh for the next voice placed there.
        from.block->laneActive[LaneIndex(fromLane)] = 0;
        from.block->ClearLane(fromLane);
    }
}

void VoicePool::MoveVoice(PatchVoiceVector& target, ProgramVoice& voice)
{
    PatchVoiceVector* source = voice.vector;
    const int32_t lane = target.FindFreeLane();
    // A voice with no vector, one already in the target, or a full target stays where it is.
    if (source == nullptr || source == &target || lane < 0)
        return;
    const size_t from = static_cast<size_t>(voice.lane);
    const size_t to = static_cast<size_t>(lane);
    // The voice's cost moves from the source's load to the target's.
    const int32_t voiceCost = voice.GetNoteRecord() != nullptr ? voice.GetNoteRecord()->voiceCost : 0;
    // Only a started voice changes what the source vector runs, so only then is the change
    // stamped.
    if (voice.HasStarted())
        source->StampStateChange(static_cast<uint32_t>(Now()));
    if (AudioThreadManager* audioThreads = GetAudioThreads())
    {
        audioThreads->AdjustVoiceVectorCost(source, -voiceCost);
        audioThreads->AdjustVoiceVectorCost(&target, voiceCost);
    }
    else
    {
        source->SetLoad(source->GetLoad() - voiceCost);
        target.SetLoad(target.GetLoad() + voiceCost);
    }

    // The lane's values go with the voice; MoveVoiceTo carries its pitch and busy state.
    target.activeMask[to] = source->activeMask[from];
    target.noteNumbers[to] = source->noteNumbers[from];
    target.pairNoteNumbers[to] = source->pairNoteNumbers[from];
    target.velocities[to] = source->velocities[from];
    target.releaseVelocities[to] = source->releaseVelocities[from];
    target.noteRandom[to] = source->noteRandom[from];
    target.laneBlock.legatoMask[to] = source->laneBlock.legatoMask[from];
    for (size_t draw = 0; draw < target.laneBlock.random.size(); ++draw)
        target.laneBlock.random[draw][to] = source->laneBlock.random[draw][from];
    for (size_t output = 0; output < target.laneBlock.vectorEgOutputs.size(); ++output)
    {
        target.laneBlock.vectorEgOutputs[output][to] = source->laneBlock.vectorEgOutputs[output][from];
        target.laneBlock.vectorVolumeWeights[output][to] =
            source->laneBlock.vectorVolumeWeights[output][from];
    }
    target.layerValueTarget[to] = source->layerValueTarget[from];
    target.layerValueRate[to] = source->layerValueRate[from];
    target.layerValueCurrent[to] = source->layerValueCurrent[from];
    // Cleared before MoveVoiceTo, so that the old lane no longer counts as active.
    source->activeMask[from] = 0;
    source->MoveVoiceTo(voice, target);
    // The model's and the modulators' states of the lane go with a voice that runs in it.
    if (voice.HasStarted())
    {
        // from is the old lane; voice.lane already names the new one after MoveVoiceTo.
        MoveModulatorLanes(*source, static_cast<int32_t>(from), target, voice.lane);
        if (VoiceModelBase* model = voice.patch != nullptr ? voice.patch->GetVoiceModel() : nullptr)
            model->MoveVoiceLane(voice, *source, static_cast<int32_t>(from));
    }

    // A target with no free lane left leaves its patch's partial list.
    if (target.FindFreeLane() < 0 && target.patch != nullptr &&
        target.patch->GetPartialVectors().Contains(&target))
        target.patch->GetPartialVectors().Remove(&target);
    // An emptied source keeps only the patch's vector cost as its load; that cost leaves the
    // system figures before the vector goes back to the free list.
    if (source->CountOccupiedLanes() == 0)
    {
        source->ResetSharedState();
        const int32_t released = source->GetLoad();
        if (SystemCost* systemCost = GetSystemCost())
        {
            TakeAway(systemCost->GetVoiceCost().inUse, released);
            TakeAway(systemCost->GetVoiceCost().beingFreed, released);
        }
        ReturnVector(*source);
    }
}

void VoicePool::MoveVectorToThread(PatchVoiceVector& vector, int32_t thread)
{
    const size_t index = static_cast<size_t>(vector.vectorIndex);
    const int32_t listed = vectorThreads[index].load();
    // Nothing happens when the vector's own thread and the pool's table already agree.
    if (vector.GetThread() == thread && listed == thread)
        return;
    if (AudioThreadManager* audioThreads = GetAudioThreads())
        audioThreads->MoveVoiceVectorToThread(&vector, thread);
    else
        vector.ThreadChanged(thread);
    vector.StampStateChange(static_cast<uint32_t>(Now()));
    if (ProgramPatchBase* patch = vector.patch)
    {
        // The vector moves from the patch's list for the thread the table had to the list for the
        // new one.
        if (listed >= 0)
            patch->GetThreadVoiceList(listed).Remove(&vector);
        patch->GetThreadVoiceList(thread).PushBack(&vector);
    }
    vectorThreads[index].store(thread);
}

void VoicePool::MoveVectorToThread(SynthesisVoiceVector& vector, int32_t thread)
{
    // Only vectors of this pool, matched by index and pointer, get the pool's bookkeeping; any
    // other vector is only moved.
    auto* own = dynamic_cast<PatchVoiceVector*>(&vector);
    if (own != nullptr && own->vectorIndex >= 0 && own->vectorIndex < vectorCount &&
        vectors[static_cast<size_t>(own->vectorIndex)].get() == own)
        MoveVectorToThread(*own, thread);
    else if (AudioThreadManager* audioThreads = GetAudioThreads())
        audioThreads->MoveVoiceVectorToThread(&vector, thread);
    else
        vector.ThreadChanged(thread);
}

//==============================================================================
void VoicePool::AllocateVoiceMemory()
{
    // Sized once for the largest any registered model asks, so that a vector serves every model.
    const VoiceModelManager* models = VoiceModelManager::GetInstance();
    // A vector that has any of its three blocks is skipped, so a second call allocates nothing.
    for (std::unique_ptr<PatchVoiceVector>& vector : vectors)
    {
        if (vector->voiceMemory != nullptr || vector->vectorMemory != nullptr ||
            vector->outputMemory != nullptr)
            continue;
        vector->voiceMemory = AllocateVoiceBlock(models->GetModulatorBufferSize());
        vector->vectorMemory = AllocateVoiceBlock(models->GetVoiceModelMemorySize());
        vector->outputMemory = AllocateVoiceBlock(models->GetModelStateSize());
    }
}

int32_t VoicePool::StartCost(ProgramVoice& voice) const
{
    const VoiceNoteRecord* record = voice.GetNoteRecord();
    int32_t cost = record != nullptr ? record->voiceCost : 0;
    // The first voice to start in a vector where no lane is busy also pays the patch's vector
    // cost.
    if (voice.vector != nullptr && !voice.vector->IsAnyLaneBusy() && voice.GetPatch() != nullptr)
        cost += voice.GetPatch()->GetVoiceVectorCost();
    return cost;
}

int32_t VoicePool::StartQueuedVoices(uint64_t deadline)
{
    SystemCost* systemCost = GetSystemCost();
    const int32_t perBlock = startsPerBlock.load();
    int32_t limit = perBlock;
    // Under low headroom only one voice starts this block, whatever startsPerBlock says.
    if (systemCost != nullptr && systemCost->GetLastHeadroom() < lowStartHeadroom)
        limit = 1;
    int32_t started = 0;
    int32_t startCost = 0;
    size_t position = 0;
    while (limit > 0 && position < startQueue.size())
    {
        // The deadline is checked before each start, so a late block may start none.
        if (CycleCounter::Now() >= deadline)
            break;
        ProgramVoice& voice = *startQueue[position];
        // A retiring performance's voice waits in the queue; stopping at it would hold back every
        // later start, the new performance's too, for its whole hold and fade.
        const VoiceCluster* cluster = voice.clusterLink.list != nullptr ? voice.cluster : nullptr;
        if (cluster != nullptr && cluster->allocator != nullptr &&
            cluster->allocator->IsPerformanceInTransition())
        {
            ++position;
            continue;
        }
        // A unison group that fits in one block starts in one block.
        const int32_t groupRest = voice.GetNoteRecord() != nullptr ? voice.GetNoteRecord()->unisonRest : 0;
        // With 8 per block and 3 starts left, a group with 5 voices still to start waits for the
        // next block; a group of 9 or more can never fit and starts across blocks.
        if (groupRest >= limit && groupRest < perBlock)
            break;
        startCost += StartCost(voice);
        voice.Start();
        // The erased entry's place is taken by the next one, so position does not advance.
        startQueue.erase(startQueue.begin() + static_cast<std::ptrdiff_t>(position));
        --limit;
        ++started;
        startedVoiceWeight.fetch_add(voice.GetVoiceWeight());
    }
    if (systemCost != nullptr)
    {
        // Both the running and the per-block start cost grow by what started.
        systemCost->GetVoiceCost().started += startCost;
        systemCost->GetVoiceCost().startedThisBlock += startCost;
    }
    PublishCounts();
    return started;
}

int32_t VoicePool::GetQueuedStartCost(int32_t count)
{
    int32_t cost = 0;
    // Sums only the voice costs of the first count queue entries; vector costs are not included.
    for (size_t i = 0; i < startQueue.size() && static_cast<int32_t>(i) < count; ++i)
        if (const VoiceNoteRecord* record = startQueue[i]->GetNoteRecord())
            cost += record->voiceCost;
    return cost;
}

int32_t VoicePool::TakeStolenWhileSounding()
{
    // Returns the figure and clears it, so each steal is reported once.
    const int32_t stolen = stolenWhileSounding;
    stolenWhileSounding = 0;
    return stolen;
}

//==============================================================================
ProgramVoice* VoicePool::TakeVoiceRecord()
{
    // Null when every record is out; a taken record is reset to a default ProgramVoice.
    if (freeRecords.empty())
        return nullptr;
    ProgramVoice* record = freeRecords.back();
    freeRecords.pop_back();
    *record = ProgramVoice();
    return record;
}

void VoicePool::ReturnVoiceRecord(ProgramVoice& record)
{
    // Only records of this stock, once each.
    const bool ours =
        std::any_of(records.begin(), records.end(),
                    [&record](const std::unique_ptr<ProgramVoice>& own) { return own.get() == &record; });
    // Records that are not in the stock, or are already free, are ignored.
    if (ours && std::find(freeRecords.begin(), freeRecords.end(), &record) == freeRecords.end())
    {
        // A record whose voice never came takes back its promise to the vector envelope.
        record.LeaveVectorEnvelope();
        freeRecords.push_back(&record);
    }
}

VoiceCluster* VoicePool::TakeCluster(int32_t performanceSlot)
{
    VoiceCluster* cluster = AcquireCluster();
    // Null when AcquireCluster finds or steals none; the slot is set only on a cluster it gives.
    if (cluster != nullptr)
        cluster->performanceSlot = performanceSlot;
    return cluster;
}

void VoicePool::ReturnCluster(VoiceCluster& cluster)
{
    FreeCluster(cluster);
}

PerformanceVectorEG* VoicePool::TakeVectorEnvelope(ProgramPatchBase& patch, ProgramVoice& voice)
{
    // Null when the patch's performance is not a Performance, has no envelope pool, or the pool
    // selects no list for the patch.
    auto* performance = dynamic_cast<Performance*>(patch.GetPerformance());
    VectorEGPool* envelopes = performance != nullptr ? performance->GetVectorEGPool() : nullptr;
    PerformanceVectorEG* list = envelopes != nullptr ? envelopes->SelectVoiceList(patch) : nullptr;
    if (list != nullptr)
        list->ReserveVoice(voice);
    return list;
}

void VoicePool::FreeVoice(ProgramVoice& voice)
{
    // Frees as not stolen and empties the voice's cluster when it was its last voice.
    FreeVoiceAndEmptyCluster(voice, false);
}

void VoicePool::AddVoiceCount(int32_t count)
{
    voiceCount.fetch_add(count);
}

//==============================================================================
void VoicePool::SetMaxVoicesToStart(int32_t count)
{
    // A count of 0 stores 1, and 20 stores maxStartsPerBlock.
    startsPerBlock.store(std::clamp(count, 1, maxStartsPerBlock));
}

void VoicePool::PublishCounts()
{
    // Sounding voices are those in use less those still waiting to start.
    soundingVoices.store(CountVoices(Usage::inUse) - static_cast<int32_t>(startQueue.size()));
}

int32_t VoicePool::GetSoundingVoiceCount() const
{
    return soundingVoices.load();
}

bool VoicePool::GetVoiceVectorAssignment(int32_t vector, int32_t& thread) const
{
    // Out of range gives thread -1 and not bound.
    if (vector < 0 || vector >= vectorCount)
    {
        thread = -1;
        return false;
    }
    // After ReturnVector the thread is the last one the vector ran on, while the result reports it
    // unbound.
    thread = vectorThreads[static_cast<size_t>(vector)].load();
    return vectorsBound[static_cast<size_t>(vector)].load();
}

} // namespace Corvane
