#pragma once

#include "SubRate/Components/Modulator/EG/GeneralEG.h"

namespace Corvane
{

class Voice;

/** The general envelope used as an amplitude envelope: unipolar levels, no release level, attack,
    break and sustain levels at 100. A voice that continues another sound starts from what it carries
    over; a voice whose patch takes half damper stretches its release by the damper pedal.
*/
class GeneralAmpEGBase : public GeneralEG
{
public:
    /** voiceModulatorSetting: the owner's setting, the envelope's blocks per tick. */
    GeneralAmpEGBase(const char* objectName, int32_t voiceModulatorSetting);

    /** The general reset, then "Attack Level", "Break Level" and "Sustain Level" at 100 without
        modulations.
    */
    void ResetToDefaults() override;

    /** With a carry-over a (0 to 1) from the lane's voice: the start level s falls to s (1 - 4a),
        the lane's modulations fading out as a reaches 0.25.
    */
    float GetStartLevel(const ModulationSourceData* data, int32_t lane) override;

    /** With a carry-over a: the attack level t rises to t + (1 - t) 4a, the lane's modulations
        fading out as a reaches 0.25.
    */
    float GetAttackLevel(const ModulationSourceData* data, int32_t lane) override;

    /** The release length through ScaleReleaseTime. */
    int32_t AdjustReleaseLength(const ModulationSourceData* data, EGSubRateParams* state, int32_t length,
                                int32_t lane) override;

    /** The release time stretched by the damper pedal, truncated; unchanged unless the voice's patch
        stretches releases and the pedal is not at 0.
    */
    virtual int32_t ScaleReleaseTime(Voice& voice, int32_t time, int32_t lane);

    /** The stretch for damper value d: gentle, or along the steep curve with steep set. */
    static double GetReleaseFactor(int32_t d, bool steep);

protected:
    /** The damper value (0 to 127) that stretches the voice's release; 0 when none does. */
    static int32_t GetReleaseDamperValue(Voice& voice);

    /** The lane's voice, or null. */
    static Voice* GetLaneVoice(const ModulationSourceData* data, int32_t lane);

private:
    float CarriedOverLevel(IntParameter& level, const ModulationSourceData* data, int32_t lane,
                           float carryOver, bool rising);
};

//==============================================================================
/** The piano's "Amp EG". A secondary voice's envelope is fixed: from 0, level 0 through an attack
    of 48, rising to full over a decay of 817. A voice whose sustain is silent, and whose envelope
    follows its note, ends once it reaches the sustain outside mono assignment. The damper pedal
    stretches releases along the piano's own curve.
*/
class XvdAmpEG : public GeneralAmpEGBase
{
public:
    /** The fixed attack and decay of a secondary voice, in the time parameters' units. */
    static constexpr int32_t secondaryAttackTime = 48;
    static constexpr int32_t secondaryDecayTime = 817;

    XvdAmpEG(const char* objectName, int32_t voiceModulatorSetting);

    float GetStartLevel(const ModulationSourceData* data, int32_t lane) override;
    float EvaluateStageLevel(int32_t stage, const ModulationSourceData* data, int32_t lane) override;
    int32_t GetSegmentLength(int32_t stage, const ModulationSourceData* data, EGSubRateParams* state,
                             int32_t lane) override;

    /** Ends a silent sustain at once; otherwise as every envelope. */
    void EndSlope(const ModulationSourceData* data, EGSubRateParams* state, int32_t lane) override;

    int32_t ScaleReleaseTime(Voice& voice, int32_t time, int32_t lane) override;

    /** The piano's stretch for damper value d. */
    static double GetPianoReleaseFactor(int32_t d);

private:
    static bool IsSecondaryVoice(const ModulationSourceData* data, int32_t lane);
};

} // namespace Corvane
