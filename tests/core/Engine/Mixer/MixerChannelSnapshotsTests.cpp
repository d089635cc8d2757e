/*
 * Checks the mixer channel snapshot table: its record count, that fresh records are unlinked,
 * carry no insert effects and start with a disabled EQ and routing off, and that out-of-range
 * record and chain indexes throw. The second test checks the table an engine context owns: it must
 * be 64-byte aligned, hold two records per nominal track, and be the same memory the mixer slots
 * link into chains.
 */
#include "Engine/Mixer/MixerChannelSnapshots.h"

#include "Bank/Mixer/MixerSlots.h"
#include "Bank/ModelServices.h"
#include "EngineStyleThread.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

using namespace Corvane;

TEST(MixerChannelSnapshots, AFreshRecordIsUnchainedWithoutEffectsAndPassesItsSignal)
{
    // A count of 3 gives six records, two per count.
    MixerChannelSnapshots table(3);
    ASSERT_EQ(table.GetNumRecords(), 6);
    for (int32_t chain = 0; chain < MixerChannelSnapshots::numChains; ++chain)
    {
        EXPECT_EQ(table.GetChain(chain).head, -1);
        EXPECT_EQ(table.GetChain(chain).tail, -1);
    }
    // Record 5, the last one, stands as a sample of a fresh record.
    const MixerChannelRecord& record = table.GetRecord(5);
    EXPECT_EQ(record.next, -1);
    EXPECT_EQ(record.previous, -1);
    for (uint8_t slot : record.insertEffectSlots)
        EXPECT_EQ(slot, MixerChannelRecord::noEffectSlot);
    EXPECT_EQ(record.eq.enabled, 0);
    EXPECT_EQ(record.eq.trim, 1.0f);
    EXPECT_EQ(record.eq.low.b0, 1.0f);
    EXPECT_EQ(record.eq.mid.b0, 1.0f);
    EXPECT_EQ(record.eq.high.b0, 1.0f);
    EXPECT_EQ(record.output.target.kind, MixerRoutingCode::off);
    EXPECT_EQ(record.input.gain, 0.0f);

    // One index below and one at the record count are both outside the table.
    for (int32_t outside : {-1, 6})
    {
        SCOPED_TRACE(outside);
        EXPECT_FALSE(table.IsRecord(outside));
        EXPECT_THROW(table.GetRecord(outside), std::out_of_range);
    }
    EXPECT_THROW(table.GetChain(MixerChannelSnapshots::numChains), std::out_of_range);
    // A negative count gives an empty table rather than throwing.
    EXPECT_EQ(MixerChannelSnapshots(-4).GetNumRecords(), 0);
}

TEST(MixerChannelSnapshots, TheRootsTableIsWhatTheMixerSlotsFillAndChain)
{
    auto context = ObjectTesting::MakeEngineContext();
    MixerChannelSnapshots* table = context->GetMixerChannelSnapshots();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(table) % 64, 0u);
    EXPECT_EQ(table->GetNumRecords(), 2 * SynthLimits::GetNominalMaxTracks());
    for (int32_t chain = 0; chain < MixerChannelSnapshots::numChains; ++chain)
    {
        EXPECT_EQ(table->GetChain(chain).head, -1);
        EXPECT_EQ(table->GetChain(chain).tail, -1);
    }

    MixerSlots* mixer = MixerSlotsOf(context.get());
    const int32_t first = mixer->AllocateMixerChannel();
    const int32_t second = mixer->AllocateMixerChannel();
    // The first channel appended becomes the head and the last the tail, linked through next.
    // Chain 0 stays empty.
    mixer->AppendToChannelChain(1, first);
    mixer->AppendToChannelChain(1, second);
    EXPECT_EQ(table->GetChain(1).head, first);
    EXPECT_EQ(table->GetChain(1).tail, second);
    // The mixer returns a reference into the same table, not a record of its own.
    EXPECT_EQ(&mixer->GetChannelRecord(first), &table->GetRecord(first));
    EXPECT_EQ(table->GetRecord(first).next, second);
    EXPECT_EQ(table->GetChain(0).head, -1);

    // The mixer's accessor checks bounds in the same way the table does.
    EXPECT_THROW(mixer->GetChannelRecord(table->GetNumRecords()), std::out_of_range);
    EXPECT_THROW(mixer->GetChannelRecord(-1), std::out_of_range);
}
