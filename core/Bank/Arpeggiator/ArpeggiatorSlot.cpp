/*
 * Runs one arpeggiator on the engine's block thread. ProcessBlock smooths the slot's channel
 * values, copies the modulated parameters into the engine's pending settings, and advances the
 * engine by the MIDI clock of the owning performance. HandleMidiMessage feeds notes and pedals to
 * the engine and returns whether each message passes on. Under damper or sostenuto, note-offs wait
 * in a list of fixed capacity and are sent when the pedal lifts. Start and StartPlaying reset the
 * clock and pedal state, and SendNoteOn and SendNoteOff turn keys into MIDI messages for the
 * target.
 */
#include "Bank/Arpeggiator/ArpeggiatorSlot.h"

#include "Bank/Arpeggiator/ArpeggiatorTarget.h"
#include "Bank/ModelServices.h"
#include "Bank/Performance/Performance.h"
#include "Bank/Performance/ZqjTransitions.h"
#include "Engine/EngineContext.h"
#include "Engine/Sync/MidiSyncClocks.h"
#include "MIDI/Message/MidiNumbers.h"
#include "Parameter/Static/ArpeggiatorDescriptors.h"
#include "Parameter/Static/SharedDescriptors.h"
#include "SubRate/ComponentPools.h"
#include "SubRate/Components/Arpeggiator/ArpEventPool.h"
#include "SubRate/Modulation/ChannelValues/ChannelValuesPrototype.h"

#include <algorithm>
#include <cmath>

namespace Corvane
{

namespace
{

// Capacity reserved in the constructor for deferred note-offs.
constexpr size_t deferredCapacity = 128;
// Highest resolution index (0..7) and highest mode index (0..4) the slot accepts.
constexpr int32_t lastResolution = 7;
constexpr int32_t lastMode = 4;

// A step-length modulation counts in 64ths of the resolution index.
constexpr int32_t stepModulationShift = 6;

// One block's clock advance (32.32 MIDI clocks) x 20 ticks per clock.
const double ticksPerClockAdvance = std::ldexp(10.0, -31);

// Start offsets come in MIDI clocks, 20 ticks of 480 per quarter note each.
constexpr double ticksPerMidiClock = 20.0;

// The modulated value of the first lane only; any other lanes are ignored here.
int32_t FirstLane(ModulatableIntParameterBase& parameter, const ModulationSourceData* channelValues)
{
    return parameter.GetModulatedValues(channelValues)[0];
}

/** A velocity as a data byte: anything above 127 plays at 127. */
uint8_t VelocityByte(int32_t velocity, int32_t lowest)
{
    // The lowest value is 1 for note-ons and 0 for note-offs, so a note-on velocity of 0 or below
    // still sounds at 1 instead of reading as a note-off.
    return static_cast<uint8_t>(std::clamp(velocity, lowest, 127));
}

} // namespace

//==============================================================================
ArpeggiatorSlot::ArpeggiatorSlotChannelValues::ArpeggiatorSlotChannelValues(EngineContext* context,
                                                                            ArpeggiatorSlot& owner)
    : ChannelValues(context, 0)
    , slot(owner)
{
}

const ModulationSourceData::PerformanceData*
ArpeggiatorSlot::ArpeggiatorSlotChannelValues::GetPerformanceData() const
{
    // Modulation sources get performance data through the slot, which finds the performance above
    // it in the tree; the result is null when there is none.
    return Performance::FindPerformance(&slot);
}

//==============================================================================
ArpeggiatorSlot::ArpeggiatorSlot(ArpeggiatorTarget& owningTarget, EngineContext* context)
    : StorableServerObject("Arpeggiator")
    , target(owningTarget)
    , channelValues(context, *this)
{
    // Reserved once here so that the pedal path can keep within this capacity.
    deferredNoteOffs.reserve(deferredCapacity);
    // When the engine context has no event pool, the slot owns one, and GetArpEventPool prefers
    // it.
    if (ArpEventPoolOf(context) == nullptr)
        ownEventPool = std::make_unique<ArpEventPool>();
    engine.SetOwner(this);
    engine.SetTicksPerQuarter(ticksPerQuarter);

    SharedDescriptors& shared = SharedDescriptors::Get();
    ArpeggiatorDescriptors& arp = ArpeggiatorDescriptors::Get();
    AddParameter(enable, "Enable", &shared.boolFixed, Value(0));
    AddParameter(sort, "Sort", &shared.boolModulatable, Value(1));
    AddParameter(latch, "Latch", &shared.boolModulatable, Value(0));
    AddParameter(syncNotes, "Sync Notes", &shared.boolModulatable, Value(1));
    AddParameter(keyboard, "Keyboard", &shared.boolModulatable, Value(0));
    AddParameter(gate, "Gate", &shared.percentUnsigned, Value(80));
    AddParameter(velocity, "Velocity", &arp.velocity, Value(127));
    AddParameter(useKeyVelocity, "Use Key Velocity", &shared.boolFixed, Value(1));
    AddParameter(swing, "Swing", &shared.percentSigned, Value(0));
    AddParameter(octave, "Octave", &arp.octave, Value(0));
    AddParameter(resolution, "Resolution", &arp.resolution, Value(3));
    AddParameter(stepLengthModulation, "Step Length Modulation", &arp.stepMod, Value(0));
    AddParameter(mode, "Mode", &arp.mode, Value(0));
    ServerObject* zone = &scanZone;
    // The scan zone is inserted as one more child, after the parameters added above.
    InsertChildren(&zone, 1, GetNumChildren());

    // Kept with their stored values and modulations, but not offered for editing.
    useKeyVelocity.SetEnabled(false);
    stepLengthModulation.SetEnabled(false);

    // A slot made for an already attached target starts at once; otherwise it stays stopped until
    // Start is called.
    if (target.attached != 0)
        Start();
}

ArpeggiatorSlot::~ArpeggiatorSlot() = default;

//==============================================================================
void ArpeggiatorSlot::ProcessBlock()
{
    const bool isEnabled = enable.GetIntValue() != 0;
    // A disabled slot whose engine has stopped does no work, not even smoothing. A disabled slot
    // whose engine is still started runs this block so that the engine can be stopped below.
    if (!isEnabled && !engine.IsStarted())
        return;
    channelValues.SmoothBlock();
    // Only a running slot follows the Enable switch; when not running, the engine is neither
    // started nor stopped here.
    if (running != 0)
    {
        if (isEnabled)
            engine.Start();
        else
            engine.Stop();
    }

    ArpSettings& pending = engine.GetPendingSettings();
    pending.sort = FirstLane(sort, &channelValues) != 0 ? 1 : 0;
    pending.latch = FirstLane(latch, &channelValues) != 0 ? 1 : 0;
    // Sync Notes on means the engine does not free-run, hence the inverted test.
    pending.freeRun = FirstLane(syncNotes, &channelValues) == 0 ? 1 : 0;
    pending.keyboard = FirstLane(keyboard, &channelValues) != 0 ? 1 : 0;
    pending.gate = static_cast<uint8_t>(FirstLane(gate, &channelValues));
    // The Velocity parameter is used only when key velocity is off; otherwise the pending velocity
    // keeps its earlier value.
    if (useKeyVelocity.GetIntValue() == 0)
        pending.velocity = static_cast<uint8_t>(FirstLane(velocity, &channelValues));
    pending.swing = static_cast<int8_t>(FirstLane(swing, &channelValues));
    scanZone.UpdateEngine(pending, &channelValues);
    // The resolution is truncated to an index and then shortened by the step-length modulation
    // (see ModulateResolution).
    pending.resolution = ModulateResolution(
        static_cast<int32_t>(std::trunc(resolution.GetModulatedFloatValue(&channelValues))),
        FirstLane(stepLengthModulation, &channelValues));
    // Marks the pending settings as new on every processed block.
    pending.changed = 1;

    EngineContext* context = EngineContextOf(channelValues.GetObjectTree());
    MidiSyncClocks* sync = context != nullptr ? context->GetMidiSyncManager() : nullptr;
    Performance* performance = Performance::FindPerformance(this);
    // Without a clock (no performance in an engine slot above), time stands still.
    if (sync != nullptr && performance != nullptr)
        tickAccumulator += static_cast<double>(sync->GetClockState(performance->GetSlotNumber()).delta) *
                           ticksPerClockAdvance;

    // The engine is advanced only when the accumulated ticks exceed the threshold it returned last
    // time, and the fraction is kept for later. Example: 23.4 ticks against a threshold of 20
    // advances 23 whole ticks and keeps 0.4. A clock delta of 1 << 31, half a clock, adds 10
    // ticks.
    if (tickAccumulator > static_cast<double>(wakeThreshold))
    {
        double whole = 0.0;
        tickAccumulator = std::modf(tickAccumulator, &whole);
        wakeThreshold = engine.Advance(static_cast<int32_t>(whole), 0, ticksPerQuarter, false);
        // A sync offset in MIDI clocks, set by NoteOn, is taken off once after the advance at 20
        // ticks per clock. This can make the accumulator negative, which delays the next advance.
        if (pendingSyncOffset != 0.0)
        {
            tickAccumulator -= pendingSyncOffset * ticksPerMidiClock;
            pendingSyncOffset = 0.0;
        }
    }
}

// Shortening keeps the index's parity, so odd and even resolutions stay among their own kind.
// Examples: r=5, m=32 gives 5-2=3, kept odd as 3. r=6, m=32 gives 6-3=3, forced even to 2. r=4,
// m=64 gives 0.
int32_t ArpeggiatorSlot::ModulateResolution(int32_t resolutionIndex, int32_t modulation)
{
    const int32_t r = std::clamp(resolutionIndex, 0, lastResolution);
    // Zero or negative modulation returns the clamped index unchanged.
    if (modulation <= 0)
        return r;
    // A full modulation (64) shortens to the shortest step of the kind; no further.
    const int32_t m = std::min(modulation, 1 << stepModulationShift);
    int32_t shortened = r - ((r * m) >> stepModulationShift);
    shortened = (r & 1) != 0 ? (shortened | 1) : (shortened & ~1);
    return std::clamp(shortened, 0, lastResolution);
}

//==============================================================================
bool ArpeggiatorSlot::HandleMidiMessage(const MidiMessage& message)
{
    // The channel values see every message first, so held-note and pedal state are current for the
    // tests below.
    channelValues.HandleMidiMessage(message);

    const uint8_t status = static_cast<uint8_t>(message.GetStatus() & 0xF0);
    // Only channel voice messages are examined; system messages and bytes below note-off pass
    // unchanged.
    if (status < Midi::noteOff || status >= Midi::systemMessage)
        return true;
    // Bytes of 128 and more are not keys: they must index neither the pedal masks nor the engine.
    if (!message.HasValidDataBytes())
        return false;

    const bool started = engine.IsStarted();
    const int32_t key = message.GetData1();
    const int32_t value = message.GetData2();

    // A note-on with velocity 0 falls through to the note-off branch below, using the implied
    // release velocity.
    if (status == Midi::noteOn && value > 0)
    {
        bool restarted = false;
        const bool passes = engine.NoteOn(key, value, restarted, GetPerformanceSlot(), pendingSyncOffset);
        // When the engine restarts its pattern, the clock state is zeroed so that the next block
        // advances it at once.
        if (restarted)
        {
            wakeThreshold = 0;
            tickAccumulator = 0.0;
        }
        // Under the damper, a key struck again cancels its waiting note-off by marking the entry
        // -1, so the later release does not cut the new note. Only the first matching entry is
        // marked.
        if (damperDown != 0)
        {
            const auto waiting =
                std::find_if(deferredNoteOffs.begin(), deferredNoteOffs.end(),
                             [key](const DeferredNoteOff& entry) { return entry.key == key; });
            if (waiting != deferredNoteOffs.end())
                waiting->key = -1;
        }
        return passes;
    }
    if (status == Midi::noteOff || status == Midi::noteOn)
    {
        const int32_t releaseVelocity = status == Midi::noteOn ? Midi::impliedReleaseVelocity : value;
        // A key held by sostenuto, or any key while the damper is down, has its note-off deferred
        // instead of going to the engine. The message passes only while the engine is stopped.
        if (sostenutoMask.test(static_cast<size_t>(key)) || damperDown != 0)
        {
            // Entries of keys struck again go first, so that the list keeps to its reserve and
            // never allocates on the engine thread under a held pedal.
            if (deferredNoteOffs.size() == deferredNoteOffs.capacity())
                std::erase_if(deferredNoteOffs, [](const DeferredNoteOff& entry) { return entry.key < 0; });
            deferredNoteOffs.push_back({key, releaseVelocity});
            return !started;
        }
        // Otherwise the engine decides whether the note-off passes.
        return engine.NoteOff(key, releaseVelocity);
    }
    if (status == Midi::controlChange && key == Midi::damperController)
        return HandleDamper(started);
    if (status == Midi::controlChange && key == Midi::sostenutoController)
        return HandleSostenuto(started);
    return true;
}

bool ArpeggiatorSlot::HandleDamper(bool started)
{
    // A damper message that changes nothing passes only while the engine is stopped.
    const uint8_t down = channelValues.IsDamperDown() ? 1 : 0;
    if (down == damperDown)
        return !started;
    damperDown = down;
    if (down != 0)
    {
        // A press while the engine runs is swallowed. A press while the engine is stopped passes
        // and is remembered, so that its release passes too even if the engine has started since.
        if (started)
            return false;
        damperPassedThrough = 1;
        return true;
    }
    // On release, the deferred note-offs go out before the release message itself.
    ReleaseDeferredNoteOffs();
    if (damperPassedThrough != 0)
    {
        damperPassedThrough = 0;
        return true;
    }
    return !started;
}

bool ArpeggiatorSlot::HandleSostenuto(bool started)
{
    const uint8_t down = channelValues.IsSostenutoDown() ? 1 : 0;
    if (down == sostenutoDown)
        return !started;
    sostenutoDown = down;
    if (down != 0)
    {
        // As with the damper, a press that passed because the engine was stopped makes its release
        // pass as well.
        if (!started)
            sostenutoPassedThrough = 1;
        sostenutoMask.reset();
        // The mask captures the keys held at the press; with the damper down every key is
        // captured. Held notes of 128 or above are skipped so that they stay inside the mask.
        if (damperDown != 0)
            sostenutoMask.set();
        else
            for (const uint8_t held : channelValues.heldNotes)
                if (held < numKeys)
                    sostenutoMask.set(held);
        return !started;
    }
    sostenutoMask.reset();
    // Lifting sostenuto sends the deferred note-offs only when the damper is up; with the damper
    // down they keep waiting for it.
    if (damperDown == 0)
        ReleaseDeferredNoteOffs();
    if (sostenutoPassedThrough != 0)
    {
        sostenutoPassedThrough = 0;
        return true;
    }
    return !started;
}

void ArpeggiatorSlot::ReleaseDeferredNoteOffs()
{
    // Entries are released from the back, so the latest note-off goes first, and cancelled entries
    // (-1) are dropped. Each remaining note-off goes both to the engine and, as a MIDI message, to
    // the target.
    while (!deferredNoteOffs.empty())
    {
        const DeferredNoteOff entry = deferredNoteOffs.back();
        deferredNoteOffs.pop_back();
        if (entry.key < 0)
            continue;
        engine.NoteOff(entry.key, entry.releaseVelocity);
        Send(Midi::noteOff, entry.key, VelocityByte(entry.releaseVelocity, 0));
    }
}

//==============================================================================
void ArpeggiatorSlot::Start()
{
    running = 1;
    StartPlaying();
}

void ArpeggiatorSlot::StartPlaying()
{
    // Zeroing the threshold and the accumulator makes the engine advance in the first block that
    // brings any ticks.
    wakeThreshold = 0;
    tickAccumulator = 0.0;
    channelValues.InitializeWithReceiveFilter(target.GetReceiveFilter(),
                                              ChannelValuesPrototype::GetInstance()->GetState(),
                                              target.GetSourceChannelValues());
    sostenutoMask.reset();
    // Pedals already down at start count as passed through, so that their release reaches the
    // sound.
    damperDown = damperPassedThrough = channelValues.IsDamperDown() ? 1 : 0;
    sostenutoDown = sostenutoPassedThrough = channelValues.IsSostenutoDown() ? 1 : 0;
    deferredNoteOffs.clear();
    if (enable.GetIntValue() != 0)
        engine.Start();
}

void ArpeggiatorSlot::Stop()
{
    // Stop does nothing unless Start has run, whereas Reset stops the engine unconditionally.
    if (running == 0)
        return;
    engine.Stop();
    running = 0;
}

void ArpeggiatorSlot::Reset()
{
    engine.Stop();
    // Reset restores the prototype's channel state and clears pedal and deferred state, but leaves
    // running and the clock as they are.
    channelValues.CopyFrom(ChannelValuesPrototype::GetInstance()->GetState());
    sostenutoMask.reset();
    deferredNoteOffs.clear();
    damperDown = sostenutoDown = damperPassedThrough = sostenutoPassedThrough = 0;
}

void ArpeggiatorSlot::ClearPolyPressure()
{
    channelValues.polyPressure.fill(0);
}

void ArpeggiatorSlot::ResetAll()
{
    // ResetAll sets ticks per quarter again after the reset, while ReleaseAllNotes reinitialises
    // the engine core instead; both forget the held notes.
    engine.ReleaseAndReset(true, true);
    engine.SetTicksPerQuarter(ticksPerQuarter);
    channelValues.heldNotes.clear();
}

void ArpeggiatorSlot::ReleaseAllNotes()
{
    engine.ReleaseAndReset(true, true);
    engine.GetCore().Init(ticksPerQuarter, true);
    channelValues.heldNotes.clear();
}

void ArpeggiatorSlot::UpdateReceiveFilter()
{
    channelValues.SetReceiveFilter(target.GetReceiveFilter(), target.GetSourceChannelValues());
}

bool ArpeggiatorSlot::IsIdle()
{
    // Idle means no held note and neither pedal down; deferred note-offs are not checked.
    return channelValues.heldNotes.empty() && !channelValues.IsDamperDown() &&
           !channelValues.IsSostenutoDown();
}

//==============================================================================
void ArpeggiatorSlot::WriteToMessage(ZelmProtocolMessage::Arpeggiator& message)
{
    enable.CopyToIntParameterMessage(*message.mutable_on_off());
    sort.CopyToIntParameterMessage(*message.mutable_sort());
    latch.CopyToIntParameterMessage(*message.mutable_latch());
    syncNotes.CopyToIntParameterMessage(*message.mutable_sync_notes());
    keyboard.CopyToIntParameterMessage(*message.mutable_keyboard());
    gate.CopyToFloatParameterMessage(*message.mutable_gate_percent());
    velocity.CopyToFloatParameterMessage(*message.mutable_velocity());
    useKeyVelocity.CopyToIntParameterMessage(*message.mutable_velocity_use_key());
    swing.CopyToFloatParameterMessage(*message.mutable_swing());
    octave.CopyToIntParameterMessage(*message.mutable_octave());
    resolution.CopyToIntParameterMessage(*message.mutable_tempo_resolution());
    mode.CopyToIntParameterMessage(*message.mutable_mode());
    scanZone.WriteToMessage(*message.mutable_scan_zone_params());
    stepLengthModulation.CopyToFloatParameterMessage(*message.mutable_step_length_mod());
}

void ArpeggiatorSlot::ReadFromMessage(const ZelmProtocolMessage::Arpeggiator& message)
{
    // Protobuf hands out its single default instance for an unset sub-message, so comparing
    // addresses detects a message with nothing in it.
    const bool defaultInstance = &message == &ZelmProtocolMessage::Arpeggiator::default_instance();
    enable.CopyFromIntParameterMessage(message.on_off());
    sort.CopyFromIntParameterMessage(message.sort());
    latch.CopyFromIntParameterMessage(message.latch());
    // A missing sync_notes sets Sync Notes on and deletes every child of the parameter, instead of
    // reading the field's protobuf default.
    if (defaultInstance || !message.has_sync_notes())
    {
        syncNotes.SetValue(Value(1), directChangeMode);
        syncNotes.DeleteChild(0, syncNotes.GetNumChildren(), directChangeMode);
    }
    else
        syncNotes.CopyFromIntParameterMessage(message.sync_notes());
    keyboard.CopyFromIntParameterMessage(message.keyboard());
    gate.CopyFromFloatParameterMessage(message.gate_percent());
    velocity.CopyFromFloatParameterMessage(message.velocity());
    useKeyVelocity.CopyFromIntParameterMessage(message.velocity_use_key());
    swing.CopyFromFloatParameterMessage(message.swing());
    octave.CopyFromIntParameterMessage(message.octave());
    // Without tempo_resolution, the older resolution field is read and its value is clamped to
    // 0..7; a stored 9 becomes 7.
    if (defaultInstance || !message.has_tempo_resolution())
    {
        // Older data: the step length's number is the value index itself.
        resolution.CopyFromIntParameterMessage(message.resolution());
        resolution.SetValue(Value(std::clamp(message.resolution().value(), 0, lastResolution)),
                            directChangeMode);
    }
    else
        resolution.CopyFromIntParameterMessage(message.tempo_resolution());
    mode.CopyFromIntParameterMessage(message.mode());
    scanZone.ReadFromMessage(message.scan_zone_params());
    stepLengthModulation.CopyFromFloatParameterMessage(message.step_length_mod());
}

void ArpeggiatorSlot::ChildValueChanged(Object* child, ChangeMode changeMode)
{
    // Octave and mode reach the engine here through PerformEdit, because ProcessBlock never copies
    // them.
    if (child == &octave)
    {
        const int32_t octaves = octave.GetIntValue();
        PerformEdit([this, octaves] { engine.GetPendingSettings().octaves = octaves; });
    }
    else if (child == &mode)
    {
        const int32_t k = mode.GetIntValue();
        // A mode outside 0..4 is not passed on: the engine keeps its previous mode while the
        // parameter holds the new value.
        if (k >= 0 && k <= lastMode)
            PerformEdit(
                [this, k]
                {
                    ArpSettings& pending = engine.GetPendingSettings();
                    pending.mode = static_cast<uint16_t>(k);
                    pending.changed = 1;
                });
    }
    StorableServerObject::ChildValueChanged(child, changeMode);
}

//==============================================================================
void ArpeggiatorSlot::SendNoteOn(int32_t key, int32_t noteVelocity)
{
    Send(Midi::noteOn, key, VelocityByte(noteVelocity, 1));
}

void ArpeggiatorSlot::SendNoteOff(int32_t key, int32_t noteVelocity)
{
    Send(Midi::noteOff, key, VelocityByte(noteVelocity, 0));
}

void ArpeggiatorSlot::Send(uint8_t status, int32_t key, int32_t byteVelocity)
{
    // The key is masked to seven bits so that the data byte stays within 0..127; the velocity byte
    // is used as given.
    const uint8_t bytes[3] = {status, static_cast<uint8_t>(key & 0x7F), static_cast<uint8_t>(byteVelocity)};
    target.SendMidiMessage(MidiMessage(bytes, 3));
}

ArpEventPool& ArpeggiatorSlot::GetArpEventPool()
{
    if (ownEventPool != nullptr)
        return *ownEventPool;
    return *ArpEventPoolOf(channelValues.GetObjectTree());
}

uint32_t ArpeggiatorSlot::GetAudioBlockCount()
{
    EngineContext* context = EngineContextOf(channelValues.GetObjectTree());
    // The block count is 0 when the slot's tree has no engine context.
    return context != nullptr ? context->GetCurrentBlock() : 0;
}

bool ArpeggiatorSlot::QueryArpeggiatorSyncOffset(int32_t stepLengthInClocks, int32_t engineSlot,
                                                 double& offset)
{
    ZqjTransitions* manager = ZqjTransitionsOf(channelValues.GetObjectTree());
    // Returns false, leaving offset as it was, when the tree has no transitions manager.
    return manager != nullptr && manager->QueryArpeggiatorSyncOffset(stepLengthInClocks, engineSlot, offset);
}

int32_t ArpeggiatorSlot::GetPerformanceSlot()
{
    const Performance* performance = Performance::FindPerformance(this);
    // Slot 0 when no performance is found above the slot.
    return performance != nullptr ? performance->GetSlotNumber() : 0;
}

} // namespace Corvane
