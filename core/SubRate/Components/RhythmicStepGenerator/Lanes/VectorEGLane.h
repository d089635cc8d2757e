#pragma once

#include "Object/Storable/StorableServerObject.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/RhythmicStepGeneratorStepList.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneBase.h"

namespace Corvane
{

class RhythmicStepGeneratorLaneList;

using VectorEGLaneBase =
    RhythmicStepGeneratorLaneWithStepList<VectorEGStepList, ZelmProtocolMessage::VectorEGLane>;

/** The vector-envelope lane: each step is a point of the X/Y plane, and the voice's point moves from
    the current step's point to the next step's over the course of the step. The point, shifted by
    the voice's vector controllers, gives the generator's four outputs X+, X-, Y+ and Y-.

    A new lane has 5 steps. The voice's next step and its point at the current step are kept in the
    lane's sequence record; the controllers come through the lane list (ValueLaneVoiceTargets),
    centred without one.
*/
class VectorEGLane : public StorableServerObject<ZelmProtocolMessage::VectorEGLane, VectorEGLaneBase, false>
{
public:
    static constexpr int32_t initialSteps = 5;

    /** list may be null. */
    VectorEGLane(int32_t laneIndex, bool loopOnly, RhythmicStepGeneratorLaneList* list = nullptr);
    ~VectorEGLane() override;

    /** "Vector EG Lane " */
    std::string GetLaneName() override;

    /** The voice's point becomes the step's, and its next step is noted. */
    void UpdateStepOutput(const ModulationSourceData* voices, int32_t lane,
                          RhythmicStepGeneratorSubRateParams& state) override;

    /** Each block: the point on the way to the next step's, at the voice's progress. */
    void UpdateVoice(const ModulationSourceData* voices, int32_t lane,
                     RhythmicStepGeneratorSubRateParams& state) override;

    /** Setting the last step keeps the point where it has got to instead of jumping to the step; from
        there it glides to the last step's point over the step.
    */
    void SetStepForVoice(const ModulationSourceData* voices, int32_t lane,
                         RhythmicStepGeneratorSubRateParams& state, int32_t stepIndex) override;

    /** Chooses the voice's step (with the probability draw) and takes its point. */
    void EvaluateForVoice(const RhythmicStepGeneratorVoiceContext& context) override;

    void WriteToMessage(ZelmProtocolMessage::VectorEGLane& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::VectorEGLane& message) override;

    VectorEGStep* GetStep(int32_t index) { return stepList.GetStep(index); }

private:
    void TakeStepPoint(VectorEGStep& step, const ModulationSourceData* voices, int32_t lane,
                       RhythmicStepGeneratorSubRateParams& state);

    /** The voice's progress through its step; 1 once the time of a held Gate step has run out, and
        once the sequence has played out and the time of its last step has run out.
    */
    static float GlideProgress(RhythmicStepGeneratorSubRateParams& state);

    /** The point at the voice's progress towards its next step; (0, 0) without one. */
    void GetMovingPoint(const ModulationSourceData* voices, int32_t lane,
                        RhythmicStepGeneratorSubRateParams& state, float& x, float& y);

    void WriteOutputs(const ModulationSourceData* voices, int32_t lane,
                      RhythmicStepGeneratorSubRateParams& state, float x, float y);

    RhythmicStepGeneratorLaneList* laneList;
};

} // namespace Corvane
