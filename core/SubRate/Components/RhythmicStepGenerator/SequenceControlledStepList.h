#pragma once

#include <cstdint>

namespace Corvane
{

class ModulationSourceData;
class SequenceControl;
class ServerObject;
struct RhythmicStepGeneratorSubRateParams;

/** The mix-in of a lane's step list: the side that chooses a voice's step with the steps'
    probabilities, asking the lane's sequence control for the positions.

    The step operations move the voice's record of the control's lane index. Without a sequence
    control they change nothing and answer step 0.
*/
class SequenceControlledStepList
{
public:
    virtual ~SequenceControlledStepList() = default;

    virtual void SetFlag(bool value) { flag = value; }

    /** The step list as a server object. */
    virtual ServerObject* GetStepListObject() = 0;

    /** The list's steps: its children. */
    int32_t GetNumSteps();

    //==============================================================================
    // Per voice: the voice vector, the voice's lane 0 to 3 in it, and its running state.

    /** The same as ChooseStep. */
    int32_t GetCurrentStep(const ModulationSourceData* voices, int32_t lane,
                           RhythmicStepGeneratorSubRateParams& state)
    {
        return ChooseStep(voices, lane, state);
    }

    /** The voice's step for the current note: chosen once, at the start step when its probability
        passes, else at the first playable step after it (or at the solo step).
    */
    int32_t ChooseStep(const ModulationSourceData* voices, int32_t lane,
                       RhythmicStepGeneratorSubRateParams& state);

    /** Advances the voice up to three times until a step passes its probability (the third is
        taken regardless); the solo step when one is set.
    */
    int32_t FindPlayableStep(const ModulationSourceData* voices, int32_t lane,
                             RhythmicStepGeneratorSubRateParams& state);

    /** Puts the voice at the step, within the last step of the range. */
    void SetStepForVoice(const ModulationSourceData* voices, int32_t lane,
                         RhythmicStepGeneratorSubRateParams& state, int32_t step);

    /** Puts the voice back at its start step with its full repeat count. */
    void ResetVoiceToStart(const ModulationSourceData* voices, int32_t lane,
                           RhythmicStepGeneratorSubRateParams& state);

    /** Moves the voice one step on and returns the step. */
    int32_t AdvanceVoice(const ModulationSourceData* voices, int32_t lane,
                         RhythmicStepGeneratorSubRateParams& state);

    /** The step's probability for the voice, in percent; 100 for a step that does not exist. */
    int32_t GetStepProbability(int32_t step, const ModulationSourceData* voices, int32_t lane);

    //==============================================================================
    bool GetFlag() const { return flag; }
    SequenceControl* GetSequenceControl() const { return sequenceControl; }
    void SetSequenceControl(SequenceControl* control) { sequenceControl = control; }
    void* GetVoiceContext() const { return voiceContext; }
    void SetVoiceContext(void* context) { voiceContext = context; }

    /** The master control's sequence control of the generator the list belongs to. */
    SequenceControl* GetMasterSequenceControl() const { return masterSequenceControl; }
    void SetMasterSequenceControl(SequenceControl* control) { masterSequenceControl = control; }

private:
    bool flag = false;
    SequenceControl* sequenceControl = nullptr;
    void* voiceContext = nullptr;
    SequenceControl* masterSequenceControl = nullptr;
};

} // namespace Corvane
