#pragma once

#include "Object/DatabaseObject.h"
#include "Object/Loading/PoolObject.h"
#include "Object/StorableServerObject.h"
#include "Parameter/IntParameter.h"
#include "Parameter/StringParameter.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.h"
#include "SubRate/Components/WaveSequencer/WaveSequencer.pb.h"

#include <functional>
#include <string>

namespace Corvane
{

class WQ6Lane;
class WQ6Step;

/** A wave sequence: a rhythmic step generator that plays another multisample, start, pitch and level
    at every step, and a sound-database object of its own (data type 9, ".waveseq").

    Its lanes are fixed: a sample, a pitch, a shape, a gate, a step-sequence and a volume lane, and
    only those kinds are offered. A wave-sequence zone of a multisample set owns one; the zone's
    sample-start work goes to the steps of the sample lane through the operations on all steps.
*/
class WQ6WaveSequencer : public StorableServerObject<ZelmProtocolMessage::WaveSequencer,
                                                     DatabaseObject<RhythmicStepGenerator>, true>
{
public:
    static constexpr int32_t sampleLane = 3;
    static constexpr int32_t pitchLane = 4;
    static constexpr int32_t stepSeqLane = 5;
    static constexpr int32_t volumeLane = 7;
    static constexpr int32_t gateLane = 8;
    static constexpr int32_t shapeLane = 9;
    static constexpr int32_t dataType = 9;

    /** name: the sequence's name as a modulation source; index: its place among the sources of that
        name (shown from 1).
    */
    WQ6WaveSequencer(const std::string& name, int32_t index);
    ~WQ6WaveSequencer() override;

    //==============================================================================
    /** "Wave Sequencer". */
    std::string GetTypeName() override;

    /** {9, 0}. */
    const int32_t* GetDatabaseTypes() override;
    int32_t GetDataType() override;

    /** 0: a wave sequence. */
    int32_t GetGeneratorKind() override;

    /** The stored form keeps version 0. */
    int32_t GetStorageVersion() const override;

    void WriteToMessage(ZelmProtocolMessage::WaveSequencer& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::WaveSequencer& message) override;

    /** "Name" when it is not empty, else the source name, a blank and the index from 1. */
    std::string GetModulationSourceName();

    //==============================================================================
    // The sample work of the first sample lane's steps; nothing without such a lane.

    void AcquireAllSampleStarts(PoolObject::LoadStatusListener* loadListener);
    void ReloadAllMultiSamples();
    void ReleaseAllSampleStarts(int32_t startOffset, bool reverse, bool unloadNow);
    void DetachAllMultiSamples(int32_t startOffset, bool reverse, bool unloadNow);
    bool AnyStepNeedsSampleStarts();
    bool AnyStepHasReverseSample();

    /** The first sample lane, or null. */
    WQ6Lane* GetSampleLane();

    StringParameter& GetNameParameter() { return name; }
    BoolParameter& GetSyncAllNotes() { return syncAllNotes; }
    int32_t GetIndex() const { return index; }

private:
    /** Calls the function with every step of the sample lane until it returns true; the result. */
    bool AnyStep(const std::function<bool(WQ6Step&)>& visit);

    std::string sourceName;
    int32_t index;
    StringParameter name;
    BoolParameter syncAllNotes;
};

} // namespace Corvane
