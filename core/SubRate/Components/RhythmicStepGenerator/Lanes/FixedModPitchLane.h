#pragma once

#include "SubRate/Components/RhythmicStepGenerator/Lanes/FixedModPitchLaneBase.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/RhythmicStepGeneratorStepList.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"

namespace Corvane
{

/** A fixed-modulation pitch lane whose steps are each a pitch step. */
class FixedModPitchLane : public FixedModPitchLaneBase<PitchStepList, ZelmProtocolMessage::FixedModPitchLane>
{
public:
    /** list may be null. */
    FixedModPitchLane(int32_t laneIndex, bool loopOnly, RhythmicStepGeneratorLaneList* list = nullptr);
    ~FixedModPitchLane() override;

    /** "Fixed Mod Pitch Lane " */
    std::string GetLaneName() override;
};

} // namespace Corvane
