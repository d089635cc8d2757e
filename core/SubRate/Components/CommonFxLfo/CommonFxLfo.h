#pragma once

#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Objects/IntParameter.h"
#include "SubRate/Components/CommonFxLfo/CommonFxLfo.pb.h"
#include "SubRate/Modulation/Routing/ModulationSourceSelector.h"

namespace Corvane
{

class ModulationContext;
class ModulationSourceData;

/** One of the two LFOs that a performance's effects share. It computes no waveform: once per block it
    gives the effects the 32-bit phase increment per sample at which they advance their own phase,
    from a free frequency or in step with a tempo, and a reset flag that holds while a chosen
    modulation source is above a threshold.

    Children: "Frequency" (millihertz), "Tempo Sync" ("Off", "System Tempo", "BPM"), "BPM"
    (hundredths), "Base Note", "Times", "Reset Trigger Source" and "Reset Trigger Threshold".
*/
class CommonFxLfo : public StorableServerObject<ZelmProtocolMessage::CommonFxLfo, ServerObject, false>
{
public:
    /** What one LFO hands its effects each block; the performance owns it and zeroes it when it
        becomes active in the engine.
    */
    struct Output
    {
        double accumulator = 0.0; // clocks not yet turned into phase, in the tempo modes
        int32_t increment = 0;    // 2^32 is one cycle
        uint8_t reset = 0;
    };

    enum TempoSync
    {
        tempoSyncOff = 0,
        tempoSyncSystemTempo = 1,
        tempoSyncBpm = 2
    };

    /** index: the owner's LFO number (0 or 1); context: where the reset source is resolved. */
    CommonFxLfo(int32_t index, ModulationContext* context);

    /** Computes the block's increment and reset flag into the record, with the performance's channel
        values as data.
    */
    void ProcessBlock(const ModulationSourceData* data, Output& output);

    /** The increment per sample of a 32-bit phase. Mode 0 (and any mode but 1 and 2) runs at the
        frequency in hertz and clears the carry; mode 1 follows the clock of the data's performance,
        mode 2 the given tempo, one cycle lasting times x the note length (a note index of no length
        reads as "1/32"); carry keeps, between blocks, the clocks that the truncated increment did not
        consume.
    */
    static int32_t ComputePhaseIncrement(const ModulationSourceData* data, double& carry, int32_t mode,
                                         float frequency, float bpm, int32_t noteIndex, int32_t times);

    /** The settings of an LFO that a stored performance does not hold; "Base Note" becomes "1/16"
        here, unlike a new LFO's "1/4".
    */
    void RecallDefaults();

    void WriteToMessage(ZelmProtocolMessage::CommonFxLfo& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::CommonFxLfo& message) override;

    int32_t GetIndex() const { return lfoIndex; }
    IntParameter& GetFrequencyParameter() { return frequency; }
    IntParameter& GetTempoSyncParameter() { return tempoSync; }
    IntParameter& GetBpmParameter() { return bpm; }
    IntParameter& GetBaseNoteParameter() { return baseNote; }
    IntParameter& GetTimesParameter() { return times; }
    ModulationSourceSelector& GetResetSourceSelector() { return resetSource; }
    IntParameter& GetResetThresholdParameter() { return resetThreshold; }

protected:
    void ChildValueChanged(Object* child, ChangeMode changeMode) override;

private:
    void UpdateEnablement();
    float GetResetSourceValue(const ModulationSourceData* data);

    int32_t lfoIndex;
    IntParameter frequency;
    IntParameter tempoSync;
    IntParameter bpm;
    IntParameter baseNote;
    IntParameter times;
    ModulationSourceSelector resetSource;
    IntParameter resetThreshold;
};

} // namespace Corvane
