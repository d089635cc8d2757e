/*
 * Builds the fixed-modulation pitch lane over plain pitch steps, handing the shared base the
 * ordinary pitch-lane transition descriptor and the fixed pitch-lane scale types; playback and
 * storage live in that base.
 */
#include "SubRate/Components/RhythmicStepGenerator/Lanes/FixedModPitchLane.h"

#include "Parameter/Static/StepDescriptors.h"

namespace Corvane
{

FixedModPitchLane::FixedModPitchLane(int32_t laneIndex, bool loopOnly, RhythmicStepGeneratorLaneList* list)
    : FixedModPitchLaneBase("Fixed Mod Pitch Lane", laneIndex, loopOnly, list,
                            &StepDescriptors::Get().pitchLaneTransition,
                            &StepDescriptors::Get().fixedPitchLaneScale)
{
}

FixedModPitchLane::~FixedModPitchLane() = default;

std::string FixedModPitchLane::GetLaneName()
{
    return "Fixed Mod Pitch Lane ";
}

} // namespace Corvane
