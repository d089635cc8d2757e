/*
 * Builds the fixed-modulation pitch lane over pitch sequencer steps, giving the shared base its
 * object name and the Dravo transition and scale descriptors; playback and storage live in that
 * base.
 */
#include "SubRate/Components/RhythmicStepGenerator/Lanes/FixedModDravoPitchLane.h"

#include "Parameter/Static/StepDescriptors.h"

namespace Corvane
{

FixedModDravoPitchLane::FixedModDravoPitchLane(int32_t laneIndex, bool loopOnly,
                                               RhythmicStepGeneratorLaneList* list)
    : FixedModPitchLaneBase("Fixed Mod Pitch Dravo Lane", laneIndex, loopOnly, list,
                            &StepDescriptors::Get().dravoPitchLaneTransition,
                            &StepDescriptors::Get().dravoPitchLaneScale)
{
}

FixedModDravoPitchLane::~FixedModDravoPitchLane() = default;

std::string FixedModDravoPitchLane::GetLaneName()
{
    // Same text as FixedModPitchLane returns; only the object name passed to the base differs.
    return "Fixed Mod Pitch Lane ";
}

} // namespace Corvane
