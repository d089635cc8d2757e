#pragma once

#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Objects/IntParameter.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControlStepIndex.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceRecord.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

namespace Corvane
{

class ModulationSourceData;
class SequenceControlledStepList;
struct RhythmicStepGeneratorSubRateParams;

/** How one lane of a step generator walks through its steps, per voice: start and end step, a loop
    section with a repeat count and a direction, a start that moves on with every note (Note On
    Advance), a random order per voice, and a solo step.

    The control moves the voice's sequence record of its lane index (0 to 5 the value lanes, 6 the
    master control, 7 the timing lane) in the voice's running state; the step-index values are the
    voice's modulated values. Edits arrive on the edit side; the per-voice operations run on the
    synthesis thread of the voice and take no lock. The Note On Advance record is shared by the
    control's voices; its reset request is an atomic flag, so that an edit and a note start never
    lose it.

    A loop-only control (as a generator's owner may ask for) has no "Start Step" and "End Step" and
    plays its loop section only. A fixed-range control (the master control's) indexes 0 to 63
    whatever list is bound.
*/
class SequenceControl
    : public StorableServerObject<ZelmProtocolMessage::SequenceControlParams, ServerObject, false>
{
public:
    enum LoopType : int32_t
    {
        forward = 0,
        backwardForward = 1,
        backward = 2
    };

    static constexpr int32_t masterLaneIndex = 6;
    static constexpr int32_t timingLaneIndex = 7;

    /** Loop counts above 100 repeat without end. */
    static constexpr int32_t unlimitedLoops = std::numeric_limits<int32_t>::max();

    /** The kind of the classic vector envelope, whose sequences hold at its last point. */
    static constexpr int32_t classicVectorEnvelopeKind = 1;
    /** The last of the classic vector envelope's four points. */
    static constexpr int32_t classicVectorEnvelopeLastPoint = 3;

    SequenceControl(const char* name, int32_t laneIndex, bool fixedRange, bool loopOnly);
    ~SequenceControl() override;

    /** Binds the list whose steps the control walks; the step indexes follow its children. */
    void SetStepList(SequenceControlledStepList* list);
    SequenceControlledStepList* GetStepList() const { return stepList; }

    int32_t GetLaneIndex() const { return laneIndex; }
    bool IsLoopOnly() const { return loopOnly; }
    bool HasFixedRange() const { return fixedRange; }

    //==============================================================================
    // Per voice: the voice vector (null for the plain values), the voice's lane 0 to 3 in it, and
    // the voice's running state. A row slot is a record's permutation row, null for no mapping.

    /** The bound list's number of steps; without a list, the size of the plain range. */
    int32_t GetNumSteps();

    /** The voice's start step (Note On Advance applied unless ignored), mapped through the voice's
        random order when a row slot is given. The unmapped start and the end go to the out
        arguments when given.
    */
    int32_t GetStartStep(const ModulationSourceData* voices, int32_t lane,
                         RhythmicStepGeneratorSubRateParams& state, int32_t* rowSlot,
                         bool ignoreNoteOnAdvance, int32_t* unmappedStart = nullptr, int32_t* end = nullptr);

    int32_t GetEndStep(const ModulationSourceData* voices, int32_t lane);
    int32_t GetLoopEndStep(const ModulationSourceData* voices, int32_t lane);
    int32_t GetLoopStartStep(const ModulationSourceData* voices, int32_t lane);

    /** The plain end (the loop end for loop-only controls), within the steps. */
    int32_t GetLastStepIndex();

    /** The solo step within the steps; -1 when there is none. */
    int32_t GetSoloStep();

    /** The voice's repeat count; unlimitedLoops above 100. */
    int32_t GetLoopCount(const ModulationSourceData* voices, int32_t lane);
    int32_t GetLoopType(const ModulationSourceData* voices, int32_t lane);
    bool IsNoteOnAdvance(const ModulationSourceData* voices, int32_t lane);
    bool IsRandomized(const ModulationSourceData* voices, int32_t lane);

    /** Moves the record one step on and returns the step it reached. */
    int32_t AdvanceStep(const ModulationSourceData* voices, int32_t lane,
                        RhythmicStepGeneratorSubRateParams& state, SequenceRecord& record, int32_t* rowSlot);

    /** The step that AdvanceStep would reach from the position, the record left as it is. */
    int32_t GetNextStep(int32_t position, const ModulationSourceData* voices, int32_t lane,
                        RhythmicStepGeneratorSubRateParams& state, int32_t* rowSlot,
                        const SequenceRecord& record);

    /** The second step of a new note. */
    int32_t GetStepAfterStart(const ModulationSourceData* voices, int32_t lane,
                              RhythmicStepGeneratorSubRateParams& state, int32_t* rowSlot);

    /** A position in the voice's random order (or its leader's); the position itself when the
        order is linear.
    */
    int32_t MapRandomizedStep(int32_t position, const ModulationSourceData* voices, int32_t lane,
                              RhythmicStepGeneratorSubRateParams& state, int32_t* rowSlot);

    /** A position through a given row of the pool (or the leader's row of this lane). */
    int32_t GetStepForRow(int32_t position, int32_t row, RhythmicStepGeneratorSubRateParams& state);

    /** The step that the voice's record of this control would advance to. */
    int32_t QueryStepAdvance(const ModulationSourceData* voices, int32_t lane,
                             RhythmicStepGeneratorSubRateParams& state);

    /** At every note start: moves the Note On Advance record on, or back to the start when asked. */
    void PrepareNoteOnAdvance(const ModulationSourceData* voices, int32_t lane,
                              RhythmicStepGeneratorSubRateParams& state);

    /** The reset branch of PrepareNoteOnAdvance on its own; returns the largest 32-bit integer. */
    int32_t ResetNoteOnAdvance(const ModulationSourceData* voices, int32_t lane,
                               RhythmicStepGeneratorSubRateParams& state);

    /** Asks for a reset at the next note when the record has played out. */
    void CheckNoteOnAdvanceEnd(const ModulationSourceData* voices, int32_t lane);

    const SequenceRecord& GetNoteOnAdvanceRecord() const { return noteOnAdvanceRecord; }
    bool IsNoteOnAdvanceResetPending() const { return noteOnAdvanceReset.load() != 0; }

    /** Number of steps, -1, -1, start, end, loop start, loop end, 0: the plain values, or lane 0's
        of the voices when given (the plain value where a depending index follows an internal
        per-voice source).
    */
    static constexpr size_t summaryNumSteps = 0;
    static constexpr size_t summaryStart = 3;
    static constexpr size_t summaryEnd = 4;
    static constexpr size_t summaryLoopStart = 5;
    static constexpr size_t summaryLoopEnd = 6;
    std::array<int32_t, 8> GetRangeSummary(const ModulationSourceData* voices,
                                           RhythmicStepGeneratorSubRateParams* state);

    /** Whether a step lies within the loop pass of a count that the record is playing. */
    static bool IsWithinLoopPass(int32_t step, int32_t count, const SequenceRecord& record);

    /** The voice's effective start, end, loop start or loop end as a control position. */
    float GetVoiceControlPosition(ServerObject* parameter, const ModulationSourceData* voices,
                                  int32_t lane) override;

    //==============================================================================
    /** Fits a new value of a step index to its siblings (called by the index before it stores). */
    void FitStepIndex(SequenceControlStepIndex& index, Value& proposedValue);

    void ChildValueChanged(Object* child, ChangeMode changeMode) override;

    void WriteToMessage(ZelmProtocolMessage::SequenceControlParams& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::SequenceControlParams& message) override;

    SequenceControlStepIndex* GetStartStepParameter() { return startStep.get(); }
    SequenceControlStepIndex* GetEndStepParameter() { return endStep.get(); }
    SequenceControlStepIndex& GetLoopStartStepParameter() { return loopStartStep; }
    SequenceControlStepIndex& GetLoopEndStepParameter() { return loopEndStep; }
    IntParameter& GetLoopRepeatCountParameter() { return loopRepeatCount; }
    IntParameter& GetLoopTypeParameter() { return loopType; }
    BoolParameter& GetNoteOnAdvanceParameter() { return noteOnAdvance; }
    BoolParameter& GetRandomizationParameter() { return randomization; }
    IntParameter& GetSoloStepIndexParameter() { return soloStepIndex; }

private:
    /** The voice's bounds as AdvanceStep takes them. */
    struct Bounds
    {
        int32_t numSteps = 0;
        int32_t start = 0;
        int32_t end = 0;
        int32_t loopStart = 0;
        int32_t loopEnd = 0;
        int32_t loopType = forward;
    };
    Bounds GetBounds(const ModulationSourceData* voices, int32_t lane);

    /** The start index before Note On Advance and the range limits. */
    int32_t GetVoiceStartIndex(const ModulationSourceData* voices, int32_t lane);

    /** The next position from a record, not mapped. */
    int32_t GetNextPosition(int32_t position, const ModulationSourceData* voices, int32_t lane,
                            RhythmicStepGeneratorSubRateParams& state, const SequenceRecord& record);

    bool HoldsAtClassicEnvelopeEnd(RhythmicStepGeneratorSubRateParams& state, const SequenceRecord& record,
                                   int32_t position);

    void Reshuffle(const ModulationSourceData* voices, int32_t lane,
                   RhythmicStepGeneratorSubRateParams& state, int32_t* rowSlot, int32_t end);

    static int32_t PlainValue(ServerObject& parameter);

    /** Pulls an index down to the value when it lies above it (and is not -1). */
    static void PullDownTo(SequenceControlStepIndex& index, int32_t value, ChangeMode changeMode);

    int32_t laneIndex;
    bool fixedRange;
    bool loopOnly;
    SequenceControlledStepList* stepList = nullptr;
    bool reading = false;

    std::unique_ptr<SequenceControlStepIndex> startStep;
    std::unique_ptr<SequenceControlStepIndex> endStep;
    SequenceControlStepIndex loopStartStep;
    SequenceControlStepIndex loopEndStep;
    IntParameter loopRepeatCount;
    IntParameter loopType;
    BoolParameter noteOnAdvance;
    BoolParameter randomization;
    IntParameter soloStepIndex;

    SequenceRecord noteOnAdvanceRecord;
    std::atomic<uint8_t> noteOnAdvanceReset{1};
};

} // namespace Corvane
