#pragma once

#include "SubRate/Components/RhythmicStepGenerator/Lanes/FixedModSequenceLaneBase.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"

namespace Corvane
{

/** A fixed-modulation sequence lane whose steps each give the voice's fixed modulation its value, quantised
 * where the voice model asks, with a second output that glides over the step time. */
class FixedModDravoSeqLane : public FixedModSequenceLaneBase<ZelmProtocolMessage::FixedModDravoSeqLane, true>
{
public:
    /** list may be null. */
    FixedModDravoSeqLane(int32_t laneIndex, bool loopOnly, RhythmicStepGeneratorLaneList* list = nullptr);
    ~FixedModDravoSeqLane() override;

    /** "Dravo Sequence Lane " */
    std::string GetLaneName() override;
};

} // namespace Corvane
