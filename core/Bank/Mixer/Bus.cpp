/*
 * Ties a performance bus to an engine bus number, borrowed from its list for the bus's whole life,
 * and stores the bus's name.
 */
#include "Bank/Mixer/Bus.h"

#include "Bank/Mixer/BusList.h"
#include "Object/DynamicTypedObject.h"

namespace Corvane
{

Bus::Bus(const char* name, BusList* ownerList)
    : StorableServerObject(name)
    , owner(ownerList)
    , busSlot(ownerList != nullptr ? ownerList->TakeBusSlot() : -1)
{
    // The name starts empty.
    AddParameter(nameParameter, "Name", &GetNameStringParameterDescriptor(), Value(std::string()));
}

Bus::~Bus()
{
    // The selectors are let go while the bus is still whole, before its engine bus is returned.
    DetachAll();
    if (owner != nullptr)
        owner->ReturnBusSlot(busSlot);
}

void Bus::WriteToMessage(ZelmProtocolMessage::Performance_Bus& message)
{
    nameParameter.CopyToStringParameterMessage(*message.mutable_name());
}

void Bus::ReadFromMessage(const ZelmProtocolMessage::Performance_Bus& message)
{
    nameParameter.CopyFromStringParameterMessage(message.name());
}

void Bus::DetachAll()
{
    DetachAllSelectors(attachedSelectors);
}

} // namespace Corvane
