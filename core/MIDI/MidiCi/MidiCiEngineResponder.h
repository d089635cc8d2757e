#pragma once

#include "Engine/Midi/MidiCiResponderPort.h"

namespace Corvane
{
class EngineContext;
class MidiDeviceGroup;
} // namespace Corvane

namespace Corvane::Midi::MidiCi
{

class MIDI_CI_DeviceManager;
class MIDI_CI_SubscriptionDeviceManager;

/** The MIDI-CI responder as the engine's MIDI input reaches it: the engine hands it its identity once
    at start, which goes to the device manager, and from then on every MIDI-CI message it receives,
    which ProcessMessage answers. The subscription manager's messages and the device manager's own
    Discovery go out through the engine's "External MIDI" group.

    The composition root makes one for a product that offers Property Exchange resources, with the
    root's two MIDI-CI managers, and installs it in the engine.
*/
class MidiCiEngineResponder : public MidiCiResponderPort
{
public:
    /** The managers outlive the responder, and the group outlives the managers, whose send
        callbacks reach it.
    */
    MidiCiEngineResponder(EngineContext* context, MIDI_CI_DeviceManager& devices,
                          MIDI_CI_SubscriptionDeviceManager& subscriptions, MidiDeviceGroup& externalMidi);
    ~MidiCiEngineResponder() override;

    /** The device manager takes the identity block, the version text, the maker's name and the
        product's names; the subscriptions start to watch the current performance and send through
        the external group.
    */
    void SetIdentity(const MidiCiIdentity& identity) override;

    void ProcessMessage(const uint8_t* bytes, int32_t length, std::vector<MidiMessage>& replies) override;
    MidiMessage BuildInvalidateOwnMuid() override;

    /** The maker's name in the identity. */
    static constexpr const char* manufacturerName = "ZELM Inc.";

private:
    EngineContext* const context;
    MIDI_CI_DeviceManager& devices;
    MIDI_CI_SubscriptionDeviceManager& subscriptions;
    MidiDeviceGroup& externalMidi;

    MidiCiEngineResponder(const MidiCiEngineResponder&) = delete;
    MidiCiEngineResponder& operator=(const MidiCiEngineResponder&) = delete;
};

} // namespace Corvane::Midi::MidiCi
