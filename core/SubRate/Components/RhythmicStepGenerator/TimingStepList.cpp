#include "SubRate/Components/RhythmicStepGenerator/TimingStepList.h"

#include "Object/IndexNames.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"

namespace Corvane
{

TimingStepList::TimingStepList(RhythmicStepGeneratorLaneBase* owningLane)
    : DynamicSizeObjectGroupBase("Step List")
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
    // Steps of a timing lane take its step times and the durations its mode and crossfade use.
    auto* timingLane = dynamic_cast<TimingLane*>(lane);
    auto* step = new TimingStep(lane, GetIndexName(index),
                                timingLane != nullptr ? timingLane->GetStepTimeDescriptor() : nullptr);
    if (timingLane != nullptr)
        step->UpdateEnablement(timingLane->GetMode(), timingLane->GetXFadeType());
    return step;
}

} // namespace Corvane
