#pragma once

#include "Object/ServerObject.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControl.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControlledStepList.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace Corvane
{

class ModulationSourceData;

/** The generic layer of a rhythmic step generator's lanes: a list of steps that the lane's
    sequence control walks through per voice.

    Each per-voice request is passed on to the sequence control with the lane's step list, and then
    UpdateStepOutput runs with the same voice, so that a concrete lane has one place in which to
    react to every step change. A lane without a step list only asks UpdateStepOutput.

    The lane owns its sequence control. The operations take no lock: the step generator serialises
    its calls; MarkStepsChanged alone is atomic.
*/
class RhythmicStepGeneratorLaneBase : public ServerObject
{
public:
    RhythmicStepGeneratorLaneBase(const char* name, std::unique_ptr<SequenceControl> control);
    ~RhythmicStepGeneratorLaneBase() override;

    virtual std::string GetLaneName();
    virtual int32_t QueryStepAdvance(ModulationSourceData* voices, int32_t voiceIndex, void* voiceData);
    virtual void ChooseCurrentStep(ModulationSourceData* voices, int32_t voiceIndex, void* voiceData);
    virtual SequenceControlledStepList* GetStepListForVoice(ModulationSourceData* voices, int32_t voiceIndex,
                                                            void* voiceData);
    virtual void DrawAllowedStep(ModulationSourceData* voices, int32_t voiceIndex, void* voiceData);
    virtual void SetStepForVoice(ModulationSourceData* voices, int32_t voiceIndex, void* voiceData,
                                 int32_t stepIndex);
    virtual void ResetStepForVoice(ModulationSourceData* voices, int32_t voiceIndex, void* voiceData);

    /** Where the concrete lanes compute their output from the voice's current step. */
    virtual void UpdateStepOutput(ModulationSourceData* voices, int32_t voiceIndex, void* voiceData);

    /** Marks the steps changed and passes the value on to the step list's flag. */
    virtual void MarkStepsChanged(bool value);

    virtual ServerObject* GetStepListObject();
    virtual const SequenceControlledStepList* GetStepList() const;
    virtual SequenceControlledStepList* GetStepList();
    virtual int32_t GetNumSteps();

    /** Stores the voice context in the step list and returns the list. */
    virtual SequenceControlledStepList* BindVoiceContext(void* voiceContext);

    SequenceControl& GetSequenceControl() { return *sequenceControl; }

    /** Set by MarkStepsChanged; the concrete lanes read and clear it. */
    bool AreStepsChanged() const { return stepsChanged.load() != 0; }
    bool TakeStepsChanged() { return stepsChanged.exchange(0) != 0; }

private:
    std::unique_ptr<SequenceControl> sequenceControl;
    std::atomic<uint8_t> stepsChanged{0};
};

//==============================================================================
/** A lane with an embedded list of steps: StepList is a DynamicSizeObjectGroup of steps that is
    also a SequenceControlledStepList, constructed with the lane. Message is the message the lane
    stores itself as.
*/
template <typename StepList, typename Message>
class RhythmicStepGeneratorLaneWithStepList : public RhythmicStepGeneratorLaneBase
{
public:
    RhythmicStepGeneratorLaneWithStepList(const char* name, std::unique_ptr<SequenceControl> control)
        : RhythmicStepGeneratorLaneBase(name, std::move(control))
        , stepList(this)
    {
        stepList.SetSequenceControl(&GetSequenceControl());
    }

    ServerObject* GetStepListObject() override { return stepList.GetStepListObject(); }
    const SequenceControlledStepList* GetStepList() const override { return &stepList; }
    SequenceControlledStepList* GetStepList() override { return &stepList; }
    int32_t GetNumSteps() override { return stepList.GetNumChildren(); }

    StepList& GetSteps() { return stepList; }

protected:
    StepList stepList;
};

} // namespace Corvane
