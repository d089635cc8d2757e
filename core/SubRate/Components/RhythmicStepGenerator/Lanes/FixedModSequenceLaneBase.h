#pragma once

#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Static/SharedDescriptors.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/FixedModulationBlock.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/LaneRecordWords.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/RhythmicStepGeneratorLaneList.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/RhythmicStepGeneratorStepList.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/StepGlide.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/ValueLaneVoiceTargets.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneBase.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceRandom.h"
#include "SubRate/Components/RhythmicStepGenerator/VoiceValue.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace Corvane
{

/** The two fixed-modulation sequence lanes: each step's value goes to target 0 of the voice's
    fixed-modulation block, gliding towards the next step's value as "Step Smoothing" (or the step's
    own transition) asks. A glide towards a random step draws its random number once per step; one
    towards a sampled step takes the value sampled when the step began. A silent voice (not
    triggered, or resting in the timing lane) gets 0.

    The plain lane can scale by the voice's shape value. The Dravo lane instead quantises the values
    of targets that the block asks for, and also writes a second output (target 3) that glides over
    the timing lane's step time and is never silenced.

    The voice's next step and the value of its current step are kept in the lane's sequence record;
    the voices are reached through the lane list.
*/
template <typename Message, bool isDravo>
class FixedModSequenceLaneBase
    : public StorableServerObject<Message, RhythmicStepGeneratorLaneWithStepList<StepSeqStepList, Message>,
                                  false>
{
    using Base =
        StorableServerObject<Message, RhythmicStepGeneratorLaneWithStepList<StepSeqStepList, Message>, false>;

public:
    /** The target of every write. */
    static constexpr int32_t target = 0;

    FixedModSequenceLaneBase(const char* name, int32_t laneIndex, bool loopOnly,
                             RhythmicStepGeneratorLaneList* list, ParameterDescriptor* smoothingTypes)
        : Base(name, laneIndex, loopOnly)
        , laneList(list)
    {
        if constexpr (!isDravo)
            this->AddParameter(useShape, "Use Shape", &SharedDescriptors::Get().boolFixed, Value(0));
        this->AddParameter(stepSmoothing, "Step Smoothing", smoothingTypes,
                           Value(StepGlide::useStepsSetting));
    }

    /** Notes the voice's next step and writes the step's value without glide. */
    void UpdateStepOutput(const ModulationSourceData* voices, int32_t lane,
                          RhythmicStepGeneratorSubRateParams& state) override
    {
        const int32_t index = this->GetVoiceStepIndex(voices, lane, state);
        StepSeqStep* step = this->stepList.GetStep(index);
        if (step == nullptr)
            return;
        appliedStep.store(index, std::memory_order_relaxed);
        SequenceControl& control = this->GetSequenceControl();
        SequenceRecord& record = state.GetSequence(control.GetLaneIndex());
        LaneRecordWords::SetNextStep(record, control.GetNextStep(record.position, voices, lane, state,
                                                                 &record.permutationRow, record));
        FixedModulationBlock* block = GetBlock(voices, lane);
        const float value = GetStepValue(*step, block, voices, lane);
        LaneRecordWords::SetValue(record, value);
        if (block == nullptr)
            return;
        const auto voice = static_cast<size_t>(lane & 3);
        block->currentStepValue[voice] = value;
        block->randomDrawn[voice] = 0;
        block->outputs[target][voice] = Audible(value, voices, lane, state);
    }

    /** Each block: the current value, gliding towards the next step's at the voice's progress. */
    void UpdateVoice(const ModulationSourceData* voices, int32_t lane,
                     RhythmicStepGeneratorSubRateParams& state) override
    {
        FixedModulationBlock* block = GetBlock(voices, lane);
        if (block == nullptr)
            return;
        const auto voice = static_cast<size_t>(lane & 3);
        StepSeqStep* step = this->stepList.GetStep(this->GetVoiceStepIndex(voices, lane, state));
        if (step == nullptr)
        {
            WriteOutputs(*block, voice, 0.0f, 0.0f);
            return;
        }
        SequenceRecord& record = state.GetSequence(this->GetSequenceControl().GetLaneIndex());
        float current = LaneRecordWords::GetValue(record);
        if (step->GetValueMode().GetValue().GetInt() == valuePlusContinuousMod)
        {
            // The step follows its modulation.
            current = GetStepValue(*step, block, voices, lane);
            LaneRecordWords::SetValue(record, current);
        }

        const int32_t curve = StepGlide::GetCurve(stepSmoothing.GetValue().GetInt(),
                                                  step->GetStepTransitionType().GetValue().GetInt());
        StepSeqStep* next = this->stepList.GetStep(LaneRecordWords::GetNextStep(record));
        if (curve == StepGlide::none || next == nullptr)
        {
            const float output = Audible(current, voices, lane, state);
            WriteOutputs(*block, voice, output, output);
            return;
        }

        const float goal = GetGlideGoal(*next, *block, voices, lane, state);
        const float output =
            Audible(current + (goal - current) * StepGlide::Apply(curve, state.timing.stepProgress), voices,
                    lane, state);
        WriteOutputs(*block, voice, output, current + (goal - current) * GetStepTimeShare(state));
    }

    void WriteToMessage(Message& message) override
    {
        this->WriteSteps(*message.mutable_steps());
        if constexpr (!isDravo)
            useShape.CopyToBoolParameterMessage(*message.mutable_use_shape());
        stepSmoothing.CopyToIntParameterMessage(*message.mutable_lane_level_step_transition_type());
    }

    /** The settings from their fields (absent: off, 0); the Dravo lane ignores a stored shape switch. */
    void ReadFromMessage(const Message& message) override
    {
        if constexpr (!isDravo)
            useShape.CopyFromBoolParameterMessage(message.use_shape());
        stepSmoothing.CopyFromIntParameterMessage(message.lane_level_step_transition_type());
        this->ReadSteps(message.steps());
    }

    IntParameter& GetStepSmoothingParameter() { return stepSmoothing; }
    StepSeqStep* GetStep(int32_t index) { return this->stepList.GetStep(index); }

    /** The step the lane applied last, for any voice; -1 before the first. */
    int32_t GetAppliedStep() const { return appliedStep.load(std::memory_order_relaxed); }

protected:
    /** Only the plain lane has it; the Dravo lane never adds it as a child. */
    BoolParameter useShape;

private:
    enum ValueMode : int32_t
    {
        valuePlusContinuousMod = 0,
        valueTimesRandomBipolar = 1,
        valueTimesRandomUnipolar = 2,
        valuePlusSampleAndHold = 3
    };

    FixedModulationBlock* GetBlock(const ModulationSourceData* voices, int32_t lane)
    {
        ValueLaneVoiceTargets* targets = laneList != nullptr ? laneList->GetVoiceTargets() : nullptr;
        return targets != nullptr ? targets->GetFixedModulationBlock(voices, lane) : nullptr;
    }

    /** The step's value for the voice as a fraction, quantised where the Dravo lane's target asks. */
    static float GetStepValue(StepSeqStep& step, const FixedModulationBlock* block,
                              const ModulationSourceData* voices, int32_t lane)
    {
        const float value = GetVoiceValue(step.GetStepValue(), voices, lane) * 0.01f;
        if constexpr (isDravo)
            if (block != nullptr && block->quantise[target])
                return std::round(value * block->quantiseFactor);
        return value;
    }

    /** The value the glide heads for: the next step's, times the random number drawn for it, or the
        value sampled when the current step began.
    */
    float GetGlideGoal(StepSeqStep& next, FixedModulationBlock& block, const ModulationSourceData* voices,
                       int32_t lane, RhythmicStepGeneratorSubRateParams& state)
    {
        const auto voice = static_cast<size_t>(lane & 3);
        float goal = GetStepValue(next, &block, voices, lane);
        switch (next.GetValueMode().GetValue().GetInt())
        {
        case valueTimesRandomBipolar:
        case valueTimesRandomUnipolar:
            if (block.randomDrawn[voice] == 0)
            {
                const float random = DrawRandom(state.GetRandom());
                block.heldRandom[voice] = next.GetValueMode().GetValue().GetInt() == valueTimesRandomBipolar
                                              ? random
                                              : (random + 1.0f) * 0.5f;
                block.randomDrawn[voice] = -1;
            }
            return goal * block.heldRandom[voice];
        case valuePlusSampleAndHold:
            return block.currentStepValue[voice];
        default:
            return goal;
        }
    }

    /** The Dravo lane's second glide: how much of the step's time has passed, 0 to 1. */
    static float GetStepTimeShare(const RhythmicStepGeneratorSubRateParams& state)
    {
        const double length = state.timing.stepTotal;
        if (!(length > 0.0))
            return 1.0f;
        return static_cast<float>(std::clamp(1.0 - (state.timing.stepRemaining - 1.0) / length, 0.0, 1.0));
    }

    /** The value as the voice hears it: scaled by the shape value where asked, 0 while silent. */
    float Audible(float value, const ModulationSourceData* voices, int32_t lane,
                  RhythmicStepGeneratorSubRateParams& state)
    {
        if (laneList != nullptr && laneList->IsVoiceSilent(voices, lane, state))
            return 0.0f;
        if constexpr (!isDravo)
            if (useShape.GetValue().GetInt() != 0)
                return value * state.shapeValue;
        return value;
    }

    void WriteOutputs(FixedModulationBlock& block, size_t voice, float output, float second)
    {
        block.outputs[target][voice] = output;
        if constexpr (isDravo)
            block.outputs[target + FixedModulationBlock::secondOutputOffset][voice] = second;
    }

    RhythmicStepGeneratorLaneList* laneList;
    IntParameter stepSmoothing;
    std::atomic<int32_t> appliedStep{-1};
};

} // namespace Corvane
