#pragma once

#include "MIDI/MidiCi/MidiCiDeviceManager.h"
#include "MIDI/MidiCi/MidiCiEngineResponder.h"
#include "MIDI/MidiCi/MidiCiSubscriptionManager.h"

namespace Corvane
{

class EngineContext;
class MidiDeviceGroup;

/** What the root keeps for MIDI-CI, in the order it makes them. */
struct MidiCiManagers
{
    MidiCiManagers(EngineContext* context, MidiDeviceGroup& externalMidi)
        : devices(context)
        , subscriptions(context)
        , responder(context, devices, subscriptions, externalMidi)
    {
    }

    Midi::MidiCi::MIDI_CI_DeviceManager devices;
    Midi::MidiCi::MIDI_CI_SubscriptionDeviceManager subscriptions;
    Midi::MidiCi::MidiCiEngineResponder responder;
};

} // namespace Corvane
