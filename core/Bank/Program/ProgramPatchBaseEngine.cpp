/*
 * Drives a program patch through its engine life. Engage reserves fixed synthesis cost, modulator
 * costs and a place in the patch slot budget, then activates at once or asks for a later
 * activation. AllocatePatchSlot commits the cost and claims a slot, Activate fills the slot's
 * records and builds its processor, and Deactivate takes these down again and gives back the slot,
 * counts and costs. Each block, work runs only for an active or deactivation-pending patch,
 * stamping the slot record that the slot processor stages read. Finished voices are collected per
 * thread list, and the surviving partial vectors are compacted. Cost and slot-count changes happen
 * under one global cost mutex.
 */
#include "Bank/Program/ProgramPatchBase.h"

#include "Bank/ModelServices.h"
#include "Bank/Performance/ZqjTransitions.h"
#include "Bank/Program/DynamicProgramPatch.h"
#include "Bank/Program/PatchSlotProcessor.h"
#include "Bank/Program/Program.h"
#include "Bank/Program/VoiceModelBase.h"
#include "Bank/Program/Voices/ProgramVoice.h"
#include "Bank/Program/Voices/ProgramVoicePool.h"
#include "Bank/Program/Voices/SoundingProgramVoices.h"
#include "Engine/EngineContext.h"
#include "SubRate/Modulation/ChannelValues/ChannelValues.h"

#include <mutex>

namespace Corvane
{

namespace
{

// Sums only the dynamic modulators' costs; any other child adds nothing, and an empty list gives
// 0.
int32_t ModulatorCosts(CommonModulatorList& modulators)
{
    int32_t total = 0;
    for (int32_t i = 0; i < modulators.GetNumChildren(); ++i)
        if (auto* modulator = dynamic_cast<DynamicCommonModulator*>(modulators.GetModulator(i)))
            total += modulator->GetCostAmount();
    return total;
}

/** A slot number as the patch slot record keeps it: 255 for none. */
uint8_t SlotByte(int32_t slot)
{
    // Anything outside 0 up to just below none, such as -1 for no program, maps to none.
    return slot >= 0 && slot < PatchSlotRecord::none ? static_cast<uint8_t>(slot) : PatchSlotRecord::none;
}

} // namespace

void ProgramPatchBase::GetCost(CostRecord& record)
{
    // Engage and Deactivate change the tracker under this same mutex, so the amount is read
    // between their changes.
    std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
    // Only the middle field carries a value: the tracker's fixed cost plus the dynamic modulators'
    // costs.
    record = CostRecord{0, costTracker.GetCostAmount() + ModulatorCosts(GetModulatorList()), 0};
}

bool ProgramPatchBase::IsVoiceFinished(ProgramVoice&, bool)
{
    // The base patch reports every voice as still running, so CollectFinishedVoices frees none
    // through this version.
    return false;
}

//==============================================================================
void ProgramPatchBase::Engage(bool delayed)
{
    EngineContext* context = EngineContextOf(GetObjectTree());
    FixedCostBudgets* systemCost = context != nullptr ? context->GetSystemCost() : nullptr;
    PatchSlotManager* slots = context != nullptr ? context->GetPatchSlotManager() : nullptr;
    // Without a cost budget or slot manager the patch stays unengaged and nothing is reserved.
    if (systemCost == nullptr || slots == nullptr)
        return;
    SetBlockCounter(context->GetBlockCounter());

    bool reserved = false;
    {
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        // A patch engaged twice keeps what it holds: a second reservation would be forgotten.
        if (costTracker.GetState() == FixedCostAllocationTrackerBase::none)
        {
            bool costDelayed = false;
            // A model-less patch reserves zero cost; if the budget grants the reservation only
            // later, the whole activation is delayed too.
            costTracker.Reserve(*systemCost, voiceModel != nullptr ? voiceModel->GetFixedSynthesisCost() : 0,
                                costDelayed);
            delayed = delayed || costDelayed;
        }
        // Read after the attempt, so it is true both for a fresh reservation and for one kept from
        // an earlier Engage.
        reserved = costTracker.GetState() != FixedCostAllocationTrackerBase::none;
    }
    if (!reserved)
    {
        if (program != nullptr)
            program->ReportResourceWarning(insufficientCostWarning);
        return;
    }

    // What the modulators took stays held until the slot is disengaged.
    if (!GetModulatorList().AllocateFixedCosts(program != nullptr ? program->GetNoteControllers() : nullptr))
        return;

    {
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        // Counted at most once, and only while no slot is held; AllocatePatchSlot clears the flag
        // once a slot is obtained, which tells Deactivate whether to undo the count.
        if (!countedInSlotBudget && patchSlotIndex < 0)
        {
            // With every free slot and every slot on its way back already claimed, held sounds give
            // theirs up early.
            if (slots->reservationCount >= slots->pendingReleaseCount + slots->capacity - slots->usedCount)
                if (ZqjTransitions* transitions = ZqjTransitionsOf(context))
                    transitions->ReleaseHeldResources(0, 1, 0);
            // Example: capacity 8, used 6, pending 1, reservations 3: 3 reaches 1 + 2, so held
            // sounds are asked to release; the count becomes 4, above the 2 free slots, so
            // activation is delayed.
            ++slots->reservationCount;
            if (slots->reservationCount > slots->capacity - slots->usedCount)
                delayed = true;
            countedInSlotBudget = true;
        }
    }
    // Cleared only after every reservation succeeded, so IsActivationDue may now allocate.
    activationBlocked = false;

    if (delayed)
        RequestActivation();
    else
        ActivateNow();
}

bool ProgramPatchBase::IsActivationDue()
{
    // Not a pure check: while not blocked it commits the cost and may claim a slot, so true means
    // both are already in place.
    return !activationBlocked && AllocatePatchSlot();
}

bool ProgramPatchBase::AllocatePatchSlot()
{
    EngineContext* context = EngineContextOf(GetObjectTree());
    FixedCostBudgets* systemCost = context != nullptr ? context->GetSystemCost() : nullptr;
    PatchSlotManager* slots = context != nullptr ? context->GetPatchSlotManager() : nullptr;
    if (systemCost == nullptr || slots == nullptr)
        return false;
    std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
    // Turns a reservation into an allocation; an allocated cost is left alone, so repeated calls
    // are harmless.
    if (costTracker.GetState() == FixedCostAllocationTrackerBase::reserved)
        costTracker.Commit(*systemCost);
    if (patchSlotIndex == -1)
    {
        // Allocate gives -1 when no slot is free; the patch then stays counted in the reservation
        // budget and tries again on the next call.
        patchSlotIndex = slots->Allocate();
        if (patchSlotIndex != -1)
            countedInSlotBudget = false;
    }
    // True only with the cost allocated and a slot held; either one missing makes the caller wait.
    return costTracker.GetState() == FixedCostAllocationTrackerBase::allocated && patchSlotIndex != -1;
}

void ProgramPatchBase::Activate()
{
    // Claims cost and slot here as well, for activations that did not pass IsActivationDue; the
    // result is not checked.
    AllocatePatchSlot();
    PatchSlotManager* slots = EngineContextOf(GetObjectTree())->GetPatchSlotManager();
    // Without usesPatchSlot or a valid slot index there is no record, and only the hooks below
    // run.
    if (voiceModel != nullptr && GetPatchSlotRecord() != nullptr)
    {
        PatchSlotRecord& record = slots->GetRecord(patchSlotIndex);
        // The slot state is built in the record's own slotMemory; program slots become none when
        // there is no program.
        slots->SetSlotInfo(patchSlotIndex, voiceModel->GetIndex(),
                           voiceModel->CreatePatchSlotState(record.slotMemory),
                           SlotByte(program != nullptr ? program->GetPerformanceSlot() : -1),
                           SlotByte(program != nullptr ? program->GetMixerChannelSlot() : -1));
        PatchSlotProcessorRecord& processor = slots->GetProcessorRecord(patchSlotIndex);
        processor.index = voiceModel->GetIndex();
        processor.processor =
            voiceModel->CreatePatchSlotProcessor(processor.stateMemory, voiceModel->GetIndex());
        // Left inactive so that ProcessSlotFirstStage starts the processor on its first run.
        processor.active = false;
    }
    OnSlotBound();
    OnActivationStarted();
    OnActivationPrepared();
    OnActivated();
}

void ProgramPatchBase::Deactivate()
{
    OnDeactivate();
    OnDeactivating();
    EngineContext* context = EngineContextOf(GetObjectTree());
    PatchSlotManager* slots = context != nullptr ? context->GetPatchSlotManager() : nullptr;
    if (slots != nullptr && GetPatchSlotRecord() != nullptr)
    {
        PatchSlotProcessorRecord& processor = slots->GetProcessorRecord(patchSlotIndex);
        // The processor lives in the record's stateMemory, so it is destroyed in place by its
        // destructor and that memory is not freed.
        if (processor.processor != nullptr)
            static_cast<PatchSlotProcessor*>(processor.processor)->~PatchSlotProcessor();
        processor.index = -1;
        processor.processor = nullptr;
        processor.active = false;
        slots->ClearSlotInfo(patchSlotIndex);
    }
    if (slots != nullptr)
    {
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        slots->Release(patchSlotIndex);
        patchSlotIndex = -1;
        // Only a patch that never got a slot still holds its Engage count; both counts stop at 0.
        if (countedInSlotBudget)
        {
            if (slots->pendingReleaseCount > 0)
                --slots->pendingReleaseCount;
            if (slots->reservationCount > 0)
                --slots->reservationCount;
            countedInSlotBudget = false;
        }
    }
    // Modulator costs go back first, then the fixed reservation.
    GetModulatorList().ReleaseFixedCosts();
    if (FixedCostBudgets* systemCost = context != nullptr ? context->GetSystemCost() : nullptr)
    {
        std::lock_guard lock(FixedCostAllocationTrackerBase::GetGlobalCostMutex());
        costTracker.Release(*systemCost);
    }
    // An empty index set lets the next engagement hand out voice indices from 0 again.
    voiceIndexBits = VoiceIndexSet();
    FinishDeactivation();
}

//==============================================================================
void ProgramPatchBase::ProcessBlock(int32_t)
{
    // Runs first, so an activation that has become due takes effect in this same block.
    CheckActivation();
    const int32_t state = GetState();
    if (state != active && state != deactivationPending)
        return;
    if (GetModulatorList().IsBound())
        GetModulatorList().ProcessDelayedActivations();
    PrepareBlock();
    // Without a model, or with kind 0, the block stops after preparation: no slot stamp and no
    // voice work.
    if (voiceModel == nullptr || voiceModel->GetKind() == 0)
        return;
    if (PatchSlotRecord* record = GetPatchSlotRecord())
        record->blockStamp = EngineContextOf(GetObjectTree())->GetCurrentBlock();
    ProcessBlock();
}

void ProgramPatchBase::ProcessThreadList(int32_t thread)
{
    PatchThreadVoiceList& list = GetThreadVoiceList(thread);
    for (PatchVoiceVector* vector = list.GetHead(); vector != nullptr;
         vector = PatchThreadVoiceList::Next(vector))
        vector->PrepareBlock();
    PrepareThreadVoices(list);
    ProcessThreadVoices(list);
}

void ProgramPatchBase::FinishThreadList(int32_t thread)
{
    PatchThreadVoiceList& list = GetThreadVoiceList(thread);
    for (PatchVoiceVector* vector = list.GetHead(); vector != nullptr;
         vector = PatchThreadVoiceList::Next(vector))
        if (vector->IsInUse())
            vector->RunOutputStage();
    FinishThreadVoices(list);
}

void ProgramPatchBase::ProcessSlotFirstStage()
{
    PatchSlotRecord* record = GetPatchSlotRecord();
    if (record == nullptr)
        return;
    PatchSlotProcessorRecord& processor =
        EngineContextOf(GetObjectTree())->GetPatchSlotManager()->GetProcessorRecord(patchSlotIndex);
    auto* slotProcessor = static_cast<PatchSlotProcessor*>(processor.processor);
    if (slotProcessor == nullptr)
        return;
    // First run after Activate: the processor starts, and its stamp is set one behind the record's
    // (99 for block 100).
    if (!processor.active)
    {
        slotProcessor->Start(*this, *record);
        processor.blockStamp = record->blockStamp - 1;
        processor.active = true;
    }
    // Processing is skipped while the program's slot output is not live, though the start above
    // still happens.
    if (program != nullptr && program->IsSlotOutputLive())
        slotProcessor->Process(*this, *record, processor.blockStamp);
}

void ProgramPatchBase::ProcessSlotSecondStage()
{
    PatchSlotRecord* record = GetPatchSlotRecord();
    PatchSlotProcessor* processor = GetPatchSlotProcessor();
    if (record != nullptr && processor != nullptr && program != nullptr && program->IsSlotOutputLive())
        processor->ProcessSecondStage(*this, *record);
}

PatchSlotRecord* ProgramPatchBase::GetPatchSlotRecord()
{
    EngineContext* context = EngineContextOf(GetObjectTree());
    PatchSlotManager* slots = context != nullptr ? context->GetPatchSlotManager() : nullptr;
    // A slot beyond the records (none exist for 0 patches per performance) has nothing to fill.
    if (!usesPatchSlot || slots == nullptr || patchSlotIndex < 0 || patchSlotIndex >= slots->GetNumRecords())
        return nullptr;
    return &slots->GetRecord(patchSlotIndex);
}

PatchSlotProcessor* ProgramPatchBase::GetPatchSlotProcessor()
{
    // A record also implies a context and a slot manager, so the chain below meets no null.
    if (GetPatchSlotRecord() == nullptr)
        return nullptr;
    return static_cast<PatchSlotProcessor*>(EngineContextOf(GetObjectTree())
                                                ->GetPatchSlotManager()
                                                ->GetProcessorRecord(patchSlotIndex)
                                                .processor);
}

bool ProgramPatchBase::IsSlotPaused()
{
    const auto* slot = dynamic_cast<const DynamicProgramPatch*>(GetParent());
    // Only a DynamicProgramPatch parent can pause the slot; any other parent leaves it unpaused.
    return slot != nullptr && slot->GetPauseCount() > 0;
}

//==============================================================================
void ProgramPatchBase::CollectFinishedVoices()
{
    const int32_t state = GetState();
    if (state != active && state != deactivationPending)
        return;
    ProgramVoicePool* pool = program != nullptr ? program->GetVoicePool() : nullptr;
    const uint32_t block =
        EngineContextOf(GetObjectTree()) != nullptr ? EngineContextOf(GetObjectTree())->GetCurrentBlock() : 0;
    int32_t running = 0;
    for (PatchThreadVoiceList& list : threadVoiceLists)
        for (PatchVoiceVector* vector = list.GetHead(); vector != nullptr;)
        {
            // Freeing the last voice may take the vector out of the list.
            PatchVoiceVector* next = PatchThreadVoiceList::Next(vector);
            for (int32_t lane = 0; lane < PatchVoiceVector::numLanes; ++lane)
                if (ProgramVoice* voice = vector->GetProgramVoice(lane))
                {
                    // A finished voice is freed only when there is a pool; without one it is
                    // stamped and counted as running.
                    if (IsVoiceFinished(*voice, false) && pool != nullptr)
                        pool->FreeVoice(*voice);
                    else
                    {
                        vector->StampStateChange(block);
                        ++running;
                    }
                }
            vector = next;
        }
    // Compaction runs only while some voice survives.
    if (running > 0)
        CompactVoiceVectors();
}

void ProgramPatchBase::CompactVoiceVectors()
{
    // One vector or none leaves nothing to merge.
    if (partialVectors.GetCount() <= 1)
        return;

    // Emptiest first; a vector goes before the first one at least as full.
    PartialVoiceVectorList working;
    int32_t freeLanes = 0;
    while (PatchVoiceVector* vector = partialVectors.PopFront())
    {
        PatchVoiceVector* position = working.GetHead();
        while (position != nullptr && position->CountOccupiedLanes() < vector->CountOccupiedLanes())
            position = PartialVoiceVectorList::Next(position);
        working.InsertBefore(position, vector);
        // Only in-use vectors count their free lanes as room for incoming voices.
        if (vector->IsInUse())
            freeLanes += PatchVoiceVector::numLanes - vector->CountOccupiedLanes();
    }

    // The target is the fullest vector in use, found from the tail; the source is the emptiest, at
    // the head.
    PatchVoiceVector* target = working.GetTail();
    while (target != nullptr && !target->IsInUse())
        target = PartialVoiceVectorList::Previous(target);
    PatchVoiceVector* source = working.GetHead();
    ProgramVoicePool* pool = program != nullptr ? program->GetVoicePool() : nullptr;

    while (working.GetCount() > 1 && target != nullptr && source != target)
    {
        const int32_t occupied = source->CountOccupiedLanes();
        const int32_t sourceFree = source->IsInUse() ? PatchVoiceVector::numLanes - occupied : 0;
        // The source empties only if the other vectors' free lanes hold all its voices: freeLanes
        // 5 with 3 of them the source's own leaves room for 2.
        if (freeLanes - sourceFree < occupied)
            break;
        int32_t moved = 0;
        for (int32_t lane = 0; lane < PatchVoiceVector::numLanes && target != nullptr; ++lane)
        {
            ProgramVoice* voice = source->GetProgramVoice(lane);
            if (voice == nullptr)
                continue;
            // Through the pool, which takes back the source once it is empty.
            if (pool != nullptr)
                pool->MoveVoice(*target, *voice);
            else
                source->MoveVoiceTo(*voice, *target);
            ++moved;
            // A full target leaves the working list, and the next fuller in-use vector other than
            // the source takes over; when none is left, the moves end.
            if (target->FindFreeLane() < 0)
            {
                PatchVoiceVector* full = target;
                do
                    target = PartialVoiceVectorList::Previous(target);
                while (target != nullptr && (!target->IsInUse() || target == source));
                working.Remove(full);
            }
        }
        // A partly emptied source means room ran out, so compaction stops.
        if (source->CountOccupiedLanes() > 0)
            break;
        PatchVoiceVector* emptied = source;
        source = PartialVoiceVectorList::Next(source);
        working.Remove(emptied);
        // The source's free lanes leave with it, and the moved voices filled as many of the target's.
        freeLanes -= sourceFree + moved;
    }

    // The vectors go back in emptiest-first order.
    while (PatchVoiceVector* vector = working.PopFront())
        partialVectors.PushBack(vector);
}

void ProgramPatchBase::QuickReleaseVoices()
{
    SoundingProgramVoices* voices = GetSoundingVoices();
    const int32_t index = GetPatchIndex();
    // Only a patch index that names one of the sounding voice lists is released.
    if (voices != nullptr && index >= 0 && index < voices->GetNumPatchVoiceLists())
        voices->QuickReleasePatchVoices(index);
}

} // namespace Corvane
