/*
 * Implements the gate process. On each update, for each of four lanes, it picks the above value
 * when the control reaches the threshold and the below value otherwise. Settings live in the
 * object's parameters and three source selectors. The only per-voice state is the held control,
 * which ConstructSubRateParams builds in the block's room and Start fills for the lanes in the
 * mask. Process reads that held value in place of a fresh control when note-on-only is set, so
 * Start must have run for a lane before its held value means anything.
 */
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessGate.h"

#include "Parameter/Signal/ModulationSourceIds.h"
#include "Parameter/Static/ModulationProcessorDescriptors.h"
#include "Parameter/Static/SharedDescriptors.h"

#include <new>

namespace Corvane
{

namespace
{

// Percent parameters count hundredths of a percent: 10000 is 1.0.
constexpr float percentHundredthsScale = 0.0001f;

using GateMessage = ZelmProtocolMessage::ModulationProcessGate;

} // namespace

// Copies one lane's held control; both lane numbers are masked with 3, so any index lands in 0 to
// 3, e.g. lane 5 reads or writes lane 1.
void ModulationProcessGateSubRateParams::CopyLane(int32_t destinationLane, int32_t sourceLane,
                                                  const ModulationProcessBaseSubRateParams& source)
{
    // The cast takes the source to be a gate state, since lanes are only copied between states of
    // the same type.
    const auto& other = static_cast<const ModulationProcessGateSubRateParams&>(source);
    heldControl[static_cast<size_t>(destinationLane & 3)] =
        other.heldControl[static_cast<size_t>(sourceLane & 3)];
}

//==============================================================================
ModulationProcessGate::ModulationProcessGate(ServerObject* slot)
    : TypedModulationProcess("")
    , controlSource(ScopeOf(slot))
    , belowSource(ScopeOf(slot))
    , aboveSource(ScopeOf(slot))
{
    ModulationProcessorDescriptors& descriptors = ModulationProcessorDescriptors::Get();
    SharedDescriptors& shared = SharedDescriptors::Get();
    AddSourceSelector(controlSource, "Control Source");
    AddParameter(controlAtNoteOnOnly, "Control at Note-On Only", &shared.boolFixed, Value(0));
    AddParameter(controlSourceMode, "Control Source Mode", &descriptors.gateControlSourceMode, Value(0));
    AddParameter(threshold, "Threshold", &shared.percentHundredthsSignedFixed, Value(0));
    AddParameter(belowMode, "Below Threshold Mode", &descriptors.gateOutputMode, Value(0));
    AddSourceSelector(belowSource, "Below Threshold Source");
    AddParameter(belowFixedValue, "Below Threshold Fixed Value", &shared.percentHundredthsSignedFixed,
                 Value(0));
    AddParameter(aboveMode, "Above Threshold Mode", &descriptors.gateOutputMode, Value(0));
    AddSourceSelector(aboveSource, "Above Threshold Source");
    AddParameter(aboveFixedValue, "Above Threshold Fixed Value", &shared.percentHundredthsSignedFixed,
                 Value(0));
}

ModulationProcessBaseSubRateParams* ModulationProcessGate::ConstructSubRateParams(void* room)
{
    // Placement new in the room; the static_asserts in the header keep the state within the room's
    // size and alignment.
    return new (room) ModulationProcessGateSubRateParams();
}

// Only the source mode reads the selector; the input mode and any other stored value fall back to
// the input lanes.
FloatLanes ModulationProcessGate::ReadControl(const FloatLanes& input, const ModulationSourceData* data)
{
    return controlSourceMode.GetIntValue() == controlSourceModeSource ? ReadSource(controlSource, data)
                                                                      : input;
}

// Lanes outside the mask keep their held value, so starting one lane leaves the other lanes' held
// control alone.
void ModulationProcessGate::Start(const FloatLanes& input, const ModulationSourceData* data,
                                  ModulationProcessBaseSubRateParams* state, const IntLanes& laneMask)
{
    auto* gate = static_cast<ModulationProcessGateSubRateParams*>(state);
    const FloatLanes control = ReadControl(input, data);
    for (size_t lane = 0; lane < 4; ++lane)
        if (laneMask[lane] != 0)
            gate->heldControl[lane] = control[lane];
}

// All four lanes are computed; the lane mask is not read here, and both sides are resolved before
// the choice, even when one goes unused.
void ModulationProcessGate::Process(FloatLanes& output, const FloatLanes& input,
                                    const ModulationSourceData* data,
                                    ModulationProcessBaseSubRateParams* state, const IntLanes&)
{
    // Resolves one side: the fixed value as one number in all four lanes, the input, or, for the
    // source mode and any unlisted mode, the selector's lanes.
    const auto sideValue = [&](IntParameter& mode, ModulationSourceSelector& source, IntParameter& fixed)
    {
        switch (mode.GetIntValue())
        {
        case outputModeFixedValue:
            // A stored 5000 gives 0.5 in every lane.
            return AllLanes(static_cast<float>(fixed.GetIntValue()) * percentHundredthsScale);
        case outputModeInputValue:
            return input;
        default:
            return ReadSource(source, data);
        }
    };
    const FloatLanes below = sideValue(belowMode, belowSource, belowFixedValue);
    const FloatLanes above = sideValue(aboveMode, aboveSource, aboveFixedValue);
    // With note-on-only set, the control is the value captured in Start, so a gate keeps its
    // choice while the source moves on.
    const FloatLanes control = controlAtNoteOnOnly.GetIntValue() != 0
                                   ? static_cast<ModulationProcessGateSubRateParams*>(state)->heldControl
                                   : ReadControl(input, data);
    // Example: a threshold of 2500 gives t = 0.25; a control of exactly 0.25 takes the above
    // value, and 0.2 takes the below value.
    const float t = static_cast<float>(threshold.GetIntValue()) * percentHundredthsScale;
    // A control that is not a number fails the comparison and takes the value below.
    for (size_t lane = 0; lane < 4; ++lane)
        output[lane] = t <= control[lane] ? above[lane] : below[lane];
}

bool ModulationProcessGate::UsesVoiceSources()
{
    return ModulationSourceIds::IsVoiceSource(controlSource.GetSourceId()) ||
           ModulationSourceIds::IsVoiceSource(belowSource.GetSourceId()) ||
           ModulationSourceIds::IsVoiceSource(aboveSource.GetSourceId());
}

//==============================================================================
void ModulationProcessGate::WriteToMessage(GateMessage& message)
{
    // Parameters go out as their stored values: the threshold as a float field, and the modes and
    // flag as integers cast to the message's enums or to bool.
    controlSource.WriteToMessage(*message.mutable_control_source());
    message.set_control_at_note_on_only(GetStoredInt(controlAtNoteOnOnly) != 0);
    message.set_control_threshold_signed_percent(GetStoredFloat(threshold));
    message.set_control_source_mode(
        static_cast<GateMessage::ControlSourceMode>(GetStoredInt(controlSourceMode)));

    // writeSide and readSide treat the below and above halves alike, so each side's mode, source
    // and fixed value stay together in one sub-message.
    const auto writeSide = [](GateMessage::Threshold& side, IntParameter& mode,
                              ModulationSourceSelector& source, IntParameter& fixed)
    {
        side.set_mode(static_cast<GateMessage::Threshold::Mode>(GetStoredInt(mode)));
        source.WriteToMessage(*side.mutable_source());
        side.set_value_signed_percent(GetStoredFloat(fixed));
    };
    writeSide(*message.mutable_below_threshold(), belowMode, belowSource, belowFixedValue);
    writeSide(*message.mutable_above_threshold(), aboveMode, aboveSource, aboveFixedValue);
}

void ModulationProcessGate::ReadFromMessage(const GateMessage& message)
{
    controlSource.ReadFromMessage(message.control_source(), 0);
    SetFromStoredInt(controlAtNoteOnOnly, message.control_at_note_on_only() ? 1 : 0);
    SetFromStoredFloat(threshold, message.control_threshold_signed_percent());
    SetFromStoredInt(controlSourceMode, message.control_source_mode());

    const auto readSide = [](const GateMessage::Threshold& side, IntParameter& mode,
                             ModulationSourceSelector& source, IntParameter& fixed)
    {
        SetFromStoredInt(mode, side.mode());
        source.ReadFromMessage(side.source(), 0);
        SetFromStoredFloat(fixed, side.value_signed_percent());
    };
    readSide(message.below_threshold(), belowMode, belowSource, belowFixedValue);
    readSide(message.above_threshold(), aboveMode, aboveSource, aboveFixedValue);
}

} // namespace Corvane
