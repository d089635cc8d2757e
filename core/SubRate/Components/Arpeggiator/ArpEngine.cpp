/*
 * Keeps an arpeggiator's key state and turns its step clock into queued events. NoteOn and NoteOff
 * maintain the key table and the play order, keeping released keys while latched. ProcessStep
 * advances the ArpStep clock and, on a due step, queues a release marker and lets the mode's step
 * function choose key and octave, which PlayKey turns into a note event with velocity and gate
 * end. Events go to the owner's pool, flagged by whether settings are installed, and sound only
 * when the arpeggiator flushes it. The random state is static and shared by every engine.
 */
#include "SubRate/Components/Arpeggiator/ArpEngine.h"

#include "MIDI/Message/MidiMessage.h"
#include "SubRate/Components/Arpeggiator/ArpEvent.h"
#include "SubRate/Components/Arpeggiator/ArpEventPool.h"
#include "SubRate/Components/Arpeggiator/ArpeggiatorOwner.h"

#include <algorithm>
#include <limits>

namespace Corvane
{

namespace
{

constexpr int32_t maxOctaves = 3;
constexpr int32_t maxGate = 100;

/** A cycle's length in ticks; the product of a clock gone astray stays an int32. */
int32_t Period(int32_t length, int64_t steps)
{
    return static_cast<int32_t>(
        std::clamp<int64_t>(static_cast<int64_t>(length) * steps, 0, std::numeric_limits<int32_t>::max()));
}

/** The tick a gate ends: the step's own tick for gate 0 (or a next step before it), the next step's
    for gate 100, the share of the step between them otherwise.
*/
int32_t GateEnd(int32_t stepTick, int32_t nextStepTick, int32_t gate)
{
    if (nextStepTick < stepTick || gate == 0)
        return stepTick;
    if (gate == maxGate)
        return nextStepTick;
    // Example: step 100, next step 148, gate 50 give span 48 and 48 * 50 / 100 = 24, so the gate
    // ends at 124.
    const auto span = static_cast<uint32_t>(nextStepTick - stepTick);
    return static_cast<int32_t>(static_cast<uint32_t>(stepTick) + span * static_cast<uint32_t>(gate) / 100u);
}

int32_t ModulateGate(int32_t gate, int32_t m)
{
    // m is in 1/64 units. Negative m moves the gate toward 0: gate 80 with m -32 gives 80 - (2560
    // >> 6) = 40. Positive m moves it toward 100, and m + 1 lets 63 reach it: gate 80 with m 63
    // gives 80 + (64 * 20 >> 6) = 100.
    if (m < 0)
        return gate - ((-(m * gate)) >> 6);
    if (m > 0)
        return gate + (((m + 1) * (maxGate - gate)) >> 6);
    return gate;
}

int32_t ModulateVelocity(int32_t velocity, int32_t m)
{
    // Negative m pulls toward 1 and positive m toward 127: velocity 100 with m -32 gives 100 -
    // (3168 >> 6) = 51; with m 63 it gives 100 + (27 * 64 >> 6) = 127.
    if (m < 0)
        return velocity - (((1 - velocity) * m) >> 6);
    if (m > 0)
        return velocity + (((127 - velocity) * (m + 1)) >> 6);
    return velocity;
}

} // namespace

const ArpSettings ArpEngine::defaultSettings{};
// Starts at 1 because zero is a fixed point of the shift register. Being static, it is restarted
// whenever any engine is constructed and is drawn from by all engines.
uint16_t ArpEngine::randomState = 1;

ArpEngine::ArpEngine()
{
    ResetNoteLists();
    octaveDirection = 0;
    randomState = 1;
}

uint16_t ArpEngine::NextRandom()
{
    const uint32_t s = randomState;
    // The new low bit is the XOR of bits 15, 11, 2 and 0. A nonzero state never turns zero:
    // 0x8000, the one nonzero state whose shift leaves zero, feeds back a 1.
    const uint32_t feedback = ((s >> 15) ^ (s >> 11) ^ (s >> 2) ^ s) & 1u;
    randomState = static_cast<uint16_t>(((s << 1) | feedback) & 0xFFFFu);
    return randomState;
}

void ArpEngine::Init(int32_t q, bool keepTiming)
{
    const auto seed = static_cast<uint16_t>(step.previousTick & 0xFFFF);
    // Seeded from the low 16 bits of the last tick; a zero seed would repeat forever, so it
    // becomes 1.
    randomState = seed != 0 ? seed : 1;
    if (!keepTiming)
        step.ResetTiming(q);
    ResetNoteLists();
}

void ArpEngine::ResetNoteLists()
{
    order.fill(-1);
    orderCount = 0;
    keyVelocity.fill(-1);
    heldCount = 0;
    octave = 0;
    octaveDirection = 1;
}

void ArpEngine::InstallSettings(const ArpSettings* newSettings, const ArpStepModulation* modulation)
{
    if (newSettings == nullptr)
    {
        settings = nullptr;
        stepModulation = nullptr;
        configured = 0;
        return;
    }
    settings = newSettings;
    stepModulation = modulation;
    configured = 1;

    int32_t resolution = settings->resolution;
    if (stepModulation != nullptr && stepModulation->stepLength >= 1)
    {
        // A shorter step of the same kind: a triplet stays a triplet, a straight length straight.
        const int32_t shortened = resolution - ((resolution * stepModulation->stepLength) >> 6);
        // For example, resolution 10 with a step-length byte of 20 gives 10 - (200 >> 6) = 7, made
        // even as 6; resolution 9 with 16 gives 9 - 2 = 7, already odd. The result is capped at
        // the last resolution index.
        resolution =
            std::min((resolution & 1) != 0 ? shortened | 1 : shortened & ~1, ArpStep::numResolutions - 1);
    }
    step.SetResolution(resolution);
}

void ArpEngine::Reset(bool force, int32_t back)
{
    int32_t position = step.previousTick - back;
    if (position < 0 || force)
        position = -1;
    step.previousTick = step.currentTick = position;
    step.nextStepTick = 0;
    step.counter = 0;
    octave = 0;
    octaveDirection = 0;
}

void ArpEngine::MarkRestart()
{
    restartPending = 1;
    step.counter = 0;
    step.currentTick = step.nextStepTick = 0;
}

//==============================================================================
void ArpEngine::NoteOn(int32_t key, int32_t velocity, bool& restart, bool& syncRequest)
{
    restart = false;
    syncRequest = false;
    if (!MidiMessage::IsDataByte(key) || !MidiMessage::IsDataByte(velocity) || velocity == 0)
        return;

    const ArpSettings& current = GetSettings();
    const bool orderWasEmpty = orderCount == 0;
    if (current.latch != 0)
    {
        // A chord struck after the window replaces the latched one.
        const uint32_t block = owner != nullptr ? owner->GetAudioBlockCount() : 0;
        // Unsigned, so the difference stays right across a wrap of the block counter. With the
        // last note-on at block 100 and this one at 140, 40 exceeds the window, so the keys
        // released so far leave the order before this one joins.
        if (block - lastNoteOnBlock > latchWindow)
            PurgeReleasedKeys();
        lastNoteOnBlock = block;
    }

    auto& held = keyVelocity[static_cast<size_t>(key)];
    // -1 (never held) and a negative released entry both make this a new key for the order.
    if (held <= 0)
    {
        InsertKey(key);
        held = static_cast<int8_t>(velocity);
        ++heldCount;
        restart = restartPending != 0 || (current.freeRun != 0 && heldCount == 1);
    }
    else
    {
        held = static_cast<int8_t>(velocity);
    }
    syncRequest = orderWasEmpty && current.freeRun == 0;
}

bool ArpEngine::NoteOff(int32_t key, int32_t velocity, bool started)
{
    if (!MidiMessage::IsDataByte(key))
        return false;
    const ArpSettings& current = GetSettings();
    auto& held = keyVelocity[static_cast<size_t>(key)];
    if (held > 0)
    {
        // Bit 7 makes the entry negative but keeps the velocity: 100 (0x64) becomes 0xE4, and
        // PlayKey masks it back to 100 when a latched key plays.
        held = static_cast<int8_t>(held | 0x80);
        --heldCount;
        if (current.latch == 0)
            RemoveKey(key);
        else
            releasedWhileLatched = 1;
    }

    bool passes = !started || current.keyboard != 0 || !IsInKeyZone(key) || !IsInVelocityZone(velocity);
    if (auto& passed = passCount[static_cast<size_t>(key)]; passed > 0)
    {
        --passed;
        passes = true;
    }
    return passes;
}

void ArpEngine::AddPassedNote(int32_t key)
{
    // Saturates: a count that wrapped would hold back the note-offs of every note before.
    if (MidiMessage::IsDataByte(key))
        if (auto& passed = passCount[static_cast<size_t>(key)]; passed < std::numeric_limits<uint8_t>::max())
            ++passed;
}

bool ArpEngine::IsInKeyZone(int32_t key) const
{
    const ArpSettings& current = GetSettings();
    return current.keyBottom <= key && key <= current.keyTop;
}

bool ArpEngine::IsInVelocityZone(int32_t velocity) const
{
    const ArpSettings& current = GetSettings();
    return current.velocityBottom <= velocity && velocity <= current.velocityTop;
}

void ArpEngine::InsertKey(int32_t key)
{
    if (GetSettings().latch == 0)
        PurgeReleasedKeys();
    if (orderCount >= numKeys)
    {
        // Only latched keys struck again can fill the order. The key struck now keeps one place,
        // then released keys make room; the held keys alone are fewer than 128 besides this one.
        RemoveKey(key);
        if (orderCount >= numKeys)
            PurgeReleasedKeys();
        if (orderCount >= numKeys)
            return;
    }

    int32_t position = orderCount;
    if (GetSettings().sort != 0)
    {
        // Sorted: the key goes after the last entry not above it, so the order stays ascending;
        // [60, 64, 67] with 62 gives position 1. Unsorted, keys keep the order they were struck
        // in.
        position = 0;
        for (int32_t i = 0; i < orderCount; ++i)
            if (order[static_cast<size_t>(i)] <= key)
                position = i + 1;
    }
    std::copy_backward(order.begin() + position, order.begin() + orderCount, order.begin() + orderCount + 1);
    order[static_cast<size_t>(position)] = static_cast<int8_t>(key);
    ++orderCount;
}

void ArpEngine::RemoveKey(int32_t key)
{
    const auto end = std::remove(order.begin(), order.begin() + orderCount, static_cast<int8_t>(key));
    std::fill(end, order.begin() + orderCount, -1);
    orderCount = static_cast<int32_t>(end - order.begin());
}

void ArpEngine::PurgeReleasedKeys()
{
    const auto end =
        std::remove_if(order.begin(), order.begin() + orderCount,
                       [this](int8_t key) { return keyVelocity[static_cast<size_t>(key)] <= 0; });
    std::fill(end, order.begin() + orderCount, -1);
    orderCount = static_cast<int32_t>(end - order.begin());
}

//==============================================================================
ArpStep::Result ArpEngine::ProcessStep(int32_t ticks, bool started, uint8_t value)
{
    lastValue = value;
    const uint8_t latch = GetSettings().latch;
    if (latch == 0 && previousLatch != 0)
        PurgeReleasedKeys();
    previousLatch = latch;

    const ArpStep::Result result = step.Advance(ticks, started);
    if (result == ArpStep::notStarted)
        return result;
    if (result == ArpStep::stepDue)
    {
        // Queued before the step's note, so that a note ending at this tick ends before it sounds
        // again.
        const int32_t stepTick = step.nextStepTick;
        AddReleaseMarker(stepTick);
        RunStep(stepTick);
    }
    AddReleaseMarker(step.currentTick);
    return result;
}

void ArpEngine::RunStep(int32_t stepTick)
{
    switch (GetSettings().mode)
    {
    case 0:
        StepUp(stepTick);
        break;
    case 1:
        StepDown(stepTick);
        break;
    case 2:
        StepAlt(stepTick, true);
        break;
    case 3:
        StepAlt(stepTick, false);
        break;
    case 4:
        StepRandom(stepTick);
        break;
    default:
        AdvanceStep(); // pattern play is not built: its steps pass silently
        break;
    }
}

ArpEngine::StepPosition ArpEngine::GetStepPosition() const
{
    // Unsigned: a counter that a resolution change carried far must still index the order.
    return {static_cast<uint32_t>(orderCount), static_cast<uint32_t>(step.counter),
            std::clamp(GetSettings().octaves, 0, maxOctaves)};
}

void ArpEngine::StepUp(int32_t stepTick)
{
    // Each pass start (i 0) raises the octave, wrapping to 0 past the highest: 3 keys over octaves
    // 1 play octave 0 on steps 0 to 2, 1 on steps 3 to 5, and 0 again from step 6. With no keys
    // nothing plays, but the step still advances.
    const auto [n, c, octaves] = GetStepPosition();
    uint32_t i = 0;
    if (n == 0)
    {
        octave = 0;
    }
    else
    {
        i = c % n;
        if (i == 0)
        {
            if (octaveDirection == 0)
            {
                octave = 0;
                octaveDirection = 1;
            }
            else if (++octave > octaves)
            {
                octave = 0;
            }
        }
        PlayKey(order[i], stepTick);
    }
    // Rewinds by one pass only at a pass start on an even step: with 3 keys, passes start at 0, 3,
    // 6 and 9, so rewinds come at 0 and 6.
    if (i == 0 && c % 2 == 0)
        RewindCycle(Period(step.length, n), stepTick);
    AdvanceStep();
}

void ArpEngine::StepDown(int32_t stepTick)
{
    const auto [n, c, octaves] = GetStepPosition();
    uint32_t i = 0;
    if (n == 0)
    {
        octave = octaves;
    }
    else
    {
        i = c % n;
        if (i == 0)
        {
            if (octaveDirection == 0)
            {
                octave = octaves;
                octaveDirection = -1;
            }
            else if (--octave < 0)
            {
                octave = octaves;
            }
        }
        // Mirrored: the order is read from its end, and the octave falls from the highest and
        // wraps back to it below 0.
        PlayKey(order[n - 1 - i], stepTick);
    }
    if (i == 0 && c % 2 == 0)
        RewindCycle(Period(step.length, n), stepTick);
    AdvanceStep();
}

void ArpEngine::StepAlt(int32_t stepTick, bool turningPointsOnce)
{
    const auto [n, c, octaves] = GetStepPosition();
    if (n == 0)
    {
        octave = 0;
        octaveDirection = 0;
        AdvanceStep();
        return;
    }

    uint32_t i = c % n;
    if (turningPointsOnce)
    {
        // The cycle up and down plays each turning point once, so it is one step shorter.
        const uint32_t cycle = std::max<uint32_t>(static_cast<uint32_t>(octaves + 1) * n - 1, 1);
        // 3 keys over octaves 0 give a cycle of 2, so i runs 0, 1, 0, 1; the direction flips at
        // each i 0, and the reversed read makes this order[0], [1], [2], [1] repeating.
        i = c % cycle % n;
    }
    const bool oneKey = n == 1;
    if (i == 0)
    {
        if (octaveDirection == 0)
        {
            octaveDirection = 1;
        }
        else if (octaveDirection > 0)
        {
            if (++octave > octaves)
            {
                octaveDirection = -1;
                octave = octaves;
                // One key cannot skip its repeated ends by reversing the order, so the octave
                // steps past them: octaves 2 play 0, 1, 2, 1, 0, 1 and so on.
                if (turningPointsOnce && oneKey)
                {
                    octave = octaves - 1;
                    if (octave <= 0)
                    {
                        octave = 0;
                        octaveDirection = 1;
                    }
                }
            }
        }
        else if (--octave < 0 || (turningPointsOnce && oneKey && octave <= 0))
        {
            octave = 0;
            octaveDirection = 1;
        }
    }
    PlayKey(octaveDirection >= 0 ? order[i] : order[n - 1 - i], stepTick);
    // Rewinds when an upward walk is back at octave 0 on a pass start: by c step lengths when
    // turning points play once, by one pass otherwise.
    if (i == 0 && octaveDirection > 0 && octave == 0)
        RewindCycle(Period(step.length, turningPointsOnce ? c : n), stepTick);
    AdvanceStep();
}

void ArpEngine::StepRandom(int32_t stepTick)
{
    const auto [n, c, octaves] = GetStepPosition();
    if (n == 0)
    {
        octave = 0;
    }
    else
    {
        // One draw picks both key and octave: 3 keys over octaves 1 give a range of 6, and draw 4
        // plays order[1] one octave up.
        const uint32_t draw = NextRandom() % (n * static_cast<uint32_t>(octaves + 1));
        octave = static_cast<int8_t>(draw / n);
        PlayKey(order[draw % n], stepTick);
    }
    if (c % 2 == 0)
        RewindCycle(Period(step.length, 2), stepTick);
    AdvanceStep();
}

void ArpEngine::PlayKey(int32_t key, int32_t stepTick)
{
    if (!MidiMessage::IsDataByte(key))
        return;
    const ArpSettings& current = GetSettings();
    const int32_t unfolded = key + 12 * octave;
    if (unfolded < 0)
        return;
    const int32_t note = MidiMessage::FoldNote(unfolded); // above 127: into the top octave
    int32_t gate = std::min<int32_t>(current.gate, maxGate);
    // Settings velocities below ownVelocity are used as they are; otherwise the key's own velocity
    // is used, masked so that a released latched key plays with the velocity it was struck with.
    int32_t velocity = current.velocity < ArpSettings::ownVelocity
                           ? current.velocity
                           : keyVelocity[static_cast<size_t>(key)] & 0x7F;
    if (stepModulation != nullptr)
        gate = ModulateGate(gate, stepModulation->gate);
    ArpNote played;
    played.gate = static_cast<uint16_t>(gate);
    // PlayKey runs before AdvanceStep, so the counter + 1 read here is the step after this one.
    played.offTick = GateEnd(stepTick, GetNextStepTick(), gate);
    played.note = static_cast<int8_t>(note);
    if (stepModulation != nullptr)
        velocity = ModulateVelocity(velocity, stepModulation->velocity);
    played.velocity = static_cast<uint8_t>(velocity);
    AddNoteEvent(played, stepTick, static_cast<uint8_t>(velocity));
}

void ArpEngine::RewindCycle(int32_t period, int32_t stepTick)
{
    // The rewind event carries the step's tick, which the pool's flush uses as the amount to move
    // the note table and the waiting notes back.
    step.Rewind(period);
    AddRewindEvent(stepTick);
}

int32_t ArpEngine::GetNextStepTick() const
{
    const int32_t next = step.counter + 1;
    return step.GetStepTick(next, (next & 1) != 0, GetSettings().swing);
}

void ArpEngine::AdvanceStep()
{
    ++step.counter;
    // Odd steps are swung: later for a positive swing, earlier for a negative one.
    step.nextStepTick = step.GetStepTick(step.counter, (step.counter & 1) != 0, GetSettings().swing);
}

void ArpEngine::SyncToPosition(int64_t position, int32_t hostTicksPerQuarter, bool toStart)
{
    int64_t tick = 0;
    const int64_t cycle = static_cast<int64_t>(step.length) * orderCount;
    if (!toStart && cycle > 0 && hostTicksPerQuarter > 0)
    {
        // Host ticks are scaled by the last resolution's step length over hostTicksPerQuarter,
        // then reduced to one cycle of step length times keys: length 24 with 4 keys gives 96, and
        // a remainder of -10 becomes 86.
        tick = position * ArpStep::GetStepLength(ArpStep::numResolutions - 1) / hostTicksPerQuarter % cycle;
        if (tick < 0)
            tick += cycle;
    }
    const auto t = static_cast<int32_t>(tick);
    step.counter = step.length > 0 ? t / step.length : 0;
    // On a step boundary the step at t is next; otherwise it is the one after the counter: length
    // 24 and t 50 give counter 2 and step 3's tick.
    step.nextStepTick = step.length > 0 && t % step.length == 0 ? t : GetNextStepTick();
    step.currentTick = t;
    step.previousTick = t - 1;
}

//==============================================================================
ArpEvent* ArpEngine::QueueEvent(uint8_t type, int32_t tick, uint8_t flag)
{
    if (owner == nullptr)
        return nullptr;
    ArpEvent& event = owner->GetArpEventPool().Allocate();
    event.type = type;
    event.tick = tick;
    event.flag = flag;
    return &event;
}

void ArpEngine::AddNoteEvent(const ArpNote& note, int32_t tick, uint8_t velocity)
{
    // The flag is configured, so notes queued without settings carry 0 and the note table ignores
    // them.
    if (ArpEvent* event = QueueEvent(ArpEvent::noteEvent, tick, configured))
    {
        event->velocity = velocity;
        event->note = note;
    }
}

void ArpEngine::AddReleaseMarker(int32_t tick)
{
    QueueEvent(ArpEvent::releaseMarker, tick, configured);
}

void ArpEngine::AddAllNotesOffEvent(uint8_t flag)
{
    QueueEvent(ArpEvent::releaseAll, 0, flag);
}

void ArpEngine::AddRewindEvent(int32_t tick)
{
    QueueEvent(ArpEvent::rewind, tick, 0);
}

} // namespace Corvane
