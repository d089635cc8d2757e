/*
 * Runs each lane of a sample oscillator through its life: starting a sample, keeping its gains,
 * advancing its streaming block by block, and tearing it down. StartVoice picks between a
 * wave-sequence zone and a plain zone. StartVoiceWithOverrides starts from given overrides. Both
 * end in StartSample, which fills the lane state and render buffer and clears the lane's data on
 * any failure. AdvanceStreaming and AdvanceStreamingLane update the pitch and report consumed
 * bytes to the streaming manager. Start-cache claims are acquired and released through edit
 * transactions posted to the engine context, while streams are released directly.
 */
#include "SubRate/Components/PcmOsc/PcmOsc.h"

#include "Bank/PCM/MultiSampleSetVelocityZoneBase.h"
#include "Bank/PCM/WaveSequenceVelocityZone.h"
#include "Bank/Program/PatchVoiceValues.h"
#include "Bank/Program/ProgramPatchBase.h"
#include "Bank/Program/ProgramVoice.h"
#include "Bank/Track/TrackPerformance.h"
#include "Engine/EngineContext.h"
#include "Engine/SoundingVoiceVector.h"
#include "Engine/VoiceNoteRecord.h"
#include "Object/Threads/EditTransactionQueueSet.h"
#include "Sample/Bank/MultiSampleBase.h"
#include "Sample/Bank/SampleBase.h"
#include "Sample/Bank/SampleDataSourceBase.h"
#include "Sample/SampleServices.h"
#include "Sample/Streaming/StreamingManager.h"
#include "SubRate/ComponentPools.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParamsPool.h"
#include "SubRate/Modulation/Modulators/Voice.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Corvane
{

namespace
{

/** Start-cache loads a playing lane asks for: at once. */
constexpr int32_t immediateLoad = 3;

/** The wave-sequence block of the voice's note, or null. */
WaveSequencerSubRateParams* NoteBlockOf(Voice& voice)
{
    // A voice without a note record has no wave-sequence block.
    const VoiceNoteRecord* record = voice.GetNoteRecord();
    return record != nullptr ? record->randomStateBlock : nullptr;
}

void PostEdit(EngineContext* context, std::function<void()> edit)
{
    // Without an engine context, or without a queue set, the edit is dropped rather than run here.
    if (context == nullptr)
        return;
    if (EditTransactionQueueSet* queues = context->GetEditTransactionQueueSet())
        queues->PostEditTransaction(nullptr, std::move(edit));
}

} // namespace

//==============================================================================
bool PcmOsc::StartVoice(Voice& voice, PcmOscLaneState& laneState, PcmOscRenderBuffer& buffer,
                        float lookupPitch, float gain)
{
    // Returns true only when a sample has started on the voice's lane. A missing zone stops the
    // lane, which also gives back the note's wave-sequence block.
    const int32_t laneNumber = voice.GetLane();
    const size_t lane = LaneIndex(laneNumber);
    MultiSampleSetVelocityZoneBase* zone = GetLaneZone(laneState, laneNumber);
    if (zone == nullptr)
    {
        StopLane(voice, laneState, buffer, laneNumber);
        return false;
    }

    if (auto* sequenceZone = dynamic_cast<WaveSequenceVelocityZone*>(zone))
    {
        WaveSequencerSubRateParams* block = NoteBlockOf(voice);
        WQ6WaveSequencer& sequencer = sequenceZone->GetWaveSequencer();
        // The sequence path needs both the note's block and the sequencer's acceptance of the
        // voice. Otherwise the lane is cleared and the block is given back below.
        if (block != nullptr && sequencer.AttachVoice(voice))
        {
            // A note that joins another note's running sequence of this sequencer starts the patch's
            // value of its own for the lane from 0.
            const WaveSequencerSubRateParams* master = block->master;
            if (master != nullptr && master != block && master->sequencer == block->sequencer &&
                master->state == WaveSequencerSubRateParams::running)
                if (auto* programVoice = dynamic_cast<ProgramVoice*>(&voice))
                    if (ProgramPatchBase* patch = programVoice->GetPatch())
                        if (PatchVoiceValues* values = patch->GetVoiceValues(*programVoice))
                            values->laneValue[lane] = 0.0f;
            // A sequence without a step to fill from leaves the overrides without a multisample,
            // and the start fails below.
            PcmOscInitOverrides overrides;
            sequencer.FillStartOverrides(voice, overrides);
            laneState.overridePitchOffset[lane] =
                GetOverridePitchOffset(overrides.octave, overrides.transpose, overrides.tune);
            // Marking the lane as a wave sequence stops IsLaneFinished from ever reporting it
            // finished.
            buffer.waveSequence[lane] = true;
            if (StartSample(voice, laneState, buffer, lookupPitch, overrides.trim, overrides.multiSample,
                            *zone, &overrides))
                return true;
            // A failed sequence start clears the lane's data but keeps the note's block, unlike
            // the path below.
            ClearLane(voice, laneState, buffer);
            return false;
        }
        ClearLane(voice, laneState, buffer);
        if (block != nullptr)
            ReleaseWaveSequenceBlock(voice);
        return false;
    }

    // A plain zone gets no override pitch offset and starts with the caller's gain and the zone's
    // own multisample.
    laneState.overridePitchOffset[lane] = 0;
    buffer.waveSequence[lane] = false;
    if (StartSample(voice, laneState, buffer, lookupPitch, gain, zone->GetMultiSample(), *zone, nullptr))
        return true;
    StopLane(voice, laneState, buffer, laneNumber);
    return false;
}

bool PcmOsc::StartVoiceWithOverrides(Voice& voice, PcmOscLaneState& laneState, PcmOscRenderBuffer& buffer,
                                     float lookupPitch, const PcmOscInitOverrides& overrides)
{
    const int32_t laneNumber = voice.GetLane();
    const size_t lane = LaneIndex(laneNumber);
    // The release must come before ClearLaneData, because ClearLaneData nulls the data source that
    // PostStartCacheRelease needs to post the release of the previous sample's start cache.
    PostStartCacheRelease(EngineContextOf(GetObjectTree()), lane, laneState);
    ClearLaneData(lane, laneState, buffer);

    laneState.overridePitchOffset[lane] =
        GetOverridePitchOffset(overrides.octave, overrides.transpose, overrides.tune);
    // The overrides' multisample is played within the lane's zone, whatever kind of zone it is.
    MultiSampleSetVelocityZoneBase* zone = GetLaneZone(laneState, laneNumber);
    if (zone != nullptr && StartSample(voice, laneState, buffer, lookupPitch, overrides.trim,
                                       overrides.multiSample, *zone, &overrides))
        return true;
    ClearLaneData(lane, laneState, buffer);
    return false;
}

bool PcmOsc::StartSample(Voice& voice, PcmOscLaneState& laneState, PcmOscRenderBuffer& buffer,
                         float lookupPitch, float gain, MultiSampleBase* multiSample,
                         MultiSampleSetVelocityZoneBase& zone, const PcmOscInitOverrides* overrides)
{
    const size_t lane = LaneIndex(voice.GetLane());
    const int32_t key = GetLookupKey(lookupPitch, overrides);
    // The flag is reset first, so a failed start leaves no start-cache claim for a later release
    // to give back.
    laneState.startCacheHeld[lane] = false;
    // Whatever fails leaves the lane without data, so that nothing plays a half-started lane.
    const auto fail = [&]
    {
        ClearLaneData(lane, laneState, buffer);
        return false;
    };

    if (key < 0 || multiSample == nullptr)
        return fail();
    MultiSampleKeyZoneBase* keyZone = multiSample->FindKeyZone(key);
    if (keyZone == nullptr || keyZone->sample == nullptr || !multiSample->OffersPlayback())
        return fail();
    SampleBase& sample = *keyZone->sample;
    SampleDataSourceBase* source = sample.GetDataSource();
    // The lane keeps decoder values and gains for two channels at most.
    if (source == nullptr || source->GetNumChannels() < 1 || source->GetNumChannels() > 2)
        return fail();

    laneState.dataSource[lane] = source;
    buffer.bytesPerSample[lane] = source->GetBytesPerSample();
    const bool perChannelDecoding = source->IsCompressed();
    buffer.perChannelDecoding[lane] = perChannelDecoding;
    // The stereo coefficient applies only to bank-enabled sources that are not decoded per
    // channel; all others get 0.
    buffer.coefficient[lane] = multiSample->IsBankEnabled() && !perChannelDecoding ? stereoCoefficient : 0;

    // The root key is limited to 0..255 so that it fits the lane's uint8_t original key.
    const int32_t originalKey = std::clamp(keyZone->GetRootKey(), 0, 255);
    laneState.sampleBasePitch[lane] = GetSampleBasePitch(source->GetPitch(), keyZone->GetTune(), originalKey);
    laneState.originalKey[lane] = static_cast<uint8_t>(originalKey);
    bool fixedPitch = keyZone->GetFlag();
    // "original" keeps the key zone's flag. "off" gives false, and "on" and "onPlusPitchLane" give
    // true.
    if (overrides != nullptr && overrides->fixedPitchSelect != PcmOscInitOverrides::original)
        fixedPitch = overrides->fixedPitchSelect != PcmOscInitOverrides::off;
    laneState.fixedPitch[lane] = fixedPitch;
    laneState.detune[lane] = GetDetuneOffset(zone.GetDetune().GetIntValue());

    // The forced update sets this sample's increment. Copying it into previousIncrement means the
    // first block starts without a ramp from the last sample's rate.
    UpdatePitch(voice, laneState, true);
    laneState.previousIncrement[lane] = laneState.increment[lane];

    // A reverse sample, a reverse override or a reverse one-shot zone fails the start here, after
    // the pitch has been set.
    if (sample.IsReverse() || (overrides != nullptr && overrides->reverse) || zone.IsReverseOneShot())
        return fail();

    // Overrides take precedence for the start offset. Next comes the lane's modulated
    // alternate-offset switch, and last the zone's usual offset.
    int32_t startOffset = 0;
    if (overrides != nullptr)
        startOffset = overrides->startOffset;
    else if (useAlternateOffset.GetModulatedValues(voice.GetVoiceVector())[lane] != 0)
        startOffset = zone.GetAlternateStartOffset();
    else
        startOffset = zone.GetStartOffset();
    const uint32_t first = sample.GetStartPosition(startOffset);
    const uint32_t last = sample.GetLastFrame();
    const uint32_t loopStart = sample.GetLoopStart();
    const bool oneShot = sample.IsOneShot();
    // A sample without frames reads its last frame as the largest one; a start or loop beyond the
    // last frame has nothing to play.
    if (sample.GetLastFrame() == std::numeric_limits<uint32_t>::max() || first > last ||
        (!oneShot && loopStart > last))
        return fail();

    // The lane starts only if the start cache already holds the first frame, so a start never
    // waits on loading.
    if (!source->IsStartCacheLoaded(first, false))
        return fail();
    const auto [data, available] = source->FindStartCacheData(first, false);
    if (data == nullptr)
        return fail();
    // For example, with last 999 and loop start 200, the loop is 800 frames. A one-shot sample has
    // loop length 0.
    buffer.loopLength[lane] = oneShot ? 0 : last + 1 - loopStart;
    // The loop start is stored relative to the start frame and can be negative: with first 300 and
    // loop start 200, it is -100.
    buffer.loopStart[lane] = static_cast<int32_t>(static_cast<int64_t>(loopStart) - first);
    laneState.startFrame[lane] = first;
    laneState.reverse[lane] = false;
    buffer.data[lane] = data;
    buffer.framesAvailable[lane] = available;
    buffer.playPosition[lane] = 0;

    EngineContext* context = EngineContextOf(GetObjectTree());
    // A stream is needed only when the start cache covers less than first..last. For example, with
    // first 0, last 9999 and 4096 frames available, streaming starts at frame 4096, looping unless
    // the sample is one-shot.
    if (static_cast<uint64_t>(available) < static_cast<uint64_t>(last) - first + 1)
    {
        StreamingManager* streaming = StreamingManagerOf(context);
        StreamingBuffer* stream = streaming != nullptr ? streaming->AllocateBuffer(source, first + available,
                                                                                   last, !oneShot, loopStart)
                                                       : nullptr;
        if (stream == nullptr)
            return fail();
        buffer.stream[lane] = stream;
    }
    laneState.lastStreamedFrame[lane] = 0;

    // AdvanceLane compares against this block number to skip streaming in the block the lane
    // started in.
    laneState.startBlock[lane] = context != nullptr ? context->GetCurrentBlock() : 0;
    buffer.end[lane] = last - first;
    buffer.oneShot[lane] = oneShot;
    // For example, a sample level of 12000 gives exp2(1) = 2.0, and a level of 0 gives 1.0.
    buffer.loopPitchRatio[lane] =
        oneShot ? 1.0f : static_cast<float>(std::exp2(static_cast<double>(sample.GetLevel()) / 12000.0));

    // A mono source always plays channel 0. For a stereo one, a nonzero key-zone choice wins;
    // otherwise the choice comes from the overrides or the velocity zone.
    int32_t channel = 0;
    if (source->GetNumChannels() == 2)
    {
        channel = keyZone->GetChannelSelect();
        if (channel == 0)
            channel = overrides != nullptr ? overrides->channelSelect : zone.GetChannelSelect();
    }
    buffer.channelSelect[lane] = channel;
    // SetLaneGains reads the channel selection set just above, so this call must come after it.
    SetLaneGains(laneState, buffer, lane, zone, *keyZone, sample, gain, false);

    // Each channel takes four values at c * 4: the two predictor coefficients, then the two start
    // states at this start offset.
    buffer.decoderValues[lane] = {};
    if (perChannelDecoding)
        for (int c = 0; c < source->GetNumChannels(); ++c)
        {
            const auto [a, b] = source->GetPredictorCoefficients(c);
            const auto [stateA, stateB] = sample.GetStartState(startOffset, c);
            auto& values = buffer.decoderValues[lane];
            const size_t at = static_cast<size_t>(c) * 4;
            values[at] = a;
            values[at + 1] = b;
            values[at + 2] = stateA;
            values[at + 3] = stateB;
        }

    // The start cache is claimed only for zones that need sample starts. The claim is posted with
    // a source handle, not a pointer, and PostStartCacheRelease gives it back later.
    laneState.startCacheHeld[lane] = zone.NeedsSampleStarts();
    if (laneState.startCacheHeld[lane])
        PostEdit(context,
                 [handle = source->GetHandle(), first]
                 {
                     SampleDataSourceBase::WithSource(
                         handle, [first](SampleDataSourceBase& started)
                         { started.AcquireStartCache(first, false, immediateLoad); });
                 });
    return true;
}

// Both gains come from the velocity zone's gain vector, at the lane's velocity and the key zone's
// level pair, times gain. For mono, keepSecondForMono (the UpdateLaneGains path) keeps the
// existing second gain instead of zeroing it. A stereo source playing one selected channel gets
// the first gain on both.
void PcmOsc::SetLaneGains(PcmOscLaneState& laneState, PcmOscRenderBuffer& buffer, size_t lane,
                          MultiSampleSetVelocityZoneBase& zone, MultiSampleKeyZoneBase& keyZone,
                          SampleBase& sample, float gain, bool keepSecondForMono)
{
    const auto [levelA, levelB] = keyZone.GetLevelPair();
    const std::array<float, 4> gains =
        zone.GetGainVector(laneState.velocity[lane], {levelA, levelB, 0.0f, 0.0f});
    float first = gains[0] * gain;
    float second = gains[1] * gain;
    const SampleDataSourceBase* source = sample.GetDataSource();
    const int32_t channel = buffer.channelSelect[lane];
    const bool stereo = source != nullptr && source->GetNumChannels() == 2;
    if (!stereo)
    {
        laneState.originalStereo[lane] = false;
        second = keepSecondForMono ? buffer.gain1[lane] : 0.0f;
    }
    else if (channel != 0)
    {
        laneState.originalStereo[lane] = false;
        second = first;
    }
    else
        laneState.originalStereo[lane] = true;

    // A boosted sample gets four times both gains. A kept mono second gain is not boosted again.
    if (sample.IsBoosted())
    {
        first *= 4.0f;
        if (stereo || !keepSecondForMono)
            second *= 4.0f;
    }
    else if (buffer.perChannelDecoding[lane] && source != nullptr)
    {
        if (laneState.originalStereo[lane])
        {
            first *= source->GetChannelGain(0);
            second *= source->GetChannelGain(1);
        }
        else
        {
            // For a single selected channel, only the right selection takes the source's channel-1
            // gain. Any other selection takes channel 0.
            const float channelGain = source->GetChannelGain(channel == PcmOscInitOverrides::right ? 1 : 0);
            first *= channelGain;
            if (stereo || !keepSecondForMono)
                second *= channelGain;
        }
    }
    buffer.gain0[lane] = first;
    buffer.gain1[lane] = second;
}

// Recomputes gains without restarting the sample. Returns false, changing nothing, when there is
// no zone or multisample, the key is negative, or the key zone has no sample.
bool PcmOsc::UpdateLaneGains(Voice& voice, PcmOscLaneState& laneState, PcmOscRenderBuffer& buffer,
                             float lookupPitch, MultiSampleBase* multiSample, float gain)
{
    const int32_t laneNumber = voice.GetLane();
    MultiSampleSetVelocityZoneBase* zone = GetLaneZone(laneState, laneNumber);
    const int32_t key = GetLookupKey(lookupPitch, nullptr);
    if (zone == nullptr || multiSample == nullptr || key < 0)
        return false;
    MultiSampleKeyZoneBase* keyZone = multiSample->FindKeyZone(key);
    if (keyZone == nullptr || keyZone->sample == nullptr)
        return false;
    SetLaneGains(laneState, buffer, LaneIndex(laneNumber), *zone, *keyZone, *keyZone->sample, gain, true);
    return true;
}

//==============================================================================
IntLanes PcmOsc::AdvanceStreaming(SoundingVoiceVector& voices, PcmOscLaneState& laneState,
                                  PcmOscRenderBuffer& buffer)
{
    IntLanes sounding{};
    // The offset's modulations, the engine context and its streaming manager are the vector's: looked
    // up once, at the first lane that plays.
    FloatLanes offsets{};
    EngineContext* context = nullptr;
    StreamingManager* streaming = nullptr;
    bool evaluated = false;
    // The result is indexed by vector position, while the render buffer is indexed by each voice's
    // own lane number.
    for (int32_t lane = 0; lane < SoundingVoiceVector::numLanes; ++lane)
    {
        Voice* voice = voices.GetVoice(lane);
        if (voice == nullptr)
            continue;
        const size_t voiceLane = LaneIndex(voice->GetLane());
        if (buffer.data[voiceLane] == nullptr)
            continue;
        if (!evaluated)
        {
            offsets = frequencyOffset.GetModulatedFloatValues(voice->GetVoiceVector());
            context = EngineContextOf(GetObjectTree());
            streaming = StreamingManagerOf(context);
            evaluated = true;
        }
        // A lane is -1 while it still sounds. Empty positions and lanes without data stay 0.
        sounding[static_cast<size_t>(lane)] =
            AdvanceLane(*voice, voiceLane, laneState, buffer, offsets[voiceLane], context, streaming) ? -1
                                                                                                      : 0;
    }
    return sounding;
}

bool PcmOsc::AdvanceStreamingLane(Voice& voice, PcmOscLaneState& laneState, PcmOscRenderBuffer& buffer)
{
    const size_t lane = LaneIndex(voice.GetLane());
    if (buffer.data[lane] == nullptr)
        return false;
    EngineContext* context = EngineContextOf(GetObjectTree());
    // The single-voice form reads the frequency offset and context on every call, instead of once
    // per vector.
    return AdvanceLane(voice, lane, laneState, buffer,
                       frequencyOffset.GetModulatedFloatValues(voice.GetVoiceVector())[lane], context,
                       StreamingManagerOf(context));
}

bool PcmOsc::AdvanceLane(Voice& voice, size_t lane, PcmOscLaneState& laneState, PcmOscRenderBuffer& buffer,
                         float frequencyOffsetValue, EngineContext* context, StreamingManager* streaming)
{
    // The pitch is updated on every call, even in the start block, which skips everything below.
    UpdateLanePitch(voice, lane, laneState, false, frequencyOffsetValue);
    // In the block it started in, the lane counts as sounding and consumes nothing from its
    // stream.
    if (context != nullptr && laneState.startBlock[lane] == context->GetCurrentBlock())
        return true;

    const uint32_t position = buffer.playPosition[lane];
    StreamingBuffer* stream = buffer.stream[lane];
    if (stream != nullptr && streaming != nullptr && position > buffer.framesAvailable[lane])
    {
        // Consumption counts from the last reported frame, or from the end of the start cache the
        // first time. For example, with 4096 frames available and position 5000, 904 frames are
        // reported and 5000 is remembered.
        const uint32_t from = laneState.lastStreamedFrame[lane] != 0 ? laneState.lastStreamedFrame[lane]
                                                                     : buffer.framesAvailable[lane];
        // A one-shot lane played past its end plus one reports no more consumption.
        const bool pastEnd = buffer.oneShot[lane] &&
                             static_cast<uint64_t>(position) > static_cast<uint64_t>(buffer.end[lane]) + 1;
        if (!pastEnd && position > from && laneState.dataSource[lane] != nullptr)
        {
            const int64_t bytes = laneState.dataSource[lane]->GetStreamBytes(position - from);
            // The byte count is limited to the int32_t range the manager takes.
            streaming->ConsumeBuffer(
                stream, static_cast<int32_t>(std::min<int64_t>(bytes, std::numeric_limits<int32_t>::max())));
            laneState.lastStreamedFrame[lane] = position;
        }
    }
    return !IsLaneFinished(buffer, buffer.playPosition, static_cast<int32_t>(lane));
}

bool PcmOsc::IsLaneFinished(const PcmOscRenderBuffer& buffer, const std::array<uint32_t, 4>& positions,
                            int32_t lane)
{
    const size_t index = LaneIndex(lane);
    // Only a one-shot lane at or past its end is finished; a wave-sequence lane never is.
    return buffer.oneShot[index] && positions[index] >= buffer.end[index] && !buffer.waveSequence[index];
}

//==============================================================================
void PcmOsc::ReleaseLane(EngineContext* context, PcmOscLaneState& laneState, PcmOscRenderBuffer& buffer,
                         int32_t lane)
{
    // Gives back the start-cache claim and the stream and forgets the source, but leaves
    // buffer.data as it is.
    const size_t index = LaneIndex(lane);
    PostStartCacheRelease(context, index, laneState);
    laneState.dataSource[index] = nullptr;
    ReturnStream(context, index, buffer);
}

void PcmOsc::DropLaneSamples(PcmOscLaneState& laneState, PcmOscRenderBuffer& buffer)
{
    // Every lane posts its own start-cache release before its data is cleared.
    for (size_t lane = 0; lane < static_cast<size_t>(SoundingVoiceVector::numLanes); ++lane)
    {
        PostStartCacheRelease(EngineContextOf(GetObjectTree()), lane, laneState);
        ClearLaneData(lane, laneState, buffer);
    }
}

void PcmOsc::ClearLane(Voice& voice, PcmOscLaneState& laneState, PcmOscRenderBuffer& buffer)
{
    ClearLaneData(LaneIndex(voice.GetLane()), laneState, buffer);
}

// Unlike ClearLane, this also gives back the note's wave-sequence block.
void PcmOsc::StopLane(Voice& voice, PcmOscLaneState& laneState, PcmOscRenderBuffer& buffer, int32_t lane)
{
    ClearLaneData(LaneIndex(lane), laneState, buffer);
    if (NoteBlockOf(voice) != nullptr)
        ReleaseWaveSequenceBlock(voice);
}

void PcmOsc::ClearLaneData(size_t lane, PcmOscLaneState& laneState, PcmOscRenderBuffer& buffer)
{
    laneState.dataSource[lane] = nullptr;
    buffer.data[lane] = nullptr;
    ReturnStream(EngineContextOf(GetObjectTree()), lane, buffer);
}

void PcmOsc::ReturnStream(EngineContext* context, size_t lane, PcmOscRenderBuffer& buffer)
{
    // A stream nobody gives back would stay taken for good.
    StreamingManager* streaming = StreamingManagerOf(context);
    if (buffer.stream[lane] != nullptr && streaming != nullptr)
        streaming->ReleaseBuffer(buffer.stream[lane]);
    buffer.stream[lane] = nullptr;
}

void PcmOsc::PostStartCacheRelease(EngineContext* context, size_t lane, PcmOscLaneState& laneState)
{
    SampleDataSourceBase* source = laneState.dataSource[lane];
    // The release is posted only for a held claim on a known source, and the flag is cleared
    // either way.
    if (laneState.startCacheHeld[lane] && source != nullptr)
    {
        const uint32_t frame = laneState.startFrame[lane];
        const bool reverse = laneState.reverse[lane];
        // By the time the edit runs, the source's bank may have gone.
        PostEdit(context,
                 [handle = source->GetHandle(), frame, reverse]
                 {
                     SampleDataSourceBase::WithSource(handle, [frame, reverse](SampleDataSourceBase& played)
                                                      { played.ReleaseStartCache(frame, reverse, false); });
                 });
    }
    laneState.startCacheHeld[lane] = false;
}

void PcmOsc::ReleaseWaveSequenceBlock(Voice& voice)
{
    WaveSequencerSubRateParams* block = NoteBlockOf(voice);
    auto* programVoice = dynamic_cast<ProgramVoice*>(&voice);
    ProgramPatchBase* patch = programVoice != nullptr ? programVoice->GetPatch() : nullptr;
    auto* performance = patch != nullptr ? dynamic_cast<TrackPerformance*>(patch->GetPerformance()) : nullptr;
    WaveSequencerSubRateParamsPool* pool = WaveSequencerSubRateParamsPoolOf(GetObjectTree());
    // The block goes back to the pool under the performance's transition slot only when the block,
    // the performance and the pool all exist.
    if (block != nullptr && performance != nullptr && pool != nullptr)
        pool->Release(performance->GetTransitionSlot(), block);
}

} // namespace Corvane
