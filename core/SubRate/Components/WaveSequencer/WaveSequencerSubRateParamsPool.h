#pragma once

#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParams.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Corvane
{

class EngineContext;

/** The engine's wave-sequencer blocks: the per-note state of every note that plays a wave sequence,
    handed out by the note-on and taken back when the note's last user goes. Each of the two
    performance slots keeps the blocks it uses in the order they were taken, so that its sequences
    run in that order and a new note can find a running sequence to follow.

    As many blocks as the engine has voices are made at construction; a pool that runs dry grows by
    16, and blocks made on demand stay until the pool goes. Everything but construction runs on the
    audio side.
*/
class WaveSequencerSubRateParamsPool
{
public:
    static constexpr int32_t growStep = 16;
    static constexpr int32_t numSlots = 2;

    /** The engine's maximum number of voices of blocks, all free. */
    explicit WaveSequencerSubRateParamsPool(EngineContext* engineContext);
    ~WaveSequencerSubRateParamsPool();

    /** A block for a note of the sequencer, with a cleared working area. */
    WaveSequencerSubRateParams* Acquire(int32_t slot, WaveSequencerBlockOwner* owner);

    /** A fresh block for the slot, stamped with the engine's block counter and listed last; its
        tempo clock is the slot's, and its shuffled orders come from the engine's row pool.
    */
    WaveSequencerSubRateParams* Take(int32_t slot);

    /** Back to the free blocks: both users forget the block, its voices and state are cleared, its
        shuffled orders go back to their pool and the others of the slot keep their order. A block
        the slot does not list is left alone.
    */
    void Release(int32_t slot, WaveSequencerSubRateParams* block);

    /** Back to the free blocks when its last note record went; the users are left as they are. A
        block the slot does not list is left alone.
    */
    void ReleaseKept(int32_t slot, WaveSequencerSubRateParams* block);

    /** The note record shares the block: it names it, as the block's first user or else its
        second. False, the record untouched, when the block has two users already.
    */
    bool AttachUser(WaveSequencerSubRateParams& block, WaveSequencerBlockUser& user);

    /** The note record is done with its block (its voice was freed, or it never got one): the
        record and the voice forget the block, which stays with the other user (one user left, no
        longer run) and goes back to the free blocks once no user names it. Nothing for a record
        without a block.
    */
    void ReleaseUser(WaveSequencerBlockUser& user, const Voice* voice);

    /** One sub-rate block of every running block of the slot that has a sequencer, in list order,
        after the slot's tempo clock has been read from the engine's MIDI sync clocks.
    */
    void ProcessRunning(int32_t slot);

    /** The first block of the slot that the sequencer runs; else, of the blocks whose sequencer
        syncs all notes in sync mode 1, the one taken first; else none.
    */
    WaveSequencerSubRateParams* FindForOwner(int32_t slot, const WaveSequencerBlockOwner* owner) const;

    //==============================================================================
    int32_t GetNumBlocks() const { return static_cast<int32_t>(blocks.size()); }
    int32_t GetNumFreeBlocks() const { return static_cast<int32_t>(freeBlocks.size()); }
    const std::vector<WaveSequencerSubRateParams*>& GetActiveBlocks(int32_t slot) const
    {
        return active[SlotIndex(slot)];
    }

    /** The tempo clock of each slot as the blocks read it. */
    using TempoClocks = std::array<RhythmicStepGeneratorSubRateParams::TempoClock, numSlots>;
    const TempoClocks& GetTempoClocks() const { return tempoClocks; }

private:
    static size_t SlotIndex(int32_t slot) { return slot == 1 ? 1 : 0; }

    /** count more free blocks; the first of them is taken first. */
    void Grow(int32_t count);

    /** Onto the free blocks, its shuffled orders given back to their pool. */
    void Recycle(WaveSequencerSubRateParams* block);

    /** Takes the block out of the slot's list, keeping the order of the others; false when it was
        not there.
    */
    bool RemoveActive(int32_t slot, WaveSequencerSubRateParams* block);

    EngineContext* context;
    std::vector<std::unique_ptr<WaveSequencerSubRateParams>> blocks;
    std::vector<WaveSequencerSubRateParams*> freeBlocks;
    std::array<std::vector<WaveSequencerSubRateParams*>, numSlots> active;
    TempoClocks tempoClocks{};
};

} // namespace Corvane
