/*
 * Implements the step sequencer's fixed answers to the modulator and database framework, and its
 * message round trip. The constructor adds the "Name" parameter, limits the generator to three
 * lane kinds and appends the first lane. WriteToMessage and ReadFromMessage handle the same three
 * parts in the same order: the name, the embedded generator message and the copied-from identity.
 */
#include "SubRate/Components/Modulator/StepSequencer/StepSequencer.h"

#include "Object/DynamicTypedObject.h"

namespace Corvane
{

StepSequencer::StepSequencer(int32_t updateInterval, bool triggerAtNoteOn,
                             const ModulatorTrigger::Descriptors& triggerDescriptors)
    : StorableServerObject("Step Sequencer", updateInterval, triggerAtNoteOn, triggerDescriptors)
{
    // The name starts empty, so a new sequencer writes "" until it is named.
    AddParameter(name, "Name", &GetNameStringParameterDescriptor(), Value(std::string()));

    // Only the step-sequencer kind gets a lane now. The gate and shape kinds are only offered, for
    // lanes added later.
    OfferOneLaneEach({stepSequencerLane, gateLane, shapeLane});
    AddValueLane(stepSequencerLane);
}

std::string StepSequencer::GetTypeName()
{
    return "Step Sequencer";
}

std::string StepSequencer::GetDefaultNameStem()
{
    return "Step Sequencer";
}

int32_t StepSequencer::GetCategory()
{
    return CategoryIndex(ModulatorCategory::LFO);
}

std::string StepSequencer::GetOutputName(int32_t)
{
    return " Output";
}

const int32_t* StepSequencer::GetDatabaseTypes()
{
    static const int32_t types[] = {10, 0};
    return types;
}

int32_t StepSequencer::GetStorageVersion() const
{
    return 0;
}

int32_t StepSequencer::GetDataType()
{
    return 10;
}

int32_t StepSequencer::GetGeneratorKind()
{
    return 2;
}

void StepSequencer::WriteToMessage(ZelmProtocolMessage::StepSequencer& message)
{
    const Value value = name.GetValue();
    const char* text = value.GetText();
    // GetText can give null for the stored value, so null is mapped to an empty string before it
    // reaches the message.
    message.set_name(text != nullptr ? text : "");
    WriteGeneratorToMessage(*message.mutable_rhythmic_step_generator());
    GetCopiedFromUuidBytes(*message.mutable_copied_from_uuid());
}

void StepSequencer::ReadFromMessage(const ZelmProtocolMessage::StepSequencer& message)
{
    // directChangeMode is the change mode the name is set with while a stored message is read.
    name.SetValue(Value(message.name()), directChangeMode);
    ReadGeneratorFromMessage(message.rhythmic_step_generator());
    UpdateRowIdFromUuid(message.copied_from_uuid());
}

} // namespace Corvane
