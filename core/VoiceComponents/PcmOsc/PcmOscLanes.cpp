/*
 * Starts, regains, advances and tears down sample playback for each lane of a sounding voice
 * vector, with every lane keeping its own slots in PcmOscLaneState and PcmOscRenderBuffer.
 * StartVoice picks the lane's velocity zone. For a wave-sequence zone it attaches the voice to the
 * sequencer and takes start overrides from it, then hands off to StartSample. StartSample finds
 * the key zone and sample, fills the lane's pitch, loop, gain and decoder values, and points the
 * buffer at start-cache data; it adds a stream when the cache does not reach the last frame.
 * UpdateGains recomputes gains, AdvanceStreaming reports read progress to the streaming manager,
 * and start-cache acquire and release are posted as edit transactions.
 */
#include "VoiceComponents/PcmOsc/PcmOsc.h"

#include "Bank/PCM/MultiSampleSetVelocityZoneBase.h"
#include "Bank/PCM/WaveSequenceVelocityZone.h"
#include "Bank/Program/PatchVoiceValues.h"
#include "Bank/Program/ProgramPatchBase.h"
#include "Bank/Program/Voices/ProgramVoice.h"
#include "Bank/Track/TrackPerformance.h"
#include "Engine/EngineContext.h"
#include "Engine/Voices/SoundingVoiceVector.h"
#include "Engine/Voices/VoiceNoteRecord.h"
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
    const VoiceNoteRecord* record = voice.GetNoteRecord();
    return record != nullptr ? record->randomStateBlock : nullptr;
}

/** The engine's current block; none without an engine context. */
std::optional<uint32_t> CurrentBlockOf(const EngineContext* context)
{
    return context != nullptr ? std::optional<uint32_t>(context->GetCurrentBlock()) : std::nullopt;
}

// Runs nothing itself: the edit is queued with the engine's edit transaction queues, and without a
// context or queue set it is dropped unrun.
void PostEdit(EngineContext* context, std::function<void()> edit)
{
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
    const int32_t laneNumber = voice.GetLane();
    const size_t lane = LaneIndex(laneNumber);
    // Without a zone the lane is stopped, which also gives back the note's wave-sequence block
    // when it holds one.
    MultiSampleSetVelocityZoneBase* zone = GetLaneZone(laneState, laneNumber);
    if (zone == nullptr)
    {
        StopLane(voice, laneState, buffer, laneNumber);
        return false;
    }

    if (WaveSequenceVelocityZone* sequenceZone = zone->AsWaveSequence())
    {
        WaveSequencerSubRateParams* block = NoteBlockOf(voice);
        WQ6WaveSequencer& sequencer = sequenceZone->GetWaveSequencer();
        // The sequencer path needs both a note block and a sequencer that takes the voice;
        // otherwise the lane is cleared and any block is given back.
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
            // The overrides' octave, transpose and tune become the lane's pitch offset, which the
            // pitch update inside StartSample reads.
            laneState.overridePitchOffset[lane] =
                GetOverridePitchOffset(overrides.octave, overrides.transpose, overrides.tune);
            buffer.waveSequence[lane] = true;
            // On this path the override trim stands where the caller's gain would, and the
            // caller's gain is not used.
            if (StartSample(voice, laneState, buffer, lookupPitch, overrides.trim, overrides.multiSample,
                            *zone, &overrides))
                return true;
            // ClearLane, unlike StopLane, leaves the note's wave-sequence block held after a
            // failed sequenced start.
            ClearLane(voice, laneState, buffer);
            return false;
        }
        ClearLane(voice, laneState, buffer);
        if (block != nullptr)
            ReleaseWaveSequenceBlock(voice);
        return false;
    }

    // A plain zone plays its own multisample without overrides, so the offset and wave-sequence
    // flag left by an earlier start of this lane are reset.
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
    // The previous sample's start cache is released before ClearLaneData forgets the source; in
    // the other order PostStartCacheRelease would find no source and post nothing.
    PostStartCacheRelease(EngineContextOf(GetObjectTree()), lane, laneState);
    ClearLaneData(lane, laneState, buffer);

    laneState.overridePitchOffset[lane] =
        GetOverridePitchOffset(overrides.octave, overrides.transpose, overrides.tune);
    MultiSampleSetVelocityZoneBase* zone = GetLaneZone(laneState, laneNumber);
    if (zone != nullptr && StartSample(voice, laneState, buffer, lookupPitch, overrides.trim,
                                       overrides.multiSample, *zone, &overrides))
        return true;
    // For a missing zone StartSample never ran, so the lane is cleared here; after a failed
    // StartSample this repeats its clearing.
    ClearLaneData(lane, laneState, buffer);
    return false;
}

bool PcmOsc::StartSample(Voice& voice, PcmOscLaneState& laneState, PcmOscRenderBuffer& buffer,
                         float lookupPitch, float gain, MultiSampleBase* multiSample,
                         MultiSampleSetVelocityZoneBase& zone, const PcmOscInitOverrides* overrides)
{
    const size_t lane = LaneIndex(voice.GetLane());
    // A negative key counts as no key and fails below.
    const int32_t key = GetLookupKey(lookupPitch, overrides);
    // Cleared first so a failing start never claims a start cache it did not take; it is set again
    // only once the start has succeeded.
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
    laneState.frameBytes[lane] = source->GetNumChannels() * buffer.bytesPerSample[lane];
    const GainSample gainSample = GetGainSample(sample);
    laneState.sample[lane] = &sample;
    laneState.stereoSource[lane] = gainSample.stereo;
    laneState.boosted[lane] = gainSample.boosted;
    const bool perChannelDecoding = source->IsCompressed();
    buffer.perChannelDecoding[lane] = perChannelDecoding;
    // The stereo coefficient applies only to a bank-enabled multisample whose data is not decoded
    // per channel; otherwise it is 0.
    buffer.coefficient[lane] = multiSample->IsBankEnabled() && !perChannelDecoding ? stereoCoefficient : 0;

    // Clamped to 0..255 to fit the uint8_t stored below; a root key of 300 is kept as 255.
    const int32_t originalKey = std::clamp(keyZone->GetRootKey(), 0, 255);
    laneState.sampleBasePitch[lane] = GetSampleBasePitch(source->GetPitch(), keyZone->GetTune(), originalKey);
    laneState.originalKey[lane] = static_cast<uint8_t>(originalKey);
    // The key zone's flag decides fixed pitch unless the overrides choose other than original;
    // then off gives false and any other choice true.
    bool fixedPitch = keyZone->GetFlag();
    if (overrides != nullptr && overrides->fixedPitchSelect != PcmOscInitOverrides::original)
        fixedPitch = overrides->fixedPitchSelect != PcmOscInitOverrides::off;
    laneState.fixedPitch[lane] = fixedPitch;
    laneState.detune[lane] = GetDetuneOffset(zone.GetDetune().GetIntValue());

    // UpdatePitch needs the base pitch, key, fixed flag and detune set above; previousIncrement is
    // copied so the lane starts with equal previous and current increments instead of a value from
    // an earlier sample.
    UpdatePitch(voice, laneState, true);
    laneState.previousIncrement[lane] = laneState.increment[lane];

    // A reverse start, whether from the sample, the overrides or a reverse one-shot zone, fails
    // here after the pitch values were already written.
    if (sample.IsReverse() || (overrides != nullptr && overrides->reverse) || zone.IsReverseOneShot())
        return fail();

    // Overrides' offset comes first; otherwise a nonzero modulated useAlternateOffset for this
    // lane picks the zone's alternate start offset, else its normal one.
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

    // The start must already sit in the start cache; a start that is not loaded fails instead of
    // waiting.
    if (!source->IsStartCacheLoaded(first, false))
        return fail();
    // data points at the cached frames from first on, and available counts them.
    const auto [data, available] = source->FindStartCacheData(first, false);
    if (data == nullptr)
        return fail();
    // Loop length and loop start are in frames counted from first: first 100, loopStart 400, last
    // 999 give loopLength 600 and loopStart 300; a one-shot has loop length 0. The int64_t cast
    // lets a loop start before first come out negative.
    buffer.loopLength[lane] = oneShot ? 0 : last + 1 - loopStart;
    buffer.loopStart[lane] = static_cast<int32_t>(static_cast<int64_t>(loopStart) - first);
    laneState.startFrame[lane] = first;
    laneState.reverse[lane] = false;
    buffer.data[lane] = data;
    buffer.framesAvailable[lane] = available;
    buffer.playPosition[lane] = 0;

    EngineContext* context = EngineContextOf(GetObjectTree());
    // When the cached frames stop short of the last frame, a stream supplies the rest from first +
    // available; first 0, last 9999, available 4096 streams frames 4096 to 9999. No manager or no
    // buffer fails the start.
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
    // 0 means nothing consumed yet; AdvanceLane then counts from framesAvailable.
    laneState.lastStreamedFrame[lane] = 0;

    // AdvanceLane skips its work in the block that started the lane; without a context this stays
    // 0.
    laneState.startBlock[lane] = context != nullptr ? context->GetCurrentBlock() : 0;
    // end is the last frame counted from first, so playPosition and end share the same origin.
    buffer.end[lane] = last - first;
    buffer.oneShot[lane] = oneShot;
    // A looping sample gets 2^(level/12000): level 12000 gives 2.0 and level 0 gives 1.0;
    // one-shots keep 1.
    buffer.loopPitchRatio[lane] =
        oneShot ? 1.0f : static_cast<float>(std::exp2(static_cast<double>(sample.GetLevel()) / 12000.0));

    // Mono stays on channel 0; stereo takes the key zone's choice, and when that is 0, the
    // overrides' choice or else the zone's.
    int32_t channel = 0;
    if (source->GetNumChannels() == 2)
    {
        channel = keyZone->GetChannelSelect();
        if (channel == 0)
            channel = overrides != nullptr ? overrides->channelSelect : zone.GetChannelSelect();
    }
    buffer.channelSelect[lane] = channel;
    SetLaneGains(laneState, buffer, lane, zone, *keyZone, gainSample, gain, false);

    // Zeroed first; with per-channel decoding each channel takes four values, two predictor
    // coefficients then two start states, so channel 1 fills indexes 4 to 7.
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

    // Only zones that need sample starts hold the cache. The acquire runs later as an edit through
    // the source's handle, and PostStartCacheRelease posts the matching release with the same
    // frame.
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

// Stereo only when a source exists and has exactly two channels.
PcmOsc::GainSample PcmOsc::GetGainSample(SampleBase& sample)
{
    const SampleDataSourceBase* source = sample.GetDataSource();
    return {source, source != nullptr && source->GetNumChannels() == 2, sample.IsBoosted()};
}

inline void PcmOsc::SetLaneGains(PcmOscLaneState& laneState, PcmOscRenderBuffer& buffer, size_t lane,
                                 MultiSampleSetVelocityZoneBase& zone, MultiSampleKeyZoneBase& keyZone,
                                 const GainSample& sample, float gain, bool keepSecondForMono)
{
    // The key zone's two levels go into the zone's velocity gain vector; only its first two gains
    // are used.
    const auto [levelA, levelB] = keyZone.GetLevelPair();
    const std::array<float, 4> gains =
        zone.GetGainVector(laneState.velocity[lane], {levelA, levelB, 0.0f, 0.0f});
    float first = gains[0] * gain;
    float second = gains[1] * gain;
    const SampleDataSourceBase* source = sample.source;
    const int32_t channel = buffer.channelSelect[lane];
    const bool stereo = sample.stereo;
    // Mono: the second gain is 0 at start and kept from the buffer on updates. Stereo with a
    // selected channel: both outputs take the first gain. Stereo with channel 0 plays as true
    // stereo.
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

    // Boosted samples scale by 4, so 0.5 becomes 2.0; a mono second gain kept from the buffer is
    // left as it stands.
    if (sample.boosted)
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
            const float channelGain = source->GetChannelGain(channel == PcmOscInitOverrides::right ? 1 : 0);
            first *= channelGain;
            if (stereo || !keepSecondForMono)
                second *= channelGain;
        }
    }
    buffer.gain0[lane] = first;
    buffer.gain1[lane] = second;
}

inline bool PcmOsc::SetLaneGainsForKey(PcmOscLaneState& laneState, PcmOscRenderBuffer& buffer, size_t lane,
                                       MultiSampleSetVelocityZoneBase* zone, float lookupPitch,
                                       MultiSampleBase* multiSample, float gain)
{
    // GetLookupKey without overrides: at 0 and above the truncation is the floor; below 0, and for a
    // pitch that is not a number, there is no key.
    if (zone == nullptr || multiSample == nullptr || !(lookupPitch >= 0.0f))
        return false;
    // Pitches of 2^31 and above take the largest key rather than overflowing the cast.
    const int32_t key =
        lookupPitch < 2147483648.0f ? static_cast<int32_t>(lookupPitch) : std::numeric_limits<int32_t>::max();
    MultiSampleKeyZoneBase* keyZone = multiSample->FindKeyZone(key);
    if (keyZone == nullptr || keyZone->sample == nullptr)
        return false;
    // The sample the lane plays, as it mostly is, has told the lane at the start what it fixes.
    SampleBase& sample = *keyZone->sample;
    const GainSample played =
        &sample == laneState.sample[lane] && laneState.dataSource[lane] != nullptr
            ? GainSample{laneState.dataSource[lane], laneState.stereoSource[lane], laneState.boosted[lane]}
            : GetGainSample(sample);
    // keepSecondForMono is true here, so a mono lane's second gain set at start survives the
    // update.
    SetLaneGains(laneState, buffer, lane, *zone, *keyZone, played, gain, true);
    return true;
}

bool PcmOsc::UpdateLaneGains(Voice& voice, PcmOscLaneState& laneState, PcmOscRenderBuffer& buffer,
                             float lookupPitch, MultiSampleBase* multiSample, float gain)
{
    const int32_t laneNumber = voice.GetLane();
    return SetLaneGainsForKey(laneState, buffer, LaneIndex(laneNumber), GetLaneZone(laneState, laneNumber),
                              lookupPitch, multiSample, gain);
}

IntLanes PcmOsc::UpdateGains(SoundingVoiceVector& voices, PcmOscLaneState& laneState,
                             PcmOscRenderBuffer& buffer, const FloatLanes& lookupPitches,
                             const std::array<MultiSampleBase*, 4>& multiSamples, const FloatLanes& gains)
{
    // A lane gets -1 when its gains were set; lanes without a voice or without a key zone stay 0.
    IntLanes updated{};
    // The two sets are the vector's, and its lanes mostly play the same layer: each looked up once.
    const std::array<MultiSampleSet*, 2> sets{&GetLaneSet(false), &GetLaneSet(true)};
    const MultiSampleSet* lastSet = nullptr;
    uint8_t lastIndex = 0;
    MultiSampleSetVelocityZoneBase* zone = nullptr;
    for (size_t lane = 0; lane < static_cast<size_t>(SoundingVoiceVector::numLanes); ++lane)
    {
        if (voices.GetVoice(static_cast<int32_t>(lane)) == nullptr)
            continue;
        // unaCorda lanes use the second set.
        MultiSampleSet* set = sets[laneState.unaCorda[lane] ? 1 : 0];
        // The zone is looked up again only when the set or zone index differs from the previous
        // voiced lane's; four lanes on set 0 with index 2 cost one lookup.
        if (set != lastSet || laneState.zoneIndex[lane] != lastIndex)
        {
            zone = GetSetLaneZone(*set, laneState, static_cast<int32_t>(lane));
            lastSet = set;
            lastIndex = laneState.zoneIndex[lane];
        }
        if (SetLaneGainsForKey(laneState, buffer, lane, zone, lookupPitches[lane], multiSamples[lane],
                               gains[lane]))
            updated[lane] = -1;
    }
    return updated;
}

//==============================================================================
inline bool PcmOsc::AdvanceLane(size_t lane, PcmOscLaneState& laneState, PcmOscRenderBuffer& buffer,
                                std::optional<uint32_t> currentBlock, StreamingManager* streaming)
{
    // A lane started in this block counts as playing and consumes nothing. Without a context,
    // currentBlock is empty and never equals startBlock.
    if (laneState.startBlock[lane] == currentBlock)
        return true;

    const uint32_t position = buffer.playPosition[lane];
    StreamingBuffer* stream = buffer.stream[lane];
    // Consumption begins only once playback has passed the frames the start cache supplied.
    if (stream != nullptr && streaming != nullptr && position > buffer.framesAvailable[lane])
    {
        // Counting resumes from the last consumed position, or from the end of the cached frames
        // the first time.
        const uint32_t from = laneState.lastStreamedFrame[lane] != 0 ? laneState.lastStreamedFrame[lane]
                                                                     : buffer.framesAvailable[lane];
        // A one-shot read past end + 1 consumes nothing more.
        const bool pastEnd = buffer.oneShot[lane] &&
                             static_cast<uint64_t>(position) > static_cast<uint64_t>(buffer.end[lane]) + 1;
        if (!pastEnd && position > from && laneState.dataSource[lane] != nullptr)
        {
            // GetStreamBytes, with the frame size the lane took at its start.
            const int64_t bytes = static_cast<int64_t>(laneState.frameBytes[lane]) * (position - from);
            streaming->ConsumeBuffer(
                stream, static_cast<int32_t>(std::min<int64_t>(bytes, std::numeric_limits<int32_t>::max())));
            laneState.lastStreamedFrame[lane] = position;
        }
    }
    // True while the lane has not finished playing.
    return !IsLaneFinished(buffer, buffer.playPosition, static_cast<int32_t>(lane));
}

IntLanes PcmOsc::AdvanceStreaming(SoundingVoiceVector& voices, PcmOscLaneState& laneState,
                                  PcmOscRenderBuffer& buffer)
{
    // The voice of each lane that plays.
    std::array<Voice*, 4> playing{};
    // The first playing lane's voice stands for the vector when the shared modulations are read.
    Voice* first = nullptr;
    for (size_t lane = 0; lane < playing.size(); ++lane)
        if (buffer.data[lane] != nullptr)
        {
            playing[lane] = voices.GetVoice(static_cast<int32_t>(lane));
            if (first == nullptr)
                first = playing[lane];
        }
    IntLanes sounding{};
    // With no lane holding data, every lane reports 0.
    if (first == nullptr)
        return sounding;

    // The offset's modulations, the engine's block and its streaming manager are the vector's: looked
    // up once for its four lanes.
    UpdateLanePitches(playing, laneState, frequencyOffset.GetModulatedFloatValues(first->GetVoiceVector()));
    EngineContext* context = EngineContextOf(GetObjectTree());
    const std::optional<uint32_t> currentBlock = CurrentBlockOf(context);
    StreamingManager* streaming = StreamingManagerOf(context);
    for (size_t lane = 0; lane < playing.size(); ++lane)
        if (playing[lane] != nullptr)
            sounding[lane] = AdvanceLane(lane, laneState, buffer, currentBlock, streaming) ? -1 : 0;
    return sounding;
}

// Single-lane form of AdvanceStreaming: a lane without data reports false, and only this lane's
// pitch is updated.
bool PcmOsc::AdvanceStreamingLane(Voice& voice, PcmOscLaneState& laneState, PcmOscRenderBuffer& buffer)
{
    const size_t lane = LaneIndex(voice.GetLane());
    if (buffer.data[lane] == nullptr)
        return false;
    UpdateLanePitch(voice, lane, laneState, false,
                    frequencyOffset.GetModulatedFloatValues(voice.GetVoiceVector())[lane]);
    EngineContext* context = EngineContextOf(GetObjectTree());
    return AdvanceLane(lane, laneState, buffer, CurrentBlockOf(context), StreamingManagerOf(context));
}

//==============================================================================
void PcmOsc::ReleaseLane(EngineContext* context, PcmOscLaneState& laneState, PcmOscRenderBuffer& buffer,
                         int32_t lane)
{
    const size_t index = LaneIndex(lane);
    // Posted before the source is forgotten; buffer.data is left as it is, unlike ClearLaneData.
    PostStartCacheRelease(context, index, laneState);
    laneState.dataSource[index] = nullptr;
    ReturnStream(context, index, buffer);
}

void PcmOsc::DropLaneSamples(PcmOscLaneState& laneState, PcmOscRenderBuffer& buffer)
{
    // Every lane gives back its start cache and stream, whether or not it plays.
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

void PcmOsc::StopLane(Voice& voice, PcmOscLaneState& laneState, PcmOscRenderBuffer& buffer, int32_t lane)
{
    // StopLane also gives back the note's wave-sequence block, which ClearLane keeps.
    ClearLaneData(LaneIndex(lane), laneState, buffer);
    if (NoteBlockOf(voice) != nullptr)
        ReleaseWaveSequenceBlock(voice);
}

// Posts no start-cache release; callers that held one call PostStartCacheRelease first.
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
    // Cleared even without a manager, so the lane never points at a stream after this.
    buffer.stream[lane] = nullptr;
}

void PcmOsc::PostStartCacheRelease(EngineContext* context, size_t lane, PcmOscLaneState& laneState)
{
    SampleDataSourceBase* source = laneState.dataSource[lane];
    // Posts only when the start held a cache and the source is still known; the flag is cleared
    // either way, so a second call posts nothing.
    if (laneState.startCacheHeld[lane] && source != nullptr)
    {
        // Frame and reverse are captured by value, so the release names the frame the acquire used
        // even if the lane restarts before the edit runs.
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
    // The block goes back to the pool under the performance's transition slot only for a
    // ProgramVoice whose patch belongs to a TrackPerformance; otherwise nothing is released.
    WaveSequencerSubRateParams* block = NoteBlockOf(voice);
    auto* programVoice = dynamic_cast<ProgramVoice*>(&voice);
    ProgramPatchBase* patch = programVoice != nullptr ? programVoice->GetPatch() : nullptr;
    auto* performance = patch != nullptr ? dynamic_cast<TrackPerformance*>(patch->GetPerformance()) : nullptr;
    WaveSequencerSubRateParamsPool* pool = WaveSequencerSubRateParamsPoolOf(GetObjectTree());
    if (block != nullptr && performance != nullptr && pool != nullptr)
        pool->Release(performance->GetTransitionSlot(), block);
}

} // namespace Corvane
