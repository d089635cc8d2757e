/*
 * Adapts the engine's MIDI-CI port to the two managers: the constructor points the device
 * manager's sends at the external group, SetIdentity fills the own device record and starts the
 * subscriptions, and each received message goes to the free ProcessMessage together with the
 * device manager. Both send callbacks capture the group by reference, so it must outlive them.
 */
#include "MIDI/MidiCi/MidiCiEngineResponder.h"

#include "Engine/Midi/MidiCiIdentity.h"
#include "MIDI/Devices/MidiDeviceGroup.h"
#include "MIDI/MidiCi/MidiCiDeviceManager.h"
#include "MIDI/MidiCi/MidiCiResponder.h"
#include "MIDI/MidiCi/MidiCiSubscriptionManager.h"
#include "MIDI/MidiCi/PropertyExchange.h"
#include "Object/Product/ProductBase.h"

namespace Corvane::Midi::MidiCi
{

MidiCiEngineResponder::MidiCiEngineResponder(EngineContext* engineContext,
                                             MIDI_CI_DeviceManager& deviceManager,
                                             MIDI_CI_SubscriptionDeviceManager& subscriptionManager,
                                             MidiDeviceGroup& externalGroup)
    : context(engineContext)
    , devices(deviceManager)
    , subscriptions(subscriptionManager)
    , externalMidi(externalGroup)
{
    // The group, not the responder: the subscriptions still send their ends as they go.
    devices.SetSendCallback([&group = externalMidi](const MidiMessage& message)
                            { group.SendMessage(message); });
}

MidiCiEngineResponder::~MidiCiEngineResponder() = default;

// Family and model names come from the current product only when one exists; otherwise those
// fields keep the values a default RemoteDevice has.
void MidiCiEngineResponder::SetIdentity(const MidiCiIdentity& identity)
{
    RemoteDevice own;
    own.identityBlock = identity.block;
    own.identity.manufacturerName = manufacturerName;
    own.identity.version = identity.version;
    if (const ProductBase* product = ProductBase::GetCurrentProduct())
    {
        own.identity.familyName = product->GetProductName();
        own.identity.modelName = product->GetProductModelName();
    }
    devices.SetIdentity(own);

    subscriptions.AddSubscribableResource();
    subscriptions.SetSendCallback(
        [&group = externalMidi](const PropertyExchangeRecord& record, const SubscriptionMessageInfo&)
        { group.SendMessage(BuildPropertyExchangeSysEx(record)); });
}

void MidiCiEngineResponder::ProcessMessage(const uint8_t* bytes, int32_t length,
                                           std::vector<MidiMessage>& replies)
{
    // The caller's vector is replaced, not appended to.
    replies = Midi::MidiCi::ProcessMessage(bytes, length, context, devices);
}

MidiMessage MidiCiEngineResponder::BuildInvalidateOwnMuid()
{
    // Source and target are both the own MUID, so the broadcast asks every device to forget this
    // system's MUID.
    const int32_t own = devices.GetMuid();
    return BuildInvalidateMuid(own, own);
}

} // namespace Corvane::Midi::MidiCi
