#pragma once

#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"
#include "SubRate/Modulation/ModulatorWithTriggerBase.h"

#include <cstdint>

namespace Corvane
{

class MultiplicativelyModulatedTimeParameterDescriptor;
class RhythmicStepGeneratorMasterControl;

/** The modulator behind the step-based components (the step sequencer, the classic vector envelope
    and the wave sequencers): a timing lane decides when steps change, up to six value lanes hold
    the step values, and a master control can restart them all.

    Subclasses say which value-lane kinds they offer and how many of each, add their initial lanes,
    and embed the generator's message in their own. The per-block stepping (Process, OnTrigger)
    and the lanes belong to the generator's implementation.
*/
class RhythmicStepGenerator : public ModulatorWithTriggerBase<RhythmicStepGeneratorSubRateParams>
{
public:
    static constexpr int32_t maxValueLanes = 6;

    /** Value-lane kinds 0 to 13: 0 "Off", 3 "Sample", 5 "Step Sequencer", 8 "Gate", 9 "Shape", ... */
    static constexpr int32_t numLaneKinds = 14;

    /** triggerAtNoteOn: whether the trigger offers "Trigger At Note-On". */
    RhythmicStepGenerator(const char* objectName, int32_t updateInterval, bool triggerAtNoteOn,
                          const ModulatorTrigger::Descriptors& triggerDescriptors);

    /** 1 ("EG"). */
    int32_t GetCategory() override;

    /** 1000. */
    int32_t GetFixedCost() override;

    void OnTrigger(const ModulationSourceData* data, RhythmicStepGeneratorSubRateParams* params,
                   int32_t lane) override = 0;

    //==============================================================================
    /** The sound-database data type of the subclass: 9 wave sequencer, 10 step sequencer, 11 classic
        vector envelope.
    */
    virtual int32_t GetDataType() = 0;

    /** 0 wave sequencer, 1 classic vector envelope, 2 step sequencer. */
    virtual int32_t GetGeneratorKind() = 0;

    //==============================================================================
    /** The most value lanes of the kind (1 to 13) that the lane list offers; 0 refuses the kind,
        except for a lane that already has it.
    */
    virtual void SetLaneKindLimit(int32_t kind, int32_t limit) = 0;

    /** Appends a value lane of the kind (3 to 13; others are ignored) when the list grants one. */
    virtual void AddValueLane(int32_t kind) = 0;

    virtual int32_t GetNumValueLanes() = 0;

    /** The kind of the value lane at the index, in list order. */
    virtual int32_t GetValueLaneKind(int32_t index) = 0;

    //==============================================================================
    // What the timing lane asks of its generator. Without lanes and master control here, each
    // answers as a generator without value lanes does.

    /** The descriptor of the timing steps' "Duration Time": "RSG Step Time". */
    virtual MultiplicativelyModulatedTimeParameterDescriptor* GetStepTimeDescriptor();

    /** The master control; none here. */
    virtual RhythmicStepGeneratorMasterControl* GetMasterControl();

    /** "Use Master": whether the master duration restarts the lanes; false here. */
    virtual bool IsUsingMaster();

    /** Whether the voice's note counts as released; a Gate step holds while it does not. */
    virtual bool IsNoteReleased(RhythmicStepGeneratorSubRateParams& state);

    /** Restarts every lane when the master duration has run out; nothing here. */
    virtual void RestartFromMaster(const ModulationSourceData* voices, int32_t lane,
                                   RhythmicStepGeneratorSubRateParams& state);

    /** Moves the master sequence one position on with every step change; returns its position. */
    virtual int32_t AdvanceMasterSequence(const ModulationSourceData* voices, int32_t lane,
                                          RhythmicStepGeneratorSubRateParams& state);

    /** The gate length of the voice's Gate lane in percent; 100 without one. */
    virtual int32_t GetGateLength(const ModulationSourceData* voices, int32_t lane,
                                  RhythmicStepGeneratorSubRateParams& state);

    /** Tells the value lanes that the voice's gate has ended; nothing here. */
    virtual void NotifyGateEnd(const ModulationSourceData* voices, int32_t lane,
                               RhythmicStepGeneratorSubRateParams& state);

    /** Tells the value lanes that the voice moved on to its next step; nothing here. */
    virtual void NotifyStepAdvanced(const ModulationSourceData* voices, int32_t lane,
                                    RhythmicStepGeneratorSubRateParams& state);

    /** Lets the sample lane continue a voice that follows another; nothing here. */
    virtual void ContinueSampleLane(RhythmicStepGeneratorSubRateParams& state);

    /** Enables the master durations that the timing lane's mode uses. */
    virtual void SetMasterDurationEnablement(int32_t mode);

    //==============================================================================
    /** The generator's part of its subclass's message: master switch and control, trigger, timing
        lane and value lanes.
    */
    virtual void WriteGeneratorToMessage(ZelmProtocolMessage::RhythmicStepGenerator& message) = 0;
    virtual void ReadGeneratorFromMessage(const ZelmProtocolMessage::RhythmicStepGenerator& message) = 0;
};

} // namespace Corvane
