#pragma once

#include "Object/DatabaseObject.h"
#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Conversion/ParameterStorageConverter.h"
#include "Parameter/ModulationIntensityParameterDescriptor.h"
#include "Parameter/Objects/IntParameter.h"
#include "Parameter/Objects/StringParameter.h"
#include "Parameter/Range/PiecewiseLinearParameterControlTaper.h"
#include "Parameter/ScaledValueParameterDescriptor.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneBase.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingStepList.h"

#include <cstdio>
#include <string>

namespace Corvane
{

class MultiplicativelyModulatedTimeParameterDescriptor;
class RhythmicStepGenerator;

using TimingLaneBase = RhythmicStepGeneratorLaneWithStepList<TimingStepList, ZelmProtocolMessage::TimingLane>;

/** The clock of a rhythmic step generator: a list of up to 64 timing steps that it walks through
    per voice with its sequence control, deciding when the generator moves on to the next step, how
    long that step lasts, and how strongly the outgoing and the incoming step are mixed while the
    step changes.

    Durations are times (Time mode: sub-rate blocks, scaled by a modulatable speed) or note lengths
    against the tempo clock (Tempo mode: clocks of 1/24 quarter note, scaled by a speed ratio and
    shaped by swing). The value lanes keep no time themselves: they read the playing step, the
    progresses and the two crossfade gains from the voice's running state.

    The per-voice operations run on the synthesis thread of the voice and touch only its state; the
    parameters are edited on the edit side and read at each use. The lane is also a sound-database
    object of its own (data type 14).
*/
class TimingLane
    : public StorableServerObject<ZelmProtocolMessage::TimingLane, DatabaseObject<TimingLaneBase>, false>
{
public:
    /** The intensity of a modulation of the lane's speed: a factor in hundredths from 0 to 100.00,
        shown as "2.50x"; 100 (1.00x) leaves the speed alone and is the default.
    */
    class SpeedScaleParameterIntensity : public ModulationIntensityParameterDescriptor
    {
    public:
        explicit SpeedScaleParameterIntensity(ParameterDescriptor* target);

        int32_t GetMinInt() const override;
        int32_t GetMaxInt() const override;
        std::string ConvertValueToText(const Value& value) const override;
        ValueType GetType() const override;
        bool CanModulate() const override;
        ModulationIntensityParameterDescriptor* GetModulationIntensityDescriptor() const override;
        ParameterControlTaper* GetControlTaper() const override;

    private:
        mutable PiecewiseLinearParameterControlTaper taper;
    };

    /** "Speed Scaling": the lane's speed factor in hundredths, 0.01 to 100.00, stored as the factor.
        Its modulations take the speed-scale intensity, which it holds.
    */
    class SpeedScaleParameterDescriptor : public ScaledValueParameterDescriptor<100>
    {
    public:
        SpeedScaleParameterDescriptor();

        int32_t GetRelativeStepSize() const override;
        ParameterControlTaper* GetControlTaper() const override;
        ModulationIntensityParameterDescriptor* GetModulationIntensityDescriptor() const override;

    private:
        mutable PiecewiseLinearParameterControlTaper taper;
        mutable SpeedScaleParameterIntensity speedIntensity;
    };

    /** "Speed": the lane's speed in hundredths, whose modulations multiply it. */
    class SpeedScaleParameter : public IntParameter
    {
    };

    static constexpr int32_t timeMode = 0;
    static constexpr int32_t tempoMode = 1;
    static constexpr int32_t xfadeOff = 0;
    static constexpr int32_t xfadeTime = 1;
    static constexpr int32_t xfadeTempo = 2;
    static constexpr int32_t databaseType = 14;

    /** generator may be null: the lane then answers as one of a generator without value lanes. */
    TimingLane(const char* name, RhythmicStepGenerator* generator, bool loopOnly);
    ~TimingLane() override;

    /** {14, 0}. */
    const int32_t* GetDatabaseTypes() override;
    int32_t GetStorageVersion() const override;

    /** "Timing Lane " */
    std::string GetLaneName() override;

    RhythmicStepGenerator* GetGenerator() const { return generator; }

    //==============================================================================
    // Lane operations, per voice: the voice vector, the voice's lane 0 to 3 and its running state.

    /** Once per note: Note On Advance and the voice's current step. */
    void InitialiseVoiceSequence(const ModulationSourceData* voices, int32_t lane,
                                 RhythmicStepGeneratorSubRateParams& state);

    /** Adds a master duration, begins the voice's step (continuing a partner voice when one
        plays) and resets its gate.
    */
    void StartVoice(const ModulationSourceData* voices, int32_t lane,
                    RhythmicStepGeneratorSubRateParams& state, bool restart);

    void ContinueVoice(const ModulationSourceData* voices, int32_t lane,
                       RhythmicStepGeneratorSubRateParams& state);

    /** One block of the voice's timing. */
    void ProcessBlock(const ModulationSourceData* voices, int32_t lane,
                      RhythmicStepGeneratorSubRateParams& state);

    /** Puts the voice at the step and begins it there at once, as a release to its last step
        needs.
    */
    void SetStepForVoice(const ModulationSourceData* voices, int32_t lane,
                         RhythmicStepGeneratorSubRateParams& state, int32_t stepIndex) override;

    /** Begins the step at the voice's (randomised) position again. */
    void ResyncStep(const ModulationSourceData* voices, int32_t lane,
                    RhythmicStepGeneratorSubRateParams& state);

    /** Resets the gate from what is left of the step. */
    void ResetGate(const ModulationSourceData* voices, int32_t lane,
                   RhythmicStepGeneratorSubRateParams& state);

    //==============================================================================
    // Queries of the value lanes and the generator.

    /** Whether the playing step is a Rest. */
    bool IsCurrentStepType1(const ModulationSourceData* voices, int32_t lane,
                            RhythmicStepGeneratorSubRateParams& state);

    /** Whether the step at the voice's position is a Rest, the sequence prepared first. */
    bool IsPositionStepRest(const ModulationSourceData* voices, int32_t lane,
                            RhythmicStepGeneratorSubRateParams& state);

    /** Whether the step after the start step is a Rest, in the random order of the calling lane. */
    bool IsStepAfterStartRest(const ModulationSourceData* voices, int32_t lane,
                              RhythmicStepGeneratorSubRateParams& state, int32_t callingLaneIndex);

    /** The voice's speed factor in Time mode, 0.01 to 100. */
    double GetSpeedScale(const ModulationSourceData* voices, int32_t lane);

    /** The factor of the voice's Speed Ratio, 1/4 to 4. */
    double GetSpeedRatioFactor(const ModulationSourceData* voices, int32_t lane);

    /** The generator's descriptor of step times. */
    MultiplicativelyModulatedTimeParameterDescriptor* GetStepTimeDescriptor();

    /** Enables every step's durations for the mode. */
    void SetStepsTimingMode(int32_t mode);

    /** Swing, its resolution and the speed ratio in Tempo mode, the speed in Time mode. */
    void UpdateParameterEnablement(int32_t mode);

    int32_t GetMode() { return mode.GetIntValue(); }
    int32_t GetXFadeType() { return xfadeType.GetIntValue(); }

    //==============================================================================
    void ChildValueChanged(Object* child, ChangeMode changeMode) override;

    void WriteToMessage(ZelmProtocolMessage::TimingLane& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::TimingLane& message) override;

    StringParameter& GetNameParameter() { return name; }
    IntParameter& GetModeParameter() { return mode; }
    IntParameter& GetSwingParameter() { return swing; }
    IntParameter& GetSwingResolutionParameter() { return swingResolution; }
    IntParameter& GetXFadeTypeParameter() { return xfadeType; }
    SpeedScaleParameter& GetSpeedParameter() { return speed; }
    IntParameter& GetSpeedRatioParameter() { return speedRatio; }
    TimingStep* GetStep(int32_t index);

private:
    struct VoiceClock;

    void BeginStep(const ModulationSourceData* voices, int32_t lane,
                   RhythmicStepGeneratorSubRateParams& state, int32_t step, bool continuation);
    int32_t PickNextStep(const ModulationSourceData* voices, int32_t lane,
                         RhythmicStepGeneratorSubRateParams& state, double& skipped);
    void ApplySwing(const ModulationSourceData* voices, int32_t lane,
                    RhythmicStepGeneratorSubRateParams& state, TimingStep& step, double skipped);
    void BeginStepTiming(const ModulationSourceData* voices, int32_t lane,
                         RhythmicStepGeneratorSubRateParams& state, TimingStep& step, TimingStep& next,
                         double skipped);
    void ContinuePartner(RhythmicStepGeneratorSubRateParams& state);

    /** Runs the gate; false when a held Gate step ends the block. */
    bool RunGate(const ModulationSourceData* voices, int32_t lane, RhythmicStepGeneratorSubRateParams& state,
                 double elapsed);
    void RunCrossfade(RhythmicStepGeneratorSubRateParams& state);
    bool IsHeldGateStep(const ModulationSourceData* voices, int32_t lane,
                        RhythmicStepGeneratorSubRateParams& state);
    void ApplyDurationEdits(const ModulationSourceData* voices, int32_t lane,
                            RhythmicStepGeneratorSubRateParams& state);
    void CacheStepValues(RhythmicStepGeneratorSubRateParams& state);

    /** A step's length for the voice: clocks in Tempo mode, blocks in Time mode, not scaled. */
    double GetStepDuration(TimingStep& step, const ModulationSourceData* voices, int32_t lane);

    /** e: how the speed (Time) or the speed ratio (Tempo) scales every length. */
    double GetSpeedMultiplier(const ModulationSourceData* voices, int32_t lane);

    int32_t GetGateLength(const ModulationSourceData* voices, int32_t lane,
                          RhythmicStepGeneratorSubRateParams& state);
    bool IsRestStep(int32_t index);

    RhythmicStepGenerator* generator;
    StringParameter name;
    IntParameter mode;
    IntParameter swing;
    IntParameter swingResolution;
    IntParameter xfadeType;
    SpeedScaleParameter speed;
    IntParameter speedRatio;
};

//==============================================================================
// The speed-scale descriptors are defined here, inline, because the tempo descriptors hold one:
// the parameter layer then needs no code of the components.
inline TimingLane::SpeedScaleParameterIntensity::SpeedScaleParameterIntensity(ParameterDescriptor* newTarget)
    : ModulationIntensityParameterDescriptor(newTarget, nullptr, nullptr, 100, 0)
{
    taper.AddBreakPoint(0.0f, GetMinInt());
    taper.AddBreakPoint(0.33f, 100);
    taper.AddBreakPoint(0.67f, 1000);
    taper.AddBreakPoint(1.0f, GetMaxInt());
}

inline int32_t TimingLane::SpeedScaleParameterIntensity::GetMinInt() const
{
    return 0;
}

inline int32_t TimingLane::SpeedScaleParameterIntensity::GetMaxInt() const
{
    return 10000;
}

inline std::string TimingLane::SpeedScaleParameterIntensity::ConvertValueToText(const Value& value) const
{
    const float factor = static_cast<float>(value.GetInt()) * 0.01f;
    char text[48];
    std::snprintf(text, sizeof text, "%.2fx%s", static_cast<double>(factor), factor == 1.0f ? " (Off)" : "");
    return text;
}

inline ParameterDescriptor::ValueType TimingLane::SpeedScaleParameterIntensity::GetType() const
{
    return NumericInt;
}

inline bool TimingLane::SpeedScaleParameterIntensity::CanModulate() const
{
    return false;
}

inline ModulationIntensityParameterDescriptor*
TimingLane::SpeedScaleParameterIntensity::GetModulationIntensityDescriptor() const
{
    return nullptr;
}

inline ParameterControlTaper* TimingLane::SpeedScaleParameterIntensity::GetControlTaper() const
{
    return &taper;
}

//==============================================================================
inline TimingLane::SpeedScaleParameterDescriptor::SpeedScaleParameterDescriptor()
    : ScaledValueParameterDescriptor<100>("Speed Scaling", 0.01f, 100.0f,
                                          &ScaledFloatParameterStorageConverter<100>::GetInstance(), true,
                                          true)
    , speedIntensity(this)
{
    taper.AddBreakPoint(0.0f, GetMinInt());
    taper.AddBreakPoint(0.5f, 100);
    taper.AddBreakPoint(0.75f, 1000);
    taper.AddBreakPoint(1.0f, GetMaxInt());
}

inline int32_t TimingLane::SpeedScaleParameterDescriptor::GetRelativeStepSize() const
{
    return 100;
}

inline ParameterControlTaper* TimingLane::SpeedScaleParameterDescriptor::GetControlTaper() const
{
    return &taper;
}

inline ModulationIntensityParameterDescriptor*
TimingLane::SpeedScaleParameterDescriptor::GetModulationIntensityDescriptor() const
{
    return &speedIntensity;
}

} // namespace Corvane
