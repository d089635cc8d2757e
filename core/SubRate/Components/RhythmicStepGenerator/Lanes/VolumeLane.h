#pragma once

#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Objects/IntParameter.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/RhythmicStepGeneratorStepList.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneBase.h"

namespace Corvane
{

class RhythmicStepGeneratorLaneList;

using VolumeLaneBase = RhythmicStepGeneratorLaneWithStepList<VolumeStepList, ZelmProtocolMessage::VolumeLane>;

/** The value lane that sets the level of each step: for every sounding voice it writes the current
    step's linear gain, times the voice's shape value when "Use Shape" is on, as the volume-lane gain
    of the voice's patch (reached through the lane list's voice targets), where the wave sequencer's
    voices take their step level from. The lane slots also give it to the kinds that hold no lane of
    their own.
*/
class VolumeLane : public StorableServerObject<ZelmProtocolMessage::VolumeLane, VolumeLaneBase, false>
{
public:
    /** list may be null: the lane then writes no gain. */
    VolumeLane(int32_t laneIndex, bool loopOnly, RhythmicStepGeneratorLaneList* list = nullptr);
    ~VolumeLane() override;

    /** "Volume Lane " */
    std::string GetLaneName() override;

    /** At a step change: the step's gain, shaped when "Use Shape" is on. */
    void UpdateStepOutput(const ModulationSourceData* voices, int32_t lane,
                          RhythmicStepGeneratorSubRateParams& state) override;

    /** As at a step change; also when a voice takes over a running sequence. */
    void ApplyStepAtNoteOn(const ModulationSourceData* voices, int32_t lane,
                           RhythmicStepGeneratorSubRateParams& state) override;

    /** Every update: with "Use Shape" on, the gain follows the shape value; otherwise it stays. */
    void UpdateVoice(const ModulationSourceData* voices, int32_t lane,
                     RhythmicStepGeneratorSubRateParams& state) override;

    /** The gain goes to 0. */
    void ResetOutput(const ModulationSourceData* voices, int32_t lane,
                     RhythmicStepGeneratorSubRateParams& state) override;

    /** At the start of a voice's sequence: chooses the voice's first step (with the probability
        draw) and writes its gain, unshaped.
    */
    void EvaluateForVoice(const RhythmicStepGeneratorVoiceContext& context) override;

    void WriteToMessage(ZelmProtocolMessage::VolumeLane& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::VolumeLane& message) override;

    BoolParameter& GetUseShapeParameter() { return useShape; }
    VolumeStep* GetStep(int32_t index) { return stepList.GetStep(index); }

private:
    /** Writes the gain of the step at the index, times the shape value when shaped. */
    void WriteGain(int32_t stepIndex, const ModulationSourceData* voices, int32_t lane, bool shaped,
                   float shapeValue);
    bool UsesShape();

    BoolParameter useShape;
    RhythmicStepGeneratorLaneList* laneList;
};

} // namespace Corvane
