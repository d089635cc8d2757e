#pragma once

#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Objects/IntParameter.h"
#include "SubRate/Components/Modulator/EG/ADSR.pb.h"
#include "SubRate/Components/Modulator/EG/AnalogAdsrSubRateParams.h"
#include "SubRate/Modulation/Modulators/ModulatorWithTriggerBase.h"

#include <array>

namespace Corvane
{

/** "Analog ADSR": an envelope with delay, attack, hold, decay, sustain and release whose segments
    charge and discharge like a capacitor: each moves the level exponentially toward a point beyond
    its target and stops exactly at the target, so how far beyond it aims sets the curve. Curves come
    from the three curve parameters or a preset; the attack may overshoot full level (the output
    stays at most 1.0); the envelope can loop while its note is held; times and the delay vary per
    voice with the patch's voice variation.

    It runs its own stage machine and level follower, once per sub-rate block, not the envelope
    engine of the other envelopes. A trigger restarts only the delay: the level is never reset.
*/
class AnalogAdsr : public StorableServerObject<ZelmProtocolMessage::ADSR,
                                               ModulatorWithTriggerBase<AnalogAdsrSubRateParams>, false>
{
public:
    /** Stages of a lane. */
    enum Stage : int32_t
    {
        idle = 0, // also while delaying before a first attack
        attack = 2,
        hold = 3,
        decay = 4, // and sustain
        release = 5
    };

    /** The list order of "Preset"; stored as other numbers. */
    enum EGPreset : int32_t
    {
        custom = 0,
        linear = 8
    };

    /** The static descriptors the envelope uses; DefaultDescriptors gives the shared ones. */
    struct Descriptors
    {
        ModulatorTrigger::Descriptors trigger;
        ParameterDescriptor* preset = nullptr;        // "EG Preset"
        ParameterDescriptor* loop = nullptr;          // "Bool Modulatable"
        ParameterDescriptor* startFrom = nullptr;     // "EG Start From"
        ParameterDescriptor* time = nullptr;          // "Analog ADSR Time" from 0 s
        ParameterDescriptor* segmentTime = nullptr;   // "Analog ADSR Time" from 1 ms
        ParameterDescriptor* curve = nullptr;         // "EG Curve Tenths"
        ParameterDescriptor* overshoot = nullptr;     // "Analog ADSR Attack Overshoot"
        ParameterDescriptor* bipolarLevel = nullptr;  // "EG Level Bipolar"
        ParameterDescriptor* unipolarLevel = nullptr; // "EG Level Unipolar Extended"
    };
    static const Descriptors& DefaultDescriptors();

    static constexpr int32_t numCurveRatios = 102;
    static constexpr int32_t numVoiceRandoms = 256;

    /** withNoteOnSwitch: the trigger offers "Trigger At Note-On" (voice slots). unipolar: levels
        0 to 100 and no "Release Level" (the modulator slots build it bipolar, with it).
    */
    explicit AnalogAdsr(bool withNoteOnSwitch, const char* objectName = "Analog ADSR", bool unipolar = false,
                        const Descriptors& descriptors = DefaultDescriptors());

    //==============================================================================
    std::string GetTypeName() override;
    int32_t GetCategory() override;
    int32_t GetFixedCost() override;

    void Process(const ModulationSourceData* data, ModulatorBaseSubRateParams* params,
                 const IntLanes& laneMask) override;

    /** Closes the lane's gate. */
    void NoteOff(Voice* voice, ModulatorBaseSubRateParams* params) override;

    /** Without skip restarts a triggered lane; always opens the gate and the retrigger window. */
    void RetriggerVoice(Voice* voice, ModulatorBaseSubRateParams* params, bool skip) override;

    /** Draws the voice's five random values from its variation key and the modulator's index. */
    void PrepareVoice(Voice* voice, ModulatorBaseSubRateParams* params, int32_t modulatorIndex) override;

    /** Starts the lane afresh: rows cleared, triggered when a starting lane triggers; a voice's gate
        and retrigger window open, and a note released before its voice started never sustains.
    */
    void ResetLane(const ModulationSourceData* data, ModulatorBaseSubRateParams* params,
                   int32_t lane) override;

    /** Restarts the delay, then shows the level at once. */
    void Trigger(const ModulationSourceData* data, AnalogAdsrSubRateParams* params, int32_t lane,
                 bool retrigger) override;

    void WriteToMessage(ZelmProtocolMessage::ADSR& message) override;

    /** Every field, an absent one as 0 without modulations; an absent "Start From" loads
        "Current Value".
    */
    void ReadFromMessage(const ZelmProtocolMessage::ADSR& message) override;

    /** Whether a trigger-source crossing restarts a voice lane whose gate is closed; true here. */
    virtual bool AcceptsSourceTriggerAfterRelease();

    //==============================================================================
    /** One update of the lanes of the mask; lanes outside it fall to 0. */
    void ProcessEnvelope(const ModulationSourceData* data, AnalogAdsrSubRateParams* params,
                         const IntLanes& laneMask);

    /** Restarts the lane's delay countdown; a delay under half an update starts the attack now. */
    void StartDelay(const ModulationSourceData* data, AnalogAdsrSubRateParams* params, int32_t lane);

    /** Attack, decay and release curves per lane, 0 to 10. */
    struct Curves
    {
        FloatLanes attack{};
        FloatLanes decay{};
        FloatLanes release{};
    };
    Curves GetCurves(const ModulationSourceData* data);

    /** How far beyond its target each lane's segment aims, from the curve of its stage; a sustaining
        lane's decay may aim exactly at its target (k = 0).
    */
    FloatLanes GetCurveRatios(const ModulationSourceData* data, const IntLanes& stages,
                              const IntLanes& sustaining);

    /** The level each lane's stage aims at, as a fraction. */
    FloatLanes GetStageTargets(const ModulationSourceData* data, const IntLanes& stages);

    /** The time of each lane's stage in seconds, with the voice's variation. */
    FloatLanes GetStageTimes(const ModulationSourceData* data, const AnalogAdsrSubRateParams* params,
                             const IntLanes& stages);

    /** Whether the trigger lets notes start the envelope: no "Trigger At Note-On", or it is on. */
    bool IsNoteOnTriggering();

    /** R: 1 / (2^(i/10) - 1), with 40 at 0 and 0 at 100 and 101. */
    static const std::array<float, numCurveRatios>& GetCurveRatioTable();

    /** The per-voice random values, -0.945 to 0.915, picked by an 8-bit hash of the voice. */
    static const std::array<float, numVoiceRandoms>& GetVoiceRandomTable();

    //==============================================================================
    IntParameter& GetPresetParameter() { return preset; }
    BoolParameter& GetLoopParameter() { return loop; }
    IntParameter& GetStartFromParameter() { return startFrom; }
    IntParameter& GetDelayTimeParameter() { return delayTime; }
    IntParameter& GetAttackTimeParameter() { return attackTime; }
    IntParameter& GetHoldTimeParameter() { return holdTime; }
    IntParameter& GetDecayTimeParameter() { return decayTime; }
    IntParameter& GetSustainLevelParameter() { return sustainLevel; }
    IntParameter& GetReleaseTimeParameter() { return releaseTime; }
    IntParameter& GetReleaseLevelParameter() { return releaseLevel; }
    IntParameter& GetAttackCurveParameter() { return attackCurve; }
    IntParameter& GetDecayCurveParameter() { return decayCurve; }
    IntParameter& GetReleaseCurveParameter() { return releaseCurve; }
    IntParameter& GetAttackOvershootParameter() { return attackOvershoot; }
    bool HasReleaseLevel() const { return !unipolarLevels; }

protected:
    /** The curve parameters count only for "Custom". */
    void ChildValueChanged(Object* child, ChangeMode changeMode) override;

private:
    void UpdateCurvesEnabled();
    IntLanes GetLoopLanes(const ModulationSourceData* data);

    /** The lanes' times of a time parameter in seconds, each scaled by (0.2 v r + 1). */
    FloatLanes GetVariedTimes(IntParameter& time, const ModulationSourceData* data,
                              const FloatLanes& randoms);

    bool unipolarLevels;
    IntParameter preset;
    BoolParameter loop;
    IntParameter startFrom;
    IntParameter delayTime;
    IntParameter attackTime;
    IntParameter holdTime;
    IntParameter decayTime;
    IntParameter sustainLevel;
    IntParameter releaseTime;
    IntParameter releaseLevel;
    IntParameter attackCurve;
    IntParameter decayCurve;
    IntParameter releaseCurve;
    IntParameter attackOvershoot;
};

} // namespace Corvane
