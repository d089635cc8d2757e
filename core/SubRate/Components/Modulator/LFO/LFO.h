#pragma once

#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Descriptors/MultiplicativelyModulatedTimeParameterDescriptor.h"
#include "Parameter/Objects/IntParameter.h"
#include "SubRate/Components/Modulator/LFO/LFO.pb.h"
#include "SubRate/Components/Modulator/LFO/LfoSubRateParams.h"
#include "SubRate/Modulation/Modulators/ModulatorWithTriggerBase.h"
#include "SubRate/Modulation/Routing/IntParameterExcludingVoiceModulation.h"

#include <atomic>
#include <memory>

namespace Corvane
{

class MidiSyncSettings;

/** The low-frequency oscillator among the modulator types. Each update it computes one of 19
    waveforms for up to four voice lanes from a 31-bit phase, bends it with a shape control, adds an
    offset and fades it in after an optional delay. The phase runs at a frequency or in step with
    the tempo clock, restarts on a trigger, starts at a set or random phase, and can follow a running
    voice ("Sync Notes"). Output 0 carries the value and, on its auxiliary row, the jump that the
    shaped waveform made in the same update.

    Times count updates; one update lasts updateInterval / 750 s.
*/
class LFO
    : public StorableServerObject<ZelmProtocolMessage::LFO, ModulatorWithTriggerBase<LfoSubRateParams>, false>
{
public:
    enum ShapeMode
    {
        shapeModeSymmetric = 0,
        shapeModeAsymmetric = 1
    };

    enum SyncNotesMode
    {
        syncNotesModeSyncNotes = 0,
        syncNotesModeFreeRun = 1
    };

    /** voiceLfo: built by a voice slot (it then has "Sync Notes" and "Sync Notes Mode"). midiSync: the
        "MIDI Sync" child, added last.
    */
    LFO(const ModulatorTrigger::Descriptors& triggerDescriptors, int32_t updateInterval, bool voiceLfo,
        std::unique_ptr<MidiSyncSettings> midiSync);
    ~LFO() override;

    std::string GetTypeName() override;
    int32_t GetCategory() override;
    int32_t GetFixedCost() override;
    bool SupportsSharedInstance() override;
    bool IsSharedInstanceActive() override;
    bool ContinuesFromPreviousVoice(Voice* voice) override;

    void Process(const ModulationSourceData* data, ModulatorBaseSubRateParams* params,
                 const IntLanes& laneMask) override;

    void RetriggerVoice(Voice* voice, ModulatorBaseSubRateParams* params, bool skip) override;
    void RetriggerVoiceFrom(Voice* voice, ModulatorBaseSubRateParams* params,
                            ModulatorBaseSubRateParams* previousParams, int32_t previousLane,
                            bool skip) override;
    void NoteOnShared(const ModulationSourceData* data, ModulatorBaseSubRateParams* params) override;

    /** Draws the voice's three variation values from its variation key and the modulator's index. */
    void PrepareVoice(Voice* voice, ModulatorBaseSubRateParams* params, int32_t modulatorIndex) override;

    void OnTrigger(const ModulationSourceData* data, LfoSubRateParams* params, int32_t lane) override;
    void OnTriggerFrom(const ModulationSourceData* data, LfoSubRateParams* params, int32_t lane,
                       LfoSubRateParams* previousParams, int32_t previousLane) override;

    /** Macro users: while any reads the LFO, its frequency and note length follow the program's
        "Pitch LFO Frequency" macro.
    */
    void AddSourceUser() override;
    void RemoveSourceUser() override;

    /** Starts a lane: copied from the source lane when one is given (or when the lane's note continues
        another voice's lane), else afresh from the settings. Writes the lane's outputs.
    */
    void StartLane(const ModulationSourceData* data, LfoSubRateParams* block, int32_t lane,
                   const LfoSubRateParams* source, int32_t sourceLane);

    void WriteToMessage(ZelmProtocolMessage::LFO& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::LFO& message) override;

    bool IsVoiceLfo() const { return voiceLfo; }
    int32_t GetClockIndex() const { return clockIndex.load(std::memory_order_relaxed); }
    int32_t GetMacroFollowCount() const { return macroFollowCount; }

    IntParameter& GetWaveformParameter() { return waveform; }
    IntParameter& GetFrequencyParameter() { return frequency; }
    IntParameter& GetShapeModeParameter() { return shapeMode; }
    IntParameter& GetShapeParameter() { return shape; }
    IntParameter& GetOffsetParameter() { return offset; }
    IntParameter& GetFadeParameter() { return fade; }
    IntParameter& GetDelayParameter() { return delay; }
    BoolParameter& GetStartPhaseRandomParameter() { return startPhaseRandom; }
    IntParameter& GetStartPhaseParameter() { return startPhase; }
    BoolParameter& GetSyncNotesParameter() { return syncNotes; }
    IntParameter& GetSyncNotesModeParameter() { return syncNotesMode; }
    MidiSyncSettings* GetMidiSync() { return midiSync.get(); }

protected:
    void ChildValueChanged(Object* child, ChangeMode changeMode) override;

private:
    int32_t ReadWaveform(const ModulationSourceData* data);
    bool IsSyncNotesOn();
    void UpdateEnablement();

    /** Advances the phase of the lanes in the mask and marks where it wrapped. */
    void AdvancePhase(const ModulationSourceData* data, LfoSubRateParams& block, int32_t w,
                      const IntLanes& mask);

    /** The tempo-synced increments of the four lanes; every lane's accumulator takes the block's clocks. */
    IntLanes AdvanceTempo(const ModulationSourceData* data, LfoSubRateParams& block, float shift);

    /** The waveform, shaped, offset and faded, for the lanes in the mask; 0 elsewhere. */
    void EvaluateOutputs(const ModulationSourceData* data, LfoSubRateParams& block, int32_t w,
                         const IntLanes& mask, FloatLanes& values, FloatLanes& jumps);

    int32_t updateInterval;
    bool voiceLfo;
    SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor delayTimeDescriptor;
    SubRateMultiplicativelyModulatedQuantizedTimeParameterDescriptor fadeTimeDescriptor;
    std::atomic<int32_t> clockIndex{0};
    int32_t macroFollowCount = 0;

    IntParameterExcludingVoiceModulation waveform;
    IntParameter frequency;
    IntParameter shapeMode;
    IntParameter shape;
    IntParameter offset;
    IntParameter fade;
    IntParameter delay;
    BoolParameter startPhaseRandom;
    IntParameter startPhase;
    BoolParameter syncNotes;
    IntParameter syncNotesMode;
    std::unique_ptr<MidiSyncSettings> midiSync;
};

} // namespace Corvane
