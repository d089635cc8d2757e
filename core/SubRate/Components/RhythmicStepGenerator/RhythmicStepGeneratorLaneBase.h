#pragma once

#include "Object/ServerObject.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControl.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControlledStepList.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

namespace Corvane
{

class ModulationSourceData;
struct RhythmicStepGeneratorSubRateParams;
struct RhythmicStepGeneratorVoiceContext;

/** The generic layer of a rhythmic step generator's lanes: a list of steps that the lane's
    sequence control walks through per voice.

    Each per-voice request is passed on to the sequence control with the lane's step list, and then
    UpdateStepOutput runs with the same voice, so that a concrete lane has one place in which to
    react to every step change. A lane without a step list only asks UpdateStepOutput.

    The lane embeds its sequence control as its first child. The voice arguments are the voice
    vector, the voice's lane 0 to 3 in it and the voice's running state, as the step generator
    passes them. The operations take no lock: the step generator serialises its calls;
    MarkStepsChanged alone is atomic.
*/
class RhythmicStepGeneratorLaneBase : public ServerObject
{
public:
    /** laneIndex: which of the voice's sequence records the control moves (0 to 5 value lanes, 7 the
        timing lane); loopOnly: the control plays its loop section only.
    */
    RhythmicStepGeneratorLaneBase(const char* name, int32_t laneIndex, bool loopOnly);
    ~RhythmicStepGeneratorLaneBase() override;

    virtual std::string GetLaneName();
    virtual int32_t QueryStepAdvance(const ModulationSourceData* voices, int32_t lane,
                                     RhythmicStepGeneratorSubRateParams& state);
    virtual void ChooseCurrentStep(const ModulationSourceData* voices, int32_t lane,
                                   RhythmicStepGeneratorSubRateParams& state);
    virtual SequenceControlledStepList* GetStepListForVoice(const ModulationSourceData* voices, int32_t lane,
                                                            RhythmicStepGeneratorSubRateParams& state);
    virtual void DrawAllowedStep(const ModulationSourceData* voices, int32_t lane,
                                 RhythmicStepGeneratorSubRateParams& state);
    virtual void SetStepForVoice(const ModulationSourceData* voices, int32_t lane,
                                 RhythmicStepGeneratorSubRateParams& state, int32_t stepIndex);
    virtual void ResetStepForVoice(const ModulationSourceData* voices, int32_t lane,
                                   RhythmicStepGeneratorSubRateParams& state);

    /** Applies the voice's current step as at a note start; nothing here. */
    virtual void ApplyStepAtNoteOn(const ModulationSourceData* voices, int32_t lane,
                                   RhythmicStepGeneratorSubRateParams& state);

    /** Takes the lane's output of the voice back to rest; nothing here. */
    virtual void ResetOutput(const ModulationSourceData* voices, int32_t lane,
                             RhythmicStepGeneratorSubRateParams& state);

    /** Runs once per sub-rate block for the voice; nothing here. */
    virtual void UpdateVoice(const ModulationSourceData* voices, int32_t lane,
                             RhythmicStepGeneratorSubRateParams& state);

    /** Where the concrete lanes compute their output from the voice's current step. */
    virtual void UpdateStepOutput(const ModulationSourceData* voices, int32_t lane,
                                  RhythmicStepGeneratorSubRateParams& state);

    /** Marks the steps changed and passes the value on to the step list's flag. */
    virtual void MarkStepsChanged(bool value);

    virtual ServerObject* GetStepListObject();
    virtual const SequenceControlledStepList* GetStepList() const;
    virtual SequenceControlledStepList* GetStepList();
    virtual int32_t GetNumSteps();

    /** Stores the voice context in the step list and returns the list. */
    virtual SequenceControlledStepList* BindVoiceContext(void* voiceContext);

    /** Gives the step list the generator's master sequence control. */
    virtual void SetMasterSequenceControl(SequenceControl* masterControl);

    /** For generators that evaluate one lane directly: chooses the voice's step and applies it;
        nothing here.
    */
    virtual void EvaluateForVoice(const RhythmicStepGeneratorVoiceContext& context);

    SequenceControl& GetSequenceControl() { return sequenceControl; }

    /** The index of the step at the voice's position in this lane, through the control's random
        order; -1 when the lane has no steps.
    */
    int32_t GetVoiceStepIndex(const ModulationSourceData* voices, int32_t lane,
                              RhythmicStepGeneratorSubRateParams& state);

    /** Set by MarkStepsChanged; the concrete lanes read and clear it. */
    bool AreStepsChanged() const { return stepsChanged.load() != 0; }
    bool TakeStepsChanged() { return stepsChanged.exchange(0) != 0; }

private:
    SequenceControl sequenceControl;
    std::atomic<uint8_t> stepsChanged{0};
};

//==============================================================================
/** A lane with an embedded list of steps: StepList is a DynamicSizeObjectGroup of steps that is
    also a SequenceControlledStepList, constructed with the lane and appended after the sequence
    control, which it is bound to. Message is the message the lane
    stores itself as.
*/
template <typename StepList, typename Message>
class RhythmicStepGeneratorLaneWithStepList : public RhythmicStepGeneratorLaneBase
{
public:
    RhythmicStepGeneratorLaneWithStepList(const char* name, int32_t laneIndex, bool loopOnly)
        : RhythmicStepGeneratorLaneBase(name, laneIndex, loopOnly)
        , stepList(this)
    {
        AddChild(&stepList);
        stepList.SetSequenceControl(&GetSequenceControl());
        GetSequenceControl().SetStepList(&stepList);
    }

    ~RhythmicStepGeneratorLaneWithStepList() override
    {
        // The steps go before the control whose indexes follow them.
        stepList.DeleteChild(0, stepList.GetNumChildren(), ServerObject::directChangeMode);
    }

    ServerObject* GetStepListObject() override { return stepList.GetStepListObject(); }
    const SequenceControlledStepList* GetStepList() const override { return &stepList; }
    SequenceControlledStepList* GetStepList() override { return &stepList; }
    int32_t GetNumSteps() override { return stepList.GetNumChildren(); }

    StepList& GetSteps() { return stepList; }

protected:
    // For step lists that offer GetStep (the RhythmicStepGeneratorStepList kinds).

    /** Adds one message per step, in list order. */
    template <typename StepMessages> void WriteSteps(StepMessages& messages)
    {
        for (int32_t i = 0; i < stepList.GetNumChildren(); ++i)
            if (auto* step = stepList.GetStep(i))
                step->WriteToMessage(*messages.Add());
    }

    /** The list takes the stored count (never more than it holds), step i reads stored step i, and
        the control is bound again, which fits its step indexes to the new count.
    */
    template <typename StepMessages> void ReadSteps(const StepMessages& messages)
    {
        stepList.SetNumChildren(messages.size());
        const int32_t count = std::min(stepList.GetNumChildren(), static_cast<int32_t>(messages.size()));
        for (int32_t i = 0; i < count; ++i)
            if (auto* step = stepList.GetStep(i))
                step->ReadFromMessage(messages.Get(i));
        GetSequenceControl().SetStepList(&stepList);
    }

    StepList stepList;
};

} // namespace Corvane
