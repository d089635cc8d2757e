#pragma once

#include "SubRate/Components/RhythmicStepGenerator/Lanes/FixedModPitchLaneBase.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/RhythmicStepGeneratorStepList.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"

namespace Corvane
{

/** A fixed-modulation pitch lane whose steps are each a pitch sequencer step (which also carries a step
 * type). */
class FixedModDravoPitchLane
    : public FixedModPitchLaneBase<PitchSequencerStepList, ZelmProtocolMessage::FixedModDravoPitchLane>
{
public:
    /** list may be null. */
    FixedModDravoPitchLane(int32_t laneIndex, bool loopOnly, RhythmicStepGeneratorLaneList* list = nullptr);
    ~FixedModDravoPitchLane() override;

    /** "Fixed Mod Pitch Lane " */
    std::string GetLaneName() override;
};

} // namespace Corvane
