/*
 * Checks how the PCM oscillator starts, streams, scores gains for and releases the voice of a
 * lane, against a test sample bank. The fixture attaches an oscillator to a test root and gives it
 * one voice on lane 2, plus the lane state and render buffer the oscillator writes into. Play
 * serializes the layers into a message, reads it into the oscillator, acquires the layers' sample
 * starts and can wait for the first start cache to load. Each test then starts a voice through
 * StartVoice or StartVoiceWithOverrides and inspects the buffer, the lane state, the streaming
 * manager's active count and start-cache reference counts, which change only once queued edits are
 * flushed. Later fixtures remove or replace banks through a bank manager listener, probe the order
 * in which mutexes are taken, and reuse a source's memory to check that queued edits do not reach
 * a deleted source.
 */
#include "VoiceComponents/PcmOsc/PcmOsc.h"

#include "../../Sample/MultiSampleBankTesting.h"
#include "ModelTesting.h"
#include "Sample/SampleServices.h"

#include "Bank/PCM/MultiSampleSetVelocityZone.h"
#include "Bank/PCM/WaveSequenceVelocityZone.h"
#include "Bank/Program/PatchVoiceValues.h"
#include "Engine/Voices/SoundingVoiceVector.h"
#include "Engine/Voices/VoiceNoteRecord.h"
#include "Sample/Bank/MultiSampleBase.h"
#include "Sample/Bank/SampleBase.h"
#include "Sample/Bank/SampleDataSourceBase.h"
#include "Sample/Bank/SampleStartCache.h"
#include "Sample/Streaming/StreamingManager.h"
#include "SubRate/Components/PitchMod/PitchModBase.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/WQ6Lane.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/WQ6Step.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParams.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerVoices.h"
#include "SubRate/Modulation/Modulators/Voice.h"
#include "VoiceComponents/PcmOsc/PcmOscVoiceSource.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <future>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

using namespace Corvane;
using SampleTesting::EngineBank;

namespace
{

using StoredZone = ZelmProtocolMessage::MultiSampleSet_VelocityZone;
// The one lane the fixture's voice sounds on; `at` is the same index as a size_t, used to read the
// four-lane arrays of the lane state and render buffer.
constexpr int32_t lane = 2;
constexpr size_t at = 2;

// A vector that returns the fixture's voice for lane 2 and null for every other lane, so any call
// that walks the vector finds exactly one voice.
class LaneVoices : public SoundingVoiceVector
{
public:
    Voice* GetVoice(int32_t index) const override { return index == lane ? voice : nullptr; }
    Voice* voice = nullptr;
};

// A voice on lane 2 whose own vector points back at it. The note record is null until a
// wave-sequence test sets one to supply the note's block.
class LaneVoice : public Voice
{
public:
    LaneVoice() { vector.voice = this; }
    ModulationSourceData* GetVoiceVector() override { return &vector; }
    int32_t GetLane() const override { return lane; }
    VoiceNoteRecord* GetNoteRecord() const override { return record; }

    LaneVoices vector;
    VoiceNoteRecord* record = nullptr;
};

// Builds a stored layer that names a multisample of the test bank by its uuid, at full level.
// reverseOneShot marks the layer as a reverse one-shot, which the reverse test expects a start to
// refuse.
StoredZone Layer(uint32_t multiSample, bool reverseOneShot = false)
{
    StoredZone zone;
    Uuid::ToBytes(EngineBank::Uuid(multiSample), *zone.mutable_multisample_reference()->mutable_uuid());
    zone.set_level_percent(100.0f);
    zone.set_reverse_one_shot(reverseOneShot);
    return zone;
}

/** An oscillator whose first layer plays a multisample of the test bank, with the start caches of
    that layer loaded, and one voice on lane 2 of a vector.
*/
class PcmOscLaneTest : public ::testing::Test
{
protected:
    // Attaching the oscillator to the root ties it to the context. Lane 2 gets full velocity 127
    // and pitch 60, the key the tests start at.
    PcmOscLaneTest()
    {
        root.AddChild(&osc);
        laneState.pitch = &pitch;
        laneState.velocity[at] = 127;
        pitch.currentPitch[at] = 60.0f;
    }

    // Releases all four lanes first so that their streams and start-cache holds go, then flushes
    // the queued releases while the bank still exists, and only then lets the layers' starts go.
    ~PcmOscLaneTest() override
    {
        for (int32_t l = 0; l < 4; ++l)
            osc.ReleaseLane(context.get(), laneState, buffer, l);
        ModelTesting::FlushEdits(*context);
        osc.ReleaseSampleStarts();
    }

    /** Plays the layers; the first layer's starts are loaded. */
    void Play(std::vector<StoredZone> layers, bool loadStarts = true)
    {
        // Every layer becomes one velocity zone of a single multisample-set message, and the read
        // must succeed before any start is tried.
        ZelmProtocolMessage::PcmOsc message;
        for (const StoredZone& layer : layers)
            *message.mutable_multi_sample_set()->add_velocity_zone() = layer;
        ASSERT_TRUE(osc.ReadFromBuffer(message.SerializeAsString()));
        // Acquiring the starts only begins loading. Tests that pass loadStarts false wait for
        // their own caches or expect the start to fail.
        osc.AcquireSampleStarts(nullptr, false);
        if (!loadStarts)
            return;
        // GetLaneZone picks the layer from the lane state's zone index, 0 unless a test sets it,
        // so this waits on the first layer's first key zone.
        MultiSampleBase* multiSample = osc.GetLaneZone(laneState, lane)->GetMultiSample();
        ASSERT_NE(multiSample, nullptr);
        SampleDataSourceBase* source = multiSample->GetKeyZone(0)->sample->GetDataSource();
        // Waits until start cache 0 of that sample is loaded, so the starts that follow find it in
        // memory rather than depending on load timing.
        ASSERT_TRUE(ModelTesting::WaitUntil([&] { return source->IsStartCacheLoaded(0, false); }));
    }

    /** Plays one layer, a wave sequence of one step on the test bank's forward multisample, with the
        step's start caches loaded; the sequence, or null when it did not come about.
    */
    WQ6WaveSequencer* PlayWaveSequence()
    {
        // A stored zone that holds only a wave sequencer has no multisample of its own, so Play is
        // told not to wait for one.
        StoredZone layer;
        WQ6WaveSequencer("Sequence", 0).WriteToMessage(*layer.mutable_wave_sequencer());
        Play({layer}, false);
        // The cast fails, and the helper returns null, when the layer did not come about as a
        // wave-sequence zone.
        auto* zone = dynamic_cast<WaveSequenceVelocityZone*>(osc.GetLaneZone(laneState, lane));
        if (zone == nullptr)
            return nullptr;
        WQ6WaveSequencer& sequencer = zone->GetWaveSequencer();
        WQ6Lane& steps = *sequencer.GetSampleLane();
        // Adds one step to the sample lane and points it at the forward multisample. A step that
        // fails its read gives null.
        steps.GetSteps().CreateChild(-1, 1, ServerObject::directChangeMode);
        ZelmProtocolMessage::WQ6Step step;
        Uuid::ToBytes(EngineBank::Uuid(EngineBank::forward), *step.mutable_multisample()->mutable_uuid());
        if (!steps.GetStep(0)->ReadFromBuffer(step.SerializeAsString()))
            return nullptr;
        // The step's starts load through the sequencer, so the wait checks the forward sample's
        // cache 0 directly.
        sequencer.AcquireAllSampleStarts(nullptr);
        const bool loaded = ModelTesting::WaitUntil(
            [&] { return bank.ForwardCache(0).GetLoadStatus() == PoolObject::Loaded; });
        return loaded ? &sequencer : nullptr;
    }

    // The three pointers that a failed start, a clear or a release must leave null on lane 2.
    void ExpectLaneCleared()
    {
        EXPECT_EQ(laneState.dataSource[at], nullptr);
        EXPECT_EQ(buffer.data[at], nullptr);
        EXPECT_EQ(buffer.stream[at], nullptr);
    }

    StreamingManager& Streaming() { return *StreamingManagerOf(context.get()); }

    // Members are built in this order and torn down in reverse: the oscillator and lane objects go
    // before the bank and the context they use.
    std::unique_ptr<EngineContext> context = ModelTesting::MakeEngineContext();
    EngineBank bank{*context};
    ModelTesting::TestRoot root{context.get()};
    PcmOsc osc{"Oscillator"};
    LaneVoice voice;
    VoicePitchState pitch;
    PcmOscLaneState laneState;
    PcmOscRenderBuffer buffer;
};

} // namespace

TEST_F(PcmOscLaneTest, AStartPlaysTheStartCacheStreamsTheRestAndHoldsTheCacheUntilReleased)
{
    // The forward sample is the test bank's mono sample of 20000 frames. Its first start cache
    // covers 500 frames, hence framesAvailable 500, end 19999 and loopLength 20000.
    Play({Layer(EngineBank::forward)});
    // Stream count and reference count before the start, so the checks below compare differences.
    const int32_t streams = Streaming().GetActiveCount();
    const int32_t held = bank.ForwardReferences(0);

    // Lane 2 plays at key 60 with gain 1. The start records the current block as its start block,
    // and one more stream becomes active.
    ASSERT_TRUE(osc.StartVoice(voice, laneState, buffer, 60.0f, 1.0f));
    EXPECT_EQ(laneState.dataSource[at], bank.bank->GetSample(0)->GetDataSource());
    EXPECT_NE(buffer.data[at], nullptr);
    EXPECT_EQ(buffer.framesAvailable[at], 500u);
    EXPECT_EQ(buffer.end[at], 19999u);
    EXPECT_EQ(buffer.loopLength[at], 20000u);
    EXPECT_EQ(buffer.loopStart[at], 0);
    EXPECT_FLOAT_EQ(buffer.loopPitchRatio[at], 1.0f);
    EXPECT_EQ(buffer.bytesPerSample[at], 2);
    EXPECT_EQ(buffer.coefficient[at], PcmOsc::stereoCoefficient);
    EXPECT_FALSE(buffer.waveSequence[at]);
    EXPECT_FALSE(laneState.originalStereo[at]);
    // With a mono source only the first output gets gain; gain1 stays zero.
    EXPECT_FLOAT_EQ(buffer.gain1[at], 0.0f);
    EXPECT_GT(buffer.gain0[at], 0.0f);
    EXPECT_EQ(laneState.startBlock[at], context->GetCurrentBlock());
    ASSERT_NE(buffer.stream[at], nullptr);
    EXPECT_EQ(Streaming().GetActiveCount(), streams + 1);

    // The lane's hold on its start cache is an edit, as is giving it back.
    EXPECT_TRUE(laneState.startCacheHeld[at]);
    // The hold is queued as an edit, so the reference count rises only after the flush.
    ModelTesting::FlushEdits(*context);
    EXPECT_EQ(bank.ForwardReferences(0), held + 1);
    osc.ReleaseLane(context.get(), laneState, buffer, lane);
    ModelTesting::FlushEdits(*context);
    EXPECT_EQ(bank.ForwardReferences(0), held);
    EXPECT_FALSE(laneState.startCacheHeld[at]);
    EXPECT_EQ(laneState.dataSource[at], nullptr);
    EXPECT_EQ(buffer.stream[at], nullptr);
    EXPECT_EQ(Streaming().GetActiveCount(), streams);
}

TEST_F(PcmOscLaneTest, StreamingReportsTheFramesPlayedBeyondTheStartCacheOnce)
{
    // Starts a voice and fills its stream once; the fill must exceed 1000 bytes for the later
    // subtractions to stay above zero.
    Play({Layer(EngineBank::forward)});
    ASSERT_TRUE(osc.StartVoice(voice, laneState, buffer, 60.0f, 1.0f));
    StreamingBuffer* stream = buffer.stream[at];
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(Streaming().FillBuffer(stream));
    const int32_t filled = stream->GetFill();
    ASSERT_GT(filled, 1000);

    // The start block sounds whatever the position.
    buffer.playPosition[at] = 600;
    // In its start block lane 2 reports -1 and consumes nothing, even at position 600, past the
    // 500 cached frames.
    EXPECT_EQ(osc.AdvanceStreaming(voice.vector, laneState, buffer), (IntLanes{0, 0, -1, 0}));
    EXPECT_EQ(stream->GetFill(), filled);

    // Moving to the next block ends the start block, so positions count from here on.
    context->AdvanceBlockCounter();
    const struct
    {
        uint32_t position;
        int32_t consumedBytes;
    } steps[] = {
        {400, 0},   // still inside the start cache
        {600, 200}, // 100 frames of two bytes beyond the 500 cached ones
        {600, 0},   // no progress
        {650, 100}, // from the last reported frame on
    };
    // Tracks the expected fill. For example, position 600 lies 100 frames past the 500 cached
    // ones, which at two bytes a frame is 200 bytes; 650 then adds 50 frames, or 100 bytes.
    int32_t fill = filled;
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.position);
        buffer.playPosition[at] = step.position;
        EXPECT_TRUE(osc.AdvanceStreamingLane(voice, laneState, buffer));
        fill -= step.consumedBytes;
        EXPECT_EQ(stream->GetFill(), fill);
    }

    // A refill while the voice reads keeps the count going.
    ASSERT_TRUE(Streaming().FillBuffer(stream));
    const int32_t refilled = stream->GetFill();
    // 50 frames past the last reported 650, so 100 bytes come off the refilled amount rather than
    // the earlier one.
    buffer.playPosition[at] = 700;
    EXPECT_TRUE(osc.AdvanceStreamingLane(voice, laneState, buffer));
    EXPECT_EQ(stream->GetFill(), refilled - 100);

    // A lane without data does not sound.
    osc.ClearLane(voice, laneState, buffer);
    ExpectLaneCleared();
    // Once cleared, lane 2 reports 0 where a sounding lane reported -1.
    EXPECT_EQ(osc.AdvanceStreaming(voice.vector, laneState, buffer), (IntLanes{0, 0, 0, 0}));
}

TEST_F(PcmOscLaneTest, AFailedRefillEndsTheStreamAndTheLanePlaysOnUntilReleased)
{
    Play({Layer(EngineBank::forward)});
    const int32_t streams = Streaming().GetActiveCount();
    ASSERT_TRUE(osc.StartVoice(voice, laneState, buffer, 60.0f, 1.0f));
    StreamingBuffer* stream = buffer.stream[at];
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(Streaming().FillBuffer(stream));
    context->AdvanceBlockCounter();
    // Leaves the start block and reports 100 frames past the cache, so 200 bytes are consumed
    // before the file is emptied.
    buffer.playPosition[at] = 600;
    EXPECT_TRUE(osc.AdvanceStreamingLane(voice, laneState, buffer));
    const int32_t left = stream->GetFill();
    ASSERT_GT(left, 1000);

    // The sample's file loses its data under the stream: the next refill reads nothing.
    std::filesystem::resize_file(laneState.dataSource[at]->GetPcmFilePath(), 0);
    // The failed refill ends the stream: it is no longer unfinished and keeps what it already
    // held.
    EXPECT_FALSE(Streaming().FillBuffer(stream));
    EXPECT_FALSE(stream->IsUnfinished());
    EXPECT_EQ(stream->GetFill(), left);
    EXPECT_FALSE(Streaming().ServiceOnce()); // nothing left to try again

    // The looping sample sounds on through what the stream brought, then through its silence, and
    // reports no more than the stream holds.
    buffer.playPosition[at] = 700;
    EXPECT_TRUE(osc.AdvanceStreamingLane(voice, laneState, buffer));
    EXPECT_EQ(stream->GetFill(), left - 200);
    // Past the last reported 700 by left - 100 frames, that is 2 * left - 200 bytes, more than the
    // left - 200 still held, so the fill drops to 0 rather than below.
    buffer.playPosition[at] = 600 + static_cast<uint32_t>(left);
    EXPECT_TRUE(osc.AdvanceStreamingLane(voice, laneState, buffer));
    EXPECT_EQ(stream->GetFill(), 0);
    // The emptied stream stays attached to the lane; only ReleaseLane frees it.
    EXPECT_EQ(buffer.stream[at], stream);

    osc.ReleaseLane(context.get(), laneState, buffer, lane);
    EXPECT_EQ(buffer.stream[at], nullptr);
    // The release returns the stream to the free state and the active count to its value before
    // the start.
    EXPECT_EQ(stream->GetState(), StreamingBuffer::free);
    EXPECT_EQ(Streaming().GetActiveCount(), streams);
}

TEST_F(PcmOscLaneTest, TheStartFrameIsTheOverridesOffsetElseTheLayersChosenOne)
{
    // The forward sample's start offsets 1 and 7 (its additional and its legato start) lie at 1000
    // and 7000 frames.
    StoredZone layer = Layer(EngineBank::forward);
    layer.set_sample_start_offset(StoredZone::START_OFFSET_FIRST_ADDITIONAL);
    layer.set_alternate_sample_start_offset(StoredZone::START_OFFSET_LEGATO);
    // Not waiting in Play: the loop below waits for caches 1 and 7, the ones these offsets start
    // in.
    Play({layer}, false);
    for (int32_t offset : {1, 7})
        ASSERT_TRUE(ModelTesting::WaitUntil(
            [&] { return bank.ForwardCache(offset).GetLoadStatus() == PoolObject::Loaded; }));

    const struct
    {
        const char* name;
        int32_t useAlternate;
        int32_t overrideOffset; // -1: no overrides
        uint32_t startFrame;
    } cases[] = {
        {"the layer's start offset", 0, -1, 1000},
        {"the layer's alternate offset", 1, -1, 7000},
        {"the overrides' offset over the alternate one", 1, 1, 1000},
        {"the overrides' offset over the layer's", 0, 7, 7000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Selects whether the layer's alternate offset or its main one applies to the next plain
        // start.
        osc.GetUseAlternateOffsetParameter().SetValue(Value(c.useAlternate), ServerObject::directChangeMode);
        if (c.overrideOffset < 0)
        {
            ASSERT_TRUE(osc.StartVoice(voice, laneState, buffer, 60.0f, 1.0f));
        }
        else
        {
            // With overrides, their start offset wins whichever layer offset useAlternate picks.
            PcmOscInitOverrides overrides;
            overrides.multiSample = bank.bank->GetMultiSample(EngineBank::forward);
            overrides.startOffset = c.overrideOffset;
            ASSERT_TRUE(osc.StartVoiceWithOverrides(voice, laneState, buffer, 60.0f, overrides));
        }
        EXPECT_EQ(laneState.startFrame[at], c.startFrame);
        // Two bytes a frame; each start cache spans 2000 bytes, so frame 1000 (byte 2000) lies in
        // cache 1 and frame 7000 (byte 14000) in cache 7.
        const int32_t startByte = static_cast<int32_t>(c.startFrame) * 2;
        EXPECT_EQ(buffer.data[at], bank.ForwardCache(startByte / 2000).GetData(startByte).first);
        EXPECT_EQ(buffer.framesAvailable[at], 500u);
        // End and loop start are counted from the start frame: for frame 1000 the end is 18999 and
        // the loop start -1000.
        EXPECT_EQ(buffer.end[at], 19999u - c.startFrame);
        EXPECT_EQ(buffer.loopStart[at], -static_cast<int32_t>(c.startFrame));
        // Each case releases so the next one starts on an empty lane.
        osc.ReleaseLane(context.get(), laneState, buffer, lane);
    }
}

TEST_F(PcmOscLaneTest, AStartWithoutAFreeStreamFailsAndLeavesTheLaneCleared)
{
    Play({Layer(EngineBank::forward)});
    std::vector<StreamingBuffer*> taken;
    SampleDataSourceBase* source = bank.bank->GetSample(0)->GetDataSource();
    // Allocates streams until the manager returns null, so the oscillator's own allocation has
    // none left.
    while (StreamingBuffer* stream = Streaming().AllocateBuffer(source, 500, 19999, true, 0))
        taken.push_back(stream);

    // The start fails for lack of a stream, leaving neither pointers nor a cache hold on the lane.
    EXPECT_FALSE(osc.StartVoice(voice, laneState, buffer, 60.0f, 1.0f));
    ExpectLaneCleared();
    EXPECT_FALSE(laneState.startCacheHeld[at]);
    // Gives the streams back so the fixture's teardown sees the usual pool.
    for (StreamingBuffer* stream : taken)
        Streaming().ReleaseBuffer(stream);
}

TEST_F(PcmOscLaneTest, ReverseSamplesNeverStart)
{
    const struct
    {
        const char* name;
        StoredZone layer;
        bool reverseOverride;
    } cases[] = {
        {"reverse sample", Layer(EngineBank::reverse), false},
        {"reverse one-shot layer", Layer(EngineBank::forward, true), false},
        {"reverse requested by a step", Layer(EngineBank::forward), true},
    };
    // The forward sample's first start cache stays loaded once loaded, so that only the reverse
    // rules fail the starts below.
    Play({Layer(EngineBank::forward)});
    // Lets the layer's starts go; the loaded forward cache stays in memory as the comment above
    // relies on.
    osc.ReleaseSampleStarts();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case reads its own layer without waiting for a cache, so only the reverse rule
        // decides the start.
        Play({c.layer}, false);
        if (c.reverseOverride)
        {
            PcmOscInitOverrides overrides;
            overrides.multiSample = bank.bank->GetMultiSample(EngineBank::forward);
            // The overrides name a forward multisample but ask for reverse playback, which must
            // fail like the reverse layers do.
            overrides.reverse = true;
            EXPECT_FALSE(osc.StartVoiceWithOverrides(voice, laneState, buffer, 60.0f, overrides));
        }
        else
            EXPECT_FALSE(osc.StartVoice(voice, laneState, buffer, 60.0f, 1.0f));
        ExpectLaneCleared();
        // Releases the case's starts so the next Play begins with none held.
        osc.ReleaseSampleStarts();
    }
}

TEST_F(PcmOscLaneTest, ChannelSelectDecidesWhichChannelsFeedTheOutputs)
{
    Play({Layer(EngineBank::stereo)});
    // Sample 2 of the test bank is the stereo one; its first start cache's count is taken before
    // any start.
    SampleStartCache& cache = *bank.bank->GetSample(2)->GetDataSource()->FindStartCache(0, false);
    const int32_t held = cache.GetPoolReferenceCount();
    const struct
    {
        const char* name;
        uint32_t multiSample;
        PcmOscInitOverrides::PcmOscChannelSelectType select;
        bool originalStereo;
        int32_t channel;
    } cases[] = {
        {"stereo", EngineBank::stereo, PcmOscInitOverrides::stereo, true, 0},
        {"left", EngineBank::stereo, PcmOscInitOverrides::left, false, 1},
        {"right", EngineBank::stereo, PcmOscInitOverrides::right, false, 2},
        {"fixed channel over stereo", EngineBank::fixedChannel, PcmOscInitOverrides::stereo, false, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PcmOscInitOverrides overrides;
        // Each case overrides the multisample and the channel selection at trim 0.5; the
        // fixed-channel multisample ignores the stereo request.
        overrides.multiSample = bank.bank->GetMultiSample(static_cast<int>(c.multiSample));
        overrides.channelSelect = c.select;
        overrides.trim = 0.5f;
        ASSERT_TRUE(osc.StartVoiceWithOverrides(voice, laneState, buffer, 60.0f, overrides));
        EXPECT_EQ(laneState.originalStereo[at], c.originalStereo);
        EXPECT_EQ(buffer.channelSelect[at], c.channel);
        EXPECT_GT(buffer.gain0[at], 0.0f);
        // A single channel feeding the outputs gives both outputs the same gain.
        if (!c.originalStereo)
        {
            EXPECT_FLOAT_EQ(buffer.gain1[at], buffer.gain0[at]);
        }
        // A new start lets the previous one's stream go.
        EXPECT_EQ(Streaming().GetActiveCount(), 1);
    }

    // Each start let the previous one's hold on the cache go.
    ModelTesting::FlushEdits(*context);
    // Only the last start's hold remains after the flush.
    EXPECT_EQ(cache.GetPoolReferenceCount(), held + 1);

    // A new gain scales both outputs, the sample playing on.
    const float before = buffer.gain0[at];
    const uint8_t* data = buffer.data[at];
    // Gain 1.0 against the earlier trim of 0.5 doubles gain0, and the sample keeps playing from
    // the same data.
    ASSERT_TRUE(osc.UpdateLaneGains(voice, laneState, buffer, 60.0f,
                                    bank.bank->GetMultiSample(EngineBank::stereo), 1.0f));
    EXPECT_FLOAT_EQ(buffer.gain0[at], before * 2.0f);
    EXPECT_EQ(buffer.data[at], data);
    // A null multisample or a negative key fails the update and leaves the gains unchanged.
    EXPECT_FALSE(osc.UpdateLaneGains(voice, laneState, buffer, 60.0f, nullptr, 1.0f));
    EXPECT_FALSE(osc.UpdateLaneGains(voice, laneState, buffer, -3.0f,
                                     bank.bank->GetMultiSample(EngineBank::stereo), 1.0f));
    EXPECT_FLOAT_EQ(buffer.gain0[at], before * 2.0f);
}

namespace
{

/** Voices on the first three lanes of a vector, each its own lane; the fourth lane has none. */
class ThreeVoices : public SoundingVoiceVector
{
public:
    // A voice that reports the vector and lane it was given by ThreeVoices.
    class LaneOwner : public Voice
    {
    public:
        ModulationSourceData* GetVoiceVector() override { return vector; }
        int32_t GetLane() const override { return lane; }

        ThreeVoices* vector = nullptr;
        int32_t lane = 0;
    };

    ThreeVoices()
    {
        for (int32_t l = 0; l < 3; ++l)
        {
            voices[static_cast<size_t>(l)].vector = this;
            voices[static_cast<size_t>(l)].lane = l;
        }
    }

    // Lanes 0 to 2 return their own voice and lane 3 returns null; the const_cast is needed
    // because the method is const while it returns a mutable Voice.
    Voice* GetVoice(int32_t l) const override
    {
        return l < 3 ? const_cast<LaneOwner*>(&voices[static_cast<size_t>(l)]) : nullptr;
    }

    std::array<LaneOwner, 3> voices;
};

} // namespace

// The vector's gains are each lane's own (its layer, key and gain) as UpdateLaneGains gives them, and
// a layer's level changed between blocks shows in the next block's gains.
TEST_F(PcmOscLaneTest, AVectorsGainsAreEachLanesOwnAndFollowTheLayersLevel)
{
    // Two layers of the same multisample, the second at half level.
    StoredZone quiet = Layer(EngineBank::forward);
    quiet.set_level_percent(50.0f);
    Play({Layer(EngineBank::forward), quiet}, false);
    MultiSampleBase* multiSample = osc.GetLaneZone(laneState, lane)->GetMultiSample();
    ASSERT_NE(multiSample, nullptr);
    ThreeVoices voices;
    // Lanes 1 and 2 use the quiet second layer. Lane 2's pitch of -1 is out of range, and lane 1
    // also gets half the gain.
    laneState.zoneIndex = {0, 1, 1, 0};
    laneState.velocity = {127, 127, 127, 127};
    const FloatLanes pitches{60.0f, 60.0f, -1.0f, 60.0f};
    const FloatLanes gains{1.0f, 0.5f, 1.0f, 1.0f};
    const std::array<MultiSampleBase*, 4> multiSamples{multiSample, multiSample, multiSample, multiSample};

    // Builds the expected gains one lane at a time through UpdateLaneGains into a separate buffer,
    // then compares them with what UpdateGains writes for the whole vector.
    const auto expectEachLanesOwn = [&]
    {
        PcmOscRenderBuffer expected;
        for (ThreeVoices::LaneOwner& owner : voices.voices)
        {
            const size_t l = static_cast<size_t>(owner.lane);
            osc.UpdateLaneGains(owner, laneState, expected, pitches[l], multiSamples[l], gains[l]);
        }
        // -1 marks lanes 0 and 1, whose updates succeed; lane 2, with its pitch of -1, and lane 3,
        // which has no voice, give 0.
        EXPECT_EQ(osc.UpdateGains(voices, laneState, buffer, pitches, multiSamples, gains),
                  (IntLanes{-1, -1, 0, 0}));
        EXPECT_EQ(buffer.gain0, expected.gain0);
        EXPECT_EQ(buffer.gain1, expected.gain1);
    };
    expectEachLanesOwn();
    // Lane 1 halves both its layer's level and its own gain, so lane 0 ends up more than twice as
    // loud.
    const float quietGain = buffer.gain0[1];
    EXPECT_GT(buffer.gain0[0], 2.0f * quietGain) << "the first layer is louder, at twice the gain";

    // Raising the second layer to full level between the two checks leaves only lane 1's gain of
    // 0.5, so lane 1 becomes exactly half of lane 0.
    osc.GetLaneZone(laneState, 1)->GetLevel().SetValue(Value(100), ServerObject::directChangeMode);
    expectEachLanesOwn();
    EXPECT_FLOAT_EQ(buffer.gain0[1], buffer.gain0[0] * 0.5f);
}

TEST_F(PcmOscLaneTest, OutOfRangeStoredValuesFailTheStartAndLeaveTheLaneCleared)
{
    Play({Layer(EngineBank::forward)});
    const struct
    {
        const char* name;
        uint8_t zoneIndex;
        float pitch;
    } cases[] = {
        {"zone index beyond the layers", 1, 60.0f},
        {"zone index far beyond the layers", 255, 60.0f},
        {"key below 0", 0, -0.5f},
        {"key above every zone", 0, 128.0f},
        {"pitch not a number", 0, std::nanf("")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case first makes a start succeed, so the failing start that follows must clear what
        // the good one set up.
        ASSERT_TRUE(osc.StartVoice(voice, laneState, buffer, 60.0f, 1.0f));
        laneState.zoneIndex[at] = c.zoneIndex;
        EXPECT_FALSE(osc.StartVoice(voice, laneState, buffer, c.pitch, 1.0f));
        ExpectLaneCleared();
        // Resets the zone index before releasing, so the release works on the real layer.
        laneState.zoneIndex[at] = 0;
        osc.ReleaseLane(context.get(), laneState, buffer, lane);
    }

    // Overrides without a multisample fail, and no stream is left active from any case.
    PcmOscInitOverrides none;
    EXPECT_FALSE(osc.StartVoiceWithOverrides(voice, laneState, buffer, 60.0f, none));
    ExpectLaneCleared();
    EXPECT_EQ(Streaming().GetActiveCount(), 0);
}

TEST(PcmOscFinish, AOneShotLaneFinishesAtItsEndUnlessAWaveSequenceDrivesIt)
{
    const struct
    {
        bool oneShot;
        uint32_t position;
        bool waveSequence;
        bool finished;
    } cases[] = {
        {true, 99, false, false}, {true, 100, false, true},   {true, 5000, false, true},
        {true, 100, true, false}, {false, 100, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.oneShot << " " << c.position << " " << c.waveSequence);
        PcmOscRenderBuffer buffer;
        // Only lane 1 is set up, with end 100, and the position passed for lane 1 decides. A
        // one-shot finishes once the position reaches the end, at 100 but not at 99; a wave
        // sequence, or a sample that is not a one-shot, does not finish.
        buffer.oneShot[1] = c.oneShot;
        buffer.end[1] = 100;
        buffer.waveSequence[1] = c.waveSequence;
        EXPECT_EQ(PcmOsc::IsLaneFinished(buffer, {0, c.position, 0, 0}, 1), c.finished);
    }
}

TEST_F(PcmOscLaneTest, TheSampleLayerAnswersWhatTheOscillatorAsks)
{
    MultiSampleBase* stereo = bank.bank->GetMultiSample(EngineBank::stereo);
    // Checks the queries the oscillator makes of a multisample and a sample before it plays them.
    EXPECT_TRUE(stereo->OffersPlayback());
    EXPECT_TRUE(stereo->IsBankEnabled());
    SampleBase* sample = stereo->GetKeyZone(0)->sample;
    // 10 frames of the stereo sample take 40 bytes, four a frame, whatever the second argument;
    // zero frames of sample 0 take none.
    EXPECT_EQ(sample->GetStreamBytes(10, 0), 40);
    EXPECT_EQ(sample->GetStreamBytes(10, 12345), 40);
    EXPECT_EQ(bank.bank->GetSample(0)->GetStreamBytes(0, 0), 0);
}

namespace
{

/** A second bank whose multisamples are broken: a sample without frames, a zone whose sample index
    lies beyond the bank's samples, and a loop that starts after the sample's last frame.
*/
class BrokenBank
{
public:
    // Indexes of the broken bank's three multisamples, in the order the constructor lists them.
    enum Index : uint32_t
    {
        zeroLength = 0,
        missingSample = 1,
        loopBeyondEnd = 2
    };

    explicit BrokenBank(EngineContext& engineContext)
        : engine(engineContext)
    {
        using namespace SampleTesting;
        // The bank's environment uses the fixture's engine context and the bank registers under
        // key 8.
        environment.context.engineContext = &engine;
        BankDescription description;
        description.bankNumber = key;
        // A sample with zero frames, backing the first multisample.
        SampleDescription empty;
        empty.frames = 0;
        empty.ranges.push_back({0, 0, 999});
        SampleDescription looping;
        looping.frames = 400; // inside its start cache: no stream to refuse it
        looping.loopStart = 5000;
        looping.ranges.push_back({0, 0, 999});
        // Two samples, so the second multisample's zone index of 9 lies beyond them while the
        // third plays the looping sample.
        description.samples = {empty, looping};
        auto multi = [](const char* name, uint16_t sample)
        {
            MultiSampleDescription m;
            m.name = name;
            m.zones[0].sampleIndex = sample;
            return m;
        };
        description.multiSamples = {multi("Zero Length", 0), multi("Missing Sample", 9), multi("Loop", 1)};
        // Writes the bank to the temporary folder, builds it from the same description, and hands
        // it to the engine's bank manager.
        WritePlainBank(folder.path, description, {MakePattern(4000 + 64)});
        auto flat = std::make_unique<SampleBankFlat>(environment.context, BuildBankMetadata(description),
                                                     folder.path.string(), false);
        bank = flat.get();
        SampleBankManagerOf(&engine)->AddBank(key, std::move(flat));
        // Starts loading start cache 0 of each sample; Loaded reports when all of them are in
        // memory.
        for (int i = 0; i < bank->GetNumSamples(); ++i)
            bank->GetSample(i)->GetDataSource()->AcquireStartCache(0, false, 3);
    }

    // Releases the caches before the bank leaves the manager.
    ~BrokenBank()
    {
        for (int i = 0; i < bank->GetNumSamples(); ++i)
            bank->GetSample(i)->GetDataSource()->ReleaseStartCache(0, false, true);
        SampleBankManagerOf(&engine)->RemoveBank(key);
    }

    bool Loaded()
    {
        for (int i = 0; i < bank->GetNumSamples(); ++i)
            if (!bank->GetSample(i)->GetDataSource()->IsStartCacheLoaded(0, false))
                return false;
        return true;
    }

    EngineContext& engine;
    ObjectTesting::TempFolder folder;
    SampleTesting::BankEnvironment environment;
    SampleBankFlat* bank = nullptr;
    static constexpr int32_t key = 8;
};

} // namespace

TEST_F(PcmOscLaneTest, BrokenSamplesFailTheStartAndLeaveTheLaneCleared)
{
    Play({Layer(EngineBank::forward)});
    BrokenBank broken(*context);
    // Waits for every broken sample's cache, so each start fails for its own fault rather than an
    // unloaded cache.
    ASSERT_TRUE(ModelTesting::WaitUntil([&] { return broken.Loaded(); }));
    const struct
    {
        const char* name;
        uint32_t multiSample;
    } cases[] = {
        {"no frames", BrokenBank::zeroLength},
        {"no sample", BrokenBank::missingSample},
        {"loop beyond the end", BrokenBank::loopBeyondEnd},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PcmOscInitOverrides overrides;
        // Each broken multisample is played through the overrides while the fixture's layer stays
        // as it is.
        overrides.multiSample = broken.bank->GetMultiSample(static_cast<int>(c.multiSample));
        ASSERT_NE(overrides.multiSample, nullptr);
        EXPECT_FALSE(osc.StartVoiceWithOverrides(voice, laneState, buffer, 60.0f, overrides));
        ExpectLaneCleared();
        // A refused start leaves no stream active.
        EXPECT_EQ(Streaming().GetActiveCount(), 0);
    }
}

namespace
{

/** Stands in for the voice model: no voice has a sound of its own and no note runs. */
class SilentVoices : public WaveSequencerVoices
{
public:
    // Registers itself as the wave sequencer's voices for its lifetime and clears the registration
    // when it goes. Every hook returns null or does nothing.
    SilentVoices() { SetInstance(this); }
    ~SilentVoices() override { SetInstance(nullptr); }

    WQ6SoundSource* GetSoundSource(Voice&) override { return nullptr; }
    float* GetVolumeLaneGain(Voice&) override { return nullptr; }
    void SetPitchLaneOffset(Voice&, float) override {}
    WaveSequencerSubRateParams* FindRunningBlock(Voice&, const WaveSequencerBlockOwner&) override
    {
        return nullptr;
    }
};

} // namespace

TEST_F(PcmOscLaneTest, AWaveSequenceLayerStartsItsFirstStepForANoteThatHasABlock)
{
    // The step's cache is loaded before any start is tried.
    WQ6WaveSequencer* playing = PlayWaveSequence();
    ASSERT_NE(playing, nullptr);
    WQ6WaveSequencer& sequencer = *playing;

    SilentVoices notes;
    WaveSequencerSubRateParams block;
    VoiceNoteRecord record;

    // Without a note block the layer cannot play.
    EXPECT_FALSE(osc.StartVoice(voice, laneState, buffer, 60.0f, 1.0f));
    ExpectLaneCleared();

    // The note's block lets the start proceed; the lane plays the step's forward sample and the
    // block counts one attached voice.
    record.randomStateBlock = &block;
    voice.record = &record;
    ASSERT_TRUE(osc.StartVoice(voice, laneState, buffer, 60.0f, 1.0f));
    EXPECT_TRUE(buffer.waveSequence[at]);
    EXPECT_EQ(laneState.dataSource[at], bank.bank->GetSample(0)->GetDataSource());
    EXPECT_EQ(block.numAttachedVoices, 1);

    // A note whose voices attached already refuses another.
    block.state = WaveSequencerSubRateParams::running;
    EXPECT_FALSE(osc.StartVoice(voice, laneState, buffer, 60.0f, 1.0f));
    ExpectLaneCleared();
    // The test releases the step's starts itself; the fixture's teardown only releases the
    // layers'.
    sequencer.ReleaseAllSampleStarts(0, false, false);
}

TEST_F(PcmOscLaneTest, AWaveSequenceSourceRestartsItsVoiceWithTheStepItsNotePlays)
{
    WQ6WaveSequencer* playing = PlayWaveSequence();
    ASSERT_NE(playing, nullptr);
    WQ6WaveSequencer& sequencer = *playing;
    WQ6Lane& steps = *sequencer.GetSampleLane();

    SilentVoices notes;
    WaveSequencerSubRateParams block;
    VoiceNoteRecord record;
    record.randomStateBlock = &block;
    voice.record = &record;
    // The first start leaves no pitch offset override on the lane.
    ASSERT_TRUE(osc.StartVoice(voice, laneState, buffer, 60.0f, 1.0f));
    EXPECT_EQ(laneState.overridePitchOffset[at], 0);

    PatchVoiceValues values;
    PcmOscVoiceSource source;
    // Binds the source to lane 2, so the level, start marker and gate below land only in that lane
    // of the voice values.
    source.Bind(osc, voice.vector, lane, laneState, buffer, values);
    source.SetLevel(0.25f);
    source.SetStartMarker(-1);
    source.SetGate(0.0f);
    EXPECT_EQ(values.crossfadeGain, (FloatLanes{0.0f, 0.0f, 0.25f, 0.0f}));
    EXPECT_EQ(values.startMarker, (IntLanes{0, 0, -1, 0}));
    EXPECT_EQ(values.gate[at], 0.0f);

    // The step moved on: the voice plays it from the start again, at the trim of the step's sound.
    steps.GetStep(0)->GetTranspose().SetValue(Value(7), ServerObject::directChangeMode);
    WQ6StepSoundParams sound;
    sound.trimGain = 0.5f;
    source.SetStepSoundParams(sound);
    // A position that is not zero shows the restart: StartStepSample stores the offset it is given
    // as the lane's pitch offset override and plays the step's sample from position 0.
    buffer.playPosition[at] = 300;
    source.StartStepSample(7 * 65536);
    EXPECT_TRUE(source.IsPlaying());
    EXPECT_EQ(laneState.overridePitchOffset[at], 7 * 65536);
    EXPECT_EQ(laneState.dataSource[at], bank.bank->GetSample(0)->GetDataSource());
    EXPECT_EQ(buffer.playPosition[at], 0u);
    const float halfGain = buffer.gain0[at];
    // Trim 1.0 against the earlier 0.5 doubles gain0 on the next restart.
    sound.trimGain = 1.0f;
    source.SetStepSoundParams(sound);
    source.StartStepSample(7 * 65536);
    EXPECT_FLOAT_EQ(buffer.gain0[at], 2.0f * halfGain);

    // Released, the lane lets its sample go.
    source.Release();
    EXPECT_FALSE(source.IsPlaying());
    EXPECT_EQ(laneState.dataSource[at], nullptr);

    // Without the note's block there is nothing to restart.
    record.randomStateBlock = nullptr;
    // With the note's block gone, the restart does nothing and the lane stays without a sample.
    source.StartStepSample(0);
    EXPECT_FALSE(source.IsPlaying());
    EXPECT_EQ(laneState.dataSource[at], nullptr);
    sequencer.ReleaseAllSampleStarts(0, false, false);
}

namespace
{

/** The hooks of the oscillator's voice model as the transition manager's sample-bank listener calls
    them: while a bank goes, the lanes and the layers let go of their samples; once it has gone, the
    layers resolve theirs again. While the watched bank still exists, it notes the references its
    start caches still carry.
*/
class VoiceModelSampleHooks : public SampleBankManager::Listener
{
public:
    // Registers with the bank manager for the hooks' lifetime and removes itself when destroyed.
    VoiceModelSampleHooks(PcmOsc& oscillator, PcmOscLaneState& state, PcmOscRenderBuffer& render,
                          SampleBankManager& sampleBanks)
        : osc(oscillator)
        , laneState(state)
        , buffer(render)
        , banks(sampleBanks)
    {
        banks.AddListener(this);
    }

    ~VoiceModelSampleHooks() override { banks.RemoveListener(this); }

    // Lanes drop their samples before the layers drop their references. The count is taken only
    // while a bank is watched, and std::exchange clears the watch, so only the first removal after
    // PlayVoice is recorded.
    void SampleBankRemoving(SampleBankManager&, const SampleObjectId&) override
    {
        osc.DropLaneSamples(laneState, buffer);
        osc.DropSampleReferences();
        if (watched != nullptr)
            referencesLeft = std::exchange(watched, nullptr)->AllReferences();
    }

    // After the removal the layers resolve their multisamples again, possibly in a bank that
    // replaced the old one.
    void SampleBankRemoved(SampleBankManager&, const SampleObjectId&) override { osc.RefreshSamples(); }

    EngineBank* watched = nullptr;
    int32_t referencesLeft = -1;

private:
    PcmOsc& osc;
    PcmOscLaneState& laneState;
    PcmOscRenderBuffer& buffer;
    SampleBankManager& banks;
};

class PcmOscBankChangeTest : public PcmOscLaneTest
{
protected:
    /** A voice plays the forward multisample; the layer and the lane hold start caches of the bank. */
    void PlayVoice()
    {
        // After the flush the forward cache holds two references, the layer's and the lane's,
        // before the bank is watched.
        Play({Layer(EngineBank::forward)});
        ASSERT_TRUE(osc.StartVoice(voice, laneState, buffer, 60.0f, 1.0f));
        ModelTesting::FlushEdits(*context);
        ASSERT_EQ(bank.ForwardReferences(0), 2);
        hooks.watched = &bank;
    }

    MultiSampleBase* LayerMultiSample() { return osc.GetLaneZone(laneState, lane)->GetMultiSample(); }

    void ExpectBankLetGo()
    {
        // The layer gave its starts back while the bank existed; the lane gives its one back as an
        // edit, which waits for the edit lock that the remover holds and then finds the bank gone.
        EXPECT_EQ(hooks.referencesLeft, 1) << "the layer held its starts as the bank was deleted";
        ExpectLaneCleared();
        EXPECT_FALSE(laneState.startCacheHeld[at]);
    }

    SampleBankManager& Banks() { return *SampleBankManagerOf(context.get()); }

    // Built after the fixture's base members, so the oscillator and lane objects exist when the
    // hooks register.
    VoiceModelSampleHooks hooks{osc, laneState, buffer, Banks()};
};

} // namespace

TEST_F(PcmOscBankChangeTest, AVoiceLetsGoOfABankThatIsRemoved)
{
    PlayVoice();
    {
        // Removing under the edit lock keeps the lane's release edit queued until the lock is
        // given up.
        EngineContext::EditLock lock(*context);
        Banks().RemoveBank(EngineBank::key);
    }

    ExpectBankLetGo();
    EXPECT_EQ(LayerMultiSample(), nullptr);
    // Nothing the lane posted reaches the deleted bank, and the layer has nothing left to play.
    ModelTesting::FlushEdits(*context);
    // Without its bank the layer has no multisample, so a new start fails.
    EXPECT_FALSE(osc.StartVoice(voice, laneState, buffer, 60.0f, 1.0f));
    ExpectLaneCleared();
}

TEST_F(PcmOscBankChangeTest, AVoiceLetsGoOfABankThatIsReplaced)
{
    PlayVoice();
    std::optional<EngineBank> replacing;
    {
        EngineContext::EditLock lock(*context);
        // Building a new test bank under the edit lock replaces the old one while the lane's edit
        // waits.
        replacing.emplace(*context);
    }
    EngineBank& replacement = *replacing;

    ExpectBankLetGo();
    // The layer plays the same multisample of the new bank, whose starts it holds again.
    ModelTesting::FlushEdits(*context);
    // Once the edits have run, the layer resolves the same multisample in the new bank.
    ASSERT_EQ(LayerMultiSample(), replacement.bank->GetMultiSample(EngineBank::forward));
    // The refreshed layer must acquire its starts again before a start can find the new cache
    // loaded.
    osc.GetLaneZone(laneState, lane)->AcquireSampleStarts(nullptr, false);
    ASSERT_TRUE(ModelTesting::WaitUntil(
        [&] { return replacement.ForwardCache(0).GetLoadStatus() == PoolObject::Loaded; }));
    ASSERT_TRUE(osc.StartVoice(voice, laneState, buffer, 60.0f, 1.0f));
    EXPECT_EQ(laneState.dataSource[at], replacement.bank->GetSample(0)->GetDataSource());
    ModelTesting::FlushEdits(*context);
    // Layer and lane again hold two references, now on the new bank's cache.
    EXPECT_EQ(replacement.ForwardReferences(0), 2);
}

TEST_F(PcmOscBankChangeTest, AWaveSequenceStepLetsGoOfABankThatIsRemoved)
{
    WQ6WaveSequencer* playing = PlayWaveSequence();
    ASSERT_NE(playing, nullptr);
    WQ6Step& step = *playing->GetSampleLane()->GetStep(0);
    ASSERT_NE(step.GetResolvedMultiSample(), nullptr);
    hooks.watched = &bank;

    // No edit lock here: no lane plays, and the step must have released its starts by the time the
    // watched bank is counted.
    Banks().RemoveBank(EngineBank::key);
    EXPECT_EQ(hooks.referencesLeft, 0) << "the step held its starts as the bank was deleted";
    EXPECT_EQ(step.GetResolvedMultiSample(), nullptr);
}

namespace
{

/** Notes, from another thread, whether the sample banks are free each time the watched "MultiSample"
    changes, which its zone or step does under its own mutex as it reads.
*/
class BankLockProbe : public Object::Listener
{
public:
    // Keeps a reference to the bank manager's recursive mutex; each change of the watched value
    // adds one entry to banksFree.
    explicit BankLockProbe(std::recursive_mutex& banksMutex)
        : banks(banksMutex)
    {
    }

    void ObjectValueChanged(Object*, ChangeMode) override
    {
        // Tries the lock on another thread and waits for the answer: a recursive mutex held by
        // this thread would let this thread lock it again, so only another thread can tell whether
        // the banks are held.
        banksFree.push_back(std::async(std::launch::async,
                                       [this]
                                       {
                                           if (!banks.try_lock())
                                               return false;
                                           banks.unlock();
                                           return true;
                                       })
                                .get());
    }

    std::recursive_mutex& banks;
    std::vector<bool> banksFree;
};

} // namespace

TEST_F(PcmOscBankChangeTest, WhatResolvesMultiSamplesHoldsTheBanksBeforeItsOwnMutex)
{
    // A bank that goes holds the banks while it takes the mutexes of the zones and steps that play
    // it; one that held its own mutex and then waited for the banks would wait for good.
    Play({Layer(EngineBank::forward)});
    // The layer read with the forward multisample; the probe watches its multisample parameter
    // while the zone reads the mixed one.
    auto& zone = dynamic_cast<MultiSampleSetVelocityZone&>(*osc.GetLaneZone(laneState, lane));
    BankLockProbe zoneProbe(Banks().GetMutex());
    zone.GetMultiSampleParameter().AddListener(&zoneProbe);
    ASSERT_TRUE(zone.ReadFromBuffer(Layer(EngineBank::mixed).SerializeAsString()));
    zone.GetMultiSampleParameter().RemoveListener(&zoneProbe);
    // One change, seen with the banks held, shows the read took the banks' mutex before changing
    // its own value.
    EXPECT_EQ(zoneProbe.banksFree, std::vector<bool>{false}) << "a zone's read";

    WQ6WaveSequencer* playing = PlayWaveSequence();
    ASSERT_NE(playing, nullptr);
    WQ6Step& step = *playing->GetSampleLane()->GetStep(0);
    BankLockProbe stepProbe(Banks().GetMutex());
    step.GetMultiSample().AddListener(&stepProbe);
    ZelmProtocolMessage::WQ6Step stored;
    Uuid::ToBytes(EngineBank::Uuid(EngineBank::mixed), *stored.mutable_multisample()->mutable_uuid());
    // The same check for a wave-sequence step switching to the mixed multisample.
    ASSERT_TRUE(step.ReadFromBuffer(stored.SerializeAsString()));
    step.GetMultiSample().RemoveListener(&stepProbe);
    EXPECT_EQ(stepProbe.banksFree, std::vector<bool>{false}) << "a step's read";
    // Releases the step's starts, which the fixture's teardown does not.
    playing->ReleaseAllSampleStarts(0, false, false);
}

namespace
{

/** A mono source whose one start cache lies in its own memory, with the cache's permanent reference. */
class MemorySource : public SampleDataSourceBase
{
public:
    // The start cache spans the whole 2000-byte array, bytes 0 to 1999; at two bytes a frame and
    // one channel that is 1000 frames.
    MemorySource()
    {
        startCaches.push_back(std::make_unique<SampleStartCache>(*this, bytes.data(), 0,
                                                                 static_cast<int32_t>(bytes.size()) - 1));
    }

    uint32_t GetDataOffset() const override { return 0; }
    uint32_t GetNumFrames() const override { return static_cast<uint32_t>(bytes.size() / 2); }
    int GetNumChannels() const override { return 1; }
    int GetBytesPerSample() const override { return 2; }
    int32_t GetPitch() const override { return 0; }
    uint32_t GetSampleRate() const override { return 48000; }
    bool IsCompressed() const override { return false; }
    std::pair<int16_t, int16_t> GetPredictorCoefficients(int) const override { return {0, 0}; }
    float GetChannelGain(int) const override { return 1.0f; }

    // Reports the pool reference count of start cache 0.
    int32_t References() { return FindStartCache(0, false)->GetPoolReferenceCount(); }

private:
    std::array<uint8_t, 2000> bytes{};
};

} // namespace

TEST_F(PcmOscLaneTest, ALanesQueuedStartCacheEditsNeverReachASourceDeletedBeforeTheyRun)
{
    // The memory a deleted bank gave back serves the next source: here, at once and at the same
    // address.
    alignas(MemorySource) std::byte storage[sizeof(MemorySource)];
    auto* played = new (storage) MemorySource;
    // Makes lane 2 look as though it plays the first source and holds its start cache from frame
    // 0.
    laneState.dataSource[at] = played;
    laneState.startCacheHeld[at] = true;
    laneState.startFrame[at] = 0;
    MemorySource* next = nullptr;
    {
        // The edits wait for the edit lock, as they do while a bank goes.
        EngineContext::EditLock lock(*context);
        // The release queues its cache edit; the first source is destroyed and the second built at
        // the same address before the edit runs.
        osc.ReleaseLane(context.get(), laneState, buffer, lane);
        played->~MemorySource();
        next = new (storage) MemorySource;
    }
    const int32_t held = next->References();
    ModelTesting::FlushEdits(*context);
    // The flush runs the queued edit; an unchanged count on the new source shows the edit did not
    // touch it.
    EXPECT_EQ(next->References(), held) << "the lane's edit reached the source that took the address";
    // Placement new needs an explicit destructor call; the storage itself goes with the test's
    // stack frame.
    next->~MemorySource();
}
