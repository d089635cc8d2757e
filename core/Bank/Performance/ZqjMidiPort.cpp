/*
 * Connects the engine's MIDI input to the transition manager's performance slots and to the system
 * preferences. It keeps no state of its own: every call goes straight through to the manager or to
 * the context.
 */
#include "Bank/Performance/ZqjMidiPort.h"

#include "Bank/Performance/Performance.h"
#include "Bank/Performance/ZqjTransitionManager.h"
#include "Bank/System/SystemPreferences.h"
#include "Engine/EngineContext.h"

namespace Corvane
{

ZqjMidiPort::ZqjMidiPort(EngineContext& engineContext, ZqjTransitionManager& transitions)
    : context(engineContext)
    , manager(transitions)
{
}

bool ZqjMidiPort::GetLiveTranspose(int32_t& semitones)
{
    // A performance that has ended its active phase takes no new notes, so none is echoed for it.
    Performance* current = manager.GetSlotPerformance(manager.GetCurrentSlot());
    // Only an active current performance gives a transposition; otherwise semitones is left
    // unchanged and false is returned.
    if (current == nullptr || current->GetState() != ZqjStateMachine::active)
        return false;
    semitones = current->GetTransposeParameter().GetIntValue();
    return true;
}

void ZqjMidiPort::HandleMidiMessage(const MidiMessageContext& midiContext, const MidiMessage& message)
{
    manager.HandleMidiMessage(midiContext, message);
}

void ZqjMidiPort::HandleDeviceControlSysEx(const MidiMessage& message)
{
    // Preferences that are absent or of another class are skipped silently.
    if (auto* preferences = dynamic_cast<SystemPreferences*>(context.GetSystemPreferencesSource()))
        preferences->HandleDeviceControlSysEx(message);
}

} // namespace Corvane
