/*
 * Builds the plain fixed-modulation sequence lane (isDravo false), whose base registers a Use
 * Shape switch before Step Smoothing and can scale outputs by the voice's shape value.
 */
#include "SubRate/Components/RhythmicStepGenerator/Lanes/FixedModStepSeqLane.h"

#include "Parameter/Static/StepDescriptors.h"

namespace Corvane
{

FixedModStepSeqLane::FixedModStepSeqLane(int32_t laneIndex, bool loopOnly,
                                         RhythmicStepGeneratorLaneList* list)
    : FixedModSequenceLaneBase("Fixed Mod Step Seq Lane", laneIndex, loopOnly, list,
                               &StepDescriptors::Get().stepSequencerLaneTransition)
{
}

FixedModStepSeqLane::~FixedModStepSeqLane() = default;

std::string FixedModStepSeqLane::GetLaneName()
{
    return "Fixed Mod Step Sequence Lane ";
}

} // namespace Corvane
