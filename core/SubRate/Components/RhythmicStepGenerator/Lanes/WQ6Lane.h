#pragma once

#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Objects/IntParameter.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/RhythmicStepGeneratorStepList.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/WQ6StepSoundParams.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneBase.h"

namespace Corvane
{

class RhythmicStepGeneratorLaneList;
struct PcmOscInitOverrides;
class WQ6SoundSource;
struct RhythmicStepGeneratorVoiceContext;

using WQ6LaneBase = RhythmicStepGeneratorLaneWithStepList<WQ6StepList, ZelmProtocolMessage::WQ6Lane>;

/** The sample lane: plays another multisample at each step. Each step names a multisample and how
    to play it; the lane hands these to the voice's current sound source when the step changes,
    while the previous source fades out the step before.

    The voices' sound sources, the timing lane (whose rests silence a step) and the generator's
    pitch lane (which may choose the sample's transpose) are reached through the lane list; without
    a list, or without sources, the lane drives no sound.
*/
class WQ6Lane : public StorableServerObject<ZelmProtocolMessage::WQ6Lane, WQ6LaneBase, false>
{
public:
    /** list may be null. */
    WQ6Lane(int32_t laneIndex, bool loopOnly, RhythmicStepGeneratorLaneList* list = nullptr);
    ~WQ6Lane() override;

    /** "Sample Lane " */
    std::string GetLaneName() override;

    /** The voice's current step, applied as at a note start. */
    void ChooseCurrentStep(const ModulationSourceData* voices, int32_t lane,
                           RhythmicStepGeneratorSubRateParams& state) override;
    void ApplyStepAtNoteOn(const ModulationSourceData* voices, int32_t lane,
                           RhythmicStepGeneratorSubRateParams& state) override;

    /** Applies the voice's step as a step change. */
    void UpdateStepOutput(const ModulationSourceData* voices, int32_t lane,
                          RhythmicStepGeneratorSubRateParams& state) override;

    /** Each block: the crossfade's fade-in gain is the current source's level, its fade-out gain the
        previous source's.
    */
    void UpdateVoice(const ModulationSourceData* voices, int32_t lane,
                     RhythmicStepGeneratorSubRateParams& state) override;

    //==============================================================================
    /** The sound of the step that the voice plays, as its source asks when it starts. In the
        context's choose-step mode the lane chooses the voice's step (with the probability draw);
        otherwise it takes the voice's step and hands no trim and no pitch-lane value. False, with
        the record untouched, when there is no step.
    */
    bool GetStepSoundParams(const RhythmicStepGeneratorVoiceContext& context, WQ6StepSoundParams& params);

    /** The start overrides of a sample oscillator from the voice's current step: its resolved
        multisample and how to play it, the trim as a gain and the pitch lane's transpose when the
        sample follows it. False, the record untouched, when there is no step.
    */
    bool FillStartOverrides(const ModulationSourceData* voices, int32_t lane,
                            RhythmicStepGeneratorSubRateParams& state, PcmOscInitOverrides& overrides);

    /** False when the voice's step has "Fixed Pitch" "On"; the pitch lanes leave that voice alone. */
    bool FollowsPitchLane(const ModulationSourceData* voices, int32_t lane,
                          RhythmicStepGeneratorSubRateParams& state);

    /** Releases the voice's current source and silences both of its sources. */
    void SilenceVoice(const ModulationSourceData* voices, int32_t lane);

    //==============================================================================
    void WriteToMessage(ZelmProtocolMessage::WQ6Lane& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::WQ6Lane& message) override;

    BoolParameter& GetUsePitchLaneForSampleSelectParameter() { return usePitchLaneForSampleSelect; }
    WQ6Step* GetStep(int32_t index) { return stepList.GetStep(index); }
    RhythmicStepGeneratorLaneList* GetLaneList() const { return laneList; }

    /** Fixed Pitch "On". */
    static constexpr int32_t fixedPitchOn = 2;

private:
    void ApplyStep(const ModulationSourceData* voices, int32_t lane,
                   RhythmicStepGeneratorSubRateParams& state, bool atNoteOn);
    void FillSoundParams(WQ6Step& step, const ModulationSourceData* voices, int32_t lane,
                         WQ6StepSoundParams& params);
    bool IsTimingRest(const ModulationSourceData* voices, int32_t lane,
                      RhythmicStepGeneratorSubRateParams& state);
    int32_t GetPitchLaneValue(const ModulationSourceData* voices, int32_t lane,
                              RhythmicStepGeneratorSubRateParams& state);
    WQ6SoundSource* GetSource(const ModulationSourceData* voices, int32_t lane, bool current);

    RhythmicStepGeneratorLaneList* laneList;
    BoolParameter usePitchLaneForSampleSelect;
};

} // namespace Corvane
