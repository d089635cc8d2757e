#pragma once

#include "Parameter/Descriptors/Envelope/EGTimeParameterDescriptor.h"
#include "Parameter/Objects/IntParameter.h"
#include "SubRate/Components/Modulator/EG/EGSubRateParams.h"
#include "SubRate/Modulation/Macros/EnvelopeMacroModifiers.h"
#include "SubRate/Modulation/Modulators/ModulatorWithTriggerBase.h"

#include <atomic>

namespace Corvane
{

/** The envelope engine under every envelope generator: a start level and four stages (attack, decay,
    slope, release), each with a time, a curve and a level, evaluated once per tick for the four
    voices of a vector. A tick is N sub-rate blocks, so times count 48000 / (64 x N) ticks per second.

    Levels and times follow their modulation while a segment runs: a changed level re-aims the curve
    from where it is over the ticks that remained; a changed time stretches the segment, keeping the
    fraction already covered. The program's envelope macros can shift the times and the sustain level
    once the envelope has macro users.

    The base creates the parameters and the trigger; the derived envelopes register the parameters
    they show as children (RegisterStageParameters) and store them.
*/
class EGBase : public ModulatorWithTriggerBase<EGSubRateParams>
{
public:
    /** Stages of a lane. */
    enum Stage : int32_t
    {
        attack = 1,
        decay = 2,
        slope = 3,
        sustain = 4,
        release = 5,
        finished = 6
    };

    /** A stage's time. */
    class EGTimeParameter : public IntParameter
    {
    };

    /** The three parameters of a stage. */
    struct StageRecord
    {
        EGTimeParameter time;
        IntParameter curve;
        IntParameter level;
    };

    /** The static descriptors the envelope uses; DefaultDescriptors gives the shared ones. */
    struct Descriptors
    {
        ModulatorTrigger::Descriptors trigger;
        ParameterDescriptor* curve = nullptr;         // "EG Curve Integer"
        ParameterDescriptor* bipolarLevel = nullptr;  // "EG Level Bipolar"
        ParameterDescriptor* unipolarLevel = nullptr; // "EG Level Unipolar Extended"
    };
    static const Descriptors& DefaultDescriptors();

    static constexpr int32_t numCurves = 11;
    /** A curve is sampled at the ends of its segments, 0 to curveSegments, plus one neighbour past
        the end, so that interpolating at the very end reads inside its row.
    */
    static constexpr int32_t curveSegmentBits = 10;
    static constexpr int32_t curveSegments = 1 << curveSegmentBits;
    static constexpr int32_t curveLength = curveSegments + 2;
    /** A stage runs its phase from 0 up to fullPhase itself, which the 32-bit phase must hold. */
    static constexpr int32_t phaseBits = 31;
    static constexpr uint32_t fullPhase = 1u << phaseBits;

    /** evaluationInterval: N, at least 1; bipolar selects "EG Level Bipolar" for the levels;
        withNoteOnSwitch gives the trigger "Trigger At Note-On".
    */
    EGBase(const char* objectName, int32_t evaluationInterval, bool bipolar, bool withNoteOnSwitch,
           const Descriptors& descriptors = DefaultDescriptors());

    //==============================================================================
    std::string GetTypeName() override;
    int32_t GetCategory() override;
    int32_t GetFixedCost() override;

    void Process(const ModulationSourceData* data, ModulatorBaseSubRateParams* params,
                 const IntLanes& laneMask) override;

    /** Starts the lane's envelope whenever the trigger triggers it. */
    void OnTrigger(const ModulationSourceData* data, EGSubRateParams* params, int32_t lane) override;

    /** Releases the voice's lane unless the envelope follows its trigger source rather than the note. */
    void NoteOff(Voice* voice, ModulatorBaseSubRateParams* params) override;

    /** The macro-user count changes on the engine thread only. */
    void AddSourceUser() override;
    void RemoveSourceUser() override;

    //==============================================================================
    /** One tick of the lanes of the mask; returns the lanes that moved. */
    IntLanes ProcessBlock(const ModulationSourceData* data, EGSubRateParams* state, IntLanes laneMask);

    /** Starts one lane at the first stage with a length. */
    void StartEnvelope(const ModulationSourceData* data, EGSubRateParams* state, int32_t lane);

    /** The trigger's defaults, then the stage times and curves (not the levels) of a fresh envelope,
        modulations removed; the decay, slope and release curves become 6.
    */
    virtual void ResetToDefaults();

    /** The ticks of a stage's segment for a lane, with macro and release shifts. */
    virtual int32_t GetSegmentLength(int32_t stage, const ModulationSourceData* data, EGSubRateParams* state,
                                     int32_t lane);

    /** The level a stage aims at for a lane, as a fraction. */
    virtual float EvaluateStageLevel(int32_t stage, const ModulationSourceData* data, int32_t lane);

    virtual bool CanRetriggerInRelease();
    virtual void AdvanceStage(const ModulationSourceData* data, EGSubRateParams* state, int32_t lane);
    virtual void EndSlope(const ModulationSourceData* data, EGSubRateParams* state, int32_t lane);
    virtual int32_t AdjustReleaseLength(const ModulationSourceData* data, EGSubRateParams* state,
                                        int32_t length, int32_t lane);
    virtual float GetStartLevel(const ModulationSourceData* data, int32_t lane);
    virtual float GetAttackLevel(const ModulationSourceData* data, int32_t lane);
    virtual bool ReducesAttackModulation();

    /** Whether macros may shift this envelope; read on the engine thread. */
    virtual bool HasMacroModifierUsers();

    //==============================================================================
    /** Starts the segment of the lane's current stage from its current level, with the time and
        curve of a stage record (0 attack to 3 release).
    */
    void StartSegment(const ModulationSourceData* data, EGSubRateParams* state, int32_t record, int32_t lane);

    void RetargetSegment(const ModulationSourceData* data, EGSubRateParams* state, int32_t nominalLength,
                         int32_t runLength, float target, int32_t curve, int32_t lane);

    /** Release from the current level, unless the lane already releases or has finished. */
    void StartRelease(const ModulationSourceData* data, EGSubRateParams* state, int32_t lane);

    /** Ends the lane now: finished, done once N more blocks have passed. */
    void FinishLane(const ModulationSourceData* data, EGSubRateParams* state, int32_t lane);

    /** True once the voice's lane has finished and the block counter is past its end stamp. */
    bool IsLaneFinished(Voice* voice, EGSubRateParams* state);

    /** The curves' values at the lanes' phases; lanes outside the mask read phase 0. */
    FloatLanes LookUpCurve(const EGSubRateParams* state, const IntLanes& laneMask) const;

    /** Row c of the table of curve shapes; c is clamped to 0..10. */
    static const float* GetCurve(int32_t curve);

    //==============================================================================
    IntParameter& GetStartLevelParameter() { return startLevel; }
    StageRecord& GetStageRecord(int32_t record) { return stages[static_cast<size_t>(record & 3)]; }
    EGTimeParameterDescriptor& GetMainTimeDescriptor() { return mainTime; }
    EGTimeParameterDescriptor& GetReleaseTimeDescriptor() { return releaseTime; }
    float GetTicksPerSecond() const { return ticksPerSecond; }
    int32_t GetMacroModifierUserCount() const { return macroModifierUsers; }

    /** round(seconds x U), halves away from zero. */
    int32_t TicksFor(float seconds) const;

    static constexpr int32_t attackRecord = 0;
    static constexpr int32_t decayRecord = 1;
    static constexpr int32_t slopeRecord = 2;
    static constexpr int32_t releaseRecord = 3;

protected:
    /** Adds "Start Level" and the stages' parameters as children, in stage order; the release level
        only when asked.
    */
    void RegisterStageParameters(bool withReleaseLevel);

    /** Sets a parameter directly and removes its modulations. */
    static void SetWithoutModulation(ParameterBase& parameter, int32_t value);

private:
    bool MacrosActive(const ModulationSourceData* data);
    float MacroValue(const ModulationSourceData* data, EnvelopeMacroModifiers::Macro macro);
    static int32_t RecordOfStage(int32_t stage);
    uint32_t GetCurrentBlock();
    void ChangeMacroModifierUsers(int32_t delta);

    float ticksPerSecond;
    EGTimeParameterDescriptor mainTime;
    EGTimeParameterDescriptor releaseTime;
    IntParameter startLevel;
    std::array<StageRecord, 4> stages;
    int32_t macroModifierUsers = 0; // engine thread only
};

} // namespace Corvane
