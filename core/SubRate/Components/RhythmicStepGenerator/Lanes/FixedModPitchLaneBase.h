#pragma once

#include "Object/Storable/StorableServerObject.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/LaneRecordWords.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/PitchLaneSettings.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/RhythmicStepGeneratorLaneList.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/StepGlide.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/ValueLaneVoiceTargets.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneBase.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"

namespace Corvane
{

/** The two fixed-modulation pitch lanes, which differ only in their steps: each step's pitch goes
    to the voice's own pitch component, gliding towards the next step's pitch as "Step Smoothing"
    (or the step's own transition) asks, scaled by the shape value and snapped to a scale like the
    pitch lane's. A silent voice (not triggered, or resting in the timing lane) gets 0.

    The voice's next step and the pitch of its current step (1/65536 semitone) are kept in the
    lane's sequence record; the voices are reached through the lane list.
*/
template <typename StepList, typename Message>
class FixedModPitchLaneBase
    : public StorableServerObject<Message, RhythmicStepGeneratorLaneWithStepList<StepList, Message>, false>
{
    using Base =
        StorableServerObject<Message, RhythmicStepGeneratorLaneWithStepList<StepList, Message>, false>;

public:
    FixedModPitchLaneBase(const char* name, int32_t laneIndex, bool loopOnly,
                          RhythmicStepGeneratorLaneList* list, ParameterDescriptor* smoothingTypes,
                          ParameterDescriptor* scaleTypes)
        : Base(name, laneIndex, loopOnly)
        , laneList(list)
    {
        settings.AddUseShape(*this);
        this->AddParameter(stepSmoothing, "Step Smoothing", smoothingTypes,
                           Value(StepGlide::useStepsSetting));
        settings.AddScale(*this, scaleTypes);
    }

    /** Notes the voice's next step and writes the step's pitch without glide. */
    void UpdateStepOutput(const ModulationSourceData* voices, int32_t lane,
                          RhythmicStepGeneratorSubRateParams& state) override
    {
        auto* step = this->stepList.GetStep(this->GetVoiceStepIndex(voices, lane, state));
        if (step == nullptr)
            return;
        SequenceControl& control = this->GetSequenceControl();
        SequenceRecord& record = state.GetSequence(control.GetLaneIndex());
        LaneRecordWords::SetNextStep(record, control.GetNextStep(record.position, voices, lane, state,
                                                                 &record.permutationRow, record));
        const double pitch = PitchLaneSettings::GetStepPitch(*step, voices, lane);
        LaneRecordWords::SetValue(record, static_cast<float>(pitch));
        ApplyFixedModPitch(pitch, 0.0, voices, lane, state);
    }

    void ApplyStepAtNoteOn(const ModulationSourceData* voices, int32_t lane,
                           RhythmicStepGeneratorSubRateParams& state) override
    {
        UpdateStepOutput(voices, lane, state);
    }

    /** Each block: the step's pitch with the glide towards the next step's at the voice's progress. */
    void UpdateVoice(const ModulationSourceData* voices, int32_t lane,
                     RhythmicStepGeneratorSubRateParams& state) override
    {
        auto* step = this->stepList.GetStep(this->GetVoiceStepIndex(voices, lane, state));
        if (step == nullptr)
            return;
        const SequenceRecord& record = state.GetSequence(this->GetSequenceControl().GetLaneIndex());
        const int32_t curve = StepGlide::GetCurve(stepSmoothing.GetValue().GetInt(),
                                                  step->GetStepTransitionType().GetValue().GetInt());
        auto* next = this->stepList.GetStep(LaneRecordWords::GetNextStep(record));
        double offset = 0.0;
        if (curve != StepGlide::none && next != nullptr)
            offset =
                (PitchLaneSettings::GetStepPitch(*next, voices, lane) - LaneRecordWords::GetValue(record)) *
                StepGlide::Apply(curve, state.timing.stepProgress);
        ApplyFixedModPitch(PitchLaneSettings::GetStepPitch(*step, voices, lane), offset, voices, lane, state);
    }

    void WriteToMessage(Message& message) override
    {
        this->WriteSteps(*message.mutable_steps());
        settings.useShape.CopyToBoolParameterMessage(*message.mutable_use_shape());
        stepSmoothing.CopyToIntParameterMessage(*message.mutable_lane_level_step_transition_type());
        settings.useScale.CopyToBoolParameterMessage(*message.mutable_use_scale());
        settings.baseKey.CopyToIntParameterMessage(*message.mutable_base_key());
        settings.scaleType.CopyToIntParameterMessage(*message.mutable_scale_type());
    }

    /** Every setting from its field; an absent one reads as off or 0. */
    void ReadFromMessage(const Message& message) override
    {
        settings.useShape.CopyFromBoolParameterMessage(message.use_shape());
        stepSmoothing.CopyFromIntParameterMessage(message.lane_level_step_transition_type());
        settings.useScale.CopyFromBoolParameterMessage(message.use_scale());
        settings.baseKey.CopyFromIntParameterMessage(message.base_key());
        settings.scaleType.CopyFromIntParameterMessage(message.scale_type());
        this->ReadSteps(message.steps());
    }

    BoolParameter& GetUseShapeParameter() { return settings.useShape; }
    IntParameter& GetStepSmoothingParameter() { return stepSmoothing; }
    BoolParameter& GetUseScaleParameter() { return settings.useScale; }
    IntParameter& GetBaseKeyParameter() { return settings.baseKey; }
    IntParameter& GetScaleTypeParameter() { return settings.scaleType; }
    typename StepList::StepType* GetStep(int32_t index) { return this->stepList.GetStep(index); }

protected:
    /** Writes the pitch plus the glide offset (1/65536 semitone) into the voice's pitch component. */
    void ApplyFixedModPitch(double pitch, double offset, const ModulationSourceData* voices, int32_t lane,
                            RhythmicStepGeneratorSubRateParams& state)
    {
        ValueLaneVoiceTargets* targets = laneList != nullptr ? laneList->GetVoiceTargets() : nullptr;
        if (targets == nullptr)
            return;
        double value = settings.Shape(pitch + offset, settings.UsesShape(), voices, lane, state);
        if (laneList->IsVoiceSilent(voices, lane, state))
            value = 0.0;
        targets->SetVoicePitch(voices, lane, PitchLaneSettings::ToSemitones(value));
    }

private:
    RhythmicStepGeneratorLaneList* laneList;
    PitchLaneSettings settings;
    IntParameter stepSmoothing;
};

} // namespace Corvane
