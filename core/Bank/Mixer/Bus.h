#pragma once

#include "Bank/Mixer/MixerSignalSelector.h"
#include "Bank/Performance.pb.h"
#include "Object/ServerObject.h"
#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Objects/StringParameter.h"

namespace Corvane
{

class BusList;

/** A mixer bus of a performance: an entry of its bus list with a user name, mixed by one of the
    engine's four buses.

    The engine bus number is taken from the owning list when the bus is made and given back when it
    goes, so it never changes while the bus lives. A bus made without a list has none (-1).
*/
class Bus : public StorableServerObject<ZelmProtocolMessage::Performance_Bus, ServerObject, false>
{
public:
    Bus(const char* name, BusList* owner = nullptr);

    /** Lets go of its selectors first, then gives its engine bus back. */
    ~Bus() override;

    void WriteToMessage(ZelmProtocolMessage::Performance_Bus& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::Performance_Bus& message) override;

    /** Clears every attached selector's link to this bus, then forgets them. */
    void DetachAll();

    /** The engine bus 0..3, or -1 when none was free. */
    int32_t GetBusSlot() const { return busSlot; }

    StringParameter& GetNameParameter() { return nameParameter; }

    /** The selectors that select this bus; the selectors keep it. */
    MixerSignalSelector::SelectorList& GetAttachedSelectors() { return attachedSelectors; }

private:
    BusList* owner;
    int32_t busSlot;
    StringParameter nameParameter;
    MixerSignalSelector::SelectorList attachedSelectors;
};

} // namespace Corvane
