/*
 * Keeps each synthesis thread's vector list sorted by load, lightest first, and keeps its load
 * total in step with it. Every insert goes through InsertVoiceVector, which adds the vector's load
 * to its thread's total and tells the vector its thread. Removing, moving and re-costing a vector
 * first unlink it and subtract its current load, so each total stays the sum of its list. Adding
 * or removing a vector sets the rebalance request that Rebalance takes, and
 * AssignPendingPatchCosts hands patch assignment to the work source.
 */
#include "Engine/Threads/AudioThreadManager.h"

#include "Engine/EngineContext.h"
#include "Engine/Voices/EngineVoicePool.h"

#include <algorithm>

namespace Corvane
{

LoadBalancer::LoadBalancer(AudioThreadManager& audioThreads)
    : manager(audioThreads)
{
}

bool LoadBalancer::AssignPendingPatchCosts()
{
    // Taken before the pass: a request made while it runs is for a later block, not lost.
    if (!manager.assignmentRequested.exchange(false))
        return false;
    SynthesisThreadBalance balance;
    balance.forcedThread = forcedThread.load();
    // With no work source there is nothing waiting, so the pass counts as done.
    const bool assigned =
        manager.workSource == nullptr || manager.workSource->AssignSynthesisThreads(balance);
    // A patch still waiting for its slot gets its thread on a later block.
    if (!assigned)
        manager.assignmentRequested.store(true);
    return assigned;
}

void LoadBalancer::Rebalance()
{
    const bool requested = manager.rebalanceRequested;
    manager.rebalanceRequested = false;
    if (!requested || !enabled.load() || forcedThread.load() >= 0)
        return;
    // The pool moves its vectors itself, so that their patches' lists follow them.
    EngineVoicePool* pool = manager.context != nullptr ? manager.context->GetEngineVoicePool() : nullptr;
    auto& loads = manager.loads;
    auto& threadLists = manager.threadLists;
    // Deficits are measured from the heaviest thread, so the heaviest has a deficit of 0.
    const int32_t most = *std::max_element(loads.begin(), loads.end());
    if (most == 0)
        return;
    // Loads {10, 4, 6} give deficits {0, 6, 4}.
    std::array<int32_t, AudioThreadManager::numSynthesisThreads> deficits{most - loads[0], most - loads[1],
                                                                          most - loads[2]};
    for (;;)
    {
        // Between threads 0 and 1 the smaller deficit gives and the larger takes (0 for both on a
        // tie); thread 2 steps in where its deficit is further out.
        const int32_t donorCandidate = deficits[1] < deficits[0] ? 1 : 0;
        const int32_t receiverCandidate = deficits[1] > deficits[0] ? 1 : 0;
        // The donor has the smallest deficit and the receiver the largest; for {0, 6, 4}, thread 2
        // beats neither, so 0 gives to 1 with a budget of (6 - 0) / 2 = 3.
        const int32_t donor =
            deficits[2] < deficits[static_cast<size_t>(donorCandidate)] ? 2 : donorCandidate;
        const int32_t receiver =
            deficits[2] > deficits[static_cast<size_t>(receiverCandidate)] ? 2 : receiverCandidate;
        int32_t budget = (deficits[static_cast<size_t>(receiver)] - deficits[static_cast<size_t>(donor)]) / 2;

        SynthesisThreadList& donorList = threadLists[static_cast<size_t>(donor)];
        if (donorList.IsEmpty())
            return;
        int32_t moved = 0;
        SynthesisVoiceVector* vector = donorList.GetHead();
        // The list runs lightest first, so the first vector heavier than the remaining budget ends
        // the moves.
        while (vector != nullptr && vector->GetLoad() <= budget)
        {
            // Taken before the move, because the move links the vector into the receiver's list.
            SynthesisVoiceVector* next = SynthesisThreadList::Next(vector);
            const int32_t load = vector->GetLoad();
            if (pool != nullptr)
                pool->MoveVectorToThread(*vector, receiver);
            else
                manager.MoveVoiceVector(vector, receiver);
            moved += load;
            budget -= load;
            vector = next;
        }
        // No vector fitted the budget, so no later round could move one either; this is what ends
        // the loop.
        if (moved == 0)
            return;
        // After moving 3 from {0, 6, 4} the deficits are {0, 3, 1}, and the next round has a
        // budget of 1.
        for (int32_t& deficit : deficits)
            deficit = std::max(0, deficit - moved);
    }
}

// Counts vectors, not their loads: counts {2, 2, 1} give 2, and three empty lists give 3.
int32_t AudioThreadManager::CountBusiestThreads() const
{
    int32_t most = 0;
    for (const SynthesisThreadList& list : threadLists)
        most = std::max(most, list.GetCount());
    const auto busiest =
        std::count_if(threadLists.begin(), threadLists.end(),
                      [most](const SynthesisThreadList& list) { return list.GetCount() == most; });
    return static_cast<int32_t>(busiest);
}

void AudioThreadManager::AddVoiceVector(int32_t thread, SynthesisVoiceVector* vector)
{
    InsertVoiceVector(thread, vector);
    rebalanceRequested = true;
}

void AudioThreadManager::InsertVoiceVector(int32_t thread, SynthesisVoiceVector* vector)
{
    SynthesisThreadList& list = threadLists[static_cast<size_t>(thread)];
    SynthesisVoiceVector* position = list.GetHead();
    // Before the first vector as heavy or heavier: of equal vectors the latest comes first.
    while (position != nullptr && position->GetLoad() < vector->GetLoad())
        position = SynthesisThreadList::Next(position);
    list.InsertBefore(position, vector);
    loads[static_cast<size_t>(thread)] += vector->GetLoad();
    // Told last, once the list and the total already hold the vector.
    vector->ThreadChanged(thread);
}

void AudioThreadManager::RemoveVoiceVector(SynthesisVoiceVector* vector)
{
    const int32_t thread = vector->GetThread();
    threadLists[static_cast<size_t>(thread)].Remove(vector);
    loads[static_cast<size_t>(thread)] -= vector->GetLoad();
    rebalanceRequested = true;
}

// Sets no rebalance request, so Rebalance's own moves do not ask for another pass.
void AudioThreadManager::MoveVoiceVector(SynthesisVoiceVector* vector, int32_t thread)
{
    const int32_t from = vector->GetThread();
    threadLists[static_cast<size_t>(from)].Remove(vector);
    loads[static_cast<size_t>(from)] -= vector->GetLoad();
    InsertVoiceVector(thread, vector);
}

void AudioThreadManager::AdjustVoiceVectorCost(SynthesisVoiceVector* vector, int32_t delta)
{
    const int32_t thread = vector->GetThread();
    // The old load comes off the total before SetLoad changes it; re-inserting then adds the new
    // load and puts the vector back at its place by load.
    threadLists[static_cast<size_t>(thread)].Remove(vector);
    loads[static_cast<size_t>(thread)] -= vector->GetLoad();
    vector->SetLoad(vector->GetLoad() + delta);
    InsertVoiceVector(thread, vector);
}

int32_t AudioThreadManager::GetLeastLoadedSynthesisThread() const
{
    // min_element returns the first of equal minima, hence the lowest index on a tie.
    return static_cast<int32_t>(std::min_element(loads.begin(), loads.end()) - loads.begin());
}

} // namespace Corvane
