#pragma once

#include "Bank/Arpeggiator.pb.h"
#include "Bank/Arpeggiator/ArpeggiatorScanZoneParams.h"
#include "Bank/Arpeggiator/ArpeggiatorSlotBase.h"
#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Objects/IntParameter.h"
#include "SubRate/Components/Arpeggiator/Arpeggiator.h"
#include "SubRate/Components/Arpeggiator/ArpeggiatorOwner.h"
#include "SubRate/Modulation/ChannelValues/ChannelValues.h"

#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

namespace Corvane
{

class ArpEventPool;
class EngineContext;
class ArpeggiatorTarget;

/** The standard arpeggiator of a performance or instrument track: its settings, its stored form, its
    MIDI input (held keys, damper and sostenuto, the scan zone) and its per-block clock, driving one
    arpeggiator engine whose notes go back to the owner through its ArpeggiatorTarget.

    The pedals hold back note-offs: while the damper is down every note-off waits, while the sostenuto
    is down the note-offs of the keys it caught wait; they leave, last first, when the pedal that held
    them comes up. Striking a key again while the damper is down cancels its earliest waiting note-off.

    Settings are edited on the editing thread and read by ProcessBlock every block; "Octave" and
    "Mode" reach the engine through PerformEdit. Everything else runs on the engine thread, from the
    owner's block and MIDI hooks, between Start and Stop.
*/
class ArpeggiatorSlot
    : public StorableServerObject<ZelmProtocolMessage::Arpeggiator, ArpeggiatorSlotBase, false>,
      public ArpeggiatorOwner
{
public:
    /** The slot's channel values: their performance is the one above the slot. */
    class ArpeggiatorSlotChannelValues : public ChannelValues
    {
    public:
        ArpeggiatorSlotChannelValues(EngineContext* context, ArpeggiatorSlot& owner);
        const PerformanceData* GetPerformanceData() const override;

    private:
        ArpeggiatorSlot& slot;
    };

    /** The target's attached byte decides whether it starts at once. */
    ArpeggiatorSlot(ArpeggiatorTarget& target, EngineContext* context);
    ~ArpeggiatorSlot() override;

    //==============================================================================
    void ProcessBlock() override;
    bool HandleMidiMessage(const MidiMessage& message) override;
    void Reset() override;
    void ClearPolyPressure() override;
    void ResetAll() override;
    void ReleaseAllNotes() override;
    void Start() override;
    void Stop() override;
    bool IsRunning() override { return running != 0; }
    bool IsEngineStarted() override { return engine.IsStarted(); }
    void UpdateReceiveFilter() override;
    bool IsIdle() override;

    //==============================================================================
    /** Writes every stored field; the pattern fields are left out. */
    void WriteToMessage(ZelmProtocolMessage::Arpeggiator& message) override;

    /** Reads every stored field; older data without "Sync Notes" reads it as on, and older data
        without the tempo resolution reads "Resolution" from the old step length.
    */
    void ReadFromMessage(const ZelmProtocolMessage::Arpeggiator& message) override;

    void ChildValueChanged(Object* child, ChangeMode changeMode) override;

    //==============================================================================
    // As the engine's owner.
    void SendNoteOn(int32_t key, int32_t velocity) override;
    void SendNoteOff(int32_t key, int32_t velocity) override;
    ArpEventPool& GetArpEventPool() override;
    uint32_t GetAudioBlockCount() override;
    bool QueryArpeggiatorSyncOffset(int32_t stepLengthInClocks, int32_t engineSlot, double& offset) override;

    /** A start offset in MIDI clocks that the next engine run applies; 0 for none. */
    double GetPendingSyncOffset() const { return pendingSyncOffset; }

    //==============================================================================
    BoolParameter& GetEnableParameter() { return enable; }
    BoolParameter& GetSortParameter() { return sort; }
    BoolParameter& GetLatchParameter() { return latch; }
    BoolParameter& GetSyncNotesParameter() { return syncNotes; }
    BoolParameter& GetKeyboardParameter() { return keyboard; }
    IntParameter& GetGateParameter() { return gate; }
    IntParameter& GetVelocityParameter() { return velocity; }
    BoolParameter& GetUseKeyVelocityParameter() { return useKeyVelocity; }
    IntParameter& GetSwingParameter() { return swing; }
    IntParameter& GetOctaveParameter() { return octave; }
    IntParameter& GetResolutionParameter() { return resolution; }
    IntParameter& GetStepLengthModulationParameter() { return stepLengthModulation; }
    IntParameter& GetModeParameter() { return mode; }
    ArpeggiatorScanZoneParams& GetScanZone() { return scanZone; }

    Arpeggiator& GetEngine() { return engine; }
    ChannelValues& GetSlotChannelValues() { return channelValues; }

    /** The resolution index that a step-length modulation turns the resolution into: shorter for a
        positive modulation, keeping a triplet a triplet and a straight value straight.
    */
    static int32_t ModulateResolution(int32_t resolutionIndex, int32_t stepLengthModulation);

    static constexpr int32_t ticksPerQuarter = 480;
    static constexpr int32_t numKeys = 128;

private:
    struct DeferredNoteOff
    {
        int32_t key;
        int32_t releaseVelocity;
    };

    /** The engine slot of the performance above, 0 without one. */
    int32_t GetPerformanceSlot();

    void StartPlaying();
    void ReleaseDeferredNoteOffs();
    bool HandleDamper(bool started);
    bool HandleSostenuto(bool started);
    void Send(uint8_t status, int32_t key, int32_t velocity);

    ArpeggiatorTarget& target;
    uint8_t running = 0;
    ArpeggiatorSlotChannelValues channelValues;
    std::bitset<numKeys> sostenutoMask;
    uint8_t damperDown = 0;
    uint8_t sostenutoDown = 0;
    uint8_t damperPassedThrough = 0;
    uint8_t sostenutoPassedThrough = 0;
    std::vector<DeferredNoteOff> deferredNoteOffs;
    Arpeggiator engine;
    uint32_t wakeThreshold = 0;
    double tickAccumulator = 0.0;
    double pendingSyncOffset = 0.0;

    /** Only for a slot built without an engine, which has no shared pool. */
    std::unique_ptr<ArpEventPool> ownEventPool;

    BoolParameter enable;
    BoolParameter sort;
    BoolParameter latch;
    BoolParameter syncNotes;
    BoolParameter keyboard;
    IntParameter gate;
    IntParameter velocity;
    BoolParameter useKeyVelocity;
    IntParameter swing;
    IntParameter octave;
    IntParameter resolution;
    IntParameter stepLengthModulation;
    IntParameter mode;
    ArpeggiatorScanZoneParams scanZone;
};

} // namespace Corvane
