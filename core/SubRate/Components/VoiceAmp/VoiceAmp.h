#pragma once

#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Objects/IntParameter.h"
#include "SubRate/Components/VoiceAmp/VoiceAmp.pb.h"
#include "SubRate/Modulation/Routing/BuiltInModulation.h"

#include <memory>

namespace Corvane
{

class SoundingVoiceVector;
struct VoiceNoteRecord;

/** The amplifier's state of one voice vector, one lane per voice, kept by the voice model. */
struct alignas(16) AmpVoiceState
{
    /** Four gains of the lanes, supplied by the voice model. */
    const float* laneGains = nullptr;
    /** Frames from a lane's ramp reaching 0 until the lane counts as finished. */
    int32_t finishOffset = 0;
    /** The share of the remaining way a released ramp falls per block. */
    float releaseRate = 0.0f;
    FloatLanes rampFloor{};
    FloatLanes ramp{};
    FloatLanes rampStep{};
    IntLanes finishTime{};
    FloatLanes noteGain{};
    FloatLanes velocityIntensity{};
    FloatLanes startAmplitude{};
    FloatLanes currentAmplitude{};
};

/** The amplifier of a voice model: "Level" with its modulations, shaped by velocity through a fixed
    curve, by a key-track and an LFO built-in modulation and by a per-voice ramp for note start and
    release. The per-voice operations run on the synthesis threads on the parameters' engine values;
    they allocate nothing, and every step keeps the amplitude between 0 and 2.
*/
class VoiceAmp : public StorableServerObject<ZelmProtocolMessage::VoiceAmp, ServerObject, false>
{
public:
    /** "Level": each of its modulations scales the level by 1 + its amount, within 0 to 2. */
    class VoiceAmpLevelParameter : public IntParameter
    {
    public:
        FloatLanes GetModulatedLevel(const ModulationSourceData* voices);
    };

    /** Without the velocity-intensity switch the amp has no "Velocity Intensity" and velocity leaves
        the level as it is.
    */
    VoiceAmp(ModulationContext* context, const char* name, float defaultLevel, bool withVelocityIntensity);

    void WriteToMessage(ZelmProtocolMessage::VoiceAmp& message) override;

    /** Absent fields read as their defaults: value 0 and no modulations. */
    void ReadFromMessage(const ZelmProtocolMessage::VoiceAmp& message) override;

    /** The gain a lane's note record gives the note: its zone gain here. */
    virtual float GetNoteGain(const VoiceNoteRecord& record) const;

    //==============================================================================
    /** The velocity's gain: positive intensity makes soft notes quieter, negative loud ones; 0
        leaves every velocity at 1. Velocities outside 0 to 127 count as the nearest end.
    */
    static float VelocityGain(int32_t velocity, float intensity);

    /** The curve's 129 points, the last two both 1. */
    static constexpr int32_t velocityGainPoints = 129;

    //==============================================================================
    /** The four lanes' amplitudes: note gain, level, ramp (withRamp), velocity, the lane gains with
        the extra modulation q, key track and LFO, each step within 0 to 2.
    */
    FloatLanes ComputeAmplitude(const SoundingVoiceVector* voices, const AmpVoiceState& state, bool withRamp,
                                const FloatLanes& q);
    float ComputeLaneAmplitude(const SoundingVoiceVector* voices, const AmpVoiceState& state, int32_t lane,
                               bool withRamp, float q);

    /** A lane's ramp at 1 and its note gain and velocity intensity taken; amplitude and ramp are the
        caller's two outputs of the lane, cleared.
    */
    void InitialiseLane(const SoundingVoiceVector* voices, AmpVoiceState& state, int32_t lane,
                        FloatLanes& amplitude, FloatLanes& ramp);

    /** InitialiseLane, then the lane's amplitude with its ramp, within 0 to 1. */
    void StartLane(const SoundingVoiceVector* voices, AmpVoiceState& state, int32_t lane,
                   FloatLanes& amplitude, FloatLanes& ramp);

    /** A start that crossfades from another sound: the velocity intensity moves toward 1 (c > 0) or
        0 (c < 0); the start amplitude without ramp is kept and returned.
    */
    float StartLaneWithCrossfade(const SoundingVoiceVector* voices, AmpVoiceState& state, int32_t lane,
                                 float q, float crossfade, FloatLanes& amplitude, FloatLanes& ramp);

    /** The ramp falls toward a floor that a soft release (0) keeps at two thirds, a hard one (127)
        at the ramp. Release velocities outside 0 to 127 count as the nearest end.
    */
    void StartRelease(AmpVoiceState& state, int32_t lane, int32_t releaseVelocity);

    /** One block of the ramps; a lane whose ramp reaches 0 finishes finishOffset frames after the
        frame counter. With refreshVelocity the velocity intensities are taken anew first.
    */
    void UpdateRamp(const SoundingVoiceVector* voices, AmpVoiceState& state, int32_t frameCounter,
                    bool refreshVelocity);

    /** UpdateRamp, and the current amplitude without ramp with the caller's modulation, at most 1;
        returns the new ramps.
    */
    FloatLanes UpdateRampAndAmplitude(const SoundingVoiceVector* voices, AmpVoiceState& state,
                                      int32_t frameCounter, const FloatLanes& q);

    /** UpdateRamp, then the amplitude with ramp, within 0 to 1. */
    FloatLanes UpdateRampWithAmplitude(const SoundingVoiceVector* voices, AmpVoiceState& state,
                                       int32_t frameCounter, bool refreshVelocity);

    void RefreshNoteGain(const SoundingVoiceVector* voices, AmpVoiceState& state, int32_t lane);

    /** The ramp is exactly 0 and at least one frame has passed since the lane finished. */
    static bool IsLaneFinished(const AmpVoiceState& state, int32_t lane, int32_t frameCounter);

    //==============================================================================
    bool HasVelocityIntensity() const { return withVelocity; }
    VoiceAmpLevelParameter& GetLevelParameter() { return level; }
    IntParameter& GetVelocityIntensityParameter() { return velocityIntensity; }
    BuiltInModulation& GetKeyTrackModulation() { return *keyTrackModulation; }
    BuiltInModulation& GetLfoModulation() { return *lfoModulation; }

private:
    float LaneNoteGain(const SoundingVoiceVector* voices, int32_t lane) const;
    FloatLanes GetVelocityIntensities(const SoundingVoiceVector* voices);

    bool withVelocity;
    VoiceAmpLevelParameter level;
    IntParameter velocityIntensity;
    // Made once "Level" has its descriptor, from which they take their intensity's.
    std::unique_ptr<BuiltInModulation> keyTrackModulation;
    std::unique_ptr<BuiltInModulation> lfoModulation;
};

//==============================================================================
/** The piano's amp: the note gain also takes the note record's note gain, and its secondary gain
    for a secondary voice.
*/
class XvdVoiceAmp : public VoiceAmp
{
public:
    using VoiceAmp::VoiceAmp;

    float GetNoteGain(const VoiceNoteRecord& record) const override;
};

} // namespace Corvane
