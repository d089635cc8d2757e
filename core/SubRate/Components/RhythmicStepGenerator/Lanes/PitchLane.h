#pragma once

#include "Object/Storable/StorableServerObject.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/PitchLaneSettings.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/RhythmicStepGeneratorStepList.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneBase.h"

namespace Corvane
{

class RhythmicStepGeneratorLaneList;
struct RhythmicStepGeneratorVoiceContext;

using PitchLaneBase = RhythmicStepGeneratorLaneWithStepList<PitchStepList, ZelmProtocolMessage::PitchLane>;

/** The pitch lane: each step offsets the pitch of the voice's current sound source by its transpose
    and tune, optionally scaled by the voice's shape value and snapped to a scale for the voice's
    note.

    The voices are reached through the lane list (ValueLaneVoiceTargets); a voice whose sample step
    plays at a fixed pitch is left alone.
*/
class PitchLane : public StorableServerObject<ZelmProtocolMessage::PitchLane, PitchLaneBase, false>
{
public:
    /** list may be null. */
    PitchLane(int32_t laneIndex, bool loopOnly, RhythmicStepGeneratorLaneList* list = nullptr);
    ~PitchLane() override;

    /** "Pitch Lane " */
    std::string GetLaneName() override;

    /** Applies the step at the voice's position. */
    void UpdateStepOutput(const ModulationSourceData* voices, int32_t lane,
                          RhythmicStepGeneratorSubRateParams& state) override;
    void ApplyStepAtNoteOn(const ModulationSourceData* voices, int32_t lane,
                           RhythmicStepGeneratorSubRateParams& state) override;

    /** With "Use Shape" on, applies the step again each block, as the shape value moves. */
    void UpdateVoice(const ModulationSourceData* voices, int32_t lane,
                     RhythmicStepGeneratorSubRateParams& state) override;

    /** The voice's "Transpose" of the step the list chooses now (with the probability draw), or of
        the step at the voice's position; 0 without steps.
    */
    int32_t GetChosenTranspose(const RhythmicStepGeneratorVoiceContext& context);
    int32_t GetCurrentTranspose(const ModulationSourceData* voices, int32_t lane,
                                RhythmicStepGeneratorSubRateParams& state);

    void WriteToMessage(ZelmProtocolMessage::PitchLane& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::PitchLane& message) override;

    BoolParameter& GetUseShapeParameter() { return settings.useShape; }
    BoolParameter& GetUseScaleParameter() { return settings.useScale; }
    IntParameter& GetBaseKeyParameter() { return settings.baseKey; }
    IntParameter& GetScaleTypeParameter() { return settings.scaleType; }
    PitchStep* GetStep(int32_t index) { return stepList.GetStep(index); }

private:
    /** False when the generator's sample lane plays the voice's step at a fixed pitch. */
    bool FollowsSampleLane(const ModulationSourceData* voices, int32_t lane,
                           RhythmicStepGeneratorSubRateParams& state);
    void ApplyPitchStep(const ModulationSourceData* voices, int32_t lane,
                        RhythmicStepGeneratorSubRateParams& state, bool withShape);

    RhythmicStepGeneratorLaneList* laneList;
    PitchLaneSettings settings;
};

} // namespace Corvane
