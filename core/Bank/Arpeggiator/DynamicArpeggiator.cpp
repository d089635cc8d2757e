/*
 * Switches an arpeggiator slot between an empty content and a standard arpeggiator, and stores it
 * as a one-of message. The type parameter decides the content, and GetStandardSlot checks the type
 * before casting the content. Storage and the running check therefore reach the standard slot only
 * while "Standard" is selected.
 */
#include "Bank/Arpeggiator/DynamicArpeggiator.h"

#include "Bank/Arpeggiator/ArpeggiatorSlot.h"
#include "Engine/EngineContext.h"
#include "Parameter/Static/ArpeggiatorDescriptors.h"

namespace Corvane
{

DynamicArpeggiator::DynamicArpeggiator(const char* name)
    : StorableServerObject(name)
{
}

void DynamicArpeggiator::InitialiseType()
{
    Initialise(&ArpeggiatorDescriptors::Get().arpeggiatorType, DynamicArpeggiatorType::Off);
}

ArpeggiatorSlotBase* DynamicArpeggiator::CreateObjectForType(DynamicArpeggiatorType type)
{
    // The slot gets this object as its target, so its notes come back through this object's
    // ArpeggiatorTarget operations.
    if (type == DynamicArpeggiatorType::Standard)
        return new ArpeggiatorSlot(*this, EngineContextOf(GetObjectTree()));
    return new ArpeggiatorSlotBase("Arpeggiator");
}

void DynamicArpeggiator::WriteToMessage(ZelmProtocolMessage::DynamicArpeggiator& message)
{
    ArpeggiatorSlot* slot = GetStandardSlot();
    if (slot == nullptr)
        return;
    // mutable_ clears a member of another case first.
    slot->WriteToMessage(*message.mutable_arpeggiator_standard());
}

void DynamicArpeggiator::ReadFromMessage(const ZelmProtocolMessage::DynamicArpeggiator& message)
{
    // The type is set before the slot is fetched, because GetStandardSlot checks it.
    typeParameter.SetValueFromStorage(Value(static_cast<int32_t>(message.arpeggiator_type_case())));
    // An absent member reads as the defaults, so no earlier setting survives a load.
    if (ArpeggiatorSlot* slot = GetStandardSlot())
        slot->ReadFromMessage(message.has_arpeggiator_standard()
                                  ? message.arpeggiator_standard()
                                  : ZelmProtocolMessage::Arpeggiator::default_instance());
}

bool DynamicArpeggiator::IsStandardRunning()
{
    ArpeggiatorSlot* slot = GetStandardSlot();
    return slot != nullptr && slot->GetEnableParameter().GetIntValue() != 0;
}

DynamicArpeggiatorType DynamicArpeggiator::GetType()
{
    // Any stored value but 1 reads as Off, such as an unset one-of case of 0.
    return typeParameter.GetValue().GetInt() == static_cast<int32_t>(DynamicArpeggiatorType::Standard)
               ? DynamicArpeggiatorType::Standard
               : DynamicArpeggiatorType::Off;
}

ArpeggiatorSlot* DynamicArpeggiator::GetStandardSlot()
{
    if (GetType() != DynamicArpeggiatorType::Standard)
        return nullptr;
    return dynamic_cast<ArpeggiatorSlot*>(GetTypedObject());
}

} // namespace Corvane
