/*
 * Tests the pool that hands out WaveSequencerSubRateParams blocks per slot. Take and Acquire move
 * a block from a free stack shared by all slots onto the end of a slot's ordered active list, and
 * Release and ReleaseKept move it back. The pool starts with one block per voice, grows when
 * drained and never shrinks. Release also detaches the block's users, while ReleaseKept leaves
 * them. ProcessRunning and FindForOwner walk one slot's active list, either to update running
 * blocks or to find the block a new note should join; TestSequencer stands in for the owning
 * sequencer and records the blocks it was asked to update.
 */
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParamsPool.h"

#include "Engine/Voices/WaveSequencerBlockUser.h"
#include "Parameter/Descriptors/Voice/SynthLimits.h"
#include "SubRate/ComponentPools.h"
#include "TestEngine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

using namespace Corvane;

namespace
{

using Block = WaveSequencerSubRateParams;

/** A sequencer that records the blocks it ran. */
class TestSequencer : public WaveSequencerBlockOwner
{
public:
    TestSequencer(bool syncAll = false, int32_t mode = 0)
        : syncAllNotes(syncAll)
        , syncMode(mode)
    {
    }

    // Records calls in order, so tests can compare that order with the slot's list.
    void UpdateSequence(WaveSequencerSubRateParams& block) override { updated.push_back(&block); }
    bool IsSyncAllNotesOn() const override { return syncAllNotes; }
    int32_t GetSyncMode() const override { return syncMode; }

    bool syncAllNotes;
    int32_t syncMode;
    std::vector<WaveSequencerSubRateParams*> updated;
};

class WaveSequencerBlockPoolTest : public ::testing::Test
{
protected:
    /** count blocks taken for the slot, in order. */
    std::vector<Block*> TakeBlocks(int32_t count, int32_t slot = 0)
    {
        std::vector<Block*> taken;
        for (int32_t i = 0; i < count; ++i)
            taken.push_back(pool.Take(slot));
        return taken;
    }

    // Built with a null context. The test that checks block stamping builds its own pool on an
    // engine.
    WaveSequencerSubRateParamsPool pool{nullptr};
};

} // namespace

TEST_F(WaveSequencerBlockPoolTest, ADrainedPoolGrowsBySixteenOnTheNextTake)
{
    const int32_t limit = SynthLimits::GetMaxNumVoices();
    // Pins the voice limit so the counts below mean what they say; the pool's initial size equals
    // it.
    ASSERT_EQ(limit, 96);
    EXPECT_EQ(pool.GetNumBlocks(), limit);
    EXPECT_EQ(pool.GetNumFreeBlocks(), limit);

    std::vector<Block*> taken = TakeBlocks(limit);
    EXPECT_EQ(pool.GetNumBlocks(), limit);
    EXPECT_EQ(pool.GetNumFreeBlocks(), 0);

    // This take finds the free stack empty, so the pool grows by growStep and hands out one block,
    // leaving growStep - 1 free.
    taken.push_back(pool.Take(0));
    EXPECT_EQ(pool.GetNumBlocks(), limit + WaveSequencerSubRateParamsPool::growStep);
    EXPECT_EQ(pool.GetNumFreeBlocks(), WaveSequencerSubRateParamsPool::growStep - 1);
    EXPECT_EQ(pool.GetActiveBlocks(0), taken);

    // A set of the pointers would be smaller than the list if any block had been handed out twice.
    const std::set<Block*> distinct(taken.begin(), taken.end());
    EXPECT_EQ(distinct.size(), taken.size());
    for (const Block* block : taken)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << "blocks are 16-byte aligned";

    // The pool never shrinks.
    for (Block* block : taken)
        pool.Release(0, block);
    // After every one of the 96 + growStep blocks is released, all of them are free again.
    EXPECT_EQ(pool.GetNumFreeBlocks(), limit + WaveSequencerSubRateParamsPool::growStep);
    EXPECT_TRUE(pool.GetActiveBlocks(0).empty());
}

TEST_F(WaveSequencerBlockPoolTest, ReleasingKeepsTheOrderOfTheOthersAndTheBlockIsTakenNext)
{
    const std::vector<Block*> taken = TakeBlocks(4);
    const std::vector<Block*> other = TakeBlocks(1, 1);

    // Release keeps the remaining blocks in the order they were taken, rather than moving another
    // block into the gap.
    pool.Release(0, taken[1]);
    EXPECT_EQ(pool.GetActiveBlocks(0), (std::vector<Block*>{taken[0], taken[2], taken[3]}));
    pool.ReleaseKept(0, taken[0]);
    EXPECT_EQ(pool.GetActiveBlocks(0), (std::vector<Block*>{taken[2], taken[3]}));
    EXPECT_EQ(pool.GetActiveBlocks(1), other) << "the other slot keeps its own";

    // taken[0] went back to the free blocks last, so it comes out first, even though another slot
    // asks for it.
    EXPECT_EQ(pool.Take(1), taken[0]) << "the free blocks are a stack";
    EXPECT_EQ(pool.Take(0), taken[1]);
}

TEST_F(WaveSequencerBlockPoolTest, ReleaseDetachesBothUsersAndReleaseKeptLeavesThem)
{
    TestSequencer sequencer;
    WaveSequencerBlockUser first;
    WaveSequencerBlockUser second;
    WaveSequencerBlockUser movedOn;

    for (const bool kept : {false, true})
    {
        SCOPED_TRACE(kept ? "ReleaseKept" : "Release");
        // Acquire ties the block to the sequencer, and elsewhere gives movedOn a block of its own.
        Block* block = pool.Acquire(0, &sequencer);
        Block* elsewhere = pool.Take(0);
        first.randomStateBlock = block;
        second.randomStateBlock = block;
        movedOn.randomStateBlock = elsewhere;
        block->userA = &first;
        block->userB = kept ? &second : &movedOn; // a user that names another block keeps it
        // Any non-null pointer serves here; the cast only marks voiceA as set, so that clearing it
        // can be seen.
        block->voiceA = reinterpret_cast<Voice*>(block);
        block->state = Block::oneUserLeft;
        const int32_t freeBefore = pool.GetNumFreeBlocks();

        if (kept)
            pool.ReleaseKept(0, block);
        else
            pool.Release(0, block);

        EXPECT_EQ(pool.GetNumFreeBlocks(), freeBefore + 1);
        // Both kinds of release put the block back in the taken state and add it to the free
        // blocks.
        EXPECT_EQ(block->state, Block::taken);
        // A user whose randomStateBlock names a different block is not touched by either release.
        EXPECT_EQ(movedOn.randomStateBlock, elsewhere);
        if (kept)
        {
            EXPECT_EQ(block->userA, &first);
            EXPECT_EQ(first.randomStateBlock, block);
            EXPECT_EQ(second.randomStateBlock, block);
        }
        else
        {
            EXPECT_EQ(block->userA, nullptr);
            EXPECT_EQ(block->userB, nullptr);
            EXPECT_EQ(block->voiceA, nullptr);
            // Release clears the first user's link, because that user named this block.
            EXPECT_EQ(first.randomStateBlock, nullptr);
        }
        // Frees the helper block, so each round starts from the same free count.
        pool.Release(0, elsewhere);
    }
}

TEST_F(WaveSequencerBlockPoolTest, ABlockReleasedTwiceOrForTheWrongSlotIsNotHandedOutTwice)
{
    Block* block = pool.Take(0);
    const int32_t freeBefore = pool.GetNumFreeBlocks();

    // Releasing a block of slot 0 under slot 1 is ignored by both calls.
    pool.Release(1, block);
    pool.ReleaseKept(1, block);
    EXPECT_EQ(pool.GetNumFreeBlocks(), freeBefore);
    // Only the first release under the right slot frees the block. Repeats and a null pointer
    // leave the count alone, so the free stack never holds the block twice.
    pool.Release(0, block);
    pool.Release(0, block);
    pool.ReleaseKept(0, block);
    pool.Release(0, nullptr);
    EXPECT_EQ(pool.GetNumFreeBlocks(), freeBefore + 1);
}

TEST_F(WaveSequencerBlockPoolTest, ATakenBlockStartsCleanAndAnAcquiredOneHasAClearedWorkingArea)
{
    TestSequencer sequencer;
    WaveSequencerBlockUser user;
    Block* block = pool.Acquire(1, &sequencer);
    block->state = Block::running;
    block->numAttachedVoices = 2;
    block->activeVoice = 1;
    block->userA = &user;
    block->voiceB = reinterpret_cast<Voice*>(&user);
    block->started = true;
    // Fills the working area with a non-zero pattern, so the later check proves that Acquire
    // cleared it.
    block->scratch.fill(0xA5);
    pool.ReleaseKept(1, block);

    // ReleaseKept put the block on top of the free stack, so the next take returns it, now for
    // slot 0.
    ASSERT_EQ(pool.Take(0), block);
    // Take resets the bookkeeping that ReleaseKept left in place, so no earlier user or voice
    // carries over into the new note.
    EXPECT_EQ(block->sequencer, nullptr);
    EXPECT_EQ(block->state, Block::taken);
    EXPECT_EQ(block->numAttachedVoices, 0);
    EXPECT_EQ(block->activeVoice, 0);
    EXPECT_EQ(block->userA, nullptr);
    EXPECT_EQ(block->voiceB, nullptr);
    EXPECT_FALSE(block->started);
    pool.Release(0, block);

    // Acquire hands out the same block as Take would, then sets the sequencer and zeroes scratch.
    ASSERT_EQ(pool.Acquire(0, &sequencer), block);
    EXPECT_EQ(block->sequencer, &sequencer);
    for (const uint8_t byte : block->scratch)
        ASSERT_EQ(byte, 0);
}

TEST(WaveSequencerBlockPool, ATakenBlockIsStampedWithTheEngineBlock)
{
    EngineTesting::TestEngine engine;
    // The test engine's root context already holds a pool; this test builds a second pool on the
    // same context.
    EXPECT_NE(WaveSequencerSubRateParamsPoolOf(&engine.GetContext()), nullptr) << "the root makes one";
    WaveSequencerSubRateParamsPool pool(engine.GetContextPointer());
    // Running a few blocks moves the block counter away from 0, so the stamp can be told apart
    // from an unset field.
    engine.RunBlocks(5);
    const auto now = static_cast<int32_t>(engine.GetContext().GetCurrentBlock());
    ASSERT_NE(now, 0);
    EXPECT_EQ(pool.Take(0)->startBlock, now);
}

TEST_F(WaveSequencerBlockPoolTest, OnlyRunningBlocksWithASequencerRunInListOrder)
{
    TestSequencer sequencer;
    const std::vector<Block*> taken = TakeBlocks(4);
    for (Block* block : taken)
    {
        block->sequencer = &sequencer;
        block->state = Block::running;
    }
    // taken[1] is not running and taken[2] has no sequencer, so both are skipped. otherSlot runs
    // in slot 1 and is not visited when slot 0 is processed.
    taken[1]->state = Block::attaching;
    taken[2]->sequencer = nullptr;
    Block* otherSlot = pool.Acquire(1, &sequencer);
    otherSlot->state = Block::running;

    pool.ProcessRunning(0);
    EXPECT_EQ(sequencer.updated, (std::vector<Block*>{taken[0], taken[3]}));
}

TEST_F(WaveSequencerBlockPoolTest, ANoteFindsItsSequencersBlockElseTheEarliestThatSyncsAllNotes)
{
    TestSequencer own;
    TestSequencer syncing(true, 1);
    TestSequencer otherMode(true, 0);
    TestSequencer notSyncing(false, 1);
    TestSequencer absent;

    // The order of acquiring sets the list order, and FindForOwner returns the owner's first
    // block, not ownSecond.
    Block* otherModeBlock = pool.Acquire(0, &otherMode);
    Block* notSyncingBlock = pool.Acquire(0, &notSyncing);
    Block* later = pool.Acquire(0, &syncing);
    Block* earlier = pool.Acquire(0, &syncing);
    Block* ownBlock = pool.Acquire(0, &own);
    Block* ownSecond = pool.Acquire(0, &own);
    // Setting startBlock by hand makes earlier the block taken first, even though it sits later in
    // the list.
    later->startBlock = 30;
    earlier->startBlock = 10;
    // These blocks have the lowest start of all but are passed over: one owner has sync mode 0,
    // and the other has sync all off.
    otherModeBlock->startBlock = notSyncingBlock->startBlock = 0;

    EXPECT_EQ(pool.FindForOwner(0, &own), ownBlock);
    // absent owns no block, so the earliest block whose owner syncs all notes is returned:
    // earlier, with start 10 against 30.
    EXPECT_EQ(pool.FindForOwner(0, &absent), earlier);
    EXPECT_EQ(pool.FindForOwner(1, &absent), nullptr) << "each slot finds its own";

    // Block numbers wrap: a block taken just before the counter wrapped is the earlier one.
    later->startBlock = INT32_MAX;
    // In wrapping order, INT32_MIN + 5 lies 6 blocks after INT32_MAX, so later now counts as the
    // earlier block; a plain comparison would pick the other one.
    earlier->startBlock = INT32_MIN + 5;
    EXPECT_EQ(pool.FindForOwner(0, &absent), later);

    pool.Release(0, later);
    pool.Release(0, earlier);
    // With both syncing blocks released, no block qualifies, and a null owner finds nothing.
    EXPECT_EQ(pool.FindForOwner(0, &absent), nullptr);
    EXPECT_EQ(pool.FindForOwner(0, nullptr), nullptr);
    (void)ownSecond;
}
