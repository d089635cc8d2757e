/*
 * Turns a voice's pitch into the phase increment of a sample oscillator lane, and looks after the
 * oscillator's multisample set and its stored form. Every pitch update, whether for one voice
 * (UpdatePitch, UpdateLanePitch) or for the lanes of a vector (UpdateLanePitches), runs through
 * UpdatePitchOf. That function sums the lane's offsets in 1/65536 semitone, looks up an 8.24
 * ratio, scales it to a 6.26 increment with a per-block slope, and caches both against the last
 * pitch seen. The sample-start methods only acquire once and release only after an acquire,
 * guarded by sampleStartsAcquired.
 */
#include "VoiceComponents/PcmOsc/PcmOsc.h"

#include "Bank/PCM/MultiSampleSetVelocityZoneBase.h"
#include "Parameter/Descriptors/Pitch/PitchRatio.h"
#include "Parameter/Static/SharedDescriptors.h"
#include "Parameter/Static/VoiceDescriptors.h"
#include "SubRate/Components/PitchMod/PitchModBase.h"
#include "SubRate/Modulation/Modulators/Voice.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Corvane
{

namespace
{

// Pitches are held in 1/65536 semitone, so one semitone is 65536 units.
constexpr double semitoneUnit = 65536.0;
// Key 69 is where the pitch term of an offset is zero.
constexpr int32_t restingKey = 69;
/** 1/65536 semitone per octave. */
constexpr double octaveUnits = 786432.0;
/** ln 2 / 12 as the fixed-point factor the slope uses, over 2^30. */
constexpr double semitoneLogFactor = 62021759.0 / 1073741824.0;
// 1.0 in the 6.26 increment format.
constexpr double unityIncrement = 67108864.0; // 2^26
// 440 Hz expressed in tenths of Hz, the unit of the frequency offset.
constexpr double referenceTenthsOfHz = 4400.0;

// Casts after clamping, so the fraction is truncated toward zero; for example 3e9 gives 2147483647
// and -2.7 gives -2.
int32_t SaturateToInt32(double value)
{
    // NaN is the only value that compares unequal to itself.
    if (!(value == value)) // not a number
        return 0;
    return static_cast<int32_t>(std::clamp(value, static_cast<double>(std::numeric_limits<int32_t>::min()),
                                           static_cast<double>(std::numeric_limits<int32_t>::max())));
}

/** The 8.24 ratio a lane plays a pitch offset at. */
uint32_t LaneRatio(const PitchScaleTable& ratios, int32_t pitchOffset)
{
    // The cap keeps ratio * 4 within 32 bits: 0x0FFFFFFF * 4 is 0x3FFFFFFC.
    return std::min(static_cast<uint32_t>(ratios.Scale(pitchOffset)), PcmOsc::maxRatio);
}

/** The per-block slope of the increment at that ratio for a pitch slope in 16.16 semitones. */
int32_t RatioSlopeToIncrementSlope(uint32_t ratio, int32_t pitchSlope)
{
    // A zero slope returns at once and skips the double arithmetic.
    if (pitchSlope == 0)
        return 0;
    // The ratio changes by ratio * ln 2 / 12 per semitone, and the increment is ratio * 4, so the
    // slope carries the same factor 4.
    return SaturateToInt32(static_cast<double>(ratio) * static_cast<double>(pitchSlope) * semitoneLogFactor *
                           4.0);
}

/** The pitch update of one lane, for a lane on its own and for the lanes of a vector. */
inline void UpdatePitchOf(const PitchScaleTable& ratios, Voice& voice, size_t lane,
                          PcmOscLaneState& laneState, bool force, float frequencyOffsetValue)
{
    // Without a pitch state the lane sits at the resting key, which adds nothing to the offset.
    const float current = laneState.pitch != nullptr ? laneState.pitch->currentPitch[lane] : 69.0f;
    // The float comparison is exact, so any change of pitch recomputes the increment, and an
    // unchanged pitch reuses the cache.
    if (force || current != laneState.lastPitch[lane])
    {
        // For a fixed-pitch lane this cancels key tracking. With note 72 and original key 60, the
        // pitch term gives +3 semitones and the correction -12, so the lane plays as key 60
        // whatever the note.
        const int64_t correction =
            laneState.fixedPitch[lane]
                ? (static_cast<int64_t>(laneState.originalKey[lane]) - voice.GetNoteNumber()) * 65536
                : 0;
        // The sum is formed in double so that the int32 parts cannot overflow before
        // SaturateToInt32 clamps them.
        const double p = static_cast<double>(laneState.overridePitchOffset[lane]) + laneState.detune[lane] +
                         laneState.sampleBasePitch[lane] +
                         (static_cast<double>(current) - restingKey) * semitoneUnit +
                         static_cast<double>(correction);
        const int32_t offset = SaturateToInt32(p);
        const float slope = laneState.pitch != nullptr ? laneState.pitch->currentSlope[lane] : 0.0f;
        // The increment and its slope share the ratio: one table lookup for both.
        const uint32_t ratio = LaneRatio(ratios, offset);
        // Times 4 turns the 8.24 ratio into a 6.26 increment.
        laneState.cachedIncrement[lane] = ratio * 4u;
        // Without a slope, as mostly, there is nothing to scale.
        laneState.cachedSlope[lane] =
            slope == 0.0f ? 0
                          : RatioSlopeToIncrementSlope(
                                ratio, SaturateToInt32(static_cast<double>(slope) * semitoneUnit));
        // A forced update, as at a start, never marks the lane as pitch-modulated, even when its
        // slope is nonzero.
        laneState.pitchModulatedMask[lane] = laneState.cachedSlope[lane] != 0 && !force ? -1 : 0;
        // Recording the pitch here lets the next block with the same pitch take the else branch.
        laneState.lastPitch[lane] = current;
    }
    else
        laneState.pitchModulatedMask[lane] = 0;

    // Most lanes play without an offset, which leaves the increment as it is.
    laneState.increment[lane] =
        frequencyOffsetValue == 0.0f
            ? laneState.cachedIncrement[lane]
            : PcmOsc::AddFrequencyOffset(laneState.cachedIncrement[lane], laneState.sampleBasePitch[lane],
                                         frequencyOffsetValue);
}

} // namespace

// The multisample set becomes a child object, and both parameters start at 0.
PcmOsc::PcmOsc(const char* name)
    : StorableServerObject(name)
{
    AddChild(&multiSampleSet);
    AddParameter(frequencyOffset, "Frequency Offset", &VoiceDescriptors::Get().frequencyOffset, Value(0));
    AddParameter(useAlternateOffset, "Use Alternate Offset", &SharedDescriptors::Get().boolModulatable,
                 Value(0));
}

void PcmOsc::WriteToMessage(ZelmProtocolMessage::PcmOsc& message)
{
    multiSampleSet.WriteToMessage(*message.mutable_multi_sample_set());
    frequencyOffset.CopyToFloatParameterMessage(*message.mutable_frequency_offset_hz());
    useAlternateOffset.CopyToBoolParameterMessage(*message.mutable_use_alternate_offset());
}

void PcmOsc::ReadFromMessage(const ZelmProtocolMessage::PcmOsc& message)
{
    multiSampleSet.ReadFromMessage(message.multi_sample_set());
    frequencyOffset.CopyFromFloatParameterMessage(message.frequency_offset_hz());
    useAlternateOffset.CopyFromBoolParameterMessage(message.use_alternate_offset());
}

// Once acquired, later calls return at once, even when forced, until ReleaseSampleStarts clears
// the flag.
void PcmOsc::AcquireSampleStarts(PoolObject::LoadStatusListener* owner, bool force)
{
    if (sampleStartsAcquired)
        return;
    AcquireSetSampleStarts(multiSampleSet, owner, force);
    sampleStartsAcquired = true;
}

// A release without a prior acquire does nothing, so acquire and release stay paired.
void PcmOsc::ReleaseSampleStarts()
{
    if (!sampleStartsAcquired)
        return;
    ReleaseSetSampleStarts(multiSampleSet);
    sampleStartsAcquired = false;
}

void PcmOsc::DropSampleReferences()
{
    multiSampleSet.DetachMultiSamples();
}

void PcmOsc::RefreshSamples()
{
    multiSampleSet.ResolveMultiSamplesAgain();
}

// The una corda flag picks the set through the virtual GetLaneSet; here it always resolves to the
// one set.
MultiSampleSetVelocityZoneBase* PcmOsc::GetLaneZone(const PcmOscLaneState& laneState, int32_t lane)
{
    return GetSetLaneZone(GetLaneSet(laneState.unaCorda[LaneIndex(lane)]), laneState, lane);
}

MultiSampleSet& PcmOsc::GetLaneSet(bool)
{
    return multiSampleSet;
}

// Unless forced, a set that needs no sample starts is skipped entirely. Missing layers and layers
// without a typed zone are skipped in either case.
void PcmOsc::AcquireSetSampleStarts(MultiSampleSet& set, PoolObject::LoadStatusListener* owner, bool force)
{
    if (!force && !set.NeedsSampleStarts())
        return;
    DynamicMultiSampleSetVelocityZoneList& layers = set.GetVelocityLayers();
    for (int32_t i = 0; i < layers.GetNumChildren(); ++i)
        if (DynamicMultiSampleSetVelocityZone* layer = layers.GetLayer(i))
            if (MultiSampleSetVelocityZoneBase* zone = layer->GetTypedObject();
                zone != nullptr && (force || zone->NeedsSampleStarts()))
                zone->AcquireSampleStarts(owner, force);
}

// Uses the same unforced tests as the acquire, on both the set and each zone.
void PcmOsc::ReleaseSetSampleStarts(MultiSampleSet& set)
{
    if (!set.NeedsSampleStarts())
        return;
    DynamicMultiSampleSetVelocityZoneList& layers = set.GetVelocityLayers();
    for (int32_t i = 0; i < layers.GetNumChildren(); ++i)
        if (DynamicMultiSampleSetVelocityZone* layer = layers.GetLayer(i))
            if (MultiSampleSetVelocityZoneBase* zone = layer->GetTypedObject();
                zone != nullptr && zone->NeedsSampleStarts())
                zone->ReleaseSampleStarts();
}

// Returns null when the lane's zone index has no layer.
MultiSampleSetVelocityZoneBase* PcmOsc::GetSetLaneZone(MultiSampleSet& set, const PcmOscLaneState& laneState,
                                                       int32_t lane)
{
    DynamicMultiSampleSetVelocityZone* layer =
        set.GetVelocityLayers().GetLayer(laneState.zoneIndex[LaneIndex(lane)]);
    return layer != nullptr ? layer->GetTypedObject() : nullptr;
}

//==============================================================================
int32_t PcmOsc::GetLookupKey(float lookupPitch, const PcmOscInitOverrides* overrides)
{
    // The overrides are added in semitones: tune in cents times 0.01, octave times 12. For
    // example, pitch 60.7 with tune 50 gives 61.2, which is key 61.
    double pitch = lookupPitch;
    if (overrides != nullptr)
        pitch += static_cast<double>(overrides->pitchLaneOffset) +
                 static_cast<double>(overrides->tune) * 0.01 + overrides->octave * 12.0 +
                 overrides->transpose;
    // The floor both ways, so that pitches just below 0 give a negative key and never key 0; a
    // pitch that is not a number finds no key.
    if (!(pitch == pitch))
        return -1;
    // A pitch of -0.3 gives key -1; casting it directly would have truncated it to 0.
    return SaturateToInt32(std::floor(pitch));
}

// For example, octave 1, transpose -2 and tune 50 give 10.5 semitones, which is 688128.
int32_t PcmOsc::GetOverridePitchOffset(int32_t octave, int32_t transpose, float tuneCents)
{
    const double semitones =
        static_cast<double>(octave) * 12.0 + transpose + static_cast<double>(tuneCents) * 0.01;
    return SaturateToInt32(semitones * semitoneUnit);
}

// Key 69 minus the original key sets the sample's native rate. Original key 60 with no offsets
// gives 9 * 65536 = 589824, and at key 60 this cancels the pitch term exactly. The zone tune's
// integer division truncates toward zero.
int32_t PcmOsc::GetSampleBasePitch(int32_t dataPitchOffset, int32_t zoneTuneThousandths, int32_t originalKey)
{
    const int64_t pitch = static_cast<int64_t>(dataPitchOffset) +
                          static_cast<int64_t>(zoneTuneThousandths) * 65536 / 1000 -
                          static_cast<int64_t>(originalKey) * 65536 + int64_t{restingKey} * 65536;
    return SaturateToInt32(static_cast<double>(pitch));
}

// For example, 50 cents gives 32768 and -1 cent gives -655.
int32_t PcmOsc::GetDetuneOffset(int32_t cents)
{
    return static_cast<int32_t>(static_cast<int64_t>(cents) * 65536 / 100);
}

// Uses the same table and cap as the lane updates.
uint32_t PcmOsc::PitchToIncrement(int32_t pitchOffset)
{
    return LaneRatio(PitchOffsetRatios(), pitchOffset) * 4u;
}

int32_t PcmOsc::PitchSlopeToIncrementSlope(int32_t pitchOffset, int32_t pitchSlope)
{
    return RatioSlopeToIncrementSlope(LaneRatio(PitchOffsetRatios(), pitchOffset), pitchSlope);
}

// Zero or NaN returns the increment unchanged. With base pitch 0 and 4400 tenths of Hz, one unity
// increment (2^26) is added. A negative offset can pull the sum down to 0 but never below it.
uint32_t PcmOsc::AddFrequencyOffset(uint32_t increment, int32_t sampleBasePitch, float tenthsOfHz)
{
    if (tenthsOfHz == 0.0f || !(tenthsOfHz == tenthsOfHz))
        return increment;
    const double added = std::exp2(static_cast<double>(sampleBasePitch) / octaveUnits) *
                         static_cast<double>(tenthsOfHz) / referenceTenthsOfHz * unityIncrement;
    const double sum = static_cast<double>(increment) + added;
    return static_cast<uint32_t>(
        std::clamp(sum, 0.0, static_cast<double>(std::numeric_limits<uint32_t>::max())));
}

// The frequency offset is read from the modulated values of the voice's vector at the voice's
// lane.
void PcmOsc::UpdatePitch(Voice& voice, PcmOscLaneState& laneState, bool force)
{
    const size_t lane = LaneIndex(voice.GetLane());
    UpdateLanePitch(voice, lane, laneState, force,
                    frequencyOffset.GetModulatedFloatValues(voice.GetVoiceVector())[lane]);
}

void PcmOsc::UpdateLanePitch(Voice& voice, size_t lane, PcmOscLaneState& laneState, bool force,
                             float frequencyOffsetValue)
{
    UpdatePitchOf(PitchOffsetRatios(), voice, lane, laneState, force, frequencyOffsetValue);
}

// The table is looked up once for the whole vector. Lanes without a voice are skipped, and no lane
// update here is forced.
void PcmOsc::UpdateLanePitches(const std::array<Voice*, 4>& voices, PcmOscLaneState& laneState,
                               const FloatLanes& frequencyOffsetValues)
{
    const PitchScaleTable& ratios = PitchOffsetRatios();
    for (size_t lane = 0; lane < voices.size(); ++lane)
        if (voices[lane] != nullptr)
            UpdatePitchOf(ratios, *voices[lane], lane, laneState, false, frequencyOffsetValues[lane]);
}

} // namespace Corvane
