#pragma once

#include "Bank/PCM/MultiSampleSet.h"
#include "Object/Loading/PoolObject.h"
#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Objects/IntParameter.h"
#include "SubRate/Components/PcmOsc/PcmOsc.pb.h"
#include "SubRate/Components/PcmOsc/PcmOscInitOverrides.h"

#include <array>
#include <cstdint>
#include <optional>

namespace Corvane
{

class EngineContext;
class MultiSampleKeyZoneBase;
class MultiSampleSetVelocityZoneBase;
class SampleBase;
class SampleDataSourceBase;
class SoundingVoiceVector;
class StreamingBuffer;
class StreamingManager;
class Voice;
struct VoicePitchState;

/** The pitch part of a sample oscillator's lanes, one lane per voice of a vector, kept by the voice's
    patch. Pitches are in 1/65536 semitone, ratios in 8.24 and phase increments in 6.26 fixed point.
*/
struct alignas(16) PcmOscLaneState
{
    /** The voices' pitch state, whose current pitch and slope the lanes follow. */
    const VoicePitchState* pitch = nullptr;
    std::array<float, 4> lastPitch{};
    std::array<uint8_t, 4> zoneIndex{};
    std::array<uint8_t, 4> velocity{};
    std::array<uint8_t, 4> originalKey{};
    std::array<bool, 4> fixedPitch{};
    std::array<int32_t, 4> sampleBasePitch{};
    std::array<int32_t, 4> overridePitchOffset{};
    std::array<int32_t, 4> detune{};
    /** The cached increment and its per-block slope for the last pitch. */
    std::array<uint32_t, 4> cachedIncrement{};
    std::array<int32_t, 4> cachedSlope{};
    std::array<uint32_t, 4> increment{};
    std::array<uint32_t, 4> previousIncrement{};
    /** -1 where the increment follows a pitch slope in this block. */
    IntLanes pitchModulatedMask{};

    /** What the lanes play: the sample's data source, the start frame and its direction, the last
        frame reported to the streaming manager, the block the lane started in, whether the lane
        holds a start cache, and whether it plays both channels of a stereo sample.
    */
    std::array<SampleDataSourceBase*, 4> dataSource{};
    std::array<uint32_t, 4> startFrame{};
    std::array<bool, 4> reverse{};
    std::array<uint32_t, 4> lastStreamedFrame{};
    std::array<uint32_t, 4> startBlock{};
    std::array<bool, 4> startCacheHeld{};
    std::array<bool, 4> originalStereo{};
    /** What the lane's sample and data source fix while the lane plays them, for the work of every
        block: the bytes per frame, the sample, whether the source has two channels, and the boost.
    */
    std::array<int32_t, 4> frameBytes{};
    std::array<const SampleBase*, 4> sample{};
    std::array<bool, 4> stereoSource{};
    std::array<bool, 4> boosted{};
    /** Lanes that play the piano oscillator's una corda set; the plain oscillator ignores it. */
    std::array<bool, 4> unaCorda{};
};

/** What the renderer of a voice model reads of a sample oscillator's lanes. Frames count from the
    lane's start frame; the renderer writes each lane's play position back.
*/
struct alignas(16) PcmOscRenderBuffer
{
    std::array<const uint8_t*, 4> data{};
    /** Frames of the start cache from the start frame on. */
    std::array<uint32_t, 4> framesAvailable{};
    std::array<int32_t, 4> loopStart{};
    std::array<uint32_t, 4> end{};
    /** 0 for a one-shot sample. */
    std::array<uint32_t, 4> loopLength{};
    std::array<float, 4> loopPitchRatio{};
    std::array<bool, 4> oneShot{};
    std::array<bool, 4> waveSequence{};
    std::array<bool, 4> perChannelDecoding{};
    std::array<int32_t, 4> channelSelect{};
    std::array<float, 4> gain0{};
    std::array<float, 4> gain1{};
    std::array<uint16_t, 4> coefficient{};
    /** Per channel: the data's two decoder values, then the start offset's two. */
    std::array<std::array<int16_t, 8>, 4> decoderValues{};
    std::array<int32_t, 4> bytesPerSample{};
    std::array<StreamingBuffer*, 4> stream{};
    std::array<uint32_t, 4> playPosition{};
};

/** The sample-playback oscillator of a voice model: the multisample set it plays, a linear
    frequency offset and the switch between its zones' two start offsets, and the pitch arithmetic of
    its lanes. Its stored form is the "PcmOsc" message; the second set of the message belongs to the
    piano's oscillator.
*/
class PcmOsc : public StorableServerObject<ZelmProtocolMessage::PcmOsc, ServerObject, false>
{
public:
    explicit PcmOsc(const char* name);

    void WriteToMessage(ZelmProtocolMessage::PcmOsc& message) override;

    /** An absent part reads as its default: an empty set, no offset, the usual start offset. */
    void ReadFromMessage(const ZelmProtocolMessage::PcmOsc& message) override;

    /** Once: the layers whose zones need sample starts take them for the owner; forced, every layer
        does, even when the set needs none.
    */
    virtual void AcquireSampleStarts(PoolObject::LoadStatusListener* owner, bool force);

    /** Once acquired: the layers that took sample starts give them back. */
    virtual void ReleaseSampleStarts();

    /** While a sample bank goes or sample data changes: the layers let go of their multisamples and
        of the starts held on them (MultiSampleSet::DetachMultiSamples). The voice model's hook that
        drops its sample references calls it, after DropLaneSamples for its lanes.
    */
    virtual void DropSampleReferences();

    /** Afterwards: the layers resolve their multisamples anew and take their starts again for the
        patch that plays them.
    */
    virtual void RefreshSamples();

    /** The velocity layer at the lane's zone index in the set of its una corda flag, or null. */
    MultiSampleSetVelocityZoneBase* GetLaneZone(const PcmOscLaneState& laneState, int32_t lane);

    /** The set that lanes with the una corda flag set or clear play; this oscillator has only one. */
    virtual MultiSampleSet& GetLaneSet(bool unaCorda);

    //==============================================================================
    /** Starts the voice's lane from the velocity layer at its zone index: a multisample layer plays
        its multisample, a wave-sequence layer the first step of its sequence. True when the lane
        plays; else the lane is left cleared.
    */
    bool StartVoice(Voice& voice, PcmOscLaneState& laneState, PcmOscRenderBuffer& buffer, float lookupPitch,
                    float gain);

    /** Starts the lane anew as a step asks: the previous sample's start cache and stream are let go
        first. True when the lane plays; else the lane is left cleared.
    */
    bool StartVoiceWithOverrides(Voice& voice, PcmOscLaneState& laneState, PcmOscRenderBuffer& buffer,
                                 float lookupPitch, const PcmOscInitOverrides& overrides);

    /** The common start: the key zone of the lookup key, its sample's data from the start cache and
        a stream for the rest, pitch, loop and gains. False when the lane cannot play.
    */
    bool StartSample(Voice& voice, PcmOscLaneState& laneState, PcmOscRenderBuffer& buffer, float lookupPitch,
                     float gain, MultiSampleBase* multiSample, MultiSampleSetVelocityZoneBase& zone,
                     const PcmOscInitOverrides* overrides);

    /** The lane's two output gains for another lookup pitch, multisample or gain, the sample playing
        on; false (nothing changed) without a layer, multisample, key zone or sample.
    */
    bool UpdateLaneGains(Voice& voice, PcmOscLaneState& laneState, PcmOscRenderBuffer& buffer,
                         float lookupPitch, MultiSampleBase* multiSample, float gain);

    /** UpdateLaneGains for each lane of the vector that has a voice, with the lookup pitch,
        multisample and gain of the voice's lane; -1 for the lanes whose gains it set.
    */
    IntLanes UpdateGains(SoundingVoiceVector& voices, PcmOscLaneState& laneState, PcmOscRenderBuffer& buffer,
                         const FloatLanes& lookupPitches, const std::array<MultiSampleBase*, 4>& multiSamples,
                         const FloatLanes& gains);

    /** Per lane of the vector, -1 while its sample sounds; reports what streaming lanes consumed. */
    IntLanes AdvanceStreaming(SoundingVoiceVector& voices, PcmOscLaneState& laneState,
                              PcmOscRenderBuffer& buffer);
    bool AdvanceStreamingLane(Voice& voice, PcmOscLaneState& laneState, PcmOscRenderBuffer& buffer);

    /** A one-shot sample whose play position reached its end, unless a wave sequence drives it. */
    static bool IsLaneFinished(const PcmOscRenderBuffer& buffer, const std::array<uint32_t, 4>& positions,
                               int32_t lane)
    {
        const size_t index = LaneIndex(lane);
        return buffer.oneShot[index] && positions[index] >= buffer.end[index] && !buffer.waveSequence[index];
    }

    /** Lets the lane's start cache go (as an edit), and its data and stream. */
    void ReleaseLane(EngineContext* context, PcmOscLaneState& laneState, PcmOscRenderBuffer& buffer,
                     int32_t lane);

    /** Lets the data and streams of all four lanes go, and their start caches as edits, which find
        nothing to give back once the bank has gone. While the lanes do not run.
    */
    void DropLaneSamples(PcmOscLaneState& laneState, PcmOscRenderBuffer& buffer);

    /** Lets the lane's data and stream go. */
    void ClearLane(Voice& voice, PcmOscLaneState& laneState, PcmOscRenderBuffer& buffer);

    /** As ClearLane, and gives the note's wave-sequence block back. */
    void StopLane(Voice& voice, PcmOscLaneState& laneState, PcmOscRenderBuffer& buffer, int32_t lane);

    /** The 16-bit coefficient of lanes whose product plays the bank that way. */
    static constexpr uint16_t stereoCoefficient = 27053;

    //==============================================================================
    /** Recomputes the lane's phase increment: from the cache while the voice's pitch stays, else
        anew (always when forced); then adds the lane's "Frequency Offset".
    */
    void UpdatePitch(Voice& voice, PcmOscLaneState& laneState, bool force);

    /** The key a start looks its key zone up with: the floor of the lookup pitch, with overrides
        plus their pitch-lane offset, tune, octave and transpose. Pitches below 0 give keys below 0.
    */
    static int32_t GetLookupKey(float lookupPitch, const PcmOscInitOverrides* overrides);

    /** Octave x 12 + transpose + tune / 100 in 1/65536 semitone, saturating at both ends. */
    static int32_t GetOverridePitchOffset(int32_t octave, int32_t transpose, float tuneCents);

    /** The sample's pitch relative to A 440: the data's own offset (1/65536 semitone), the key
        zone's tune (thousandths of a semitone) and its original key.
    */
    static int32_t GetSampleBasePitch(int32_t dataPitchOffset, int32_t zoneTuneThousandths,
                                      int32_t originalKey);

    /** A velocity zone's detune in cents, in 1/65536 semitone, truncated toward 0. */
    static int32_t GetDetuneOffset(int32_t cents);

    /** The increment of a pitch offset P (1/65536 semitone): its 8.24 ratio, at most 0x0FFFFFFF,
        times 4; and its per-block slope for a pitch slope in 16.16 semitones, saturating.
    */
    static uint32_t PitchToIncrement(int32_t pitchOffset);
    static int32_t PitchSlopeToIncrementSlope(int32_t pitchOffset, int32_t pitchSlope);

    /** The increment with a linear frequency offset of f tenths of Hz, relative to 440 Hz at the
        sample's base pitch; saturating at both ends of 32 bits.
    */
    static uint32_t AddFrequencyOffset(uint32_t increment, int32_t sampleBasePitch, float tenthsOfHz);

    /** The largest 8.24 ratio a lane plays at. */
    static constexpr uint32_t maxRatio = 0x0FFFFFFF;

    //==============================================================================
    MultiSampleSet& GetMultiSampleSet() { return multiSampleSet; }
    IntParameter& GetFrequencyOffsetParameter() { return frequencyOffset; }
    BoolParameter& GetUseAlternateOffsetParameter() { return useAlternateOffset; }
    bool HasSampleStartsAcquired() const { return sampleStartsAcquired; }

protected:
    /** The layers of the set whose zones need sample starts take them (every layer when forced);
        the release gives back what the same test took.
    */
    static void AcquireSetSampleStarts(MultiSampleSet& set, PoolObject::LoadStatusListener* owner,
                                       bool force);
    static void ReleaseSetSampleStarts(MultiSampleSet& set);

    /** The velocity layer of the set at the lane's zone index, or null. */
    static MultiSampleSetVelocityZoneBase* GetSetLaneZone(MultiSampleSet& set,
                                                          const PcmOscLaneState& laneState, int32_t lane);

    bool sampleStartsAcquired = false;

private:
    /** What the gains take of a key zone's sample: its data source, whether that has two channels,
        and the sample's boost.
    */
    struct GainSample
    {
        const SampleDataSourceBase* source = nullptr;
        bool stereo = false;
        bool boosted = false;
    };
    static GainSample GetGainSample(SampleBase& sample);

    /** Steps 13 and 15 of a start: the layer's gains for the key zone, the channel choice and the
        data's channel gains.
    */
    static void SetLaneGains(PcmOscLaneState& laneState, PcmOscRenderBuffer& buffer, size_t lane,
                             MultiSampleSetVelocityZoneBase& zone, MultiSampleKeyZoneBase& keyZone,
                             const GainSample& sample, float gain, bool keepSecondForMono);
    void ClearLaneData(size_t lane, PcmOscLaneState& laneState, PcmOscRenderBuffer& buffer);
    static void ReturnStream(EngineContext* context, size_t lane, PcmOscRenderBuffer& buffer);
    static void PostStartCacheRelease(EngineContext* context, size_t lane, PcmOscLaneState& laneState);
    void ReleaseWaveSequenceBlock(Voice& voice);

    /** UpdatePitch with the voice's lane index and its "Frequency Offset" in hand, which a vector's
        lanes look up once for all four; and, not forced, for the vector's lanes that have a voice.
    */
    static void UpdateLanePitch(Voice& voice, size_t lane, PcmOscLaneState& laneState, bool force,
                                float frequencyOffsetValue);
    static void UpdateLanePitches(const std::array<Voice*, 4>& voices, PcmOscLaneState& laneState,
                                  const FloatLanes& frequencyOffsetValues);

    /** The streaming part of AdvanceStreamingLane, the pitch updated, with the engine's current block
        (none without an engine context) and its streaming manager in hand.
    */
    static bool AdvanceLane(size_t lane, PcmOscLaneState& laneState, PcmOscRenderBuffer& buffer,
                            std::optional<uint32_t> currentBlock, StreamingManager* streaming);

    /** UpdateLaneGains with the lane's layer found. */
    static bool SetLaneGainsForKey(PcmOscLaneState& laneState, PcmOscRenderBuffer& buffer, size_t lane,
                                   MultiSampleSetVelocityZoneBase* zone, float lookupPitch,
                                   MultiSampleBase* multiSample, float gain);

    MultiSampleSet multiSampleSet;
    IntParameter frequencyOffset;
    BoolParameter useAlternateOffset;
};

} // namespace Corvane
