/*
 * Drives the slots' clocks once per block. ProcessBlock first publishes the previous block's
 * tempo, then picks a driving external follower and advances the per-slot generators, with the
 * master one sending MIDI clock. It then polls every input's follower and builds the song
 * position, tempo and slot clock states from whichever source drives. Last, it publishes the
 * status and blinks the tempo LED. The clock source reaches it from a listened parameter through
 * an atomic. ProcessBlock does nothing while master is below 0, and only SetMasterTempo sets
 * master.
 */
#include "Engine/Sync/MidiSyncManager.h"

#include "Engine/EngineContext.h"
#include "Engine/Meters/SystemMeters.h"
#include "Engine/Meters/TimedMeterValue.h"
#include "Engine/Sync/MidiClockSync.h"
#include "MIDI/Devices/MidiDeviceGroup.h"
#include "Object/ServerObject.h"

#include <cmath>

namespace Corvane
{

namespace
{
constexpr ChangeMode directChange = ServerObject::directChangeMode;

double TicksOf(int64_t fixed)
{
    return std::ldexp(static_cast<double>(fixed), -32);
}

float OctaveOf(double ticksPerBlock)
{
    // log2(BPM / 120): 120 BPM is 0.064 ticks a block, 15.625 blocks a tick.
    return static_cast<float>(std::log2(ticksPerBlock * 15.625));
}

/** Stores the value unless the cell holds it already. */
void Publish(std::atomic<int32_t>& cell, int32_t value)
{
    int32_t current = cell.load();
    while (current != value && !cell.compare_exchange_weak(current, value))
    {
    }
}
} // namespace

MidiSyncManager::MidiSyncManager(EngineContext* engineContext, MidiDeviceGroup& externalGroup)
    : context(engineContext)
    , externalMidi(externalGroup)
{
}

MidiSyncManager::~MidiSyncManager()
{
    broadcaster.reset();
    if (clockSourceParameter != nullptr)
        clockSourceParameter->RemoveListener(this);
}

void MidiSyncManager::Initialise(Object* parameter)
{
    if (parameter == nullptr || parameter == clockSourceParameter)
        return;
    if (clockSourceParameter != nullptr)
        clockSourceParameter->RemoveListener(this);
    clockSourceParameter = parameter;
    parameter->AddListener(this);
    // The new parameter's current value is read at once rather than on its next change.
    ObjectValueChanged(parameter, directChange);
}

void MidiSyncManager::ObjectValueChanged(Object* object, ChangeMode)
{
    if (object == clockSourceParameter)
        clockSource.store(object->GetValue().GetInt(), std::memory_order_relaxed);
}

void MidiSyncManager::ObjectDeleted(Object* object)
{
    // The parameter is forgotten so the destructor does not try to remove the listener from a
    // deleted object.
    if (object == clockSourceParameter)
        clockSourceParameter = nullptr;
}

void MidiSyncManager::CreateBroadcaster(MidiClockBroadcaster::Clock clock)
{
    if (broadcaster == nullptr)
        broadcaster = std::make_unique<MidiClockBroadcaster>(externalMidi, clock);
}

void MidiSyncManager::SetMasterTempo(int32_t slot, float bpm)
{
    const size_t index = SlotIndex(slot);
    master = static_cast<int32_t>(index);
    generators[index].increment = ClockGenerator::GetIncrementForTempo(bpm);
    generators[index].phase = 0;
    ledCountdown = 0;
    // The new master starts from the shared song position and tempo; its own increment is used
    // from the next ProcessBlock. A zero countdown ends any blink under way.
    clockStates[index] = {position, positionDelta, ticksPerBlock, deltaTicks, tempoOctave};
}

void MidiSyncManager::SetTempo(int32_t slot, float bpm)
{
    generators[SlotIndex(slot)].increment = ClockGenerator::GetIncrementForTempo(bpm);
}

double MidiSyncManager::GetTempo(int32_t slot) const
{
    if (FollowsExternal() && activeFollower != nullptr)
        return followerTempo;
    return GetClockState(slot).ticksPerBlock * bpmPerTicksPerBlock;
}

bool MidiSyncManager::FollowsExternal() const
{
    const int32_t source = GetClockSource();
    return source == sourceExternal || source == sourceAuto;
}

void MidiSyncManager::FindFollower()
{
    activeFollower = nullptr;
    externalMidi.TryForEachInput(
        [this](MidiInputDevice& input)
        {
            MidiClockSync* follower = input.GetClockFollower();
            // The first input wins whose follower is not idle and has counted at least two ticks,
            // the fewest that UpdateTempo fits a tempo from.
            if (activeFollower == nullptr && follower != nullptr &&
                follower->GetState() != MidiClockSync::idle && follower->GetTickCount() >= 2)
                activeFollower = follower;
        });
    followerDrives = activeFollower != nullptr && FollowsExternal();
}

void MidiSyncManager::PollFollowers(MidiClockStep& main, MidiClockStep& scratch)
{
    // Every follower drains its queue every block; only the driving one moves the transport.
    const bool polled = externalMidi.TryForEachInput(
        [&](MidiInputDevice& input)
        {
            if (MidiClockSync* follower = input.GetClockFollower())
                follower->ProcessBlock(followerDrives && follower == activeFollower ? main : scratch);
        });
    if (!polled)
        activeFollower = nullptr; // the inputs were changing: nothing of theirs is kept
    if (activeFollower != nullptr)
        followerTempo = activeFollower->GetDisplayedTempo();
}

void MidiSyncManager::ProcessBlock()
{
    if (master < 0)
        return;
    const size_t masterIndex = SlotIndex(master);
    const int32_t source = GetClockSource();

    // 1. What the tempo consumers read during this block: the previous block's tempo.
    const bool followerWasActive = FollowsExternal() && activeFollower != nullptr;
    for (size_t slot = 0; slot < published.size(); ++slot)
    {
        const ClockState& state = clockStates[slot];
        published[slot] = {state.delta, state.tempoOctave,
                           followerWasActive ? followerTempo : state.ticksPerBlock * bpmPerTicksPerBlock};
    }

    // 2.-4. The clocks of this block.
    FindFollower();
    MidiClockStep main;
    MidiClockStep scratch;
    // Under external sync the generators still advance so that their phases keep moving, but their
    // ticks go to scratch and no MIDI clock is sent.
    if (followerDrives || source == sourceExternal)
    {
        for (ClockGenerator& generator : generators)
            generator.Advance(scratch, nullptr);
    }
    else
    {
        for (size_t slot = 0; slot < generators.size(); ++slot)
        {
            ClockGenerator& generator = generators[slot];
            if (slot == masterIndex)
                generator.Advance(main, source != sourceOff ? broadcaster.get() : nullptr);
            else
            {
                generator.Advance(scratch, nullptr);
                ClockState& state = clockStates[slot];
                // In internal mode the other slots carry their own generator's phase and tempo,
                // not the shared song position.
                state.position = static_cast<int64_t>(generator.phase);
                state.ticksPerBlock = TicksOf(static_cast<int64_t>(generator.increment));
                state.tempoOctave = OctaveOf(state.ticksPerBlock);
            }
        }
    }
    PollFollowers(main, scratch);
    // PollFollowers clears activeFollower when the inputs were changing. This keeps followerDrives
    // from holding with no follower for the tempo step below.
    followerDrives = followerDrives && activeFollower != nullptr;

    // 5. The song position.
    tickTotal += static_cast<uint32_t>(main.ticks);
    // Whole ticks go in the upper word and the rounded fraction in the lower: 5 ticks and a
    // fraction of 0.5 give 5 x 2^32 + 2^31.
    const int64_t newPosition =
        static_cast<int64_t>((static_cast<uint64_t>(tickTotal) << 32) +
                             static_cast<uint64_t>(std::llround(main.fraction * 4294967296.0)));
    positionDelta = newPosition - position;
    deltaTicks = TicksOf(positionDelta);
    position = newPosition;

    // 6. The tempo.
    if (followerDrives)
    {
        ticksPerBlock = activeFollower->GetTicksPerBlock();
        hasLastDriving = true;
        lastDrivingTicksPerBlock = ticksPerBlock;
    }
    else if (source == sourceExternal)
    {
        // With an external source and no driving follower, the last followed tempo is held; until
        // a follower has driven, ticksPerBlock keeps its previous value.
        if (hasLastDriving)
            ticksPerBlock = lastDrivingTicksPerBlock;
    }
    else
        ticksPerBlock = TicksOf(static_cast<int64_t>(generators[masterIndex].increment));
    tempoOctave = OctaveOf(ticksPerBlock);

    // 7. The slots' clocks.
    for (size_t slot = 0; slot < clockStates.size(); ++slot)
    {
        ClockState& state = clockStates[slot];
        // Under external sync every slot shares the one position. Otherwise only the master does,
        // and the others move on by their previous delta.
        if (followerDrives || source == sourceExternal || slot == masterIndex)
            state = {position, positionDelta, ticksPerBlock, deltaTicks, tempoOctave};
        else
            state.position += state.delta;
    }

    // 8. The status.
    if (source == sourceExternal && !followerDrives)
    {
        // An external source with no clock arriving shows tempo 0 while still flagging the
        // external clock.
        if (tempoLed != nullptr)
            Publish(currentTempo, 0);
        Publish(usingExternalClock, 1);
    }
    else
    {
        const double bpm = FollowsExternal() && activeFollower != nullptr
                               ? followerTempo
                               : clockStates[masterIndex].ticksPerBlock * bpmPerTicksPerBlock;
        // The tempo is published in hundredths of a BPM: 120 BPM publishes 12000.
        if (tempoLed != nullptr)
            Publish(currentTempo, static_cast<uint16_t>(static_cast<int64_t>(bpm * 100.0 + 0.5)));
        Publish(usingExternalClock, followerDrives ? 1 : 0);
    }
    if (TimedMeterValue* meter = context != nullptr ? context->GetExternalClockMeter() : nullptr)
        meter->StoreFigure(usingExternalClock.load());
    // The system meters, which gave their LED, show the tempo published above in "Current Tempo".
    if (SystemMeters* meters =
            context != nullptr && tempoLed != nullptr ? context->GetSystemMeters() : nullptr)
        meters->GetCurrentTempoMeter().StoreFigure(currentTempo.load());

    // 9. The Tempo LED.
    if (tempoLed != nullptr)
        UpdateTempoLed();
}

void MidiSyncManager::UpdateTempoLed()
{
    // The countdown is decremented before the beat test, so when it runs out on a beat the LED
    // goes off and straight back on.
    if (ledCountdown > 0 && --ledCountdown == 0)
        SetLed(0);
    // tickTotal holds the same value for many blocks (about 15.6 at 120 BPM), so lastBeatTick
    // stops one beat from relighting the LED every block. A beat that comes while the LED is still
    // lit only restarts the countdown.
    if (tickTotal % ticksPerBeat == 0 && tickTotal != lastBeatTick)
    {
        if (ledCountdown == 0)
            SetLed(1);
        lastBeatTick = tickTotal;
        ledCountdown = ledBlocks;
    }
}

void MidiSyncManager::SetLed(int32_t value)
{
    tempoLed->SetValueAsync(Value(value), directChange);
}

} // namespace Corvane
