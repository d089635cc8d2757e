/*
 * Tests the pool of voice note records. It makes two records per voice at construction, grows by
 * sixteen when empty, and hands released records back unreset. The tests also check the defaults
 * of a fresh record, that long messages in records are freed with the pool, and that the engine
 * context owns a pool sized from the maximum voice count.
 */
#include "Engine/Voices/VoiceNoteRecordPool.h"

#include "Engine/EngineContext.h"
#include "Parameter/Descriptors/Voice/SynthLimits.h"
#include "TestEngine.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace Corvane;

namespace
{

TEST(VoiceNoteRecordPoolTest, MakesTwoRecordsPerVoice)
{
    // A zero or negative voice count gives an empty pool rather than a negative size.
    for (const int32_t voices : {96, 1, 0, -4})
    {
        SCOPED_TRACE(voices);
        VoiceNoteRecordPool pool(nullptr, voices);
        EXPECT_EQ(pool.GetNumRecords(), 2 * std::max(0, voices));
        EXPECT_EQ(pool.GetNumFree(), pool.GetNumRecords());
    }
}

TEST(VoiceNoteRecordPoolTest, AnEmptyPoolGrowsBySixteenAndHandsOutDistinctRecords)
{
    VoiceNoteRecordPool pool(nullptr, 2);
    std::set<VoiceNoteRecord*> taken;
    for (int32_t i = 0; i < 4; ++i)
        taken.insert(&pool.Acquire());
    EXPECT_EQ(pool.GetNumFree(), 0);

    // Two voices give four records, all taken now. This Acquire grows the pool by 16 and hands one
    // out, leaving 15 free.
    taken.insert(&pool.Acquire());
    EXPECT_EQ(pool.GetNumRecords(), 4 + 16);
    EXPECT_EQ(pool.GetNumFree(), 15);
    for (int32_t i = 0; i < 15; ++i)
        taken.insert(&pool.Acquire());
    // Twenty distinct addresses show that no record was handed out twice.
    EXPECT_EQ(taken.size(), 20u);

    // A record handed back is the next one out, as it was left.
    VoiceNoteRecord& record = **taken.begin();
    record.voiceCost = 123;
    // Release does not clear the record, so the value written before is still there when the
    // record comes back.
    pool.Release(record);
    VoiceNoteRecord& again = pool.Acquire();
    EXPECT_EQ(&again, &record);
    EXPECT_EQ(again.voiceCost, 123);
}

TEST(VoiceNoteRecordPoolTest, FreshRecordsHoldTheDefaults)
{
    VoiceNoteRecordPool pool(nullptr, 0);
    const VoiceNoteRecord& record = pool.Acquire();
    // A fresh record starts with a three-byte note-on for note 60 at velocity 100, and its pair
    // message matches it.
    ASSERT_EQ(record.noteMessage.GetLength(), 3);
    EXPECT_EQ(record.noteMessage.GetStatus(), 0x90);
    EXPECT_EQ(record.noteMessage.GetData1(), 60);
    EXPECT_EQ(record.noteMessage.GetData2(), 100);
    EXPECT_EQ(record.pairNoteMessage.GetData1(), 60);
    EXPECT_EQ(record.chordIndex, -1);
    EXPECT_EQ(record.chordOffset, 0);
    EXPECT_EQ(record.chordVelocity, 127);
    EXPECT_EQ(record.zoneGain, 1.0f);
    EXPECT_EQ(record.voiceWeight, 1);
    EXPECT_EQ(record.startMode, VoiceNoteRecord::startQueued);
    EXPECT_EQ(record.voice, nullptr);
    EXPECT_EQ(record.linkedRecord, nullptr);
}

TEST(VoiceNoteRecordPoolTest, RecordsKeepLongMessagesUntilThePoolGoes)
{
    // The sanitizer reports a heap block that a record's message did not give back.
    VoiceNoteRecordPool pool(nullptr, 1);
    const uint8_t payload[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    VoiceNoteRecord& record = pool.Acquire();
    // The SysEx payload makes the message hold its bytes in a heap block. The copy into the pair
    // message must give its own block back too when the pool goes.
    record.noteMessage = MidiMessage::CreateSysEx(payload, 8);
    record.pairNoteMessage = record.noteMessage;
    // Ten bytes: the 8 payload bytes plus the SysEx start and end bytes.
    EXPECT_EQ(record.pairNoteMessage.GetLength(), 10);
}

TEST(VoiceNoteRecordPoolTest, TheEngineRootOwnsOneSizedFromTheVoices)
{
    EngineTesting::TestEngine engine;
    VoiceNoteRecordPool* pool = engine.GetContext().GetVoiceNoteRecordPool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->GetEngineContext(), engine.GetContextPointer());
    // Two records for each of the maximum number of voices, the same rule as the explicit-count
    // test.
    EXPECT_EQ(pool->GetNumRecords(), 2 * SynthLimits::GetMaxNumVoices());
}

} // namespace
