/*
 * Keeps one channel's MIDI state: controller values with received flags, per-note poly pressure,
 * the stack of held notes, smoothed controller lanes, bend and pressures, and the gate and trigger
 * flags. HandleMidiMessage turns each message into new values, or into new targets and rates.
 * SmoothBlock, run once per block, moves each smoothed value toward its target and counts down the
 * trigger and gate holds. UpdateReleaseState closes the gates once no note is held and records
 * that block, which a note-on in the same block checks. The copy, reset and receive-filter calls
 * replace controllers from a source or from defaults.
 */
#include "SubRate/Modulation/ChannelValues/ChannelValuesBase.h"

#include "MIDI/Message/MidiMessage.h"
#include "MIDI/Message/MidiNumbers.h"
#include "Parameter/Descriptors/ControlChange/ControlChangeDescriptorTable.h"
#include "SubRate/Modulation/ChannelValues/ChannelValuesPrototype.h"

#include <algorithm>
#include <cmath>

namespace Corvane
{

namespace
{

constexpr size_t initialHeldNoteCapacity = 16;

// Bigger jumps get faster rates: the slow rate up to slowUpTo, the medium rate up to mediumUpTo,
// and the fast rate beyond. For pressure, a jump of 5 lands in the medium band.
float RateForJump(float jump, float slowUpTo, float mediumUpTo)
{
    if (jump <= slowUpTo)
        return ChannelValuesBase::slowRate;
    if (jump <= mediumUpTo)
        return ChannelValuesBase::mediumRate;
    return ChannelValuesBase::fastRate;
}

double Smoothed(double current, float target, float rate)
{
    // One step of a one-pole glide. With rate r the gap to the target shrinks by a factor of 1 - r
    // each block, and rate 1 lands on the target at once.
    return current + (static_cast<double>(target) - current) * static_cast<double>(rate);
}

} // namespace

//==============================================================================
void ChannelValuesBase::SmoothedScalar::SetTarget(float value)
{
    // The jump is measured from the old target, not from the current value, so the rate must be
    // chosen before the target is overwritten.
    rate = RateForJump(std::fabs(value - target), 2.0f, 6.0f);
    target = value;
}

void ChannelValuesBase::SmoothedScalar::Snap(float value)
{
    target = value;
    rate = 1.0f;
    current = value;
}

void ChannelValuesBase::SmoothedScalar::Step()
{
    current = Smoothed(current, target, rate);
}

//==============================================================================
int32_t ChannelValuesBase::GetSmoothedLane(int32_t controller)
{
    switch (controller)
    {
    case 1:
        return 0;
    case 16:
        return 1;
    case 17:
        return 2;
    default:
        return -1;
    }
}

ChannelValuesBase::ChannelValuesBase()
{
    heldNotes.reserve(initialHeldNoteCapacity);
    InitializeDefaults();
}

void ChannelValuesBase::HandleMidiMessage(int32_t block, const MidiMessage& message)
{
    // Bytes from outside index tables of 128 entries below: a data byte with its top bit set is no
    // MIDI data, and the whole message is dropped before it can reach past a table; so is a message
    // cut short, whose missing bytes would read as zeros.
    if (!message.HasValidDataBytes())
        return;

    const uint8_t status = message.GetStatus();
    const uint8_t data1 = message.GetData1();
    const uint8_t data2 = message.GetData2();
    switch (status & 0xF0)
    {
    case Midi::noteOn:
        // A note-on with velocity 0 is treated as a note-off with the implied release velocity.
        if (data2 > 0)
            NoteOn(block, data1, data2);
        else
            NoteOff(block, data1, Midi::impliedReleaseVelocity);
        break;
    case Midi::noteOff:
        NoteOff(block, data1, data2);
        break;
    case Midi::controlChange:
        // Note messages are never filtered. The damper obeys acceptDamper, and every other
        // controller obeys acceptControllers.
        if (data1 == Midi::damperController ? acceptDamper != 0 : acceptControllers != 0)
            ControlChange(block, data1, data2);
        break;
    case Midi::pitchBend:
        if (acceptControllers != 0)
            PitchBend(data1, data2);
        break;
    case Midi::channelPressure:
        if (acceptControllers != 0)
            channelPressure.SetTarget(data1);
        break;
    case Midi::polyPressure:
        if (acceptControllers != 0)
        {
            // Each key's pressure is stored even when the key is not held, so FollowLatestHeldNote
            // can pick it up later. Only the latest held note's pressure is smoothed.
            polyPressure[data1] = data2;
            if (data1 == latestHeldNote)
                latestNotePressure.SetTarget(data2);
        }
        break;
    default:
        break; // program changes and system messages pass, and change nothing
    }
}

void ChannelValuesBase::NoteOn(int32_t block, uint8_t note, uint8_t velocity)
{
    // A key pressed twice is pushed twice, and each note-off removes one entry.
    heldNotes.push_back(note);
    lastNote = note;
    lastVelocity = velocity;
    FollowLatestHeldNote();

    // A note-on in the very block of a release keeps the gates closed a little, so that the release
    // is seen.
    if (block == releaseBlock)
    {
        // The gates stay closed now, and SmoothBlock opens them when this count runs out.
        gateRetriggerBlocks = gateRetriggerHoldBlocks;
    }
    else
    {
        gate = 1;
        gatePlusDamper = 1;
    }
    // The triggers drop to 0 now, and SmoothBlock sets them again once triggerHoldBlocks has
    // counted down. So every note-on gives a fresh rising edge, even while other notes are held.
    noteOnTrigger = 0;
    noteOnTriggerPlusDamper = 0;
    triggerHoldBlocks = noteOnTriggerHoldBlocks;
}

void ChannelValuesBase::NoteOff(int32_t block, uint8_t note, uint8_t releaseVelocity)
{
    // Only the first matching entry is removed. A note that is not held changes nothing but the
    // release velocity.
    const auto held = std::find(heldNotes.begin(), heldNotes.end(), note);
    if (held != heldNotes.end())
        heldNotes.erase(held);
    lastReleaseVelocity = releaseVelocity;
    // While keys are still held, the gates stay open and the pressure follows the key now on top.
    if (heldNotes.empty())
        UpdateReleaseState(block);
    else
        FollowLatestHeldNote();
}

void ChannelValuesBase::FollowLatestHeldNote()
{
    // Returning early for the same note keeps its pressure gliding instead of snapping.
    if (heldNotes.empty() || heldNotes.back() == latestHeldNote)
        return;
    latestHeldNote = heldNotes.back();
    // A new top key takes its stored pressure at once, so no glide runs from the previous key's
    // pressure.
    latestNotePressure.Snap(polyPressure[latestHeldNote]);
}

void ChannelValuesBase::ControlChange(int32_t block, uint8_t controller, uint8_t value)
{
    // Every controller is stored raw and marked as received, whether it is smoothed or not.
    controllers[controller] = Controller{value, 1};

    const int32_t lane = GetSmoothedLane(controller);
    if (lane >= 0)
    {
        const auto index = static_cast<size_t>(lane);
        const float newTarget = value;
        controllerLanes.rate[index] =
            RateForJump(std::fabs(newTarget - controllerLanes.target[index]), 2.0f, 3.0f);
        controllerLanes.target[index] = newTarget;
    }

    if (controller == Midi::damperController)
    {
        // Below damperDownValue the damper is up, and the gates close if no key is held.
        if (value < damperDownValue)
            UpdateReleaseState(block);
    }
    else if (controller == Midi::resetAllControllers)
    {
        // Also lets the damper go and jumps bend and pressures back to 0.
        CopyControllers(ChannelValuesPrototype::GetInstance()->GetState());
        // The reset may lift the damper, so the release state is evaluated again.
        UpdateReleaseState(block);
    }
}

void ChannelValuesBase::PitchBend(uint8_t low, uint8_t high)
{
    // The two halves have their own scale, so that both ends are exact: 0 is -1.0, 16383 is +1.0.
    const int32_t offset = high * 128 + low - 8192;
    // For example, high 64 and low 0 give offset 0 and bend 0. High 0 and low 0 give -8192 / 8192
    // = -1.0, and high 127 and low 127 give 8191 / 8191 = 1.0.
    const float bend = static_cast<float>(offset) / (offset > 0 ? 8191.0f : 8192.0f);
    // The thresholds are in bend units, so a jump of 0.15 is medium.
    pitchBend.rate = RateForJump(std::fabs(bend - pitchBend.target), 0.1f, 0.2f);
    pitchBend.target = bend;
}

//==============================================================================
void ChannelValuesBase::SmoothBlock()
{
    for (size_t lane = 0; lane < controllerLanes.current.size(); ++lane)
        controllerLanes.current[lane] =
            Smoothed(controllerLanes.current[lane], controllerLanes.target[lane], controllerLanes.rate[lane]);
    pitchBend.Step();
    channelPressure.Step();
    latestNotePressure.Step();

    // Only a positive count is decremented. When it reaches 0, the trigger follows whether a key
    // is still held, and its damper variant is also set while the damper is down.
    if (triggerHoldBlocks > 0 && --triggerHoldBlocks == 0)
    {
        noteOnTrigger = heldNotes.empty() ? 0 : 1;
        noteOnTriggerPlusDamper = noteOnTrigger != 0 || IsDamperDown() ? 1 : 0;
    }
    // Reopens the gates that a note-on in a release block held back.
    if (gateRetriggerBlocks > 0 && --gateRetriggerBlocks == 0)
    {
        gate = 1;
        gatePlusDamper = 1;
    }
}

void ChannelValuesBase::UpdateReleaseState(int32_t block)
{
    if (!heldNotes.empty())
        return;
    const uint8_t damperDown = IsDamperDown() ? 1 : 0;
    // The release block is recorded only when something actually closes: an open gate, or a
    // plus-damper flag about to change.
    if (gate == 1 || gatePlusDamper != damperDown)
        releaseBlock = block;
    // A note that ends before its held-back gates open must not open them after it.
    gateRetriggerBlocks = 0;
    gate = 0;
    gatePlusDamper = damperDown;
    // While a trigger hold is pending, the triggers are left for SmoothBlock to settle, from
    // whether a key is held by then.
    if (triggerHoldBlocks == 0)
    {
        noteOnTrigger = 0;
        noteOnTriggerPlusDamper = damperDown;
    }
}

bool ChannelValuesBase::IsDamperDown() const
{
    return controllers[Midi::damperController].value >= damperDownValue;
}

bool ChannelValuesBase::IsSostenutoDown() const
{
    return controllers[Midi::sostenutoController].value >= Midi::pedalDownThreshold;
}

//==============================================================================
void ChannelValuesBase::CopyControllers(const ChannelValuesBase& source)
{
    // Only controller state is copied; held notes and gates are left as they are.
    controllers = source.controllers;
    polyPressure = source.polyPressure;
    controllerLanes.target = source.controllerLanes.target;
    for (size_t lane = 0; lane < controllerLanes.current.size(); ++lane)
    {
        // Current values jump to the targets with rate 1, so copied values take effect without a
        // glide.
        controllerLanes.current[lane] = controllerLanes.target[lane];
        controllerLanes.rate[lane] = 1.0f;
    }
    // Snapping to the source's targets skips any glide the source still had under way.
    pitchBend.Snap(source.pitchBend.target);
    channelPressure.Snap(source.channelPressure.target);
    latestNotePressure.Snap(source.latestNotePressure.target);
}

void ChannelValuesBase::ResetNoteState()
{
    heldNotes.clear();
    lastNote = 60;
    lastVelocity = 100;
    lastReleaseVelocity = 0;
    latestHeldNote = 60;
    // Reads the damper, so callers must set the controllers before calling this.
    const uint8_t damperDown = IsDamperDown() ? 1 : 0;
    gate = 0;
    gatePlusDamper = damperDown;
    noteOnTrigger = 0;
    noteOnTriggerPlusDamper = damperDown;
    triggerHoldBlocks = 0;
    gateRetriggerBlocks = 0;
    releaseBlock = noReleaseBlock;
}

void ChannelValuesBase::CopyFrom(const ChannelValuesBase& source)
{
    // Controllers are copied first so that ResetNoteState sees the copied damper.
    CopyControllers(source);
    ResetNoteState();
}

void ChannelValuesBase::ApplyControllerDefaults()
{
    const ControlChangeDescriptorTable& table = *ControlChangeDescriptorTable::GetInstance();
    for (size_t controller = 0; controller < controllers.size(); ++controller)
        controllers[controller] =
            Controller{table.GetEntry(static_cast<int32_t>(controller)).defaultValue, 0};
    controllerLanes = ControllerLanes{};
    for (const uint8_t controller : {1, 16, 17})
    {
        const auto lane = static_cast<size_t>(GetSmoothedLane(controller));
        controllerLanes.target[lane] = controllers[controller].value;
        controllerLanes.current[lane] = controllers[controller].value;
    }
    pitchBend.Snap(0.0f);
    channelPressure.Snap(0.0f);
    latestNotePressure.Snap(0.0f);
    polyPressure.fill(0);
}

void ChannelValuesBase::InitializeDefaults()
{
    ApplyControllerDefaults();
    ResetNoteState();
}

void ChannelValuesBase::CopyControllersKeepingDamper(const ChannelValuesBase& source)
{
    // The damper entry survives the copy intact, received flag included.
    const Controller damper = controllers[Midi::damperController];
    CopyControllers(source);
    controllers[Midi::damperController] = damper;
}

void ChannelValuesBase::SetReceiveFilter(int32_t block, ReceiveFilter flags,
                                         const ChannelValuesBase& defaults, const ChannelValuesBase& source)
{
    // Changes are detected before the new flags are stored.
    const bool controllersChanged = flags.acceptControllers != acceptControllers;
    const bool damperChanged = flags.acceptDamper != acceptDamper;
    acceptDamper = flags.acceptDamper;
    acceptControllers = flags.acceptControllers;

    if (controllersChanged)
        CopyControllersKeepingDamper(acceptControllers != 0 ? source : defaults);
    if (!damperChanged)
        return;
    controllers[Midi::damperController] =
        (acceptDamper != 0 ? source : defaults).controllers[Midi::damperController];
    // If the newly chosen damper value is up, the gates close when no key is held.
    if (!IsDamperDown())
        UpdateReleaseState(block);
}

void ChannelValuesBase::InitializeWithReceiveFilter(ReceiveFilter flags, const ChannelValuesBase& defaults,
                                                    const ChannelValuesBase& source)
{
    acceptDamper = flags.acceptDamper;
    acceptControllers = flags.acceptControllers;
    // The damper is picked before the copy overwrites it, then restored. Note state is reset last,
    // so its plus-damper flags see the chosen damper.
    const Controller damper = (acceptDamper != 0 ? source : defaults).controllers[Midi::damperController];
    CopyControllers(acceptControllers != 0 ? source : defaults);
    controllers[Midi::damperController] = damper;
    ResetNoteState();
}

} // namespace Corvane
