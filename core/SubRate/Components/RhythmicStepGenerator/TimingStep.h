#pragma once

#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Objects/IntParameter.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/RhythmicStepGeneratorStepBase.h"

namespace Corvane
{

class MultiplicativelyModulatedTimeParameterDescriptor;
class RhythmicStepGeneratorLaneBase;

/** One step of a timing lane: how long it lasts (a note length times a multiplier in Tempo mode, a
    time in Time mode), how long the crossfade into the next step may be, the shapes of that fade,
    and whether it is a note, a rest or a gate.

    It belongs to the lane that owns its list, whose Mode and XFade Type decide which of its
    durations are enabled.
*/
class TimingStep
    : public StorableServerObject<ZelmProtocolMessage::TimingStep, RhythmicStepGeneratorStepBase, false>
{
public:
    enum StepType : int32_t
    {
        note = 0,
        rest = 1,
        gate = 2
    };

    /** The lane's sequence modes. */
    static constexpr int32_t timeMode = 0;
    static constexpr int32_t tempoMode = 1;

    /** stepTime: the owner generator's descriptor of step times; null for the plain one. */
    TimingStep(RhythmicStepGeneratorLaneBase* owningLane, const char* name,
               MultiplicativelyModulatedTimeParameterDescriptor* stepTime = nullptr);
    ~TimingStep() override;

    RhythmicStepGeneratorLaneBase* GetLane() const { return lane; }
    void SetLane(RhythmicStepGeneratorLaneBase* owningLane) { lane = owningLane; }

    /** The storage type name of timing steps. */
    static const char* GetTimingStepTypeName();

    //==============================================================================
    // Per voice lane, modulations applied.
    int32_t GetDurationNote(const ModulationSourceData* voices, int32_t lane);
    int32_t GetDurationMultiplier(const ModulationSourceData* voices, int32_t lane);

    /** The Duration Time in blocks, modulated multiplicatively. */
    int32_t GetDurationTime(const ModulationSourceData* voices, int32_t lane);

    int32_t GetXFadeDurationNote(const ModulationSourceData* voices, int32_t lane);
    int32_t GetXFadeDurationMultiplier(const ModulationSourceData* voices, int32_t lane);
    int32_t GetXFadeDurationTime(const ModulationSourceData* voices, int32_t lane);

    int32_t GetStepType() { return stepType.GetIntValue(); }

    //==============================================================================
    /** Enables the durations of the mode (0 Time, 1 Tempo) and of the crossfade type. */
    void UpdateEnablement(int32_t mode, int32_t xfadeType);
    void SetTimingMode(int32_t mode);
    void SetXFadeType(int32_t xfadeType);

    void WriteToMessage(ZelmProtocolMessage::TimingStep& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::TimingStep& message) override;

    /** The defaults file of timing steps when there is one, else the built-in defaults with no
        modulations.
    */
    bool RecallDefaultSettings() override;

    IntParameter& GetStepTypeParameter() { return stepType; }
    IntParameter& GetDurationNoteParameter() { return durationNote; }
    IntParameter& GetDurationNoteMultiplierParameter() { return durationNoteMultiplier; }
    IntParameter& GetDurationTimeParameter() { return durationTime; }
    IntParameter& GetXFadeDurationNoteParameter() { return xfadeDurationNote; }
    IntParameter& GetXFadeDurationNoteMultiplierParameter() { return xfadeDurationNoteMultiplier; }
    IntParameter& GetXFadeDurationTimeParameter() { return xfadeDurationTime; }
    IntParameter& GetFadeInShapeParameter() { return fadeInShape; }
    IntParameter& GetFadeOutShapeParameter() { return fadeOutShape; }

private:
    RhythmicStepGeneratorLaneBase* lane;
    MultiplicativelyModulatedTimeParameterDescriptor* stepTimeDescriptor;

    IntParameter stepType;
    IntParameter durationNote;
    IntParameter durationNoteMultiplier;
    IntParameter durationTime;
    IntParameter xfadeDurationNote;
    IntParameter xfadeDurationNoteMultiplier;
    IntParameter xfadeDurationTime;
    IntParameter fadeInShape;
    IntParameter fadeOutShape;
};

} // namespace Corvane
