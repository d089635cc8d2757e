#pragma once

#include "Engine/Sync/MidiClockBroadcaster.h"
#include "Engine/Sync/MidiClockGenerator.h"
#include "Engine/Sync/MidiSyncClocks.h"
#include "Object/Object.h"
#include "Parameter/Descriptors/BPMParameter/TempoLookup.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace Corvane
{

class EngineContext;
class MidiClockSync;
class MidiDeviceGroup;
class ServerObject;

/** The engine's single source of musical time. Once per audio block it takes the time from the
    master performance slot's own clock or from the MIDI clock that an input of the "External MIDI"
    group follows, as "Midi Clock Source" says; it advances the song position, keeps the clock of each
    performance slot, hands the master clock's ticks to the clock broadcaster and publishes the tempo.

    Everything but Initialise, the preference's notification and CreateBroadcaster runs on the audio
    thread, without locks or allocation.

    As the tempo state of the tempo-synchronised components, a track's entry is the clock of the
    performance slot it plays in (index 0 or 1), and the MIDI sync entry is the slot's published tempo.
*/
class MidiSyncManager : public MidiSyncClocks, public EngineTempoState, public Object::Listener
{
public:
    using ClockGenerator = MidiClockGenerator;

    /** "Midi Clock Source". */
    enum ClockSource : int32_t
    {
        sourceOff = 0,
        sourceInternal = 1,
        sourceExternal = 2,
        sourceAuto = 3
    };

    /** A slot's tempo as of the previous block, for the tempo consumers. */
    struct PublishedTempo
    {
        int64_t delta = 0;
        float tempoOctave = 0.0f;
        double bpm = 120.0;
    };

    /** @param externalMidi  the engine's "External MIDI" group: its inputs' followers drive the
                             transport, and clock goes out through its outputs
    */
    MidiSyncManager(EngineContext* context, MidiDeviceGroup& externalMidi);

    /** Stops the broadcaster's thread and stops listening to the preference. */
    ~MidiSyncManager() override;

    /** Listens to the preferences' "Midi Clock Source" and takes its value. */
    void Initialise(Object* clockSourceParameter);

    void ObjectValueChanged(Object* object, ChangeMode changeMode) override;
    void ObjectDeleted(Object* object) override;

    /** Starts clock output; until then no clock is sent. The clock counts send times (the
        framework's microsecond counter when null).
    */
    void CreateBroadcaster(MidiClockBroadcaster::Clock clock = nullptr);
    MidiClockBroadcaster* GetBroadcaster() const { return broadcaster.get(); }

    /** The system meters' "Tempo LED": once given, the current tempo is published and the LED
        flashes on each beat; its changes are queued, never set from the audio thread.
    */
    void SetTempoLed(ServerObject* led) { tempoLed = led; }

    /** Makes the slot's clock the master at the tempo, restarting its phase. */
    void SetMasterTempo(int32_t slot, float bpm) override;

    /** Sets the tempo of the slot's clock. */
    void SetTempo(int32_t slot, float bpm) override;

    /** No master: the blocks leave every clock alone. */
    void ClearMaster() { master = -1; }

    /** Once per audio block. */
    void ProcessBlock();

    const ClockState& GetClockState(int32_t slot) const override { return clockStates[SlotIndex(slot)]; }
    double GetTempo(int32_t slot) const override;
    const PublishedTempo& GetPublishedTempo(int32_t slot) const { return published[SlotIndex(slot)]; }

    /** The tempo state: the BPM and the advance per sample (32.32 clocks) of a slot's clock after
        this block, and of its tempo published for this block.
    */
    double GetTrackTempoBpm(int32_t slot) const override
    {
        return GetClockState(slot).ticksPerBlock * bpmPerTicksPerBlock;
    }
    int64_t GetTrackPhaseIncrement(int32_t slot) const override
    {
        return GetClockState(slot).delta / framesPerBlock;
    }
    double GetMidiSyncTempoBpm(int32_t slot) const override { return GetPublishedTempo(slot).bpm; }
    int64_t GetMidiClockPhaseIncrement(int32_t slot) const override
    {
        return GetPublishedTempo(slot).delta / framesPerBlock;
    }

    int32_t GetClockSource() const { return clockSource.load(std::memory_order_relaxed); }
    int32_t GetMaster() const { return master; }
    uint32_t GetTickTotal() const { return tickTotal; }
    int64_t GetPosition() const { return position; }
    double GetTicksPerBlock() const { return ticksPerBlock; }

    /** "Current Tempo" in hundredths of a BPM (0 while an expected external clock is missing). */
    int32_t GetCurrentTempoMeter() const { return currentTempo.load(); }

    /** The preferences' status "Using External Clock". */
    int32_t GetUsingExternalClock() const { return usingExternalClock.load(); }

    static constexpr int64_t framesPerBlock = 64;
    static constexpr int32_t ticksPerBeat = 24;

    /** How long the Tempo LED stays on after a beat: 100 ms. */
    static constexpr int32_t ledBlocks = 75;

private:
    /** No beat shown yet, so that the LED lights at the song's first tick. */
    static constexpr uint32_t noBeat = 0xFFFFFFFFu;

    static size_t SlotIndex(int32_t slot) { return slot == 1 ? 1 : 0; }
    bool FollowsExternal() const;
    void FindFollower();
    void PollFollowers(MidiClockStep& main, MidiClockStep& scratch);
    void UpdateTempoLed();
    void SetLed(int32_t value);

    EngineContext* const context;
    MidiDeviceGroup& externalMidi;
    std::array<ClockGenerator, 2> generators{};

    /** The follower found running this block, and its readings kept for the blocks after. */
    MidiClockSync* activeFollower = nullptr;
    bool followerDrives = false;
    double followerTempo = 120.0;
    bool hasLastDriving = false;
    double lastDrivingTicksPerBlock = 0.064;

    std::atomic<int32_t> clockSource{sourceOff};
    Object* clockSourceParameter = nullptr;

    uint32_t tickTotal = 0;
    int64_t position = 0;
    int64_t positionDelta = 0;
    double ticksPerBlock = 0.064;
    double deltaTicks = 0.0;
    float tempoOctave = 0.0f;
    std::array<ClockState, 2> clockStates{};
    std::array<PublishedTempo, 2> published{};
    uint32_t lastBeatTick = noBeat;
    int32_t ledCountdown = 0;
    int32_t master = -1;
    std::unique_ptr<MidiClockBroadcaster> broadcaster;

    ServerObject* tempoLed = nullptr;
    std::atomic<int32_t> currentTempo{12000};
    std::atomic<int32_t> usingExternalClock{0};
};

} // namespace Corvane
