#pragma once

#include "SubRate/Components/RhythmicStepGenerator/Lanes/FixedModSequenceLaneBase.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"

namespace Corvane
{

/** A fixed-modulation sequence lane whose steps each give the voice's fixed modulation its value, optionally
 * scaled by the voice's shape value. */
class FixedModStepSeqLane : public FixedModSequenceLaneBase<ZelmProtocolMessage::FixedModStepSeqLane, false>
{
public:
    /** list may be null. */
    FixedModStepSeqLane(int32_t laneIndex, bool loopOnly, RhythmicStepGeneratorLaneList* list = nullptr);
    ~FixedModStepSeqLane() override;

    /** "Fixed Mod Step Sequence Lane " */
    std::string GetLaneName() override;

    BoolParameter& GetUseShapeParameter() { return useShape; }
};

} // namespace Corvane
