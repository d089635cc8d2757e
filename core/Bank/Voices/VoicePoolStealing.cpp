// Stealing: when a note needs more voices, vectors, streaming buffers or budget than are free, or the
// system cost finds the engine over its budget, the pool gives up whole clusters, least audible
// first, each track's lowest held note and the programs with "Stealing Priority" last. Stolen voices
// are finished, not cut, and freed with their cluster in a later block. Sounds that only hold on or fade
// out after a performance change go first: the transition manager ends them with all their voices.
#include "Bank/Voices/VoicePool.h"

#include "Bank/ModelServices.h"
#include "Bank/Performance/ZqjTransitions.h"
#include "Bank/Program/ProgramPatchBase.h"
#include "Bank/Program/Voices/VoiceClusterOwner.h"
#include "Engine/Cost/SystemCost.h"
#include "Engine/EngineContext.h"
#include "Engine/Threads/AudioThreadManager.h"
#include "Engine/Voices/VoiceNoteRecord.h"
#include "MIDI/Message/MidiNumbers.h"
#include "Sample/Streaming/StreamingManager.h"
#include "SubRate/Modulation/Costs/FixedCostAllocationTrackerBase.h"

#include <algorithm>
#include <mutex>

namespace Corvane
{

namespace
{

constexpr int32_t noteGroupSize = 8;
constexpr int32_t numNoteGroups = 16;
constexpr float maxCrowding = 6.0f;
constexpr float crowdingShare = 0.125f;
constexpr float releasedFactor = 0.7f;
constexpr float heldFactor = 0.8f;
constexpr float sameNoteFactor = 0.75f;
constexpr int32_t minimumBudgetSteal = 12;

// The kinds of the passes, which raise a cluster's score the more audible its state.
constexpr int32_t plainKind = 0;
constexpr int32_t releasedKind = 1;
constexpr int32_t heldKind = 2;
constexpr int32_t keyDownKind = 4;

/** The note-on that budget stealing asks for: note 0, velocity 64. */
MidiMessage BudgetNote()
{
    const uint8_t bytes[3] = {Midi::noteOn, 0, 64};
    return MidiMessage(bytes, 3);
}

int32_t Positive(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, 0, INT32_MAX));
}

/** Whether a cluster's note is not its allocator's bass note, or shares it with another held one. */
bool IsAboveBass(const VoiceCluster& cluster)
{
    const VoiceClusterOwner* owner = cluster.allocator;
    return owner != nullptr &&
           (cluster.noteMessage.GetData1() != owner->GetLowestHeldNote() || owner->IsNoteDuplicated(cluster));
}

} // namespace

//==============================================================================
float VoiceCluster::ComputeScore()
{
    if (secondary)
        return score = 0.0f;
    bool allStarted = true;
    for (ProgramVoice* voice = voiceList.GetHead(); voice != nullptr; voice = voice->clusterLink.next)
        allStarted = allStarted && voice->HasStarted();
    // A voice that has not started is no louder than it will be: it waits behind quieter sounds.
    if (!allStarted)
        return score = 1.0f;

    float sum = 0.0f;
    for (ProgramVoice* voice = voiceList.GetHead(); voice != nullptr && sum < 1.0f;
         voice = voice->clusterLink.next)
        if (ProgramPatchBase* patch = voice->GetPatch())
        {
            const float level = patch->GetVoiceGain(*voice) * patch->GetVoiceLevel(*voice);
            sum += level * level;
        }
    sum = std::min(sum, 1.0f);
    if (allocator != nullptr)
    {
        const int32_t holding = allocator->GetHoldingState(*this);
        if (holding == VoiceClusterOwner::released)
            sum *= releasedFactor;
        else if (holding >= VoiceClusterOwner::heldBySostenuto && holding <= VoiceClusterOwner::keptByHold)
            sum *= heldFactor;
        sum *= allocator->GetStealWeight();
    }
    return score = sum;
}

float VoiceCluster::ComputeScore(int32_t kind, const VoiceClusterOwner* requester, int32_t note)
{
    float value = ComputeScore();
    if (secondary)
        return value;
    if (allocator != nullptr)
    {
        // Clusters among many held ones around their note are heard less.
        const int32_t group = noteMessage.GetData1() / noteGroupSize;
        const auto held = [this](int32_t g)
        { return g >= 0 && g < numNoteGroups ? allocator->CountHeldClustersInGroup(g) : 0; };
        const float crowding = static_cast<float>(held(group - 1) + 4 * held(group) + held(group + 1)) / 4.0f;
        value -= std::min(crowding, maxCrowding) * value * crowdingShare;
    }
    if (kind > 0)
        value *= 1.0f + 0.5f * static_cast<float>(kind);
    if (requester != nullptr && requester == allocator && note == noteMessage.GetData1())
        value *= sameNoteFactor;
    return score = value;
}

//==============================================================================
bool VoicePool::IsRequestSatisfied(const StealRequest& request) const
{
    if (request.done || (request.maxStolen != 0 && request.stolenCount >= request.maxStolen))
        return true;
    int32_t cost = request.cost;
    int32_t vectorsNeeded = request.vectors;
    for (int32_t i = 0; i < request.entryCount; ++i)
    {
        const PatchNoteEntry& entry = request.entries[i];
        if (entry.patch == nullptr)
            continue;
        const ProgramPatchBase::PoolVoiceCounts& counts = entry.patch->GetPoolVoiceCounts();
        const int32_t r =
            (counts.allocated + counts.reserved - counts.finishing) % PatchVoiceVector::numLanes;
        const int32_t f = entry.records.GetCount() % PatchVoiceVector::numLanes;
        if (r != 0 && f != 0 && r >= f)
        {
            --vectorsNeeded;
            if (cost > 0)
                cost -= entry.patch->GetVoiceVectorCost();
        }
    }
    return cost <= 0 && vectorsNeeded <= 0 && request.streaming <= 0;
}

void VoicePool::StealCluster(StealRequest& request, VoiceCluster& cluster)
{
    if (!clusterLists.Contains(cluster, Usage::inUse))
        return;
    if (request.allowReuse && request.allocator != nullptr && cluster.allocator == request.allocator &&
        request.allocator->TryReuse(cluster, request.noteMessage))
    {
        request.done = true;
        for (ProgramVoice* voice = cluster.voiceList.GetHead(); voice != nullptr;
             voice = voice->clusterLink.next)
            if (voice->GetState() == ProgramVoice::State::Playing &&
                !(voice->GetPatch() != nullptr && voice->GetPatch()->IsVoiceReleasing(*voice)))
                ++stolenWhileSounding;
        return;
    }

    cluster.freeAtBlock = Now();
    clusterLists.MoveTo(cluster, Usage::finishing);
    SystemCost* systemCost = GetSystemCost();
    StreamingManager* streaming = GetStreaming();
    for (ProgramVoice* voice = cluster.voiceList.GetHead(); voice != nullptr;)
    {
        ProgramVoice* next = voice->clusterLink.next;
        if (!voiceLists.Contains(*voice, Usage::inUse))
        {
            voice = next;
            continue;
        }
        const VoiceNoteRecord* record = voice->GetNoteRecord();
        const int32_t voiceCost = record != nullptr ? record->voiceCost : 0;
        const int32_t streamingLoad = record != nullptr ? record->streamingLoad : 0;
        ProgramPatchBase* patch = voice->GetPatch();
        ++request.stolenCount;
        request.cost = std::max(0, request.cost - voiceCost);
        request.streaming = std::max(0, request.streaming - streamingLoad);
        int32_t freedCost = voiceCost;
        if (patch != nullptr)
        {
            ProgramPatchBase::PoolVoiceCounts& counts = patch->GetPoolVoiceCounts();
            ++counts.finishing;
            // The patch's lanes in use came down to whole vectors: one of them is on its way out.
            if ((counts.allocated + counts.reserved - counts.finishing) % PatchVoiceVector::numLanes == 0)
            {
                const int32_t vectorCost = patch->GetVoiceVectorCost();
                request.cost = std::max(0, request.cost - vectorCost);
                --request.vectors;
                ++vectorsReleasing;
                freedCost += vectorCost;
            }
        }
        if (systemCost != nullptr)
        {
            SystemCost::VoiceCost& figures = systemCost->GetVoiceCost();
            figures.beingFreed.fetch_add(freedCost, std::memory_order_relaxed);
            figures.freed += freedCost;
            figures.freedThisBlock += freedCost;
        }
        if (streaming != nullptr)
            streaming->ChangeBuffersBeingReleased(streamingLoad);

        if (!voice->HasStarted())
            FreeVoice(*voice, true);
        else
        {
            if (!(patch != nullptr && patch->IsVoiceReleasing(*voice)))
                ++stolenWhileSounding;
            voiceLists.MoveTo(*voice, Usage::finishing);
            voice->Finish();
            if (cluster.allocator != nullptr)
                cluster.allocator->VoiceStolen(*voice);
        }
        voice = next;
    }
    if (cluster.allocator != nullptr)
        cluster.allocator->ClusterStolen(cluster);
    PublishCounts();
}

void VoicePool::StealInOrder(StealRequest& request, std::vector<VoiceCluster*>& candidates)
{
    // Ascending score; of equal scores the older cluster first (block numbers wrap).
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const VoiceCluster* a, const VoiceCluster* b)
                     {
                         if (a->score != b->score)
                             return a->score < b->score;
                         return a->startBlock - b->startBlock < 0;
                     });
    for (VoiceCluster* cluster : candidates)
    {
        if (IsRequestSatisfied(request))
            return;
        StealCluster(request, *cluster);
    }
}

bool VoicePool::ReleaseHeldSounds(StealRequest& request)
{
    ZqjTransitions* transitions = ZqjTransitionsOf(engineContext);
    if (transitions != nullptr)
    {
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        // Their voices were stolen into the request; their fixed cost is soon free as well.
        const CostRecord released = transitions->ReleaseHeldInFadeStates(request);
        request.cost = std::max(0, request.cost - released.synthesisCost);
    }
    return IsRequestSatisfied(request);
}

void VoicePool::StealForRequest(StealRequest& request)
{
    if (CountVoices(Usage::inUse) == 0 || IsRequestSatisfied(request))
        return;
    // Sounds that only hold on or fade out go before any note that still plays.
    if (ReleaseHeldSounds(request))
        return;
    const int32_t requestedNote = request.noteMessage.GetData1();
    std::fill(stealTaken.begin(), stealTaken.end(), 0);

    // The programs without "Stealing Priority" give up all they can before those with it.
    for (const bool priority : {false, true})
    {
        stealCandidates.clear();
        for (VoiceCluster* cluster = clusterLists.GetHead(Usage::inUse); cluster != nullptr;
             cluster = cluster->poolLink.next)
            if ((cluster->allocator != nullptr && cluster->allocator->HasStealingPriority()) == priority)
                stealCandidates.push_back(cluster);

        for (int32_t pass = 0; pass < 4; ++pass)
        {
            stealSelection.clear();
            for (VoiceCluster* cluster : stealCandidates)
            {
                uint8_t& taken = stealTaken[static_cast<size_t>(cluster->clusterIndex)];
                if (taken != 0 || !clusterLists.Contains(*cluster, Usage::inUse))
                    continue;
                const int32_t holding =
                    cluster->allocator != nullptr ? cluster->allocator->GetHoldingState(*cluster) : -1;
                int32_t kind = -1;
                if (pass == 0)
                    kind = cluster->secondary ? plainKind : -1;
                else if (pass == 1)
                {
                    if (holding == VoiceClusterOwner::cut)
                        kind = plainKind;
                    else if (holding == VoiceClusterOwner::released)
                        kind = releasedKind;
                    else if (holding >= VoiceClusterOwner::heldBySostenuto &&
                             holding <= VoiceClusterOwner::keptByHold && IsAboveBass(*cluster))
                        kind = heldKind;
                }
                else if (pass == 2)
                    kind = holding == VoiceClusterOwner::keyDown && IsAboveBass(*cluster) ? keyDownKind : -1;
                else
                    kind = plainKind;
                if (kind < 0)
                    continue;
                taken = 1;
                cluster->ComputeScore(kind, request.allocator, requestedNote);
                stealSelection.push_back(cluster);
            }
            StealInOrder(request, stealSelection);
            if (IsRequestSatisfied(request))
                return;
        }
    }
}

int32_t VoicePool::StealVoices(int32_t amount)
{
    StealRequest request;
    request.noteMessage = BudgetNote();
    request.maxStolen = std::max(CountVoices(Usage::inUse) / PatchVoiceVector::numLanes, minimumBudgetSteal);
    request.cost = amount;
    AudioThreadManager* audioThreads = GetAudioThreads();
    request.vectors = audioThreads != nullptr ? audioThreads->CountBusiestThreads()
                                              : AudioThreadManager::numSynthesisThreads;
    if (ReleaseHeldSounds(request))
        return request.stolenCount;
    // The oldest first, without scoring: the budget is short now.
    while (VoiceCluster* cluster = clusterLists.GetHead(Usage::inUse))
    {
        if (IsRequestSatisfied(request))
            break;
        StealCluster(request, *cluster);
    }
    return request.stolenCount;
}

int32_t VoicePool::StealVoicesForCost(int32_t amount)
{
    StealRequest request;
    request.noteMessage = BudgetNote();
    request.cost = amount;
    StealForRequest(request);
    return request.stolenCount;
}

//==============================================================================
PatchNoteEntry::Reservation VoicePool::MeasureEntry(const PatchNoteEntry& entry)
{
    PatchNoteEntry::Reservation figures;
    if (entry.patch == nullptr)
        return figures;
    int64_t cost = 0;
    for (const VoiceNoteRecord* record = entry.records.GetHead(); record != nullptr;
         record = VoiceNoteRecordList::Next(record))
    {
        cost += record->voiceCost;
        figures.streaming += record->streamingLoad;
    }
    const ProgramPatchBase::PoolVoiceCounts& counts = entry.patch->GetPoolVoiceCounts();
    // The remainder keeps the sign of the sum.
    const int32_t r = (counts.allocated + counts.reserved - counts.finishing) % PatchVoiceVector::numLanes;
    figures.voices = entry.records.GetCount();
    if (figures.voices > r)
    {
        figures.vectors = (figures.voices - r + PatchVoiceVector::numLanes - 1) / PatchVoiceVector::numLanes;
        cost += static_cast<int64_t>(figures.vectors) * entry.patch->GetVoiceVectorCost();
    }
    figures.cost = Positive(cost);
    return figures;
}

void VoicePool::MeasureNote(const PatchNoteEntry* entries, int32_t entryCount, int32_t& cost,
                            int32_t& vectorsNeeded, int32_t& streaming) const
{
    int64_t total = 0;
    cost = vectorsNeeded = streaming = 0;
    for (int32_t i = 0; i < entryCount; ++i)
    {
        const PatchNoteEntry::Reservation figures = MeasureEntry(entries[i]);
        total += figures.cost;
        vectorsNeeded += figures.vectors;
        streaming += figures.streaming;
    }
    cost = Positive(total);
}

ReservationAnswer VoicePool::ReserveForNote(PatchNoteEntry* entries, int32_t entryCount,
                                            const MidiMessage& noteMessage, VoiceClusterOwner* allocator,
                                            bool allowReuse)
{
    int32_t cost = 0;
    int32_t vectorsNeeded = 0;
    int32_t streamingLoad = 0;
    MeasureNote(entries, entryCount, cost, vectorsNeeded, streamingLoad);
    SystemCost* systemCost = GetSystemCost();
    StreamingManager* streaming = GetStreaming();

    const int32_t vectorsShort = Positive(static_cast<int64_t>(vectorsNeeded) + vectorsReserved +
                                          vectorsInUse.load() - vectorCount - vectorsReleasing);
    const int32_t streamingShort =
        streaming != nullptr ? Positive(static_cast<int64_t>(streamingLoad) - streaming->GetNumFreeBuffers())
                             : 0;
    bool stolen = false;
    if (vectorsShort > 0 || streamingShort > 0)
    {
        int64_t costShort = 0;
        // A budget of 0 is a root without a processor figure (cycles per block 0): no cost is short
        // there, or a full pool would give up every voice for one note.
        if (systemCost != nullptr && systemCost->GetVoiceBudget() > 0)
        {
            const SystemCost::VoiceCost& figures = systemCost->GetVoiceCost();
            costShort = static_cast<int64_t>(systemCost->GetFixedSynthesisAllocated()) +
                        systemCost->GetFixedSynthesisReserved() -
                        systemCost->GetFixedSynthesisPendingRelease() + figures.inUse.load() +
                        figures.requested.load() - figures.beingFreed.load() + cost -
                        systemCost->GetVoiceBudget();
        }
        StealRequest request;
        request.allocator = allocator;
        request.entries = entries;
        request.entryCount = entryCount;
        request.noteMessage = noteMessage;
        request.allowReuse = allowReuse;
        request.cost = Positive(costShort);
        request.vectors = vectorsShort;
        request.streaming = streamingShort;
        if (!IsRequestSatisfied(request))
            StealForRequest(request);
        if (request.done)
            return ReservationAnswer::restarted;
        stolen = request.stolenCount > 0;
    }
    // A note that waits is asked again in a later block: only a note that starts now reserves. It
    // waits while stolen voices still give back vectors or streaming buffers.
    if (stolen || vectorsReleasing > 0 ||
        (streaming != nullptr && streaming->GetNumBuffersBeingReleased() > 0))
        return ReservationAnswer::wait;
    // Each entry keeps what was reserved for it, so that the same goes back when its voices are taken
    // or when the allocator drops it.
    for (int32_t i = 0; i < entryCount; ++i)
        entries[i].reservation = MeasureEntry(entries[i]);
    for (int32_t i = 0; i < entryCount; ++i)
        if (entries[i].patch != nullptr)
            entries[i].patch->GetPoolVoiceCounts().reserved += entries[i].reservation.voices;
    vectorsReserved += vectorsNeeded;
    if (streaming != nullptr)
        streaming->ChangeBuffersReserved(streamingLoad);
    if (systemCost != nullptr)
        systemCost->GetVoiceCost().requested.fetch_add(cost, std::memory_order_relaxed);
    return ReservationAnswer::start;
}

} // namespace Corvane
