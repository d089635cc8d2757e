/*
 * Computes each voice's shape value from a contour of the shape table. At a step change
 * (UpdateStepOutput), or when EvaluateForVoice picks the voice's step, ApplyShapeStep sets the
 * value from the contour's first point and stores the step's start phase in the lane record. Each
 * block, UpdateVoice reads the contour at the voice's progress scaled across the table, plus that
 * stored phase. Offset and level are percentages, scaled by 0.01.
 */
#include "SubRate/Components/RhythmicStepGenerator/Lanes/ShapeLane.h"

#include "SubRate/Components/RhythmicStepGenerator/Lanes/LaneRecordWords.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorVoiceContext.h"
#include "SubRate/Components/RhythmicStepGenerator/ShapeTable.h"
#include "SubRate/Components/RhythmicStepGenerator/VoiceValue.h"

#include <algorithm>
#include <cmath>

namespace Corvane
{

namespace
{

constexpr float fullCircle = 360.0f;
// The highest point index a phase can read; interpolation always needs the point after the one
// below.
constexpr float lastPoint = static_cast<float>(ShapeTable::numPoints - 1);

} // namespace

ShapeLane::ShapeLane(int32_t laneIndex, bool loopOnly)
    : ValueLane("Shape Lane", "Shape Lane ", laneIndex, loopOnly)
{
}

float ShapeLane::ReadContour(int32_t shape, float phase)
{
    // An out-of-range shape number reads the nearest valid contour: a negative one reads shape 0.
    const float* points = ShapeTable::Get().GetShape(std::clamp(shape, 0, ShapeTable::numShapes - 1));
    // Every comparison with NaN is false, so a NaN phase falls through to the first point.
    if (!(phase >= 0.0f)) // NaN included
        return points[0];
    // Returning here keeps below + 1 inside the table. Phases between the last index and 360 all
    // read the last point.
    if (phase >= lastPoint)
        return points[ShapeTable::numPoints - 1];
    // Example: a phase of 2.25 gives below 2 and fraction 0.25, so the result is points[2] plus a
    // quarter of the way to points[3].
    const auto below = static_cast<int32_t>(phase);
    const float fraction = phase - static_cast<float>(below);
    return points[below] + (points[below + 1] - points[below]) * fraction;
}

void ShapeLane::UpdateStepOutput(const ModulationSourceData* voices, int32_t lane,
                                 RhythmicStepGeneratorSubRateParams& state)
{
    // This is the same index UpdateVoice reaches through GetVoiceStep, so the step's start and its
    // blocks read one step.
    ApplyShapeStep(GetVoiceStepIndex(voices, lane, state), voices, lane, state);
}

void ShapeLane::EvaluateForVoice(const RhythmicStepGeneratorVoiceContext& context)
{
    // Without state or steps, the shape value keeps whatever it last held.
    if (context.state == nullptr || stepList.GetNumChildren() == 0)
        return;
    ApplyShapeStep(stepList.ChooseStep(context.voices, context.lane, *context.state), context.voices,
                   context.lane, *context.state);
}

void ShapeLane::ApplyShapeStep(int32_t stepIndex, const ModulationSourceData* voices, int32_t lane,
                               RhythmicStepGeneratorSubRateParams& state)
{
    ShapeStep* step = stepList.GetStep(stepIndex);
    if (step == nullptr)
        return;
    const float first = ReadContour(step->GetShape().GetValue().GetInt(), 0.0f);
    // Example: a first point of 0.5, an offset of 20 and a level of 50 give (0.5 + 0.2) * 0.5 =
    // 0.35.
    state.shapeValue = (first + GetVoiceValue(step->GetOffset(), voices, lane) * 0.01f) *
                       (GetVoiceValue(step->GetLevel(), voices, lane) * 0.01f);
    float startPhase = static_cast<float>(GetVoiceValue(step->GetStartPhase(), voices, lane));
    // A negative phase is wrapped once, so -90 is stored as 270. Anything below -360 stays
    // negative and reads the first point.
    if (startPhase < 0.0f)
        startPhase += fullCircle;
    LaneRecordWords::SetValue(GetLaneRecord(state), startPhase);
}

void ShapeLane::UpdateVoice(const ModulationSourceData* voices, int32_t lane,
                            RhythmicStepGeneratorSubRateParams& state)
{
    ShapeStep* step = GetVoiceStep(voices, lane, state);
    if (step == nullptr)
    {
        // A value of 1 leaves the lanes that use shape unscaled when this lane has no step.
        state.shapeValue = 1.0f;
        return;
    }
    const bool byGate = step->GetScaleByGate().GetValue().GetInt() != 0;
    const float progress = byGate ? state.timing.gateProgress : state.timing.stepProgress;
    // Only one wrap is applied, so a sum of 360 or more gets 360 taken off once.
    float phase = progress * lastPoint + LaneRecordWords::GetValue(GetLaneRecord(state));
    if (phase >= fullCircle)
        phase -= fullCircle;
    const float curve = ReadContour(step->GetShape().GetValue().GetInt(), phase);
    state.shapeValue = (GetVoiceValue(step->GetOffset(), voices, lane) * 0.01f + curve) *
                       (GetVoiceValue(step->GetLevel(), voices, lane) * 0.01f);
}

void ShapeLane::ResetOutput(const ModulationSourceData*, int32_t, RhythmicStepGeneratorSubRateParams& state)
{
    // A reset gives 0, unlike the 1 used when there is no step, so shaped lanes fall silent.
    state.shapeValue = 0.0f;
}

void ShapeLane::WriteToMessage(ZelmProtocolMessage::ShapeLane& message)
{
    WriteSteps(*message.mutable_steps());
}

void ShapeLane::ReadFromMessage(const ZelmProtocolMessage::ShapeLane& message)
{
    ReadSteps(message.steps());
}

} // namespace Corvane
