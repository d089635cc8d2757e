/*
 * Implements one slot of a modulation processor's chain. Its constructor adds Bypass and Type and
 * starts as Off, and CreateObjectForType makes the process for a type. The message methods store
 * the slot as a ModulationProcess protobuf message. The process sits in the one-of member whose
 * field number is the type's stored form, and MemberForType finds that member by reflection, so
 * writing and reading need no switch over the kinds. Reading sets the type before touching the
 * member, so the process of the read type is the one that reads it.
 */
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/DynamicModulationProcess.h"

#include "Parameter/Static/ModulationProcessorDescriptors.h"
#include "Parameter/Static/SharedDescriptors.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessGate.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessOff.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessOffset.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessQuantize.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessScale.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessShape.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessSmooth.h"
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessSum.h"

#include <google/protobuf/descriptor.h>

namespace Corvane
{

namespace
{

constexpr int32_t numTypes = 8;

/** The member of the one-of that stores a process of the type; "off" for a type that names none. */
const google::protobuf::FieldDescriptor* MemberForType(int32_t type)
{
    // Inside the type range, the type's stored form from the parameter's storage converter becomes
    // the field number. Any other value maps to the off member.
    const int32_t fieldNumber =
        type >= 0 && type < numTypes
            ? ModulationProcessTypeParameterDescriptor::GetStorageConverterInstance()
                  .ConvertValueToStorage(ModulationProcessorDescriptors::Get().processType, Value(type))
                  .GetInt()
            : ZelmProtocolMessage::ModulationProcess::kOffFieldNumber;
    // MutableMessage and GetMessage below take this descriptor of a message field of the one-of.
    return ZelmProtocolMessage::ModulationProcess::descriptor()->FindFieldByNumber(fieldNumber);
}

} // namespace

ModulationProcessTypeChangeAction::ModulationProcessTypeChangeAction(ServerObject* typeParameter,
                                                                     ServerObject*, const Value& value)
    : ValueChangeAction(typeParameter, value)
{
}

DynamicModulationProcess::DynamicModulationProcess(const char* name, int32_t interval)
    : StorableServerObject(name)
    , updateInterval(interval)
{
    AddParameter(bypass, "Bypass", &SharedDescriptors::Get().boolFixed, Value(0));
    // Type starts at Off, so a new slot holds the Off process until a type is chosen.
    Initialise(&ModulationProcessorDescriptors::Get().processType, ModulationProcessType::Off);
}

ModulationProcessBase* DynamicModulationProcess::CreateObjectForType(ModulationProcessType type)
{
    // Gate, Scale and Sum take this slot; Smooth takes the update interval. Any value not listed,
    // Off included, gets the Off process.
    switch (type)
    {
    case ModulationProcessType::Gate:
        return new ModulationProcessGate(this);
    case ModulationProcessType::Offset:
        return new ModulationProcessOffset();
    case ModulationProcessType::Scale:
        return new ModulationProcessScale(this);
    case ModulationProcessType::Shape:
        return new ModulationProcessShape();
    case ModulationProcessType::Smooth:
        return new ModulationProcessSmooth(updateInterval);
    case ModulationProcessType::Sum:
        return new ModulationProcessSum(this);
    case ModulationProcessType::Quantize:
        return new ModulationProcessQuantize();
    default:
        return new ModulationProcessOff();
    }
}

void DynamicModulationProcess::WriteToMessage(ZelmProtocolMessage::ModulationProcess& message)
{
    bypass.CopyToBoolParameterMessage(*message.mutable_bypass());
    google::protobuf::Message* member =
        message.GetReflection()->MutableMessage(&message, MemberForType(typeParameter.GetValue().GetInt()));
    // Without a typed object the member stays empty, but it is still selected, so the stored type
    // survives.
    if (ModulationProcessBase* process = GetTypedObject())
        process->WriteToMessage(*member);
}

void DynamicModulationProcess::ReadFromMessage(const ZelmProtocolMessage::ModulationProcess& message)
{
    // An empty one-of has case 0, which no type stores: it reads as "Off".
    typeParameter.SetValueFromStorage(Value(static_cast<int32_t>(message.modulation_process_type_case())));
    bypass.CopyFromBoolParameterMessage(message.bypass());
    // Protobuf's GetMessage returns the member's defaults when the one-of holds a different
    // member, so a mismatched message resets the process instead of failing.
    const google::protobuf::Message& member =
        message.GetReflection()->GetMessage(message, MemberForType(typeParameter.GetValue().GetInt()));
    if (ModulationProcessBase* process = GetTypedObject())
        process->ReadFromMessage(member);
}

} // namespace Corvane
