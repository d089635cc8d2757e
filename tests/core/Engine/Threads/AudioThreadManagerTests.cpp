/*
 * Checks that the audio thread manager drives the streaming thread. One test starts and stops the
 * audio threads repeatedly and watches whether streaming runs. The other writes a small sample
 * bank to a temporary folder, asks for a streaming buffer, and checks that the start of an engine
 * block alone gets that buffer filled.
 */
#include "Engine/Threads/AudioThreadManager.h"

#include "../../Sample/SampleBankGenerator.h"
#include "Engine/Engine.h"
#include "Engine/EngineContext.h"
#include "ModelTesting.h"
#include "Sample/Bank/SampleBankFlat.h"
#include "Sample/Memory/PcmMemoryPool.h"
#include "Sample/SampleServices.h"
#include "Sample/Streaming/StreamingManager.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Corvane;
using ModelTesting::WaitUntil;

TEST(AudioThreadManagerTests, StartsAndStopsTheStreamingThreadWithTheAudioThreads)
{
    auto context = ModelTesting::MakeEngineContext();
    AudioThreadManager& audio = *context->GetAudioThreadManager();
    StreamingManager& streaming = *StreamingManagerOf(context.get());

    audio.Start();
    // A second Start and, below, a second Stop are expected to leave the state as the first call
    // set it.
    audio.Start();
    EXPECT_TRUE(audio.IsStarted());
    EXPECT_TRUE(streaming.IsRunning());
    audio.Stop();
    EXPECT_FALSE(streaming.IsRunning());
    audio.Stop();

    // Started again and left running: the engine root stops it when it goes.
    audio.Start();
    EXPECT_TRUE(streaming.IsRunning());
}

TEST(AudioThreadManagerTests, EveryAudioBlockWakesTheStreamingThreadForNewWork)
{
    ObjectTesting::TempFolder folder;
    SampleTesting::BankDescription description;
    description.samples[0].frames = 30000;
    description.samples[0].channels = 2;
    // The pattern is 64 bytes longer than the 30000 * 4 the buffer is expected to fill.
    SampleTesting::WritePlainBank(folder.path, description, {SampleTesting::MakePattern(30000 * 4 + 64)},
                                  false);

    auto context = ModelTesting::MakeEngineContext();
    SampleBankServices services;
    SampleBankContext bankContext{context.get(), PcmMemoryPoolOf(context.get()), &services};
    auto bank = std::make_unique<SampleBankFlat>(bankContext, SampleTesting::BuildBankMetadata(description),
                                                 folder.path.string(), false);
    StreamingManager& streaming = *StreamingManagerOf(context.get());
    context->GetAudioThreadManager()->Start();

    StreamingBuffer* buffer =
        streaming.AllocateBuffer(bank->GetSample(0)->GetDataSource(), 0, 29999, false, 0);
    ASSERT_NE(buffer, nullptr);
    // Nothing but the block start tells the waiting thread that a voice wants data.
    context->GetEngine()->BeginBlock(0.0f);
    // The pending flag is expected to be gone already once BeginBlock returns, so the test has
    // nothing left to take.
    EXPECT_FALSE(streaming.TakeWorkPending());
    ASSERT_TRUE(WaitUntil([&] { return buffer->GetFill() == 30000 * 4; }));

    context->GetAudioThreadManager()->Stop();
    // The buffer is released after the audio threads stop, and the active count must then drop to
    // 0.
    streaming.ReleaseBuffer(buffer);
    EXPECT_EQ(streaming.GetActiveCount(), 0);
}
