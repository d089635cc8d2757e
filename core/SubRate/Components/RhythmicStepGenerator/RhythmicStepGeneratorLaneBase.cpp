/*
 * Implements the generic lane behaviour: each per-voice step request goes to the lane's step list
 * when a subclass supplies one, and UpdateStepOutput then runs for the same voice whether or not a
 * list exists. The base lane has no step list and no steps of its own, so its list getters return
 * null, its step count is 0 and its output hooks do nothing until a concrete lane overrides them.
 * The sequence control is built with the lane and answers step-advance queries and maps voice
 * positions to step indexes.
 */
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneBase.h"

#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"

namespace Corvane
{

RhythmicStepGeneratorLaneBase::RhythmicStepGeneratorLaneBase(const char* name, int32_t laneIndex,
                                                             bool loopOnly)
    : ServerObject(name)
    , sequenceControl("Sequence Control", laneIndex, false, loopOnly)
{
    // The control becomes a child here, before any derived constructor runs, so a step list that a
    // subclass adds comes after it.
    AddChild(&sequenceControl);
}

RhythmicStepGeneratorLaneBase::~RhythmicStepGeneratorLaneBase() = default;

std::string RhythmicStepGeneratorLaneBase::GetLaneName()
{
    // An empty name; lanes that show a name override this.
    return {};
}

int32_t RhythmicStepGeneratorLaneBase::QueryStepAdvance(const ModulationSourceData* voices, int32_t lane,
                                                        RhythmicStepGeneratorSubRateParams& state)
{
    return sequenceControl.QueryStepAdvance(voices, lane, state);
}

void RhythmicStepGeneratorLaneBase::ChooseCurrentStep(const ModulationSourceData* voices, int32_t lane,
                                                      RhythmicStepGeneratorSubRateParams& state)
{
    // Without a step list no step is chosen, yet UpdateStepOutput still runs so the lane can
    // refresh its output for the voice.
    if (SequenceControlledStepList* list = GetStepList())
        list->GetCurrentStep(voices, lane, state);
    UpdateStepOutput(voices, lane, state);
}

SequenceControlledStepList*
RhythmicStepGeneratorLaneBase::GetStepListForVoice(const ModulationSourceData*, int32_t,
                                                   RhythmicStepGeneratorSubRateParams&)
{
    // The voice arguments are ignored here; an override can choose a list per voice.
    return GetStepList();
}

void RhythmicStepGeneratorLaneBase::DrawAllowedStep(const ModulationSourceData* voices, int32_t lane,
                                                    RhythmicStepGeneratorSubRateParams& state)
{
    if (SequenceControlledStepList* list = GetStepList())
        list->FindPlayableStep(voices, lane, state);
    UpdateStepOutput(voices, lane, state);
}

void RhythmicStepGeneratorLaneBase::SetStepForVoice(const ModulationSourceData* voices, int32_t lane,
                                                    RhythmicStepGeneratorSubRateParams& state,
                                                    int32_t stepIndex)
{
    if (SequenceControlledStepList* list = GetStepList())
        list->SetStepForVoice(voices, lane, state, stepIndex);
    UpdateStepOutput(voices, lane, state);
}

void RhythmicStepGeneratorLaneBase::ResetStepForVoice(const ModulationSourceData* voices, int32_t lane,
                                                      RhythmicStepGeneratorSubRateParams& state)
{
    if (SequenceControlledStepList* list = GetStepList())
        list->ResetVoiceToStart(voices, lane, state);
    UpdateStepOutput(voices, lane, state);
}

void RhythmicStepGeneratorLaneBase::ApplyStepAtNoteOn(const ModulationSourceData*, int32_t,
                                                      RhythmicStepGeneratorSubRateParams&)
{
}

void RhythmicStepGeneratorLaneBase::ResetOutput(const ModulationSourceData*, int32_t,
                                                RhythmicStepGeneratorSubRateParams&)
{
}

void RhythmicStepGeneratorLaneBase::UpdateVoice(const ModulationSourceData*, int32_t,
                                                RhythmicStepGeneratorSubRateParams&)
{
}

void RhythmicStepGeneratorLaneBase::UpdateStepOutput(const ModulationSourceData*, int32_t,
                                                     RhythmicStepGeneratorSubRateParams&)
{
}

void RhythmicStepGeneratorLaneBase::MarkStepsChanged(bool value)
{
    // The lane's own flag is set to 1 whatever value is, so AreStepsChanged turns true even when
    // value is false; only the list's flag receives value.
    stepsChanged.exchange(1);
    if (SequenceControlledStepList* list = GetStepList())
        list->SetFlag(value);
}

ServerObject* RhythmicStepGeneratorLaneBase::GetStepListObject()
{
    return nullptr;
}

const SequenceControlledStepList* RhythmicStepGeneratorLaneBase::GetStepList() const
{
    return nullptr;
}

SequenceControlledStepList* RhythmicStepGeneratorLaneBase::GetStepList()
{
    return nullptr;
}

int32_t RhythmicStepGeneratorLaneBase::GetNumSteps()
{
    return 0;
}

int32_t RhythmicStepGeneratorLaneBase::GetVoiceStepIndex(const ModulationSourceData* voices, int32_t lane,
                                                         RhythmicStepGeneratorSubRateParams& state)
{
    // A lane with no steps answers -1 before it reads any of the voice's sequence records.
    if (GetNumSteps() == 0)
        return -1;
    // The record is picked by the control's lane index (0 to 5 for value lanes, 7 for the timing
    // lane), not by the voice lane argument.
    SequenceRecord& record = state.GetSequence(sequenceControl.GetLaneIndex());
    // The record's position goes through the control's random order; its permutation row is passed
    // by address so the control can work on the voice's own row.
    return sequenceControl.MapRandomizedStep(record.position, voices, lane, state, &record.permutationRow);
}

SequenceControlledStepList* RhythmicStepGeneratorLaneBase::BindVoiceContext(void* voiceContext)
{
    SequenceControlledStepList* list = GetStepList();
    // With no list the context is dropped and null comes back, so callers must check the result.
    if (list != nullptr)
        list->SetVoiceContext(voiceContext);
    return list;
}

void RhythmicStepGeneratorLaneBase::SetMasterSequenceControl(SequenceControl* masterControl)
{
    if (SequenceControlledStepList* list = GetStepList())
        list->SetMasterSequenceControl(masterControl);
}

void RhythmicStepGeneratorLaneBase::EvaluateForVoice(const RhythmicStepGeneratorVoiceContext&) {}

} // namespace Corvane
