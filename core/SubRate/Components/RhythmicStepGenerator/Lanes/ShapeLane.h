#pragma once

#include "SubRate/Components/RhythmicStepGenerator/Lanes/ValueLane.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"

namespace Corvane
{

/** The shape lane: gives the voice its shape value, a contour of the shape table read over the
    course of each step (or of its gate), moved by the step's offset and scaled by its level. The
    lanes that "Use Shape" scale their values by it.

    The start phase of the voice's step is kept in the second word of the lane's sequence record.
*/
class ShapeLane : public ValueLane<ShapeStepList, ZelmProtocolMessage::ShapeLane>
{
public:
    /** Its lane name is "Shape Lane ". */
    ShapeLane(int32_t laneIndex, bool loopOnly);

    /** The shape value of the step's first point, and the step's start phase. */
    void UpdateStepOutput(const ModulationSourceData* voices, int32_t lane,
                          RhythmicStepGeneratorSubRateParams& state) override;

    /** Each block: the contour at the voice's progress; 1 without a step. */
    void UpdateVoice(const ModulationSourceData* voices, int32_t lane,
                     RhythmicStepGeneratorSubRateParams& state) override;

    /** The shape value 0. */
    void ResetOutput(const ModulationSourceData* voices, int32_t lane,
                     RhythmicStepGeneratorSubRateParams& state) override;

    /** Chooses the voice's step (with the probability draw) and applies it. */
    void EvaluateForVoice(const RhythmicStepGeneratorVoiceContext& context) override;

    void WriteToMessage(ZelmProtocolMessage::ShapeLane& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::ShapeLane& message) override;

    /** A contour (0 to 55) at a phase in degrees: the first point below 0, the last from 359 on, and
        in between the line between the two neighbouring points.
    */
    static float ReadContour(int32_t shape, float phase);

private:
    void ApplyShapeStep(int32_t stepIndex, const ModulationSourceData* voices, int32_t lane,
                        RhythmicStepGeneratorSubRateParams& state);
};

} // namespace Corvane
