#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.h"

#include "Parameter/Static/StepGeneratorDescriptors.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorMasterControl.h"

namespace Corvane
{

RhythmicStepGenerator::RhythmicStepGenerator(const char* objectName, int32_t updateInterval,
                                             bool triggerAtNoteOn,
                                             const ModulatorTrigger::Descriptors& triggerDescriptors)
    : ModulatorWithTriggerBase(objectName, updateInterval, triggerAtNoteOn, triggerDescriptors)
{
}

int32_t RhythmicStepGenerator::GetCategory()
{
    return 1;
}

int32_t RhythmicStepGenerator::GetFixedCost()
{
    return 1000;
}

MultiplicativelyModulatedTimeParameterDescriptor* RhythmicStepGenerator::GetStepTimeDescriptor()
{
    return &StepGeneratorDescriptors::Get().stepTime;
}

RhythmicStepGeneratorMasterControl* RhythmicStepGenerator::GetMasterControl()
{
    return nullptr;
}

bool RhythmicStepGenerator::IsUsingMaster()
{
    return false;
}

bool RhythmicStepGenerator::IsNoteReleased(RhythmicStepGeneratorSubRateParams&)
{
    return false;
}

void RhythmicStepGenerator::RestartFromMaster(const ModulationSourceData*, int32_t,
                                              RhythmicStepGeneratorSubRateParams&)
{
}

int32_t RhythmicStepGenerator::AdvanceMasterSequence(const ModulationSourceData* voices, int32_t lane,
                                                     RhythmicStepGeneratorSubRateParams& state)
{
    SequenceRecord& record = state.GetMasterRecord();
    if (RhythmicStepGeneratorMasterControl* master = GetMasterControl())
        master->GetSequenceControl().AdvanceStep(voices, lane, state, record, nullptr);
    return record.position;
}

int32_t RhythmicStepGenerator::GetGateLength(const ModulationSourceData*, int32_t,
                                             RhythmicStepGeneratorSubRateParams&)
{
    return 100;
}

void RhythmicStepGenerator::NotifyGateEnd(const ModulationSourceData*, int32_t,
                                          RhythmicStepGeneratorSubRateParams&)
{
}

void RhythmicStepGenerator::NotifyStepAdvanced(const ModulationSourceData*, int32_t,
                                               RhythmicStepGeneratorSubRateParams&)
{
}

void RhythmicStepGenerator::ContinueSampleLane(RhythmicStepGeneratorSubRateParams&) {}

void RhythmicStepGenerator::SetMasterDurationEnablement(int32_t mode)
{
    RhythmicStepGeneratorMasterControl* master = GetMasterControl();
    if (master == nullptr)
        return;
    constexpr int32_t tempoMode = 1;
    master->GetMasterDurationTimeParameter().SetEnabled(mode != tempoMode);
    master->GetMasterDurationNoteParameter().SetEnabled(mode == tempoMode);
    master->GetMasterDurationNoteMultiplierParameter().SetEnabled(mode == tempoMode);
}

} // namespace Corvane
