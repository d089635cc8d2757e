#pragma once

#include "Parameter/Objects/IntParameter.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"
#include "SubRate/Modulation/Modulators/ModulatorWithTriggerBase.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>

namespace Corvane
{

class MultiplicativelyModulatedTimeParameterDescriptor;
class RhythmicStepGeneratorLaneBase;
class RhythmicStepGeneratorLaneList;
class RhythmicStepGeneratorMasterControl;
class TimingLane;

/** The modulator behind the step-based components (the step sequencer, the classic vector envelope
    and the wave sequencers): a timing lane decides when steps change, up to six value lanes hold
    the step values, and a master control can restart them all after a master duration.

    Per voice it starts the lanes when its trigger fires, runs one block of timing and lane
    processing per sub-rate block, and passes the timing lane's step changes and gate ends on to
    the value lanes, which it visits in the lane list's processing order ("Off" lanes skipped).
    Subclasses say which lane kinds they offer and how many of each, add their first lanes, and
    embed the generator's message in their own.

    Process, OnTrigger and the per-voice operations run on a synthesis thread for one state at a
    time and allocate nothing; construction, storage and edits run on the edit side.
*/
class RhythmicStepGenerator : public ModulatorWithTriggerBase<RhythmicStepGeneratorSubRateParams>
{
public:
    using State = RhythmicStepGeneratorSubRateParams;

    static constexpr int32_t maxValueLanes = 6;

    /** Value-lane kinds 0 to 13: 0 "Off", 3 "Sample", 5 "Step Sequencer", 8 "Gate", 9 "Shape", ... */
    static constexpr int32_t numLaneKinds = 14;
    static constexpr int32_t sampleLaneKind = 3;
    static constexpr int32_t gateLaneKind = 8;

    /** What GetSequenceStatus tells of one sequence. */
    struct SequenceStatus
    {
        int32_t numSteps = 0;
        int32_t currentStep = 0;
        int32_t position = 0;
        int32_t start = 0;
        int32_t end = 0;
        int32_t loopStart = 0;
        int32_t loopEnd = 0;
        /** Of the master sequence only: how much of the master duration has passed, 0 to 1. */
        float progress = 0.0f;
        int32_t reserved = 0;
    };

    /** The value lanes 0 to 5, the master control (6) and the timing lane (7). */
    using SequenceStatuses = std::array<SequenceStatus, State::numSequences>;

    /** triggerAtNoteOn: whether the trigger offers "Trigger At Note-On"; loopOnly: the master control,
        the timing lane and every value lane play their loop sections only; triggerOwner: whose
        modulation scope serves the trigger's source (the generator itself when null); createTrigger:
        false for a generator that its owner starts, which has no "Trigger" and stores none.
    */
    RhythmicStepGenerator(const char* objectName, int32_t updateInterval, bool triggerAtNoteOn,
                          const ModulatorTrigger::Descriptors& triggerDescriptors, bool loopOnly = false,
                          ServerObject* triggerOwner = nullptr, bool createTrigger = true);
    ~RhythmicStepGenerator() override;

    /** 1 ("EG"). */
    int32_t GetCategory() override;

    /** 1000. */
    int32_t GetFixedCost() override;

    /** A state whose shuffled orders come from the engine root's row pool (none without a root). */
    ModulatorBaseSubRateParams* ConstructSubRateParams(void* buffer) override;

    /** Per lane of the mask: a trigger crossing starts the voice; otherwise a triggered voice runs
        one block of timing and lanes, unless a lane holds the sequence.
    */
    void Process(const ModulationSourceData* data, ModulatorBaseSubRateParams* params,
                 const IntLanes& laneMask) override;

    /** Marks the lane triggered, prepares the voice's sequences and starts the voice. */
    void OnTrigger(const ModulationSourceData* data, State* params, int32_t lane) override;

    //==============================================================================
    /** The sound-database data type of the subclass: 9 wave sequencer, 10 step sequencer, 11 classic
        vector envelope.
    */
    virtual int32_t GetDataType() = 0;

    /** 0 wave sequencer, 1 classic vector envelope, 2 step sequencer. */
    virtual int32_t GetGeneratorKind() = 0;

    /** Whether the voice's note counts as released; a Gate step holds while it does not. False here. */
    virtual bool IsNoteReleased(State& state);

    /** Starts the voice: it continues its partner voice when that one plays for this generator
        under another identity; otherwise its sequences start afresh (restart: every step is chosen
        again) and the timing lane begins its step.
    */
    virtual void StartVoice(const ModulationSourceData* voices, int32_t lane, State& state, bool restart);

    /** The voice moved on to its next step: BeforeStepAdvance, then every value lane advances. */
    virtual void NotifyStepAdvanced(const ModulationSourceData* voices, int32_t lane, State& state);

    /** Before the lanes move on or restart; nothing here. */
    virtual void BeforeStepAdvance(const ModulationSourceData* voices, int32_t lane, State& state);

    /** The timing lane's gate reset for the voice. */
    virtual void ResetTimingGate(const ModulationSourceData* voices, int32_t lane, State& state);

    /** The descriptor of the timing steps' "Duration Time": "RSG Step Time". */
    virtual MultiplicativelyModulatedTimeParameterDescriptor* GetStepTimeDescriptor();

    //==============================================================================
    // What the timing lane asks of its generator.

    virtual RhythmicStepGeneratorMasterControl* GetMasterControl();

    /** "Use Master": whether the master duration restarts the lanes. */
    virtual bool IsUsingMaster();

    /** With "Use Master" on, restarts every lane at its start step once the master duration has
        run out; the timing lane adds the next master duration to what is left.
    */
    virtual void RestartFromMaster(const ModulationSourceData* voices, int32_t lane, State& state);

    /** Moves the master sequence one position on with every step change; returns its position. */
    virtual int32_t AdvanceMasterSequence(const ModulationSourceData* voices, int32_t lane, State& state);

    /** The gate length of the first Gate lane for the voice, in percent; 100 without one. */
    virtual int32_t GetGateLength(const ModulationSourceData* voices, int32_t lane, State& state);

    /** Tells every value lane that the voice's gate has ended: their output returns to rest. */
    virtual void NotifyGateEnd(const ModulationSourceData* voices, int32_t lane, State& state);

    /** Lets the sample lane follow a voice that continues another; the sample lane has nothing to
        adjust yet.
    */
    virtual void ContinueSampleLane(State& state);

    /** Enables the master durations that the timing lane's mode uses, and the steps' durations. */
    virtual void SetMasterDurationEnablement(int32_t mode);

    //==============================================================================
    /** The master record at the master control's start step, running, with its repeat count;
        returns the largest 32-bit integer.
    */
    int32_t InitialiseMasterRecord(const ModulationSourceData* voices, int32_t lane, State& state);

    /** Once per note: Note On Advance of the master control, the timing lane and every value lane. */
    void PrepareVoiceSequences(const ModulationSourceData* voices, int32_t lane, State& state);

    /** One block of the timing lane and the value lanes, unless a lane holds the sequence. */
    void ProcessTimingUnlessHeld(const ModulationSourceData* voices, int32_t lane, State& state);

    /** Puts every value lane and then the timing lane at the step. */
    void SetVoiceStepAllLanes(const ModulationSourceData* voices, int32_t lane, State& state, int32_t step);

    /** The eight sequences of the voice: value lanes below the number of lanes, master, timing. */
    void GetSequenceStatus(SequenceStatuses& statuses, const ModulationSourceData* voices, int32_t lane,
                           State& state);

    //==============================================================================
    /** The most value lanes of the kind (1 to 13) that the lane list offers; 0 refuses the kind,
        except for a lane that already has it.
    */
    void SetLaneKindLimit(int32_t kind, int32_t limit);

    /** The rank of a kind in the order in which the lanes are visited; lower ranks go first. */
    void SetLaneKindRank(int32_t kind, int32_t rank);

    /** Offers one lane of each of the kinds and none of the others; "Off" stays offered. */
    void OfferOneLaneEach(std::initializer_list<int32_t> kinds);

    /** Appends a value lane of the kind (3 to 13; others are ignored) when the list grants one and
        offers the kind; the lane follows the master sequence.
    */
    void AddValueLane(int32_t kind);

    int32_t GetNumValueLanes();

    /** The kind of the value lane at the index, in list order. */
    int32_t GetValueLaneKind(int32_t index);

    /** The lane of the first value lane of the kind; null when none has it. */
    RhythmicStepGeneratorLaneBase* FindLaneByType(int32_t kind);

    /** The lane of the n-th (from 0) value lane of the kind; null when there are fewer. */
    RhythmicStepGeneratorLaneBase* FindNthLaneByType(int32_t kind, int32_t n);

    /** The list index of the first value lane of the kind; -1 when none. */
    int32_t IndexOfLaneType(int32_t kind);

    /** Gives the timing lane and every value lane the master control's sequence control. */
    void BindMasterSequenceControl();

    /** Enables or disables "Use Master", the master durations and sequence, the timing lane and the
        lane list together.
    */
    void SetSubObjectsEnabled(bool enabled);

    /** A change of "Use Master" reaches the timing lane and the value lanes as changed settings. */
    void ChildValueChanged(Object* child, ChangeMode changeMode) override;

    //==============================================================================
    /** The generator's part of its subclass's message: master switch and control, timing lane,
        value lanes and trigger. Reading leaves exactly the stored lanes, as far as the kind limits
        allow.
    */
    void WriteGeneratorToMessage(ZelmProtocolMessage::RhythmicStepGenerator& message);
    void ReadGeneratorFromMessage(const ZelmProtocolMessage::RhythmicStepGenerator& message);

    BoolParameter& GetUseMasterParameter() { return useMaster; }
    TimingLane& GetTimingLane() { return *timingLane; }
    RhythmicStepGeneratorLaneList& GetValueLanes() { return *valueLanes; }

private:
    /** Calls visit with every value lane that is not "Off", in processing order. */
    template <typename Visit> void ForEachValueLane(Visit&& visit);

    /** The same in list order. */
    template <typename Visit> void ForEachValueLaneInListOrder(Visit&& visit);

    bool IsAnyLaneHolding();

    BoolParameter useMaster;
    std::unique_ptr<RhythmicStepGeneratorMasterControl> masterControl;
    std::unique_ptr<TimingLane> timingLane;
    std::unique_ptr<RhythmicStepGeneratorLaneList> valueLanes;
};

} // namespace Corvane
