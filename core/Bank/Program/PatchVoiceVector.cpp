/*
 * Carries a patch's share of a voice vector: a fixed number of lanes, each with its voice, note
 * data, random draws and smoothed layer value. It also answers the queries that the voice model
 * makes through the SoundingVoiceVector interface. Each query reaches the patch's program and its
 * sounding track data when both exist; otherwise it falls back to the base class answer or a
 * neutral value. Voices are placed, removed and moved between vectors here, and each voice's
 * vector and lane are kept in step with the vector's voice array. ResetSharedState clears the
 * per-use state before the vector is used again.
 */
#include "Bank/Program/PatchVoiceVector.h"

#include "Bank/Program/Program.h"
#include "Bank/Program/ProgramPatchBase.h"
#include "Bank/Program/Voices/ProgramVoice.h"
#include "Bank/Track/SoundingInstrumentTrackData.h"
#include "Bank/Track/Track.h"
#include "Bank/Voices/TimbreVoiceAllocator.h"
#include "Object/ObjectServices.h"
#include "Object/Product/SystemPreferencesSource.h"
#include "Parameter/Signal/RandomSeed.h"
#include "Parameter/Signal/SeedSource.h"

#include <cmath>

namespace Corvane
{

namespace
{

/** The rate at which a layer value follows a target that moved by d. */
float LayerRate(float d)
{
    // Larger jumps are followed faster: a move of 1.5 gives 0.031744 of the remaining distance per
    // update, 4 gives 0.1719 and 10 gives 0.75.
    if (d <= 2.0f)
        return 0.031744f;
    return d <= 6.0f ? 0.1719f : 0.75f;
}

} // namespace

PatchVoiceVector::PatchVoiceVector()
{
    // Every lane starts at restingPitch, as ResetSharedState restores it.
    noteValues.fill(restingPitch);
    randomState = SeedSource::Take(&randomState);
    // Each lane's seed follows from the one before, so that the four lanes never run in step.
    uint32_t seed = SeedSource::Take(&laneSeeds);
    for (uint32_t& laneSeed : laneSeeds)
    {
        laneSeed = seed;
        // Unsigned arithmetic wraps modulo 2^32; e.g. seed 1 gives the next lane ~5, which is
        // 0xFFFFFFFA.
        seed = ~(5u * seed);
    }
}

uint32_t PatchVoiceVector::NextRandom()
{
    // Every call advances one shared state, so the lanes draw in turn from a single sequence.
    randomState = RandomSeed::Advance(randomState);
    return randomState;
}

void PatchVoiceVector::DrawLaneRandoms(int32_t lane)
{
    const size_t index = LaneIndex(lane);
    // Fills every draw slot for this lane only; other lanes keep their values.
    for (size_t draw = 0; draw < laneBlock.random.size(); ++draw)
    {
        const uint32_t value = NextRandom();
        // The first two draws scale the 32-bit value by 2^-32 into 0 to 1 (e.g. 2147483648 gives
        // 0.5); later draws go through RandomSeed::ToBipolar.
        laneBlock.random[draw][index] =
            draw < 2 ? static_cast<float>(value) * (1.0f / 4294967296.0f) : RandomSeed::ToBipolar(value);
    }
}

//==============================================================================
void PatchVoiceVector::InitLayerValue(int32_t lane)
{
    const size_t index = LaneIndex(lane);
    const float target = LayerKeyValue(lane);
    layerValueTarget[index] = target;
    layerValueCurrent[index] = target;
    // A new note starts at its target with rate 1, so it does not glide from the lane's previous
    // value.
    layerValueRate[index] = 1.0f;
}

FloatLanes PatchVoiceVector::UpdateLayerValues()
{
    for (int32_t lane = 0; lane < numLanes; ++lane)
    {
        const size_t index = LaneIndex(lane);
        // A lane with no active bit keeps its target and rate, but the smoothing loop below still
        // moves it.
        if (activeMask[index] == 0)
            continue;
        const float target = LayerKeyValue(lane);
        // An unchanged target keeps the rate chosen at its last change.
        if (target == layerValueTarget[index])
            continue;
        // The rate depends on the jump between the old and the new target, e.g. from 1 to 5 is 4,
        // giving 0.1719.
        layerValueRate[index] = LayerRate(std::abs(target - layerValueTarget[index]));
        layerValueTarget[index] = target;
    }
    // Each slot moves that fraction of its remaining distance: current 1, target 5 and rate 0.1719
    // give 1.6876.
    for (size_t index = 0; index < layerValueCurrent.size(); ++index)
        layerValueCurrent[index] +=
            (layerValueTarget[index] - layerValueCurrent[index]) * layerValueRate[index];
    return GetLayerValues();
}

FloatLanes PatchVoiceVector::GetLayerValues() const
{
    FloatLanes values{};
    for (size_t index = 0; index < values.size(); ++index)
        values[index] = static_cast<float>(layerValueCurrent[index]);
    return values;
}

float PatchVoiceVector::LayerKeyValue(int32_t lane) const
{
    // A lane without a voice reads the value of key 0.
    const ProgramVoice* voice = voices[LaneIndex(lane)];
    // Only the low seven bits index the table, so note number 128 reads key 0.
    const int32_t key = voice != nullptr ? noteNumbers[LaneIndex(lane)] & 0x7F : 0;
    // Without a key table, every lane reads 0.
    return layerKeyValues != nullptr ? static_cast<float>(layerKeyValues[key]) : 0.0f;
}

//==============================================================================
namespace
{

/** The sound that plays the patch's program; null while it does not sound. */
SoundingInstrumentTrackData* SoundingDataOf(const ProgramPatchBase* patch)
{
    const Program* program = patch != nullptr ? patch->GetProgram() : nullptr;
    return program != nullptr ? program->GetSoundingData() : nullptr;
}

} // namespace

bool PatchVoiceVector::GetUnisonSpread(int32_t& cents, float& position) const
{
    const SoundingInstrumentTrackData* data = SoundingDataOf(patch);
    // Returns false and leaves both outputs untouched while the program is not sounding.
    if (data == nullptr)
        return false;
    // Relaxed loads make each value atomic on its own, but the two are not read as one pair.
    cents = data->GetUnisonValues().detune.load(std::memory_order_relaxed);
    position = data->GetUnisonValues().thickness.load(std::memory_order_relaxed);
    return true;
}

float PatchVoiceVector::GetTuneOffset() const
{
    const ObjectServices* services = ObjectServicesOf(patch != nullptr ? patch->GetObjectTree() : nullptr);
    SystemPreferencesSource* preferences =
        services != nullptr ? services->GetSystemPreferencesSource() : nullptr;
    // The master tune is 0 when the tree, services or preferences are missing; the track's fine
    // tune adds on only when the program sounds on a track.
    float offset = preferences != nullptr ? preferences->GetMasterTuneSemitones() : 0.0f;
    const SoundingInstrumentTrackData* data = SoundingDataOf(patch);
    if (Track* track = data != nullptr ? data->GetTrack() : nullptr)
        offset += track->GetFineTuneSemitones();
    return offset;
}

FloatLanes PatchVoiceVector::GetVoiceOutputGains() const
{
    // No patch, or a negative weight index, gives unity gain on every lane; otherwise the lane
    // block's weight row at that index is used.
    const int32_t weight = patch != nullptr ? patch->GetVectorVolumeWeightIndex() : -1;
    return weight >= 0 ? laneBlock.vectorVolumeWeights[static_cast<size_t>(weight)] : AllLanes(1.0f);
}

float PatchVoiceVector::GetSpreadFactor() const
{
    const SoundingInstrumentTrackData* data = SoundingDataOf(patch);
    return data != nullptr ? data->GetUnisonValues().stereoSpread.load(std::memory_order_relaxed) : 0.0f;
}

const ChannelValues* PatchVoiceVector::GetChannelValues() const
{
    const SoundingInstrumentTrackData* data = SoundingDataOf(patch);
    return data != nullptr ? data->GetChannelValues() : SoundingVoiceVector::GetChannelValues();
}

int32_t PatchVoiceVector::GetTrackSoundingNoteCount() const
{
    SoundingInstrumentTrackData* data = SoundingDataOf(patch);
    return data != nullptr ? data->GetNoteCount(false) : SoundingVoiceVector::GetTrackSoundingNoteCount();
}

int32_t PatchVoiceVector::GetPatchVoiceCount() const
{
    const SoundingInstrumentTrackData* data = SoundingDataOf(patch);
    const auto* allocator =
        data != nullptr ? dynamic_cast<const TimbreVoiceAllocator*>(data->GetAllocator()) : nullptr;
    // Only a TimbreVoiceAllocator counts voices per patch; any other allocator, or none, gives the
    // base count. Here patch is known non-null because data came through it.
    return allocator != nullptr ? allocator->GetPatchActiveVoiceCount(patch->GetPatchIndex())
                                : SoundingVoiceVector::GetPatchVoiceCount();
}

const ModulationSourceData::PerformanceData* PatchVoiceVector::GetPerformanceData() const
{
    const ChannelValues* values = GetChannelValues();
    // Performance data comes from the channel values, which may be the sounding track's values or
    // the base class's.
    return values != nullptr ? values->GetPerformanceData() : SoundingVoiceVector::GetPerformanceData();
}

const EnvelopeMacroModifiers* PatchVoiceVector::GetMacroModifiers() const
{
    // Null while the program does not sound, so the envelopes then read no macro modifiers.
    return SoundingDataOf(patch) != nullptr ? &patch->GetProgram()->GetMacroModifiers() : nullptr;
}

float PatchVoiceVector::GetLfoFrequencyMacroShift() const
{
    if (SoundingDataOf(patch) == nullptr)
        return SoundingVoiceVector::GetLfoFrequencyMacroShift();
    // The program exists here, because SoundingDataOf returns data only through it.
    return patch->GetProgram()
        ->GetMacroModifiers()
        .GetBuiltIn(ProgramMacroModifiers::BuiltIn::pitchLfoFrequency)
        .GetLatestValue();
}

bool PatchVoiceVector::GetLfoMacroValues(float& first, float& second) const
{
    if (SoundingDataOf(patch) == nullptr)
        return SoundingVoiceVector::GetLfoMacroValues(first, second);
    first = patch->GetProgram()
                ->GetMacroModifiers()
                .GetBuiltIn(ProgramMacroModifiers::BuiltIn::pitchLfoIntensity)
                .GetLatestValue();
    // Both outputs carry the pitch LFO intensity macro.
    second = first;
    return true;
}

//==============================================================================
namespace
{

VoiceVariationSettings* VariationOf(ProgramPatchBase* patch)
{
    return patch != nullptr ? patch->GetVoiceVariation() : nullptr;
}

float MasterPercent(VoiceVariationSettings& variation, const ModulationSourceData* voices)
{
    // Lane 0 of the modulated master value, in percent.
    return static_cast<float>(variation.GetMaster().GetModulatedValues(voices)[0]);
}

/** 0 to 1 over the amount's range of 0 to 100 %. */
float AreaFraction(IntParameter& amount, const ModulationSourceData* voices)
{
    return amount.GetScaledModulatedValues(voices, unitLaneScales)[0];
}

} // namespace

float PatchVoiceVector::GetLfoVariationAmount() const
{
    VoiceVariationSettings* variation = VariationOf(patch);
    if (variation == nullptr)
        return SoundingVoiceVector::GetLfoVariationAmount();
    // The vector itself serves as the modulation source data. Example: a master of 80 % with an
    // LFO area of 50 % gives 80 × 0.01 × 0.5 = 0.4.
    return MasterPercent(*variation, this) * 0.01f * AreaFraction(variation->GetLfo(), this);
}

float PatchVoiceVector::GetEnvelopeVariationAmount() const
{
    VoiceVariationSettings* variation = VariationOf(patch);
    if (variation == nullptr)
        return SoundingVoiceVector::GetEnvelopeVariationAmount();
    return MasterPercent(*variation, this) * 0.01f * AreaFraction(variation->GetEnvelope(), this);
}

float PatchVoiceVector::GetPitchVariationProduct() const
{
    VoiceVariationSettings* variation = VariationOf(patch);
    if (variation == nullptr)
        return SoundingVoiceVector::GetPitchVariationProduct();
    // The master percent multiplies the modulated pitch value as it stands, e.g. 50 and 2 give
    // 100.
    return MasterPercent(*variation, this) *
           static_cast<float>(variation->GetPitch().GetModulatedValues(this)[0]);
}

//==============================================================================
bool PatchVoiceVector::IsAnyLaneBusy() const
{
    // Stops at the first busy lane.
    for (int32_t lane = 0; lane < numLanes; ++lane)
        if (IsLaneBusy(lane))
            return true;
    return false;
}

void PatchVoiceVector::ResetSharedState()
{
    // The output stage lives in the vector's memory; the next first start builds a new one there.
    if (output != nullptr)
        output->~VoiceVectorOutput();
    output = nullptr;
    // randomState and laneSeeds are kept, so a reused vector continues its random sequences.
    voiceState = nullptr;
    vectorState = nullptr;
    modelIndex = 0;
    inUse = false;
    activeMask = {};
    noteNumbers = {};
    pairNoteNumbers = {};
    velocities = {};
    releaseVelocities = {};
    noteRandom = {};
    laneBlock = LaneBlock();
    noteValues.fill(restingPitch);
    // Only the layer target is cleared; InitLayerValue sets the current value and rate per lane
    // when a note starts.
    layerValueTarget = {};
    // The modulators' states are built in place and never destroyed on their own.
    for (VoiceModulatorEntry& entry : modulatorEntries)
    {
        if (entry.block != nullptr)
            entry.block->ReleasePooledResources();
        // builtType -1 marks the entry as holding no built state; any pooled resources of its
        // block have gone back first.
        entry.builtType = -1;
        entry.block = nullptr;
    }
}

VoiceModulatorEntry* PatchVoiceVector::GetVoiceModulatorEntry(int32_t index) const
{
    // An out-of-range index yields null rather than reaching past the array.
    if (index < 0 || index >= VoiceModulatorEntry::entriesPerVector)
        return nullptr;
    return &modulatorEntries[static_cast<size_t>(index)];
}

Voice* PatchVoiceVector::GetVoice(int32_t lane) const
{
    // No bounds check: lane must be within the vector's lanes.
    return voices[static_cast<size_t>(lane)];
}

int32_t PatchVoiceVector::CountOccupiedLanes() const
{
    int32_t occupied = 0;
    for (const ProgramVoice* voice : voices)
        occupied += voice != nullptr ? 1 : 0;
    return occupied;
}

int32_t PatchVoiceVector::FindFreeLane() const
{
    for (int32_t lane = 0; lane < numLanes; ++lane)
        if (voices[static_cast<size_t>(lane)] == nullptr)
            return lane;
    return -1;
}

void PatchVoiceVector::PlaceVoice(ProgramVoice& voice, int32_t lane)
{
    voices[static_cast<size_t>(lane)] = &voice;
    voice.vector = this;
    voice.lane = lane;
}

void PatchVoiceVector::RemoveVoice(ProgramVoice& voice)
{
    // The lane is cleared only while this vector still holds this very voice there, so a stale or
    // repeated removal leaves another voice's lane alone; the voice's vector link is cleared
    // either way.
    if (voice.vector == this && voices[static_cast<size_t>(voice.lane)] == &voice)
        voices[static_cast<size_t>(voice.lane)] = nullptr;
    voice.vector = nullptr;
}

void PatchVoiceVector::MoveVoiceTo(ProgramVoice& voice, PatchVoiceVector& target)
{
    const int32_t lane = target.FindFreeLane();
    // A full target leaves the voice where it is, with its state unchanged.
    if (lane < 0)
        return;
    // Saved before the move, because PlaceVoice overwrites voice.lane.
    const int32_t from = voice.lane;
    RemoveVoice(voice);
    target.PlaceVoice(voice, lane);
    // Note value and lane state go with the voice, and the old lane's state becomes 0. Example: a
    // voice in lane 2 moving to a target whose first free lane is 0 carries lane 2's values to
    // lane 0.
    target.noteValues[static_cast<size_t>(lane)] = noteValues[static_cast<size_t>(from)];
    target.SetLaneState(lane, GetLaneState(from));
    SetLaneState(from, 0);
}

} // namespace Corvane
