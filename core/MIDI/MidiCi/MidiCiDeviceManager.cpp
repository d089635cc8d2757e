/*
 * Holds this instrument's MIDI-CI identity and its own MUID, together with a map of remote devices
 * keyed by MUID. The engine context reaches both through the nested DeviceSource. The constructor
 * registers that source, and the destructor unregisters it only while it is still the registered
 * one. The own MUID is drawn at random and redrawn while a known remote device holds it.
 * SendDiscovery broadcasts the own identity block through the send callback. HandleDiscovery
 * records a new sender, or answers a MUID already in the map with an Invalidate MUID message.
 */
#include "MIDI/MidiCi/MidiCiDeviceManager.h"

#include "Engine/EngineContext.h"
#include "MIDI/Message/MidiCiMessage.h"
#include "MIDI/MidiCi/PropertyExchangeResources.h"
#include "Parameter/Signal/SeedSource.h"

#include <random>

namespace Corvane::Midi::MidiCi
{

namespace
{

uint32_t TakeMuidSeed(const void* address)
{
    // An installed SeedSource decides the seed from the manager's address; without one,
    // std::random_device supplies it.
    if (SeedSource* installed = SeedSource::Installed())
        return installed->SeedFor(address);
    std::random_device random;
    return random();
}

} // namespace

std::array<uint8_t, 16> MakeIdentityBlock(int64_t manufacturer, int64_t family, int64_t model,
                                          int64_t softwareRevision, uint8_t category, int64_t maxSysExSize)
{
    std::array<uint8_t, 16> block{};
    // Layout of the 16 bytes: manufacturer in bytes 0 to 2, family 3 to 4, model 5 to 6, software
    // revision 7 to 10, category 11, and maximum System Exclusive size 12 to 15.
    EncodeSevenBitNumber(manufacturer, 3, block.data());
    EncodeSevenBitNumber(family, 2, block.data() + 3);
    EncodeSevenBitNumber(model, 2, block.data() + 5);
    EncodeSevenBitNumber(softwareRevision, 4, block.data() + 7);
    block[11] = category;
    EncodeSevenBitNumber(maxSysExSize, 4, block.data() + 12);
    return block;
}

int32_t GetManufacturerId(const std::array<uint8_t, 16>& identityBlock)
{
    // Reads back the three manufacturer bytes written by MakeIdentityBlock.
    return DecodeSevenBitNumber(identityBlock.data(), 3);
}

//==============================================================================
MIDI_CI_DeviceManager::MIDI_CI_DeviceManager(EngineContext* engineContext)
    : context(engineContext)
{
    // The MUID is drawn before the source is handed to the context, so queries through the source
    // find it already set.
    GenerateMuid();
    if (context != nullptr)
        context->SetMidiCiDeviceSource(&deviceSource);
}

MIDI_CI_DeviceManager::~MIDI_CI_DeviceManager()
{
    // A context that another source has taken over by now keeps that registration.
    if (context != nullptr && context->GetMidiCiDeviceSource() == &deviceSource)
        context->SetMidiCiDeviceSource(nullptr);
}

void MIDI_CI_DeviceManager::SetIdentity(const RemoteDevice& record)
{
    // Passing the manager's own record, such as the result of GetOwnDevice, skips copying it onto
    // itself.
    if (&record != &ownDevice)
        ownDevice = record;
}

void MIDI_CI_DeviceManager::GenerateMuid()
{
    for (;;)
    {
        // Each attempt seeds a new generator and draws from 0 to highestOwnMuid inclusive. The
        // draw is retried while that MUID is in the remote map.
        std::mt19937 generator(TakeMuidSeed(this));
        std::uniform_int_distribution<int32_t> distribution(0, highestOwnMuid);
        const int32_t muid = distribution(generator);
        if (!HasRemoteDevice(muid))
        {
            ownMuid.store(muid);
            return;
        }
    }
}

bool MIDI_CI_DeviceManager::AddRemoteDevice(int32_t muid, const RemoteDevice& record)
{
    // try_emplace leaves an existing entry untouched and returns false for a MUID already present.
    // The key is the MUID cast to uint32_t, as in every lookup here.
    return remoteDevices.try_emplace(static_cast<uint32_t>(muid), record).second;
}

bool MIDI_CI_DeviceManager::RemoveRemoteDevice(int32_t muid)
{
    return remoteDevices.erase(static_cast<uint32_t>(muid)) != 0;
}

bool MIDI_CI_DeviceManager::HasRemoteDevice(int32_t muid) const
{
    return remoteDevices.count(static_cast<uint32_t>(muid)) != 0;
}

const RemoteDevice& MIDI_CI_DeviceManager::GetRemoteDevice(int32_t muid) const
{
    const auto found = remoteDevices.find(static_cast<uint32_t>(muid));
    // An unknown MUID yields the shared empty record rather than a failure.
    return found != remoteDevices.end() ? found->second : RemoteDevice::GetEmpty();
}

RemoteDevice* MIDI_CI_DeviceManager::FindRemoteDevice(int32_t muid)
{
    const auto found = remoteDevices.find(static_cast<uint32_t>(muid));
    return found != remoteDevices.end() ? &found->second : nullptr;
}

void MIDI_CI_DeviceManager::SendDiscovery()
{
    // Without a send callback, nothing is built.
    if (!sendCallback)
        return;
    // The header goes to the broadcast MUID and the identity block follows it; any bytes after the
    // block stay zero.
    std::array<uint8_t, minimumDiscovery> bytes{};
    WriteMessageHeader(bytes.data(), SubId2::discovery, GetMuid(), broadcastMuid);
    std::copy(ownDevice.identityBlock.begin(), ownDevice.identityBlock.end(), bytes.begin() + headerSize);
    sendCallback(MidiMessage::CreateSysEx(bytes.data(), static_cast<int32_t>(bytes.size())));
}

uint32_t MIDI_CI_DeviceManager::DeviceSource::GetOwnMuid()
{
    return static_cast<uint32_t>(manager.GetMuid());
}

MidiCiDeviceSource::Identity MIDI_CI_DeviceManager::DeviceSource::GetOwnIdentity()
{
    return manager.GetOwnDevice().identityBlock;
}

MidiCiDeviceSource::Identity MIDI_CI_DeviceManager::DeviceSource::GetRemoteDevice(uint32_t muid)
{
    // MUIDs are 28 bits: a larger number names no device, however its low bits read.
    if (muid > static_cast<uint32_t>(broadcastMuid))
        return {};
    return manager.GetRemoteDevice(static_cast<int32_t>(muid)).identityBlock;
}

std::string MIDI_CI_DeviceManager::DeviceSource::BuildResourceList()
{
    const DeviceIdentity& identity = manager.GetOwnDevice().identity;
    return MidiCi::BuildResourceList(identity.resources, identity.schemaResources);
}

std::string MIDI_CI_DeviceManager::DeviceSource::BuildDeviceInfo()
{
    return MidiCi::BuildDeviceInfo(manager.GetOwnDevice());
}

//==============================================================================
MidiMessage BuildInvalidateMuid(int32_t sourceMuid, int32_t targetMuid)
{
    // The header is sent from sourceMuid to the broadcast MUID, and the MUID being invalidated
    // follows it.
    std::array<uint8_t, minimumInvalidateMuid> bytes{};
    WriteMessageHeader(bytes.data(), SubId2::invalidateMuid, sourceMuid, broadcastMuid);
    EncodeMuid(targetMuid, bytes.data() + headerSize);
    return MidiMessage::CreateSysEx(bytes.data(), static_cast<int32_t>(bytes.size()));
}

bool HandleDiscovery(std::vector<MidiMessage>& replies, MIDI_CI_DeviceManager& manager, int32_t senderMuid,
                     const RemoteDevice& sender)
{
    // A new MUID is stored and the function returns true. A MUID already in the map leaves the map
    // unchanged, queues an Invalidate MUID naming the sender from the own MUID, and returns false.
    if (manager.AddRemoteDevice(senderMuid, sender))
        return true;
    replies.push_back(BuildInvalidateMuid(manager.GetMuid(), senderMuid));
    return false;
}

} // namespace Corvane::Midi::MidiCi
