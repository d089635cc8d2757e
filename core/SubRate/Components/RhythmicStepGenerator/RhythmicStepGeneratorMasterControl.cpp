/*
 * Builds the generator's master settings and moves them to and from their protocol message. The
 * settings are a master-lane sequence control, added as a child, plus a name, a mode and three
 * duration parameters. The constructor disables the mode parameter. Writing always stores a fixed
 * mode constant, ignoring the parameter, while reading still loads the stored mode. A stored
 * duration of exactly zero is replaced by a fallback before it reaches the duration parameter.
 * Per-voice duration queries go through the shared duration descriptor, so each lane's modulation
 * is applied.
 */
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorMasterControl.h"

#include "Object/DynamicTypedObject.h"
#include "Parameter/Static/StepGeneratorDescriptors.h"

namespace Corvane
{

namespace
{

constexpr int32_t storedMasterDurationMode = 2; // GENERATOR_MODE_MASTER_LOOP_DURATION
// Initial value of the master duration time parameter.
constexpr int32_t defaultDurationTicks = 5000;
// Written into the duration parameter when a stored message carries zero seconds.
constexpr float missingDurationSeconds = 2.0f;

} // namespace

RhythmicStepGeneratorMasterControl::RhythmicStepGeneratorMasterControl(const char* objectName, bool loopOnly)
    : StorableServerObject(objectName)
    , sequenceControl("Sequence Control", SequenceControl::masterLaneIndex, true, loopOnly)
{
    StepGeneratorDescriptors& descriptors = StepGeneratorDescriptors::Get();
    AddChild(&sequenceControl);
    AddParameter(name, "Name", &GetNameStringParameterDescriptor(), Value(std::string()));
    AddParameter(masterMode, "Master Mode", &descriptors.masterMode, Value(0));
    AddParameter(masterDurationTime, "Master Duration Time", &descriptors.masterDuration,
                 Value(defaultDurationTicks));
    AddParameter(masterDurationNote, "Master Duration Note", &descriptors.stepNoteLength, Value(9));
    AddParameter(masterDurationNoteMultiplier, "Master Duration Note Multiplier",
                 &descriptors.masterBaseNoteMultiplier, Value(8));
    // Disabled so the mode stays fixed; WriteToMessage does not read its value either.
    masterMode.SetEnabled(false);
}

RhythmicStepGeneratorMasterControl::~RhythmicStepGeneratorMasterControl() = default;

const int32_t* RhythmicStepGeneratorMasterControl::GetDatabaseTypes()
{
    // Function-local static, so the returned pointer stays valid after the call; the trailing 0
    // ends the list.
    static const int32_t types[] = {databaseType, 0};
    return types;
}

int32_t RhythmicStepGeneratorMasterControl::GetStorageVersion() const
{
    return ZelmProtocolMessage::RhythmicStepGeneratorMasterControl::CURRENT_VERSION;
}

int32_t RhythmicStepGeneratorMasterControl::GetMasterDurationForVoice(const ModulationSourceData* voices,
                                                                      int32_t lane)
{
    // The descriptor applies the lane's modulation on top of masterDurationTime's own value.
    return StepGeneratorDescriptors::Get().masterDuration.GetModulatedValueForLane(&masterDurationTime,
                                                                                   voices, lane);
}

void RhythmicStepGeneratorMasterControl::WriteToMessage(
    ZelmProtocolMessage::RhythmicStepGeneratorMasterControl& message)
{
    const Value value = name.GetValue();
    // A name value without text is written as an empty string.
    message.set_name(value.GetText() != nullptr ? value.GetText() : "");
    // The mode is not edited; stored files all say "Master Duration".
    message.mutable_master_mode()->set_value(storedMasterDurationMode);
    masterDurationNote.CopyToIntParameterMessage(*message.mutable_master_duration_base_note());
    masterDurationNoteMultiplier.CopyToIntParameterMessage(*message.mutable_master_duration_multiplier());
    sequenceControl.WriteToMessage(*message.mutable_master_sequence_control());
    masterDurationTime.CopyToFloatParameterMessage(*message.mutable_master_duration_seconds());
    GetCopiedFromUuidBytes(*message.mutable_copied_from_uuid());
}

void RhythmicStepGeneratorMasterControl::ReadFromMessage(
    const ZelmProtocolMessage::RhythmicStepGeneratorMasterControl& message)
{
    name.SetValue(Value(message.name()), directChangeMode);
    masterMode.CopyFromIntParameterMessage(message.master_mode());
    masterDurationNote.CopyFromIntParameterMessage(message.master_duration_base_note());
    masterDurationNoteMultiplier.CopyFromIntParameterMessage(message.master_duration_multiplier());
    // The sequence control reads its own sub-message.
    sequenceControl.ReadFromMessage(message.master_sequence_control());

    // An exact zero is treated as no stored duration. A copy of the stored parameter keeps its
    // other fields and gets a value of 2.0. For example, stored 0.0 becomes 2.0, while stored 1.5
    // is read as 1.5.
    if (message.master_duration_seconds().value() == 0.0f)
    {
        ZelmProtocolMessage::FloatParameter duration(message.master_duration_seconds());
        duration.set_value(missingDurationSeconds);
        masterDurationTime.CopyFromFloatParameterMessage(duration);
    }
    else
        masterDurationTime.CopyFromFloatParameterMessage(message.master_duration_seconds());

    // Counterpart of GetCopiedFromUuidBytes in WriteToMessage.
    UpdateRowIdFromUuid(message.copied_from_uuid());
}

} // namespace Corvane
