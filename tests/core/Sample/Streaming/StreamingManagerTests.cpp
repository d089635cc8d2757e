/*
 * Tests the streaming manager's buffer pool and refill logic against a real flat sample bank
 * written to a temporary folder. StreamFixture lays samples back to back in one PCM file, builds
 * the bank over that file and owns a manager. Most tests call AllocateBuffer, run refills on the
 * calling thread with ServiceOnce, drain with ConsumeBuffer, and compare ring bytes with the
 * slices that Frames cuts from the same PCM string. CountingListener sees each disk read, so a
 * test can count bytes or act in the middle of a refill. One test runs the manager's own thread
 * with Start, Signal and Stop instead.
 */
#include "Sample/Streaming/StreamingManager.h"

#include "../MultiSampleBankTesting.h"
#include "../SampleBankGenerator.h"
#include "../SampleBankTesting.h"
#include "ModelTesting.h"
#include "Parameter/Descriptors/Voice/SynthLimits.h"
#include "Sample/Bank/SampleBankFlat.h"
#include "Sample/Bank/SampleBase.h"
#include "Sample/Format/PcmScrambling.h"
#include "Sample/SampleServices.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

using namespace Corvane;
using namespace SampleTesting;
using ObjectTesting::TempFolder;

namespace
{
// One sample per entry, all in PCM file 0 one after another, with the given frames and channels
// of 16-bit PCM.
struct StreamFixture
{
    // By default the fixture holds one stereo sample of 100000 frames, origin "Zelm", and a
    // manager allowed 96 buffers.
    explicit StreamFixture(std::vector<std::pair<uint32_t, uint8_t>> samples = {{100000, 2}},
                           std::string origin = "Zelm", int32_t maxBuffers = 96)
        : manager(nullptr, maxBuffers)
    {
        description.origin = origin;
        description.samples.clear();
        uint32_t offset = 8; // not at the start of the PCM data, so that a missing offset shows
        for (const auto& [frames, channels] : samples)
        {
            SampleDescription sample;
            sample.frames = frames;
            sample.channels = channels;
            sample.byteOffset = offset;
            // Each 16-bit frame takes channels × 2 bytes, so the default sample moves the offset
            // from 8 to 400008.
            offset += frames * channels * 2;
            description.samples.push_back(sample);
        }
        // The pattern runs 64 bytes past the last sample, and pcm keeps the whole file so that
        // Frames can slice expected bytes from it.
        pcm = MakePattern(offset + 64, 3);
        WritePlainBank(folder.path, description, {pcm}, false);
        bank = std::make_unique<SampleBankFlat>(environment.context, BuildBankMetadata(description),
                                                folder.path.string(), false);
    }

    SampleDataSourceBase* Source(int index) { return bank->GetSample(index)->GetDataSource(); }

    // The PCM bytes of frames [first, first + count) of a sample.
    std::string Frames(int index, uint32_t first, uint32_t count)
    {
        auto* source = Source(index);
        const uint32_t frameBytes =
            static_cast<uint32_t>(source->GetNumChannels() * source->GetBytesPerSample());
        // Frames offsets by the data offset the source reports: for the default stereo sample at
        // offset 8, frames [2, 4) are pcm bytes 16 to 24.
        return pcm.substr(source->GetDataOffset() + first * frameBytes, count * frameBytes);
    }

    static std::string Ring(const StreamingBuffer& buffer, int32_t at, int32_t count)
    {
        // Reads count raw bytes from index at, which may lie past capacity in the guard bytes, as
        // some tests need.
        return {reinterpret_cast<const char*>(buffer.GetRing()) + at, static_cast<size_t>(count)};
    }

    TempFolder folder;
    BankEnvironment environment;
    BankDescription description;
    std::string pcm;
    std::unique_ptr<SampleBankFlat> bank;
    StreamingManager manager;
};

// Adds up the bytes of every DataRead and runs onRead after each one, so a test can step in while
// a refill is under way.
struct CountingListener : StreamingManager::Listener
{
    void DataRead(int32_t bytes) override
    {
        total += bytes;
        if (onRead)
            onRead();
    }
    int64_t total = 0;
    std::function<void()> onRead;
};
} // namespace

TEST(StreamingManagerTests, BuffersAreOneMoreThanTheMaximum)
{
    StreamFixture fixture;
    // The manager holds one buffer more than its maximum: 96 gives 97, each of which can be
    // allocated; the 98th request fails.
    EXPECT_EQ(fixture.manager.GetNumBuffers(), 97);
    for (int i = 0; i < 97; ++i)
        ASSERT_NE(fixture.manager.AllocateBuffer(fixture.Source(0), 0, 1000, false, 0), nullptr) << i;
    EXPECT_EQ(fixture.manager.AllocateBuffer(fixture.Source(0), 0, 1000, false, 0), nullptr);
    EXPECT_EQ(fixture.manager.GetActiveCount(), 97);

    // A maximum of zero gives no buffers, so allocation fails and ServiceOnce finds nothing to do.
    StreamingManager none(nullptr, 0);
    EXPECT_EQ(none.GetNumBuffers(), 0);
    EXPECT_EQ(none.AllocateBuffer(fixture.Source(0), 0, 1000, false, 0), nullptr);
    EXPECT_FALSE(none.ServiceOnce());
}

TEST(StreamingManagerTests, EachRingIsItsOwnAndSilentUntilFilled)
{
    // A maximum of 3 gives 4 buffers, whose rings are all zero before any refill.
    StreamFixture fixture({{100000, 2}}, "Zelm", 3);
    const auto silent = [](const StreamingBuffer* buffer)
    {
        return std::all_of(buffer->GetRing(), buffer->GetRing() + StreamingBuffer::ringBytes,
                           [](uint8_t byte) { return byte == 0; });
    };
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(silent(fixture.manager.GetBuffer(i))) << i;

    StreamingBuffer* first = fixture.manager.AllocateBuffer(fixture.Source(0), 0, 99999, false, 0);
    ASSERT_EQ(first, fixture.manager.GetBuffer(0));
    ASSERT_TRUE(fixture.manager.ServiceOnce());
    // 32 bytes are 8 stereo 16-bit frames; only the first ring changes after one refill.
    EXPECT_EQ(StreamFixture::Ring(*first, 0, 32), fixture.Frames(0, 0, 8));
    // The guard bytes after the ring's end repeat its start without reaching the next ring.
    EXPECT_EQ(StreamFixture::Ring(*first, StreamingBuffer::capacity, 32), fixture.Frames(0, 0, 8));
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(silent(fixture.manager.GetBuffer(i))) << i;
}

TEST(StreamingManagerTests, BufferCountFollowsTheModelsLimit)
{
    const int32_t before = SynthLimits::GetMaxNumStreamingBuffers();
    const struct
    {
        int32_t limit;
        int32_t buffers;
    } cases[] = {{96, 97}, {5, 6}, {0, 0}, {-3, 0}};
    for (const auto& row : cases)
    {
        SynthLimits::SetMaxNumStreamingBuffers(row.limit);
        StreamingManager manager(nullptr);
        EXPECT_EQ(manager.GetNumBuffers(), row.buffers) << row.limit;
        EXPECT_EQ(manager.GetNumFreeBuffers(), row.buffers == 0 ? 0 : row.limit) << row.limit;
    }
    // Restores the global limit so that later tests see the value they started with.
    SynthLimits::SetMaxNumStreamingBuffers(before);
}

TEST(StreamingManagerTests, NoBufferWithoutAnOpenPcmFile)
{
    StreamFixture fixture;
    // With the PCM file gone, the allocation fails and leaves no buffer active.
    std::filesystem::remove(fixture.bank->GetPcmFilePath(0));
    EXPECT_EQ(fixture.manager.AllocateBuffer(fixture.Source(0), 0, 1000, false, 0), nullptr);
    EXPECT_EQ(fixture.manager.GetActiveCount(), 0);
}

TEST(StreamingManagerTests, RefillsFromTheSamplesFramesAndEndsWithSilence)
{
    StreamFixture fixture({{8292, 2}});
    CountingListener listener;
    fixture.manager.AddListener(&listener);
    // The listener is added twice, yet its total below is 32768 and not twice that, so a repeated
    // add does not double the notifications.
    fixture.manager.AddListener(&listener);
    StreamingBuffer* buffer = fixture.manager.AllocateBuffer(fixture.Source(0), 0, 8291, false, 0);
    ASSERT_NE(buffer, nullptr);
    // A new allocation marks work as pending for the streaming side.
    EXPECT_TRUE(fixture.manager.TakeWorkPending());

    EXPECT_TRUE(fixture.manager.ServiceOnce());
    // One refill reads a piece of 8192 frames: 8192 × 2 channels × 2 bytes = 32768.
    EXPECT_EQ(buffer->GetFill(), 32768); // 8192 stereo 16-bit frames
    EXPECT_EQ(listener.total, 32768);
    EXPECT_EQ(StreamFixture::Ring(*buffer, 0, 32768), fixture.Frames(0, 0, 8192));
    EXPECT_EQ(StreamFixture::Ring(*buffer, StreamingBuffer::capacity, 32), fixture.Frames(0, 0, 8));

    EXPECT_FALSE(fixture.manager.ServiceOnce()); // the last 100 frames, then the only buffer is done
    // The last 100 stereo frames add 100 × 4 = 400 bytes.
    EXPECT_EQ(buffer->GetFill(), 32768 + 400);
    EXPECT_EQ(StreamFixture::Ring(*buffer, 32768, 400), fixture.Frames(0, 8192, 100));
    std::string silence;
    // Silence for "Zelm" content is the 16-bit scramble mask written low byte first, here 16 times
    // for 32 bytes.
    for (int i = 0; i < 16; ++i)
        silence += {static_cast<char>(pcmScrambleMask & 0xFF), static_cast<char>(pcmScrambleMask >> 8)};
    // 33168 = 32768 + 400, the first byte after the sample's last frame.
    EXPECT_EQ(StreamFixture::Ring(*buffer, 33168, 32), silence);
    EXPECT_FALSE(buffer->IsUnfinished());
    EXPECT_FALSE(fixture.manager.ServiceOnce());

    fixture.manager.RemoveListener(&listener);
    fixture.manager.ReleaseBuffer(buffer);
    EXPECT_EQ(fixture.manager.GetActiveCount(), 0);
    // Releasing a finished buffer puts it straight back to free.
    EXPECT_EQ(buffer->GetState(), StreamingBuffer::free);
}

TEST(StreamingManagerTests, UserContentEndsWithZeroSilence)
{
    StreamFixture fixture({{10, 1}}, "User");
    StreamingBuffer* buffer = fixture.manager.AllocateBuffer(fixture.Source(0), 0, 9, false, 0);
    ASSERT_NE(buffer, nullptr);
    fixture.manager.ServiceOnce();
    // 10 mono frames take 20 bytes; after them "User" content gets plain zero bytes, not the
    // scramble mask.
    EXPECT_EQ(StreamFixture::Ring(*buffer, 20, 32), std::string(32, '\0'));
}

TEST(StreamingManagerTests, RefillWaitsForRoomForAWholePieceOrTheRest)
{
    StreamFixture fixture;
    auto* manager = &fixture.manager;
    StreamingBuffer* buffer = manager->AllocateBuffer(fixture.Source(0), 0, 99999, false, 0);
    for (int i = 0; i < 4; ++i)
        manager->ServiceOnce();
    // Four refills of 32768 bytes fill the ring, so its capacity is 131072 bytes.
    ASSERT_EQ(buffer->GetFill(), StreamingBuffer::capacity);
    // 30000 bytes are 7500 stereo frames, fewer than an 8192-frame piece, so no refill starts
    // while the sample has more than that left.
    manager->ConsumeBuffer(buffer, 30000); // 7500 free frames
    EXPECT_FALSE(buffer->NeedsRefill());
    EXPECT_FALSE(manager->ServiceOnce());
    EXPECT_EQ(buffer->GetFill(), StreamingBuffer::capacity - 30000);

    manager->ConsumeBuffer(buffer, 1 << 30); // more than the fill: exactly the fill
    EXPECT_EQ(buffer->GetFill(), 0);
    // The read position went from 30000 through the remaining 101072 bytes to 131072, which wraps
    // to 0.
    EXPECT_EQ(buffer->GetReadPosition(), 0);

    // With at most 7500 frames left the rest fits and is read.
    StreamingBuffer* shortStream = manager->AllocateBuffer(fixture.Source(0), 0, 7499, false, 0);
    ASSERT_NE(shortStream, nullptr);
    // 7500 stereo frames is 30000 bytes, which fits in the empty ring, so this buffer asks for a
    // refill at once.
    EXPECT_TRUE(shortStream->NeedsRefill());
}

TEST(StreamingManagerTests, RefillEndingAtTheRingsEndWrapsAndRefreshesTheGuard)
{
    StreamFixture fixture({{200000, 1}});
    StreamingBuffer* buffer = fixture.manager.AllocateBuffer(fixture.Source(0), 0, 199999, false, 0);
    for (int i = 0; i < 8; ++i)
        fixture.manager.ServiceOnce(); // 8 × 16384 bytes fill the ring exactly
    // The write position reaches capacity and wraps to 0.
    EXPECT_EQ(buffer->GetWritePosition(), 0);
    EXPECT_EQ(buffer->GetFill(), StreamingBuffer::capacity);
    fixture.manager.ConsumeBuffer(buffer, 16384);
    fixture.manager.ServiceOnce();
    // The ninth piece starts at frame 8 × 8192 = 65536 and goes to the ring's start, and the guard
    // bytes are copied from it again.
    EXPECT_EQ(StreamFixture::Ring(*buffer, 0, 32), fixture.Frames(0, 65536, 16));
    EXPECT_EQ(StreamFixture::Ring(*buffer, StreamingBuffer::capacity, 32), fixture.Frames(0, 65536, 16));
}

TEST(StreamingManagerTests, ShortLoopIsCopiedInTheRingAfterItsFirstPass)
{
    StreamFixture fixture({{3000, 1}});
    // Stream from frame 1000, loop [500, 2999]: the loop starts before the stream, so its first pass
    // comes from the disk and later ones from the ring.
    StreamingBuffer* buffer = fixture.manager.AllocateBuffer(fixture.Source(0), 1000, 2999, true, 500);
    // The loop is 2500 mono frames, 5000 bytes, small enough to fit in the ring.
    ASSERT_TRUE(buffer->LoopFits());
    fixture.manager.ServiceOnce(); // frames 1000-2999
    EXPECT_FALSE(buffer->IsCopyingLoop());
    fixture.manager.ServiceOnce(); // frames 500-2999 from disk
    EXPECT_TRUE(buffer->IsCopyingLoop());
    fixture.manager.ServiceOnce(); // copied
    const std::string expected =
        fixture.Frames(0, 1000, 2000) + fixture.Frames(0, 500, 2500) + fixture.Frames(0, 500, 2500);
    // 2000 + 2500 + 2500 frames give 14000 contiguous bytes, with no gap between the disk passes
    // and the copied pass.
    EXPECT_EQ(StreamFixture::Ring(*buffer, 0, static_cast<int32_t>(expected.size())), expected);
}

TEST(StreamingManagerTests, LongLoopIsReadFromDiskEveryPass)
{
    StreamFixture fixture({{50000, 2}});
    CountingListener listener;
    fixture.manager.AddListener(&listener);
    StreamingBuffer* buffer = fixture.manager.AllocateBuffer(fixture.Source(0), 0, 49999, true, 10000);
    // 160000 bytes are more than the 131072-byte ring, so the loop cannot be kept in it.
    EXPECT_FALSE(buffer->LoopFits()); // 40000 stereo frames: 160000 bytes
    int64_t streamed = 0;
    for (int i = 0; i < 40; ++i)
    {
        fixture.manager.ServiceOnce();
        // Each turn drains the whole fill, so the fill seen here is just what the last refill
        // added.
        streamed += buffer->GetFill();
        fixture.manager.ConsumeBuffer(buffer, buffer->GetFill());
    }
    EXPECT_TRUE(buffer->IsUnfinished());
    // More than three full loop passes have gone through.
    EXPECT_GT(streamed, 3 * 160000);
    EXPECT_EQ(listener.total, streamed); // every byte came from the disk
}

TEST(StreamingManagerTests, ReleaseDuringARefillFreesTheBufferAfterIt)
{
    StreamFixture fixture;
    CountingListener listener;
    StreamingBuffer* buffer = fixture.manager.AllocateBuffer(fixture.Source(0), 0, 99999, false, 0);
    listener.onRead = [&]
    {
        // onRead runs inside the refill, while the buffer is still filling.
        EXPECT_EQ(buffer->GetState(), StreamingBuffer::filling);
        fixture.manager.ReleaseBuffer(buffer);
        // A release during the refill only marks the buffer; ServiceOnce frees it once the read
        // ends.
        EXPECT_EQ(buffer->GetState(), StreamingBuffer::releasedWhileFilling);
    };
    fixture.manager.AddListener(&listener);
    EXPECT_TRUE(fixture.manager.ServiceOnce());
    EXPECT_EQ(buffer->GetState(), StreamingBuffer::free);
    EXPECT_EQ(fixture.manager.GetActiveCount(), 0);
}

TEST(StreamingManagerTests, FailedRefillEndsTheStreamAndLosesNoBuffer)
{
    StreamFixture fixture;
    StreamingBuffer* buffer = fixture.manager.AllocateBuffer(fixture.Source(0), 0, 99999, false, 0);
    fixture.manager.ServiceOnce();
    // The first refill read bytes 8 to 32776; the file now ends at 40064, so the next piece of
    // 32768 bytes cannot be read in full.
    std::filesystem::resize_file(fixture.bank->GetPcmFilePath(0), 64 + 40000); // torn under the stream
    fixture.manager.ConsumeBuffer(buffer, buffer->GetFill());
    fixture.manager.ServiceOnce();
    EXPECT_FALSE(buffer->IsUnfinished());
    // A failed read ends the stream, but the buffer stays active until its owner releases it.
    EXPECT_EQ(buffer->GetState(), StreamingBuffer::active);
    EXPECT_FALSE(fixture.manager.ServiceOnce()); // nothing more to do: no endless retry

    fixture.manager.ReleaseBuffer(buffer);
    EXPECT_EQ(buffer->GetState(), StreamingBuffer::free);
    EXPECT_EQ(fixture.manager.GetActiveCount(), 0);

    // Resetting a buffer that is already free changes no count.
    fixture.manager.ResetBuffer(buffer); // already free
    EXPECT_EQ(fixture.manager.GetActiveCount(), 0);
    StreamingBuffer* again = fixture.manager.AllocateBuffer(fixture.Source(0), 0, 10, false, 0);
    // The buffer just freed is the one handed out again.
    EXPECT_EQ(again, buffer);
    fixture.manager.ResetBuffer(again);
    // Resetting an active buffer takes it out of the active count.
    EXPECT_EQ(fixture.manager.GetActiveCount(), 0);
}

TEST(StreamingManagerTests, FreeBuffersFollowTheVoicePoolsCounters)
{
    StreamFixture fixture;
    auto& manager = fixture.manager;
    manager.ChangeBuffersReserved(10);
    // Starting from the maximum of 96, reserving 10 leaves 86.
    EXPECT_EQ(manager.GetNumFreeBuffers(), 86);
    manager.ChangeBuffersReserved(-10);
    manager.ChangeBuffersInUse(10);
    manager.ChangeBuffersBeingReleased(4);
    // 96 − 10 in use + 4 being released = 90.
    EXPECT_EQ(manager.GetNumFreeBuffers(), 90);
    manager.ChangeBuffersInUse(-20);
    manager.ChangeBuffersBeingReleased(-20);
    // Pushing both counters below zero still gives 96, the maximum.
    EXPECT_EQ(manager.GetNumFreeBuffers(), 96);
}

// The real thread against voices that consume, release and restart streams; each stream's bytes
// must arrive in order.
TEST(StreamingManagerTests, StreamingThreadKeepsVoicesFed)
{
    // Four samples of differing lengths and channel counts, so the streams end at different times.
    StreamFixture fixture({{60000, 2}, {45000, 1}, {70000, 2}, {30000, 1}});
    ASSERT_TRUE(fixture.manager.Start(-1));

    struct Voice
    {
        int sample;
        StreamingBuffer* buffer = nullptr;
        std::string received;
    };
    std::vector<Voice> voices;
    // Two voices per sample, eight streams at once.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 4; ++i)
            voices.push_back(Voice{i, nullptr, {}});

    // The deadline makes a stalled stream fail the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (auto& voice : voices)
    {
        auto* source = fixture.Source(voice.sample);
        // Each voice streams its whole sample, from frame 0 to the last.
        voice.buffer = fixture.manager.AllocateBuffer(source, 0, source->GetNumFrames() - 1, false, 0);
        ASSERT_NE(voice.buffer, nullptr);
    }
    size_t done = 0;
    while (done < voices.size() && std::chrono::steady_clock::now() < deadline)
    {
        done = 0;
        for (auto& voice : voices)
        {
            auto* source = fixture.Source(voice.sample);
            // Expected bytes are frames × channels × 2: 60000 stereo frames give 240000.
            const size_t total = source->GetNumFrames() * static_cast<size_t>(source->GetNumChannels() * 2);
            if (voice.received.size() == total)
            {
                if (voice.buffer != nullptr)
                {
                    // A voice releases its buffer only once every byte has come in, and just once
                    // because the pointer is then cleared.
                    fixture.manager.ReleaseBuffer(voice.buffer);
                    voice.buffer = nullptr;
                }
                ++done;
                continue;
            }
            const int32_t fill = voice.buffer->GetFill();
            // The take stops at the ring's end, so one append never crosses the wrap; the rest is
            // read from the ring's start on the next pass.
            const int32_t take = std::min(fill, StreamingBuffer::capacity - voice.buffer->GetReadPosition());
            voice.received.append(reinterpret_cast<const char*>(voice.buffer->GetReadPointer()),
                                  static_cast<size_t>(take));
            fixture.manager.ConsumeBuffer(voice.buffer, take);
        }
        // The audio thread's once-per-block wake-up.
        if (fixture.manager.TakeWorkPending())
            fixture.manager.Signal();
        std::this_thread::yield();
    }
    // The thread is stopped before the bytes are checked, so no refill runs during the comparison.
    fixture.manager.Stop();
    for (auto& voice : voices)
    {
        auto* source = fixture.Source(voice.sample);
        EXPECT_EQ(voice.received, fixture.Frames(voice.sample, 0, source->GetNumFrames())) << voice.sample;
    }
    // Every voice released its buffer, so none stays active.
    EXPECT_EQ(fixture.manager.GetActiveCount(), 0);
}

TEST(StreamingManagerTests, AStreamOfABankThatGoesEndsWithSilenceAndForgetsItsSample)
{
    // A voice that still holds its stream as the bank goes reads silence from then on.
    std::unique_ptr<EngineContext> context = ModelTesting::MakeEngineContext();
    StreamingManager& streaming = *StreamingManagerOf(context.get());
    auto bank = std::make_unique<EngineBank>(*context);
    StreamingBuffer* stream =
        streaming.AllocateBuffer(bank->bank->GetSample(0)->GetDataSource(), 500, 19999, false, 0);
    ASSERT_NE(stream, nullptr);

    bank.reset();
    // Deleting the bank detaches the stream from its sample and closes its file, and the stream is
    // no longer unfinished.
    EXPECT_EQ(stream->GetDataSource(), nullptr) << "the stream points into the deleted bank";
    EXPECT_EQ(stream->GetFileDescriptor(), -1);
    EXPECT_FALSE(stream->IsUnfinished());
    // The voice can still release a stream whose bank has gone.
    streaming.ReleaseBuffer(stream);
}
