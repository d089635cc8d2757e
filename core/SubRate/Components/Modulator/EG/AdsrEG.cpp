/*
 * Builds the ADSR on EGBase's staged envelope engine. The constructor adds the seven visible stage
 * parameters as children and resets. ResetToDefaults pins the hidden engine parameters, so the
 * engine's stages form an attack to full level, a decay and a release to 0. Two overrides bend the
 * engine's stage logic: the decay aims at the sustain level, and its end goes straight on. The
 * message code carries only the visible parameters and the trigger.
 */
#include "SubRate/Components/Modulator/EG/AdsrEG.h"

#include <algorithm>

namespace Corvane
{

AdsrEG::AdsrEG(int32_t updateInterval, bool withNoteOnSwitch, const char* objectName, bool bipolar,
               const Descriptors& descriptors)
    : StorableServerObject(objectName, updateInterval, bipolar, withNoteOnSwitch, descriptors)
{
    // Only these seven are added here; the start level, the attack and decay levels, the slope
    // time and curve and the release level are set only through ResetToDefaults.
    AddChild(&GetStageRecord(attackRecord).time);
    AddChild(&GetStageRecord(attackRecord).curve);
    AddChild(&GetStageRecord(decayRecord).time);
    AddChild(&GetStageRecord(decayRecord).curve);
    AddChild(&GetStageRecord(slopeRecord).level);
    AddChild(&GetStageRecord(releaseRecord).time);
    AddChild(&GetStageRecord(releaseRecord).curve);
    // Qualified, so that the reset named here is always this class's own, whatever derives from
    // it.
    AdsrEG::ResetToDefaults();
}

std::string AdsrEG::GetTypeName()
{
    return "ADSR";
}

void AdsrEG::ResetToDefaults()
{
    EGBase::ResetToDefaults();
    SetWithoutModulation(GetStageRecord(attackRecord).time, 20);
    SetWithoutModulation(GetStageRecord(attackRecord).curve, 3);
    SetWithoutModulation(GetStageRecord(decayRecord).time, 20);
    SetWithoutModulation(GetStageRecord(decayRecord).curve, 6);
    // The sustain level lives on the slope record; WriteToMessage and ReadFromMessage store it as
    // sustain_level_percent.
    SetWithoutModulation(GetStageRecord(slopeRecord).level, 50);
    SetWithoutModulation(GetStageRecord(releaseRecord).time, 40);
    SetWithoutModulation(GetStageRecord(releaseRecord).curve, 6);

    // Not shown: they make the engine's stages an attack to full level, a decay and a release to 0.
    SetWithoutModulation(GetStartLevelParameter(), 0);
    SetWithoutModulation(GetStageRecord(attackRecord).level, 100);
    SetWithoutModulation(GetStageRecord(decayRecord).level, 50);
    SetWithoutModulation(GetStageRecord(slopeRecord).time, 0);
    SetWithoutModulation(GetStageRecord(slopeRecord).curve, 0);
    SetWithoutModulation(GetStageRecord(releaseRecord).level, 0);
}

float AdsrEG::EvaluateStageLevel(int32_t stage, const ModulationSourceData* data, int32_t lane)
{
    // The decay stage is evaluated as the sustain stage, so its target is the engine's sustain
    // level and not the decay record's own level.
    return EGBase::EvaluateStageLevel(stage == decay ? sustain : stage, data, lane);
}

void AdsrEG::AdvanceStage(const ModulationSourceData* data, EGSubRateParams* state, int32_t lane)
{
    const auto i = LaneIndex(lane);
    // Only the end of the decay is changed; every other stage advances exactly as the engine does.
    if (state->stage[i] != decay)
    {
        EGBase::AdvanceStage(data, state, lane);
        return;
    }
    // The lane is set to the end of the decay's ramp, start plus delta, clamped to -1..1. EndSlope
    // then finishes the stage, and the base AdvanceStage is never called for it.
    state->Level()[i] = std::clamp(state->start[i] + state->delta[i], -1.0f, 1.0f);
    EndSlope(data, state, lane);
}

float AdsrEG::GetStartLevel(const ModulationSourceData*, int32_t)
{
    return 0.0f;
}

float AdsrEG::GetAttackLevel(const ModulationSourceData*, int32_t)
{
    return 1.0f;
}

void AdsrEG::WriteToMessage(ZelmProtocolMessage::ADSR& message)
{
    GetStageRecord(attackRecord).time.CopyToFloatParameterMessage(*message.mutable_attack_time_secs());
    GetStageRecord(decayRecord).time.CopyToFloatParameterMessage(*message.mutable_decay_time_secs());
    GetStageRecord(slopeRecord).level.CopyToFloatParameterMessage(*message.mutable_sustain_level_percent());
    GetStageRecord(releaseRecord).time.CopyToFloatParameterMessage(*message.mutable_release_time_secs());
    GetStageRecord(attackRecord).curve.CopyToFloatParameterMessage(*message.mutable_attack_curve());
    GetStageRecord(decayRecord).curve.CopyToFloatParameterMessage(*message.mutable_decay_curve());
    GetStageRecord(releaseRecord).curve.CopyToFloatParameterMessage(*message.mutable_release_curve());
    GetTrigger().WriteToMessage(*message.mutable_trigger());
}

void AdsrEG::ReadFromMessage(const ZelmProtocolMessage::ADSR& message)
{
    // Resetting first puts every hidden parameter back to its fixed value before the visible ones
    // are read.
    ResetToDefaults();
    GetStageRecord(attackRecord).time.CopyFromFloatParameterMessage(message.attack_time_secs());
    GetStageRecord(decayRecord).time.CopyFromFloatParameterMessage(message.decay_time_secs());
    GetStageRecord(slopeRecord).level.CopyFromFloatParameterMessage(message.sustain_level_percent());
    GetStageRecord(releaseRecord).time.CopyFromFloatParameterMessage(message.release_time_secs());
    GetStageRecord(attackRecord).curve.CopyFromFloatParameterMessage(message.attack_curve());
    GetStageRecord(decayRecord).curve.CopyFromFloatParameterMessage(message.decay_curve());
    GetStageRecord(releaseRecord).curve.CopyFromFloatParameterMessage(message.release_curve());
    // The trigger is read only from a real message that carries one; otherwise it keeps what the
    // reset left.
    if (&message != &ZelmProtocolMessage::ADSR::default_instance() && message.has_trigger())
        GetTrigger().ReadFromMessage(message.trigger());
}

} // namespace Corvane
