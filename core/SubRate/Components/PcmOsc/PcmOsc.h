#pragma once

#include "Bank/PCM/MultiSampleSet.h"
#include "Object/Loading/PoolObject.h"
#include "Object/StorableServerObject.h"
#include "Parameter/IntParameter.h"
#include "SubRate/Components/PcmOsc/PcmOsc.pb.h"
#include "SubRate/Components/PcmOsc/PcmOscInitOverrides.h"

#include <cstdint>

namespace Corvane
{

class MultiSampleSetVelocityZoneBase;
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

    /** The velocity layer at the lane's zone index, or null. */
    virtual MultiSampleSetVelocityZoneBase* GetLaneZone(const PcmOscLaneState& laneState, int32_t lane);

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

private:
    MultiSampleSet multiSampleSet;
    IntParameter frequencyOffset;
    BoolParameter useAlternateOffset;
    bool sampleStartsAcquired = false;
};

} // namespace Corvane
