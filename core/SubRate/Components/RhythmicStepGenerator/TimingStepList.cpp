#include "SubRate/Components/RhythmicStepGenerator/TimingStepList.h"

#include "Object/IndexNames.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"

namespace Corvane
{

TimingStepList::TimingStepList(RhythmicStepGeneratorLaneBase* owningLane)
    : DynamicSizeObjectGroupBase("Steps")
    , lane(owningLane)
{
}

TimingStepList::~TimingStepList() = default; // the group deletes the steps

const char* TimingStepList::GetChildStorageTypeName()
{
    return TimingStep::GetTimingStepTypeName();
}

int32_t TimingStepList::GetMaxNumChildren()
{
    return maxSteps;
}

ServerObject* TimingStepList::CreateNewChild(int32_t index)
{
    return new TimingStep(lane, GetIndexName(index));
}

} // namespace Corvane
