/*
 * Builds the Dravo fixed-modulation sequence lane (isDravo true), which quantises step values
 * where the block asks and also writes a step-time glide output; the base does all the work.
 */
#include "SubRate/Components/RhythmicStepGenerator/Lanes/FixedModDravoSeqLane.h"

#include "Parameter/Static/StepDescriptors.h"

namespace Corvane
{

// This variant adds no Use Shape parameter, only Step Smoothing.
FixedModDravoSeqLane::FixedModDravoSeqLane(int32_t laneIndex, bool loopOnly,
                                           RhythmicStepGeneratorLaneList* list)
    : FixedModSequenceLaneBase("Fixed Mod Dravo Seq Lane", laneIndex, loopOnly, list,
                               &StepDescriptors::Get().dravoSequenceLaneTransition)
{
}

FixedModDravoSeqLane::~FixedModDravoSeqLane() = default;

std::string FixedModDravoSeqLane::GetLaneName()
{
    return "Dravo Sequence Lane ";
}

} // namespace Corvane
