#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneBase.h"

namespace Corvane
{

RhythmicStepGeneratorLaneBase::RhythmicStepGeneratorLaneBase(const char* name,
                                                             std::unique_ptr<SequenceControl> control)
    : ServerObject(name)
    , sequenceControl(std::move(control))
{
}

RhythmicStepGeneratorLaneBase::~RhythmicStepGeneratorLaneBase() = default;

std::string RhythmicStepGeneratorLaneBase::GetLaneName()
{
    return {};
}

int32_t RhythmicStepGeneratorLaneBase::QueryStepAdvance(ModulationSourceData* voices, int32_t voiceIndex,
                                                        void* voiceData)
{
    return sequenceControl->QueryStepAdvance(voices, voiceIndex, voiceData);
}

void RhythmicStepGeneratorLaneBase::ChooseCurrentStep(ModulationSourceData* voices, int32_t voiceIndex,
                                                      void* voiceData)
{
    if (SequenceControlledStepList* list = GetStepList())
        list->GetCurrentStep(voices, voiceIndex, voiceData);
    UpdateStepOutput(voices, voiceIndex, voiceData);
}

SequenceControlledStepList* RhythmicStepGeneratorLaneBase::GetStepListForVoice(ModulationSourceData*, int32_t,
                                                                               void*)
{
    return GetStepList();
}

void RhythmicStepGeneratorLaneBase::DrawAllowedStep(ModulationSourceData* voices, int32_t voiceIndex,
                                                    void* voiceData)
{
    if (SequenceControlledStepList* list = GetStepList())
        list->DrawAllowedStep(voices, voiceIndex, voiceData);
    UpdateStepOutput(voices, voiceIndex, voiceData);
}

void RhythmicStepGeneratorLaneBase::SetStepForVoice(ModulationSourceData* voices, int32_t voiceIndex,
                                                    void* voiceData, int32_t stepIndex)
{
    if (SequenceControlledStepList* list = GetStepList())
        list->SetStepForVoice(voices, voiceIndex, voiceData, stepIndex);
    UpdateStepOutput(voices, voiceIndex, voiceData);
}

void RhythmicStepGeneratorLaneBase::ResetStepForVoice(ModulationSourceData* voices, int32_t voiceIndex,
                                                      void* voiceData)
{
    if (SequenceControlledStepList* list = GetStepList())
        list->ResetStepForVoice(voices, voiceIndex, voiceData);
    UpdateStepOutput(voices, voiceIndex, voiceData);
}

void RhythmicStepGeneratorLaneBase::UpdateStepOutput(ModulationSourceData*, int32_t, void*) {}

void RhythmicStepGeneratorLaneBase::MarkStepsChanged(bool value)
{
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

SequenceControlledStepList* RhythmicStepGeneratorLaneBase::BindVoiceContext(void* voiceContext)
{
    SequenceControlledStepList* list = GetStepList();
    if (list != nullptr)
        list->SetVoiceContext(voiceContext);
    return list;
}

} // namespace Corvane
