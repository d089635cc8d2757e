/*
 * Computes per-voice amplitudes for four voice lanes and stores the amp's parameters.
 * ComputeAmplitude multiplies note gain, modulated level, an optional ramp and the velocity
 * curve's gain, then applies lane gains with the caller's q, key track and LFO, clamping to 0..2
 * after each factor. A lane's life runs InitialiseLane, then StartLane or StartLaneWithCrossfade
 * at note start, StartRelease to set a lower ramp floor and a per-block step, UpdateRamp once per
 * block, and IsLaneFinished to test for the end. The caller owns each voice vector's
 * AmpVoiceState, and every call reads or updates it in place.
 */
#include "SubRate/Components/VoiceAmp/VoiceAmp.h"

#include "Engine/Voices/SoundingVoiceVector.h"
#include "Engine/Voices/VoiceNoteRecord.h"
#include "Parameter/Static/SharedDescriptors.h"
#include "SubRate/Modulation/Modulators/Voice.h"
#include "SubRate/Modulation/Routing/Modulation.h"
#include "SubRate/Modulation/Routing/ModulatorCategory.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Corvane
{

namespace
{

// Read by VelocityGain at a position from 0 to 127, interpolating between entries i and i + 1; the
// 129th entry lets position 127 read entry 128 without going past the end.
constexpr std::array<float, VoiceAmp::velocityGainPoints> velocityGains{
    0.003662165f, 0.003662165f, 0.003662165f, 0.003677424f, 0.003692683f, 0.00373846f,  0.003784237f,
    0.003860533f, 0.003952087f, 0.004074159f, 0.00421149f,  0.004379339f, 0.004592966f, 0.00483711f,
    0.005127031f, 0.005447471f, 0.005813687f, 0.006225681f, 0.006698711f, 0.007217517f, 0.00779736f,
    0.008438239f, 0.009124895f, 0.009887846f, 0.010727092f, 0.011627375f, 0.012603952f, 0.013656825f,
    0.014785992f, 0.015991455f, 0.017288473f, 0.018677043f, 0.020157168f, 0.021728847f, 0.023392081f,
    0.025162127f, 0.027023727f, 0.029007401f, 0.031082628f, 0.033279926f, 0.03558404f,  0.038010225f,
    0.04055848f,  0.04322881f,  0.04602121f,  0.04893568f,  0.051987488f, 0.055176623f, 0.058487833f,
    0.06195163f,  0.065568015f, 0.06930648f,  0.07321279f,  0.077271685f, 0.08146792f,  0.085832f,
    0.09034867f,  0.09503319f,  0.09988556f,  0.10490578f,  0.110109106f, 0.11546502f,  0.121019304f,
    0.12674144f,  0.13264668f,  0.13873503f,  0.14502174f,  0.15149157f,  0.15815976f,  0.16502632f,
    0.17209125f,  0.1793698f,   0.18684672f,  0.19452201f,  0.20242618f,  0.21052873f,  0.21886015f,
    0.22742046f,  0.2361944f,   0.24518196f,  0.25441366f,  0.26387426f,  0.273579f,    0.28351262f,
    0.29369038f,  0.30411232f,  0.31477836f,  0.32568857f,  0.33685815f,  0.3482719f,   0.35996032f,
    0.37190813f,  0.38411537f,  0.39658198f,  0.40932328f,  0.4223392f,   0.4356298f,   0.4491951f,
    0.46305028f,  0.47718012f,  0.49159992f,  0.5063096f,   0.52132446f,  0.536614f,    0.5522087f,
    0.5681086f,   0.58431375f,  0.600824f,    0.6176547f,   0.6347906f,   0.65223163f,  0.6700084f,
    0.6880903f,   0.706508f,    0.7252461f,   0.74431986f,  0.76372933f,  0.78345925f,  0.8035401f,
    0.8239719f,   0.84473944f,  0.8658427f,   0.8873121f,   0.90913254f,  0.93130386f,  0.95384145f,
    0.97673f,     1.0f,         1.0f};

// Upper bound that Clamp2 applies after every factor of an amplitude.
constexpr float maxAmplitude = 2.0f;

/** The smallest step a released ramp takes per block: 1 less the largest float below 1. */
constexpr float minRampStep = 1.0f / 16777216.0f;

/** What a soft release keeps of the ramp. */
constexpr float softReleaseFloor = 0.666f;

/** Frame counts wrap around; their differences stay right across the wrap. */
int32_t FramesBetween(int32_t from, int32_t to)
{
    // Unsigned subtraction wraps instead of overflowing: from INT32_MAX to INT32_MIN + 1 gives 2.
    return static_cast<int32_t>(static_cast<uint32_t>(to) - static_cast<uint32_t>(from));
}

int32_t FramesAfter(int32_t frame, int32_t offset)
{
    // Unsigned addition, so a finish time past INT32_MAX wraps to negative frames and
    // FramesBetween still measures it correctly.
    return static_cast<int32_t>(static_cast<uint32_t>(frame) + static_cast<uint32_t>(offset));
}

float Clamp2(float value)
{
    return std::clamp(value, 0.0f, maxAmplitude);
}

} // namespace

//==============================================================================
FloatLanes VoiceAmp::VoiceAmpLevelParameter::GetModulatedLevel(const ModulationSourceData* voices)
{
    // Modulations compound instead of summing: level 0.5 with amount 0.5 gives 0.75, and a further
    // amount of -1 then gives 0. Empty modulation slots are skipped.
    FloatLanes result = AllLanes(GetNormalisedValue());
    for (int32_t i = 0; i < GetNumChildren(); ++i)
        if (Modulation* modulation = GetModulation(i))
        {
            const FloatLanes amount = modulation->ComputeModulationAmount(this, voices, unitLaneScales);
            for (size_t lane = 0; lane < result.size(); ++lane)
                result[lane] = Clamp2((1.0f + amount[lane]) * result[lane]);
        }
    return result;
}

//==============================================================================
VoiceAmp::VoiceAmp(ModulationContext* context, const char* name, float defaultLevel,
                   bool withVelocityIntensity)
    : StorableServerObject(name)
    , withVelocity(withVelocityIntensity)
{
    SharedDescriptors& shared = SharedDescriptors::Get();
    // The default is rounded half away from zero, so 79.5 stores 80.
    AddParameter(level, "Level", &shared.percentUnsigned,
                 Value(static_cast<int32_t>(std::lround(defaultLevel))));
    // Only an amp built with velocity gets this parameter; every later use of velocityIntensity
    // checks the same flag.
    if (withVelocity)
        AddParameter(velocityIntensity, "Velocity Intensity", &shared.percentSigned, Value(0));
    keyTrackModulation = std::make_unique<BuiltInModulation>(
        "Level Key Track Modulation", &level, context, CategoryIndex(ModulatorCategory::KeyTrack), true);
    lfoModulation = std::make_unique<BuiltInModulation>("Level LFO Modulation", &level, context,
                                                        CategoryIndex(ModulatorCategory::LFO), true);
    // As children of the amp they take part in its object tree, while the unique_ptrs keep
    // ownership.
    AddChild(keyTrackModulation.get());
    AddChild(lfoModulation.get());
}

// The velocity field is written only when the amp has velocity, so a message from an amp without
// it leaves that field unset.
void VoiceAmp::WriteToMessage(ZelmProtocolMessage::VoiceAmp& message)
{
    level.CopyToFloatParameterMessage(*message.mutable_level_percent());
    if (withVelocity)
        velocityIntensity.CopyToFloatParameterMessage(*message.mutable_velocity_intensity_percent());
    keyTrackModulation->WriteToMessage(*message.mutable_level_key_track_modulation());
    lfoModulation->WriteToMessage(*message.mutable_level_lfo_modulation());
}

void VoiceAmp::ReadFromMessage(const ZelmProtocolMessage::VoiceAmp& message)
{
    level.CopyFromFloatParameterMessage(message.level_percent());
    if (withVelocity)
        velocityIntensity.CopyFromFloatParameterMessage(message.velocity_intensity_percent());
    keyTrackModulation->ReadFromMessage(message.level_key_track_modulation());
    lfoModulation->ReadFromMessage(message.level_lfo_modulation());
}

float VoiceAmp::GetNoteGain(const VoiceNoteRecord& record) const
{
    return record.zoneGain;
}

float XvdVoiceAmp::GetNoteGain(const VoiceNoteRecord& record) const
{
    // Example: zone gain 0.8 and note gain 0.5 give 0.4, and a secondary voice whose secondary
    // gain is 0.5 gets 0.2.
    const float gain = record.zoneGain * record.noteGains[1];
    return record.secondary ? gain * record.noteGains[2] : gain;
}

//==============================================================================
float VoiceAmp::VelocityGain(int32_t velocity, float intensity)
{
    const float v = static_cast<float>(std::clamp(velocity, 0, 127));
    // Positive intensity moves quiet notes down from 127: v 64 at intensity 1 reads position 64,
    // and at 0.5 reads 95.5. Negative intensity lowers loud notes: v 127 at -1 reads position 0, v
    // 0 at -1 reads 127.
    const float x = intensity > 0.0f ? (v - 127.0f) * intensity + 127.0f : v * intensity + 127.0f;
    // A position that is not a number reads as the loudest.
    const float position = x >= 0.0f ? std::min(x, 127.0f) : (x < 0.0f ? 0.0f : 127.0f);
    // The position is at least 0 here, so the cast truncates down; 95.5 blends entries 95 and 96
    // half and half.
    const auto i = static_cast<size_t>(position);
    return velocityGains[i] + (velocityGains[i + 1] - velocityGains[i]) * (position - static_cast<float>(i));
}

float VoiceAmp::LaneNoteGain(const SoundingVoiceVector* voices, int32_t lane) const
{
    // A missing voice vector, voice or note record each make the gain 1.
    const Voice* voice = voices != nullptr ? voices->GetVoice(lane) : nullptr;
    const VoiceNoteRecord* record = voice != nullptr ? voice->GetNoteRecord() : nullptr;
    return record != nullptr ? GetNoteGain(*record) : 1.0f;
}

FloatLanes VoiceAmp::GetVelocityIntensities(const SoundingVoiceVector* voices)
{
    return velocityIntensity.GetScaledModulatedValues(voices, unitLaneScales);
}

FloatLanes VoiceAmp::ComputeAmplitude(const SoundingVoiceVector* voices, const AmpVoiceState& state,
                                      bool withRamp, const FloatLanes& q)
{
    const FloatLanes levels = level.GetModulatedLevel(voices);
    // Without voices every velocity is 0, so with velocity on the curve is read at the position
    // that intensity gives for velocity 0.
    const IntLanes velocities = voices != nullptr ? voices->GetVelocities() : IntLanes{};
    const FloatLanes keyTrack = keyTrackModulation->ComputeModulationAmount(&level, voices, unitLaneScales);
    const FloatLanes lfo = lfoModulation->ComputeModulationAmount(&level, voices, unitLaneScales);
    FloatLanes amplitude{};
    for (size_t lane = 0; lane < amplitude.size(); ++lane)
    {
        float a = state.noteGain[lane] * levels[lane];
        if (withRamp)
            a *= state.ramp[lane];
        if (withVelocity)
            a *= VelocityGain(velocities[lane], state.velocityIntensity[lane]);
        // Without lane gains from the voice model every lane gain counts as 1.
        const float laneGain = state.laneGains != nullptr ? state.laneGains[lane] : 1.0f;
        // q of -1 silences the lane and q of 1 doubles it, still capped at 2.
        a = Clamp2((q[lane] + 1.0f) * (laneGain * a));
        a = Clamp2((keyTrack[lane] + 1.0f) * a);
        amplitude[lane] = Clamp2((lfo[lane] + 1.0f) * a);
    }
    return amplitude;
}

float VoiceAmp::ComputeLaneAmplitude(const SoundingVoiceVector* voices, const AmpVoiceState& state,
                                     int32_t lane, bool withRamp, float q)
{
    // Evaluates all four lanes and keeps the one asked for.
    return ComputeAmplitude(voices, state, withRamp, AllLanes(q))[LaneIndex(lane)];
}

//==============================================================================
void VoiceAmp::InitialiseLane(const SoundingVoiceVector* voices, AmpVoiceState& state, int32_t lane,
                              FloatLanes& amplitude, FloatLanes& ramp)
{
    const size_t index = LaneIndex(lane);
    state.ramp[index] = 1.0f;
    // A floor of 1 and a step of 0 hold the ramp at 1 through UpdateRamp until StartRelease lowers
    // the floor.
    state.rampFloor[index] = 1.0f;
    state.rampStep[index] = 0.0f;
    state.finishTime[index] = 0;
    state.velocityIntensity[index] = 0.0f;
    state.noteGain[index] = LaneNoteGain(voices, lane);
    amplitude[index] = 0.0f;
    ramp[index] = 0.0f;
    if (withVelocity)
        state.velocityIntensity[index] = GetVelocityIntensities(voices)[index];
}

void VoiceAmp::StartLane(const SoundingVoiceVector* voices, AmpVoiceState& state, int32_t lane,
                         FloatLanes& amplitude, FloatLanes& ramp)
{
    InitialiseLane(voices, state, lane, amplitude, ramp);
    // Evaluated with the fresh ramp of 1 and no q, then capped at 1 instead of 2.
    amplitude[LaneIndex(lane)] =
        std::clamp(ComputeLaneAmplitude(voices, state, lane, true, 0.0f), 0.0f, 1.0f);
}

float VoiceAmp::StartLaneWithCrossfade(const SoundingVoiceVector* voices, AmpVoiceState& state, int32_t lane,
                                       float q, float crossfade, FloatLanes& amplitude, FloatLanes& ramp)
{
    InitialiseLane(voices, state, lane, amplitude, ramp);
    const size_t index = LaneIndex(lane);
    float& v = state.velocityIntensity[index];
    // Crossfade moves the intensity toward 1 or 0 in proportion: v 0.2 with 0.5 gives 0.6, with
    // -0.5 gives 0.1; ±1 lands exactly on 1 or 0.
    v = crossfade > 0.0f ? v + crossfade * (1.0f - v) : v + crossfade * v;
    ramp[index] = state.ramp[index];
    // Kept without ramp and with q, capped only at 2 by ComputeAmplitude.
    state.startAmplitude[index] = ComputeLaneAmplitude(voices, state, lane, false, q);
    return state.startAmplitude[index];
}

void VoiceAmp::StartRelease(AmpVoiceState& state, int32_t lane, int32_t releaseVelocity)
{
    const size_t index = LaneIndex(lane);
    // d spans 0 to 1 over release velocities 0 to 127.
    const float d = static_cast<float>(std::clamp(releaseVelocity, 0, 127)) * 0.007874016f;
    // From a ramp of 1: velocity 0 targets 0.666, velocity 64 about 0.834, velocity 127 keeps the
    // ramp.
    const float target = ((1.0f - d) * softReleaseFloor + d) * state.ramp[index];
    // A repeated release never raises a floor an earlier one set lower.
    state.rampFloor[index] = std::min(state.rampFloor[index], target);
    state.rampStep[index] =
        std::max((state.ramp[index] - state.rampFloor[index]) * state.releaseRate, minRampStep);
}

void VoiceAmp::UpdateRamp(const SoundingVoiceVector* voices, AmpVoiceState& state, int32_t frameCounter,
                          bool refreshVelocity)
{
    if (refreshVelocity && withVelocity)
        state.velocityIntensity = GetVelocityIntensities(voices);
    for (size_t lane = 0; lane < state.ramp.size(); ++lane)
    {
        const float before = state.ramp[lane];
        // The ramp never falls below its floor, so once there it stays.
        state.ramp[lane] = std::max(before - state.rampStep[lane], state.rampFloor[lane]);
        // Only the block that takes the ramp from nonzero to exactly 0 sets the finish time; later
        // blocks at 0 keep it.
        if (before != 0.0f && state.ramp[lane] == 0.0f)
            state.finishTime[lane] = FramesAfter(frameCounter, state.finishOffset);
    }
}

FloatLanes VoiceAmp::UpdateRampAndAmplitude(const SoundingVoiceVector* voices, AmpVoiceState& state,
                                            int32_t frameCounter, const FloatLanes& q)
{
    // Velocity is never refreshed on this path.
    UpdateRamp(voices, state, frameCounter, false);
    const FloatLanes amplitude = ComputeAmplitude(voices, state, false, q);
    for (size_t lane = 0; lane < amplitude.size(); ++lane)
        state.currentAmplitude[lane] = std::min(amplitude[lane], 1.0f);
    // The ramp is left out of the amplitude and returned for the caller to apply.
    return state.ramp;
}

FloatLanes VoiceAmp::UpdateRampWithAmplitude(const SoundingVoiceVector* voices, AmpVoiceState& state,
                                             int32_t frameCounter, bool refreshVelocity)
{
    UpdateRamp(voices, state, frameCounter, refreshVelocity);
    // An all-zero q makes its factor 1.
    FloatLanes amplitude = ComputeAmplitude(voices, state, true, FloatLanes{});
    for (float& value : amplitude)
        value = std::clamp(value, 0.0f, 1.0f);
    return amplitude;
}

void VoiceAmp::RefreshNoteGain(const SoundingVoiceVector* voices, AmpVoiceState& state, int32_t lane)
{
    state.noteGain[LaneIndex(lane)] = LaneNoteGain(voices, lane);
}

bool VoiceAmp::IsLaneFinished(const AmpVoiceState& state, int32_t lane, int32_t frameCounter)
{
    const size_t index = LaneIndex(lane);
    // Finish time 100 is not finished at frame 100 but is at 101; a finish time still ahead gives
    // a negative difference and false.
    return state.ramp[index] == 0.0f && FramesBetween(state.finishTime[index], frameCounter) >= 1;
}

} // namespace Corvane
