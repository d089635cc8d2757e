#pragma once

#include "Object/Storable/StorableServerObject.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/RhythmicStepGeneratorStepList.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneBase.h"

namespace Corvane
{

class RhythmicStepGeneratorLaneList;

using PulseWidthLaneBase =
    RhythmicStepGeneratorLaneWithStepList<PulseWidthStepList, ZelmProtocolMessage::PulseWidthLane>;

/** The gate lane: each step's gate length in percent of the step, which the generator takes for
    the voice's gate. A step of 0 % silences the voice for that step: the gate of the voice's
    current sound source (reached through the lane list) closes.
*/
class PulseWidthLane
    : public StorableServerObject<ZelmProtocolMessage::PulseWidthLane, PulseWidthLaneBase, false>
{
public:
    /** list may be null. */
    PulseWidthLane(int32_t laneIndex, bool loopOnly, RhythmicStepGeneratorLaneList* list = nullptr);
    ~PulseWidthLane() override;

    /** "Gate Lane " */
    std::string GetLaneName() override;

    /** The voice's gate length of the step at its position, 0 to 100; 100 without steps. */
    int32_t GetGatePercent(const ModulationSourceData* voices, int32_t lane,
                           RhythmicStepGeneratorSubRateParams& state);

    /** A step of 0 % for the voice closes the gate of its current source. */
    void UpdateStepOutput(const ModulationSourceData* voices, int32_t lane,
                          RhythmicStepGeneratorSubRateParams& state) override;
    void ApplyStepAtNoteOn(const ModulationSourceData* voices, int32_t lane,
                           RhythmicStepGeneratorSubRateParams& state) override;

    /** Chooses the voice's step (with the probability draw), then the same as UpdateStepOutput. */
    void EvaluateForVoice(const RhythmicStepGeneratorVoiceContext& context) override;

    void WriteToMessage(ZelmProtocolMessage::PulseWidthLane& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::PulseWidthLane& message) override;

    PulseWidthStep* GetStep(int32_t index) { return stepList.GetStep(index); }

private:
    void SilenceIfShut(int32_t stepIndex, const ModulationSourceData* voices, int32_t lane);

    RhythmicStepGeneratorLaneList* laneList;
};

} // namespace Corvane
