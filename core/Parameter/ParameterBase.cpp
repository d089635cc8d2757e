/*
 * Provides the common part of every parameter: a descriptor, a list of modulation children, and
 * conversion to and from the parameter-value protocol messages. Every setter shown replaces a null
 * descriptor with the shared dummy. Modulations are capped at maxModulations and allowed only when
 * the descriptor can modulate. Replacing the descriptor clips the value and passes the change to
 * each modulation. Storage goes through GetValueForStorage and SetValueFromStorage, and only the
 * integer, on/off and float forms carry the modulation list.
 */
#include "Parameter/ParameterBase.h"

#include "Object/Storable/Uuid.h"
#include "Parameter/DummyParameterDescriptor.h"
#include "Parameter/ParameterValue.pb.h"
#include "Parameter/Signal/ModulationSourceIds.h"
#include "SubRate/Modulation/Routing/Modulation.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

namespace Corvane
{

namespace
{

// The upper bound of modulations per parameter, applied by ClampCreateCount through
// GetMaxNumChildren.
constexpr int32_t maxModulations = 31;

} // namespace

ParameterBase::ParameterBase()
    : DynamicSizeObjectGroupBase("")
    , descriptor(&DummyParameterDescriptor::GetInstance())
{
}

ParameterBase::~ParameterBase()
{
    // Listeners hear of the deletion while the modulations still exist; the children are removed
    // afterwards.
    NotifyDeleted();
    DeleteChild(0, GetNumChildren(), directChangeMode);
}

void ParameterBase::Initialise(const char* parameterName, ParameterDescriptor* newDescriptor,
                               const Value& initialValue, int32_t enabledState)
{
    SetName(parameterName);
    // Only exactly 1 enables; 0, 2 or -1 all leave the parameter disabled.
    enabled = enabledState == 1;
    // The descriptor is set before StoreValue because stores such as the modulatable integer's
    // read it.
    descriptor = newDescriptor != nullptr ? newDescriptor : &DummyParameterDescriptor::GetInstance();
    StoreValue(initialValue);
}

void ParameterBase::SetParameterDescriptor(ParameterDescriptor* newDescriptor)
{
    if (newDescriptor == nullptr)
        newDescriptor = &DummyParameterDescriptor::GetInstance();
    // The same descriptor again causes no notification and no reclip.
    if (newDescriptor == descriptor)
        return;

    descriptor = newDescriptor;
    NotifyValueDescriptorReassigned();

    // The value is re-read, clipped to the new descriptor's limits and set directly, so a value
    // outside the new range is pulled in.
    Value value = GetValue();
    descriptor->ClipValue(value);
    SetValueDirect(value, directChangeMode);

    const int32_t count = GetNumChildren();
    // Each modulation is given this parameter again to take up the new descriptor.
    for (int32_t i = 0; i < count; ++i)
        if (Modulation* modulation = GetModulation(i))
            modulation->SetTargetDescriptor(this);
}

const char* ParameterBase::GetChildStorageTypeName()
{
    // The name comes from the protobuf Modulation message's descriptor.
    return ZelmProtocolMessage::Modulation::descriptor()->name().c_str();
}

ParameterDescriptor* ParameterBase::GetParameterDescriptor()
{
    return descriptor;
}

void ParameterBase::CopyValuesFrom(ServerObject* source)
{
    // A null source, or one without a value, leaves this parameter untouched, modulations
    // included.
    if (source == nullptr || !source->HasValue())
        return;
    SetValue(source->GetValue(), directChangeMode);
    // The child count is matched to the source before the base class copy runs.
    SetNumChildren(source->GetNumChildren());
    ServerObject::CopyValuesFrom(source);
}

int32_t ParameterBase::ClampCreateCount(int32_t requestedCount)
{
    if (!descriptor->CanModulate())
        return 0;
    // Grants only what is left under the limit. With 28 modulations, a request of 5 gives min(5,
    // 3) = 3. A negative request or a full list gives 0.
    return std::max(0, std::min(requestedCount, GetMaxNumChildren() - GetNumChildren()));
}

int32_t ParameterBase::GetMaxNumChildren()
{
    return maxModulations;
}

ServerObject* ParameterBase::CreateNewChild(int32_t index)
{
    // The child is named after its index and constructed with this parameter.
    return new Modulation(GetIndexName(index), this);
}

Modulation* ParameterBase::GetModulation(int32_t index)
{
    return AsModulation(GetChild(index));
}

Modulation* ParameterBase::AsModulation(ServerObject* child)
{
    if (child == nullptr)
        return nullptr;
    // The children a parameter makes are plain modulations: comparing the exact type spares the
    // engine's evaluations the walk of the class hierarchy that the cast makes.
    if (typeid(*child) == typeid(Modulation))
        return static_cast<Modulation*>(child);
    // Subclasses of Modulation fall through to dynamic_cast; any other child yields null.
    return dynamic_cast<Modulation*>(child);
}

bool ParameterBase::HasModulationFromSourceRanges()
{
    const int32_t count = GetNumChildren();
    for (int32_t i = 0; i < count; ++i)
    {
        const Modulation* modulation = GetModulation(i);
        // Either the modulation's own source or the source modulating its intensity is enough.
        if (modulation != nullptr &&
            (ModulationSourceIds::IsVoiceSource(modulation->GetSourceId()) ||
             ModulationSourceIds::IsVoiceSource(modulation->GetIntensityModSourceId())))
            return true;
    }
    return false;
}

//==============================================================================
void ParameterBase::CopyToBoolParameterMessage(ZelmProtocolMessage::BoolParameter& message)
{
    Value stored;
    GetValueForStorage(stored);
    // Any non-zero stored integer writes true.
    message.set_value(stored.GetInt() != 0);
    CopyModulationListToMessage(*message.mutable_modulation_list());
}

void ParameterBase::CopyToIntParameterMessage(ZelmProtocolMessage::IntParameter& message)
{
    Value stored;
    GetValueForStorage(stored);
    message.set_value(stored.GetInt());
    CopyModulationListToMessage(*message.mutable_modulation_list());
}

void ParameterBase::CopyToFloatParameterMessage(ZelmProtocolMessage::FloatParameter& message)
{
    Value stored;
    GetValueForStorage(stored);
    message.set_value(stored.GetFloat());
    CopyModulationListToMessage(*message.mutable_modulation_list());
}

void ParameterBase::CopyToStringParameterMessage(ZelmProtocolMessage::StringParameter& message)
{
    Value stored;
    GetValueForStorage(stored);
    // The text and UUID forms carry no modulation list.
    message.set_value(stored.GetText());
}

void ParameterBase::CopyToUuidParameterMessage(ZelmProtocolMessage::UuidParameter& message)
{
    Value stored;
    GetValueForStorage(stored);
    // The UUID goes into the message's value field as bytes.
    Uuid::ToBytes(stored.GetUuid(), *message.mutable_value());
}

void ParameterBase::CopyFromBoolParameterMessage(const ZelmProtocolMessage::BoolParameter& message)
{
    // True and false become 1 and 0 before the storage conversion.
    SetValueFromStorage(Value(message.value() ? 1 : 0));
    CopyModulationListFromMessage(message.modulation_list());
}

void ParameterBase::CopyFromIntParameterMessage(const ZelmProtocolMessage::IntParameter& message)
{
    SetValueFromStorage(Value(message.value()));
    CopyModulationListFromMessage(message.modulation_list());
}

void ParameterBase::CopyFromFloatParameterMessage(const ZelmProtocolMessage::FloatParameter& message)
{
    Value stored;
    stored.SetFloat(message.value());
    SetValueFromStorage(stored);
    CopyModulationListFromMessage(message.modulation_list());
}

void ParameterBase::CopyFromStringParameterMessage(const ZelmProtocolMessage::StringParameter& message)
{
    SetValueFromStorage(Value(message.value()));
}

void ParameterBase::CopyFromUuidParameterMessage(const ZelmProtocolMessage::UuidParameter& message)
{
    Poco::UUID uuid;
    Uuid::FromBytes(message.value(), uuid);
    Value stored;
    stored.SetUuid(uuid);
    SetValueFromStorage(stored);
}

void ParameterBase::CopyModulationListToMessage(ZelmProtocolMessage::ModulationList& list)
{
    // A non-modulatable parameter writes no entries, leaving the list present but empty.
    if (!descriptor->CanModulate())
        return;
    const int32_t count = GetNumChildren();
    for (int32_t i = 0; i < count; ++i)
        if (Modulation* modulation = GetModulation(i))
            modulation->WriteToMessage(*list.add_modulation());
}

void ParameterBase::CopyModulationListFromMessage(const ZelmProtocolMessage::ModulationList& list)
{
    // A non-modulatable parameter ignores the list and keeps its children.
    if (!descriptor->CanModulate())
        return;
    SetNumChildren(list.modulation_size());
    // The count reached may be smaller than the list. Only that many entries are read, in order,
    // and the rest are dropped.
    const int32_t count = std::min(GetNumChildren(), list.modulation_size());
    for (int32_t i = 0; i < count; ++i)
        if (Modulation* modulation = GetModulation(i))
            modulation->ReadFromMessage(list.modulation(i));
}

} // namespace Corvane
