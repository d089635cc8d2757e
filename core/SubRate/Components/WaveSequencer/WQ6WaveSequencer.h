#pragma once

#include "Object/DatabaseObject.h"
#include "Object/Loading/PoolObject.h"
#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Objects/IntParameter.h"
#include "Parameter/Objects/StringParameter.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/ValueLaneVoiceTargets.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/WQ6SoundSources.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.h"
#include "SubRate/Components/WaveSequencer/WaveSequencer.pb.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParams.h"
#include "SubRate/Modulation/Routing/ModulationSource.h"

#include <functional>
#include <string>

namespace Corvane
{

class Voice;
class WQ6Lane;
class WQ6Step;
struct PcmOscInitOverrides;

/** A wave sequence: a rhythmic step generator that plays another multisample, start, pitch and level
    at every step, and a sound-database object of its own (data type 9, ".waveseq").

    Its lanes are fixed: a sample, a pitch, a shape, a gate, a step-sequence and a volume lane, and
    only those kinds are offered. A wave-sequence zone of a multisample set owns one; the zone's
    sample-start work goes to the steps of the sample lane through the operations on all steps.

    A note plays the sequence on two voices that take turns: each step sounds on the other one, so
    that successive steps cross-fade. The note's state is its block from the engine's block pool
    (WaveSequencerSubRateParams, which the note record names); the pool runs every running block
    once per sub-rate block (UpdateSequence), and the lanes then drive the note's voices: the
    sample lane starts each step's sample on the voice that plays it and fades the other one out,
    and the volume lane writes the playing voice's level. The voices' sound in their patches comes
    through WaveSequencerVoices. The sequence is also a modulation source whose value is the step
    generator's output for the voice that plays the step and another output for the other.
*/
class WQ6WaveSequencer : public StorableServerObject<ZelmProtocolMessage::WaveSequencer,
                                                     DatabaseObject<RhythmicStepGenerator>, true>,
                         public ModulationSource,
                         public WaveSequencerBlockOwner,
                         private WQ6SoundSources,
                         private ValueLaneVoiceTargets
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

    /** Whether the note's first voice is past playing: releasing, fast releasing or finished. */
    bool IsNoteReleased(State& state) override;

    /** Every step change sounds on the other voice of the note. */
    void BeforeStepAdvance(const ModulationSourceData* voices, int32_t lane, State& state) override;

    /** The stored form keeps version 0. */
    int32_t GetStorageVersion() const override;

    void WriteToMessage(ZelmProtocolMessage::WaveSequencer& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::WaveSequencer& message) override;

    /** "Name" when it is not empty, else the source name, a blank and the index from 1. */
    std::string GetModulationSourceName();

    //==============================================================================
    // The voices of a note; audio thread.

    /** The block of the voice's note, or null. */
    static WaveSequencerSubRateParams* GetNoteBlock(Voice& voice);

    /** Takes one of the note's voices: true for a voice whose note has no block; false once the
        note's two voices are attached. The first voice starts the note's sequences at full
        cross-fade gain; the second, silent until the next step, shares its random value and starts
        the sequence, following a running note of the same transition slot when "Sync All Notes" is
        on.
    */
    bool AttachVoice(Voice& voice);

    /** The note runs: the first voice plays the first step, or the step at which the block's
        master stands.
    */
    void StartSequence(WaveSequencerSubRateParams& block);

    /** The other voice plays the next step; its index. */
    int32_t SwitchActiveVoice(WaveSequencerSubRateParams& block);

    /** One sub-rate block of a started note: the timing lane and every value lane run for the
        note's first voice, unless a lane holds the sequence. The pool calls it for its running
        blocks.
    */
    void UpdateSequence(WaveSequencerSubRateParams& block) override;

    /** "Sync All Notes". */
    bool IsSyncAllNotesOn() const override;

    /** 0: the generator has no sync mode of its own, so only its own notes follow one another. */
    int32_t GetSyncMode() const override;

    /** The sample lane fills the voice's start overrides from the step its note plays, then the
        volume, shape and gate lanes write the voice's start values; false, the record untouched,
        without a sample lane, a note block or a step.
    */
    bool FillStartOverrides(Voice& voice, PcmOscInitOverrides& overrides);

    /** The first step of the first volume, shape or gate lane, chosen for the voice and written as
        its start value; nothing without such a lane or a note block.
    */
    void WriteVolumeStartValue(Voice& voice);
    void WriteShapeStartValue(Voice& voice);
    void WriteGateStartValue(Voice& voice);

    /** Per lane of the vector, 1 for a voice that plays its note's current step, else 0. */
    FloatLanes GetActiveVoiceMask(const ModulationSourceData* voices);

    /** Per lane: output 0 of the note's generator for the voice that plays the step, output 2 for
        the other voice, 0 for a voice whose note has no state.
    */
    FloatLanes GetValue(const ModulationSourceData* data, int32_t outputIndex) override;
    using StorableServerObject::GetValue;
    std::string GetSourceName(int32_t sourceId) override;
    ServerObject* GetSourceObject() override;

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
    /** Per lane of the data's voice vector, the value for a voice whose note has a block (told
        whether the voice plays the current step); 0 for the others.
    */
    static FloatLanes PerNoteVoice(const ModulationSourceData* data,
                                   const std::function<float(WaveSequencerSubRateParams&, bool)>& value);

    /** The voice of the note that the generator passes as (voices, lane) which plays the current
        step (or the other one); null without a block.
    */
    static Voice* GetNoteVoice(const ModulationSourceData* voices, int32_t lane, bool playing);

    /** The lane's start value for the voice, through the lane's own evaluation. */
    void WriteStartValue(int32_t laneKind, Voice& voice);

    // The lanes reach the voices of a note through the sequencer: the generator passes the note's
    // first voice, and the sequencer hands on the voice that plays the current step.
    WQ6SoundSource* GetSoundSource(const ModulationSourceData* voices, int32_t lane, bool current) override;
    void SetSourcePitch(const ModulationSourceData* voices, int32_t lane, float semitones) override;
    void SetVoicePitch(const ModulationSourceData* voices, int32_t lane, float semitones) override;
    FixedModulationBlock* GetFixedModulationBlock(const ModulationSourceData* voices, int32_t lane) override;
    int32_t GetVectorController(const ModulationSourceData* voices, int32_t lane, bool y) override;
    float* GetVolumeLaneGain(const ModulationSourceData* voices, int32_t lane) override;

    /** Calls the function with every step of the sample lane until it returns true; the result. */
    bool AnyStep(const std::function<bool(WQ6Step&)>& visit);

    std::string sourceName;
    int32_t index;
    StringParameter name;
    BoolParameter syncAllNotes;
};

} // namespace Corvane
