#pragma once

#include "Engine/Midi/PerformanceMidiPort.h"

namespace Corvane
{

class EngineContext;
class ZqjTransitionManager;

/** The engine MIDI input's way to the performances: the messages go to the performances in the
    transition manager's slots, the echo's transposition is the current performance's "Transpose",
    and device control goes to the root's system preferences. The composition root installs it
    while the manager lives.
*/
class ZqjMidiPort : public PerformanceMidiPort
{
public:
    ZqjMidiPort(EngineContext& context, ZqjTransitionManager& manager);

    /** Live: the current slot's performance is active, not yet on its way out. */
    bool GetLiveTranspose(int32_t& semitones) override;
    void HandleMidiMessage(const MidiMessageContext& context, const MidiMessage& message) override;

    /** Master tuning for the system preferences; nothing while the root has none. */
    void HandleDeviceControlSysEx(const MidiMessage& message) override;

private:
    EngineContext& context;
    ZqjTransitionManager& manager;

    ZqjMidiPort(const ZqjMidiPort&) = delete;
    ZqjMidiPort& operator=(const ZqjMidiPort&) = delete;
};

} // namespace Corvane
