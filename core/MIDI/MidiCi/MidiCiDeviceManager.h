#pragma once

#include "MIDI/Message/MidiMessage.h"
#include "MIDI/MidiCi/RemoteDevice.h"
#include "Object/Product/MidiCiDeviceSource.h"
#include "Object/Product/ServerListener.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace Corvane
{
class EngineContext;
}

namespace Corvane::Midi::MidiCi
{

/** The 16-byte identity block from numbers, each clamped to its field first: manufacturer (21 bits),
    family and model (14 bits each), software revision (28 bits), category (one byte) and the
    receivable maximum SysEx size (28 bits).
*/
std::array<uint8_t, 16> MakeIdentityBlock(int64_t manufacturer, int64_t family, int64_t model,
                                          int64_t softwareRevision, uint8_t category, int64_t maxSysExSize);

/** The manufacturer ID of an identity block; 0 means a device that was never discovered. */
int32_t GetManufacturerId(const std::array<uint8_t, 16>& identityBlock);

//==============================================================================
/** The system's MIDI-CI identity: its own MUID and device record, and the devices that announced
    themselves by Discovery.

    It has no lock of its own: the responder calls it on the thread that delivers incoming MIDI, and
    SendDiscovery runs when the server reports the synth running, which it hears as one of the
    server's listeners. Only the own MUID is read from other threads, so it alone is atomic. The product's
   Property Exchange replies, which run on the same thread as the responder, reach it as the engine root's
    MidiCiDeviceSource.
*/
class MIDI_CI_DeviceManager : public ServerListener
{
public:
    using SendCallback = std::function<void(const MidiMessage&)>;

    /** Draws the own MUID; the own record and the remote table start empty. With an engine root, it
        serves that root as its MidiCiDeviceSource until it goes.
    */
    explicit MIDI_CI_DeviceManager(EngineContext* context = nullptr);
    ~MIDI_CI_DeviceManager() override;

    MIDI_CI_DeviceManager(const MIDI_CI_DeviceManager&) = delete;
    MIDI_CI_DeviceManager& operator=(const MIDI_CI_DeviceManager&) = delete;

    /** Replaces the own identity block and identity with copies of the record's. */
    void SetIdentity(const RemoteDevice& record);

    /** Draws a new own MUID: never in the reserved top 256 values nor one a remote device uses. The
        seed is one value of the platform's non-deterministic random source, or of the installed
        seed source when a test has installed one.
    */
    void GenerateMuid();

    /** Inserts the record under a new MUID; false, leaving the stored record, when it is known. */
    bool AddRemoteDevice(int32_t muid, const RemoteDevice& record);
    bool RemoveRemoteDevice(int32_t muid);
    bool HasRemoteDevice(int32_t muid) const;

    /** The stored record; the shared empty record (manufacturer ID 0) for an unknown MUID. */
    const RemoteDevice& GetRemoteDevice(int32_t muid) const;

    /** The stored record to change in place; null for an unknown MUID, whose shared empty record
        nobody may change.
    */
    RemoteDevice* FindRemoteDevice(int32_t muid);

    /** Broadcasts a Discovery from the own MUID with the own identity block through the send
        callback; nothing without one.
    */
    void SendDiscovery();

    /** The synth runs: the system announces itself. */
    void OnSynthRunning() override { SendDiscovery(); }

    int32_t GetMuid() const { return ownMuid.load(); }
    const RemoteDevice& GetOwnDevice() const { return ownDevice; }
    void SetSendCallback(SendCallback callback) { sendCallback = std::move(callback); }
    const SendCallback& GetSendCallback() const { return sendCallback; }

    /** What the product's replies read of the manager. */
    MidiCiDeviceSource& GetDeviceSource() { return deviceSource; }

private:
    class DeviceSource final : public MidiCiDeviceSource
    {
    public:
        explicit DeviceSource(MIDI_CI_DeviceManager& owner)
            : manager(owner)
        {
        }
        uint32_t GetOwnMuid() override;
        Identity GetOwnIdentity() override;
        Identity GetRemoteDevice(uint32_t muid) override;
        std::string BuildResourceList() override;
        std::string BuildDeviceInfo() override;

    private:
        MIDI_CI_DeviceManager& manager;
    };

    EngineContext* context;
    DeviceSource deviceSource{*this};
    std::atomic<int32_t> ownMuid{0};
    RemoteDevice ownDevice;
    std::unordered_map<uint32_t, RemoteDevice> remoteDevices;
    SendCallback sendCallback;
};

/** Records the sender of a Discovery or Reply to Discovery. True when the sender was new (a Discovery
    is then answered); for a sender already known the stored record stays, an Invalidate MUID for it
    is appended to the replies and the result is false.
*/
bool HandleDiscovery(std::vector<MidiMessage>& replies, MIDI_CI_DeviceManager& manager, int32_t senderMuid,
                     const RemoteDevice& sender);

/** An Invalidate MUID from the source to every device, naming the target: 19 bytes with F0 and F7. */
MidiMessage BuildInvalidateMuid(int32_t sourceMuid, int32_t targetMuid);

} // namespace Corvane::Midi::MidiCi
