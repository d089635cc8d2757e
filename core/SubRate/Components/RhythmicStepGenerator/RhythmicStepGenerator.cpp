#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.h"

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

} // namespace Corvane
