/*
 * Hands out and takes back the engine's per-note wave-sequence blocks. The pool owns every block
 * through its blocks vector, keeps the free ones as a stack whose back is taken next, and lists
 * each slot's taken blocks in the order they were taken. A note takes a block through Acquire or
 * Take, its records share it through AttachUser, and it returns either through ReleaseUser once no
 * record names it, or at once through Release. Once per sub-rate block, ProcessRunning copies the
 * slot's MIDI sync clock and runs that slot's running blocks. Any slot number but 1 counts as slot
 * 0.
 */
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParamsPool.h"

#include "Engine/EngineContext.h"
#include "Engine/Sync/MidiSyncClocks.h"
#include "Engine/Voices/WaveSequencerBlockUser.h"
#include "Parameter/Descriptors/Voice/SynthLimits.h"
#include "SubRate/ComponentPools.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceRowPool.h"

#include <algorithm>

namespace Corvane
{

namespace
{

// FindForOwner offers another sequencer's block to a new note only when that sequencer reports
// this sync mode.
constexpr int32_t followedSyncMode = 1;

// The record keeps a pointer to another block it moved on to; the block's own pointer is cleared
// either way.
void Forget(WaveSequencerBlockUser*& user, const WaveSequencerSubRateParams* block)
{
    if (user != nullptr && user->randomStateBlock == block)
        user->randomStateBlock = nullptr;
    user = nullptr;
}

} // namespace

WaveSequencerSubRateParamsPool::WaveSequencerSubRateParamsPool(EngineContext* engineContext)
    : context(engineContext)
{
    // A negative voice limit counts as 0, which makes Grow add nothing.
    const int32_t maxVoices = std::max(SynthLimits::GetMaxNumVoices(), 0);
    Grow(maxVoices);
    for (std::vector<WaveSequencerSubRateParams*>& list : active)
        list.reserve(static_cast<size_t>(maxVoices));
}

WaveSequencerSubRateParamsPool::~WaveSequencerSubRateParamsPool() = default;

void WaveSequencerSubRateParamsPool::Grow(int32_t count)
{
    if (count <= 0)
        return;
    const size_t first = blocks.size();
    for (int32_t i = 0; i < count; ++i)
        blocks.push_back(std::make_unique<WaveSequencerSubRateParams>());
    // Walking the new blocks backwards leaves the first one on the stack's back: with 4 blocks and
    // count 2, blocks 5 then 4 are pushed, and block 4 is taken first.
    for (size_t index = blocks.size(); index-- > first;)
        freeBlocks.push_back(blocks[index].get());
    // Only growing allocates: a slot may list every block.
    for (std::vector<WaveSequencerSubRateParams*>& list : active)
        list.reserve(blocks.size());
}

WaveSequencerSubRateParams* WaveSequencerSubRateParamsPool::Acquire(int32_t slot,
                                                                    WaveSequencerBlockOwner* owner)
{
    WaveSequencerSubRateParams* block = Take(slot);
    block->sequencer = owner;
    // Only Acquire zeroes the working area; Take's Clear leaves the bytes a previous note left
    // there.
    block->scratch.fill(0);
    return block;
}

WaveSequencerSubRateParams* WaveSequencerSubRateParamsPool::Take(int32_t slot)
{
    // An empty free stack grows first, so a block is always found.
    if (freeBlocks.empty())
        Grow(growStep);
    WaveSequencerSubRateParams* block = freeBlocks.back();
    freeBlocks.pop_back();
    // Randomised step orders take their rows from the engine's pool; without one they play in order.
    block->Clear(SequenceRowPoolOf(context));
    // Without an engine the block counter reads 0, and every such block then ties in FindForOwner.
    block->startBlock = context != nullptr ? static_cast<int32_t>(context->GetCurrentBlock()) : 0;
    // A sequence in Tempo mode moves with the clock of its performance's slot.
    block->tempoClocks = &tempoClocks;
    block->clockIndex = static_cast<int32_t>(SlotIndex(slot));
    block->slot = static_cast<int32_t>(SlotIndex(slot));
    active[SlotIndex(slot)].push_back(block);
    return block;
}

bool WaveSequencerSubRateParamsPool::AttachUser(WaveSequencerSubRateParams& block,
                                                WaveSequencerBlockUser& user)
{
    // The first user place is filled if empty, else the second; with both filled the record is
    // refused.
    WaveSequencerBlockUser*& place = block.userA == nullptr ? block.userA : block.userB;
    if (place != nullptr)
        return false;
    place = &user;
    user.randomStateBlock = &block;
    return true;
}

void WaveSequencerSubRateParamsPool::ReleaseUser(WaveSequencerBlockUser& user, const Voice* voice)
{
    WaveSequencerSubRateParams* block = user.randomStateBlock;
    if (block == nullptr)
        return;
    user.randomStateBlock = nullptr;
    for (WaveSequencerBlockUser** other : {&block->userA, &block->userB})
        if (*other == &user)
            *other = nullptr;
    if (voice != nullptr)
        for (Voice** noteVoice : {&block->voiceA, &block->voiceB})
            if (*noteVoice == voice)
                *noteVoice = nullptr;

    // A remaining user counts only while its own pointer still names this block; ProcessRunning
    // skips a block in the oneUserLeft state, so it stops running.
    const auto names = [block](const WaveSequencerBlockUser* other)
    { return other != nullptr && other->randomStateBlock == block; };
    if (names(block->userA) || names(block->userB))
        block->state = WaveSequencerSubRateParams::oneUserLeft;
    else
        ReleaseKept(block->slot, block);
}

void WaveSequencerSubRateParamsPool::Release(int32_t slot, WaveSequencerSubRateParams* block)
{
    // A block released twice would be handed out twice.
    if (block == nullptr || !RemoveActive(slot, block))
        return;
    // Both records forget the block here, unlike ReleaseKept, which leaves them to ReleaseUser.
    Forget(block->userA, block);
    Forget(block->userB, block);
    block->voiceA = nullptr;
    block->voiceB = nullptr;
    Recycle(block);
}

void WaveSequencerSubRateParamsPool::ReleaseKept(int32_t slot, WaveSequencerSubRateParams* block)
{
    if (block == nullptr || !RemoveActive(slot, block))
        return;
    Recycle(block);
}

// The sequencer, users and other fields stay until the next Take clears the block.
void WaveSequencerSubRateParamsPool::Recycle(WaveSequencerSubRateParams* block)
{
    // The shuffled orders go back now: a free block that kept its rows would starve the notes that
    // play.
    block->Reset(block->rowPool);
    block->state = WaveSequencerSubRateParams::taken;
    freeBlocks.push_back(block);
}

bool WaveSequencerSubRateParamsPool::RemoveActive(int32_t slot, WaveSequencerSubRateParams* block)
{
    // Only the first entry that matches is erased, and the others keep their order.
    std::vector<WaveSequencerSubRateParams*>& list = active[SlotIndex(slot)];
    const auto found = std::find(list.begin(), list.end(), block);
    if (found == list.end())
        return false;
    list.erase(found);
    return true;
}

void WaveSequencerSubRateParamsPool::ProcessRunning(int32_t slot)
{
    // Without an engine or sync manager the slot's clock keeps the values it last read.
    if (const MidiSyncClocks* sync = context != nullptr ? context->GetMidiSyncManager() : nullptr)
    {
        const MidiSyncClocks::ClockState& state = sync->GetClockState(static_cast<int32_t>(SlotIndex(slot)));
        RhythmicStepGeneratorSubRateParams::TempoClock& clock = tempoClocks[SlotIndex(slot)];
        clock.position = state.position;
        clock.clocksPerBlock = state.delta;
        clock.clocksPerBlockValue = state.deltaTicks;
    }
    // Blocks still attaching, or left with one user, stay listed but are not updated.
    for (WaveSequencerSubRateParams* block : active[SlotIndex(slot)])
        if (block->state == WaveSequencerSubRateParams::running && block->sequencer != nullptr)
            block->sequencer->UpdateSequence(*block);
}

WaveSequencerSubRateParams*
WaveSequencerSubRateParamsPool::FindForOwner(int32_t slot, const WaveSequencerBlockOwner* owner) const
{
    const std::vector<WaveSequencerSubRateParams*>& list = active[SlotIndex(slot)];
    // A null owner never matches, so it goes straight to the sync search.
    for (WaveSequencerSubRateParams* block : list)
        if (owner != nullptr && block->sequencer == owner)
            return block;
    // Ties keep the block listed first; a start of INT_MIN taken after INT_MAX gives a difference
    // of 1, so the older block stays earliest.
    WaveSequencerSubRateParams* earliest = nullptr;
    for (WaveSequencerSubRateParams* block : list)
    {
        // The state is not checked, so an attaching block can be chosen too.
        const WaveSequencerBlockOwner* sequencer = block->sequencer;
        if (sequencer == nullptr || !sequencer->IsSyncAllNotesOn() ||
            sequencer->GetSyncMode() != followedSyncMode)
            continue;
        // The block counter wraps: block numbers compare by their signed difference.
        if (earliest == nullptr || static_cast<int32_t>(static_cast<uint32_t>(block->startBlock) -
                                                        static_cast<uint32_t>(earliest->startBlock)) < 0)
            earliest = block;
    }
    return earliest;
}

} // namespace Corvane
