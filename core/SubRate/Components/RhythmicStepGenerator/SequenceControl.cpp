/*
 * Holds one lane's sequencing settings and turns them into step positions for each voice. The
 * settings are optional start and end step indexes, loop start and end, repeat count, loop type,
 * note-on advance, randomization and a solo step. Range getters clamp the per-voice modulated
 * values to the current step count, and GetBounds gathers them. AdvanceStep moves a voice's
 * SequenceRecord through the start, the loop passes and the end; GetNextPosition predicts a move
 * without changing the record. Positions can be mapped through MapRandomizedStep, which uses a
 * shuffled row from the state's pool or a leader voice's row. A note-on-advance record is held by
 * the control itself and is reset through an atomic flag. FitStepIndex and ChildValueChanged keep
 * the plain indexes ordered, and message reading suspends that fitting.
 */
#include "SubRate/Components/RhythmicStepGenerator/SequenceControl.h"

#include "Parameter/Static/SharedDescriptors.h"
#include "Parameter/Static/StaticParameterDescriptors.h"
#include "Parameter/Static/StepGeneratorDescriptors.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControlledStepList.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceRowPool.h"
#include "SubRate/Components/RhythmicStepGenerator/VoiceValue.h"

#include <algorithm>

namespace Corvane
{

namespace
{

// Repeat counts above this loop without end.
constexpr int32_t maxLimitedLoops = 100;

int32_t LoopCountOf(int32_t repeatCount)
{
    // For example, 100 stays 100 and 101 becomes unlimitedLoops.
    return repeatCount > maxLimitedLoops ? SequenceControl::unlimitedLoops : repeatCount;
}

} // namespace

SequenceControl::SequenceControl(const char* name, int32_t laneIndexOfControl, bool withFixedRange,
                                 bool withLoopOnly)
    : StorableServerObject(name)
    , laneIndex(laneIndexOfControl)
    , fixedRange(withFixedRange)
    , loopOnly(withLoopOnly)
    , loopStartStep("Loop Start Step", *this, withFixedRange)
    , loopEndStep("Loop End Step", *this, withFixedRange)
{
    StepGeneratorDescriptors& descriptors = StepGeneratorDescriptors::Get();
    SharedDescriptors& shared = StaticParameterDescriptors::Get().GetShared();

    // Only controls that are not loop-only own start and end indexes. The methods below branch on
    // loopOnly, or test the pointers, before using them.
    if (!loopOnly)
    {
        startStep = std::make_unique<SequenceControlStepIndex>("Start Step", *this, fixedRange);
        endStep = std::make_unique<SequenceControlStepIndex>("End Step", *this, fixedRange);
        AddChild(startStep.get());
        AddChild(endStep.get());
    }
    AddChild(&loopStartStep);
    AddChild(&loopEndStep);
    AddParameter(loopRepeatCount, "Loop Repeat Count", &descriptors.sequenceLoopRepeat, Value(0));
    AddParameter(loopType, "Loop Type", &descriptors.loopType, Value(forward));
    AddParameter(noteOnAdvance, "Note On Advance", &shared.boolModulatable, Value(0));
    AddParameter(randomization, "Randomization", &shared.boolModulatable, Value(0));
    // -1 means no solo step; GetSoloStep's min keeps -1 as it is.
    AddParameter(soloStepIndex, "Solo Step Index", &descriptors.soloStepIndex, Value(-1));
}

SequenceControl::~SequenceControl() = default;

void SequenceControl::SetStepList(SequenceControlledStepList* list)
{
    stepList = list;
    Object* target = list != nullptr ? list->GetStepListObject() : nullptr;
    // Fixed-range controls never retarget their indexes here.
    if (!fixedRange)
    {
        if (startStep != nullptr)
            startStep->SetTarget(target);
        if (endStep != nullptr)
            endStep->SetTarget(target);
        loopStartStep.SetTarget(target);
        loopEndStep.SetTarget(target);
    }
}

//==============================================================================
int32_t SequenceControl::PlainValue(ServerObject& parameter)
{
    // The parameter's own value without voice modulation. It is static, so the capture-less
    // lambdas in FitStepIndex can call it.
    return parameter.GetValue().GetInt();
}

// An attached list's count wins; otherwise the count comes from the plain indexes. For example, a
// loop-only control with loop start 2 and loop end 5 gives 4 steps.
int32_t SequenceControl::GetNumSteps()
{
    if (stepList != nullptr)
        return stepList->GetNumSteps();
    if (loopOnly || startStep == nullptr)
        return PlainValue(loopEndStep) - PlainValue(loopStartStep) + 1;
    return PlainValue(*endStep) - PlainValue(*startStep) + 1;
}

int32_t SequenceControl::GetLoopCount(const ModulationSourceData* voices, int32_t lane)
{
    return LoopCountOf(GetVoiceValue(loopRepeatCount, voices, lane));
}

int32_t SequenceControl::GetLoopType(const ModulationSourceData* voices, int32_t lane)
{
    return GetVoiceValue(loopType, voices, lane);
}

bool SequenceControl::IsNoteOnAdvance(const ModulationSourceData* voices, int32_t lane)
{
    return GetVoiceValue(noteOnAdvance, voices, lane) != 0;
}

bool SequenceControl::IsRandomized(const ModulationSourceData* voices, int32_t lane)
{
    return GetVoiceValue(randomization, voices, lane) != 0;
}

int32_t SequenceControl::GetEndStep(const ModulationSourceData* voices, int32_t lane)
{
    int32_t end = 0;
    // Loop-only: the modulated loop end is clamped between the plain loop start and the larger of
    // both plain loop indexes; the max keeps the upper bound no lower than the lower one, as
    // std::clamp requires. For example, with plain 2..5, a modulated 7 gives 5 and a modulated 1
    // gives 2.
    if (loopOnly)
        end = std::clamp(GetVoiceValue(loopEndStep, voices, lane), PlainValue(loopStartStep),
                         std::max(PlainValue(loopStartStep), PlainValue(loopEndStep)));
    else
        end = GetVoiceValue(*endStep, voices, lane);
    return std::min(end, GetNumSteps() - 1);
}

int32_t SequenceControl::GetLoopEndStep(const ModulationSourceData* voices, int32_t lane)
{
    int32_t loopEnd = GetVoiceValue(loopEndStep, voices, lane);
    if (loopOnly)
        loopEnd = std::clamp(loopEnd, PlainValue(loopStartStep),
                             std::max(PlainValue(loopStartStep), PlainValue(loopEndStep)));
    // Never beyond the last existing step.
    return std::min(loopEnd, GetNumSteps() - 1);
}

int32_t SequenceControl::GetLoopStartStep(const ModulationSourceData* voices, int32_t lane)
{
    const int32_t numSteps = GetNumSteps();
    // Fewer than two steps leave no loop to place.
    if (numSteps < 2)
        return 0;
    int32_t loopStart = std::max(GetVoiceValue(loopStartStep, voices, lane), 0);
    if (loopOnly)
        loopStart = std::max(loopStart, PlainValue(loopStartStep));
    // Never beyond the loop end or the last step. For example, loop end 3, 8 steps and loop start
    // 5 give 3.
    return std::min({GetLoopEndStep(voices, lane), numSteps - 1, loopStart});
}

int32_t SequenceControl::GetLastStepIndex()
{
    const int32_t last = loopOnly ? PlainValue(loopEndStep) : PlainValue(*endStep);
    return std::min(last, GetNumSteps() - 1);
}

int32_t SequenceControl::GetSoloStep()
{
    return std::min(PlainValue(soloStepIndex), GetNumSteps() - 1);
}

int32_t SequenceControl::GetVoiceStartIndex(const ModulationSourceData* voices, int32_t lane)
{
    // A loop-only start never goes below the plain loop start.
    if (loopOnly)
        return std::max(GetVoiceValue(loopStartStep, voices, lane), PlainValue(loopStartStep));
    return GetVoiceValue(*startStep, voices, lane);
}

SequenceControl::Bounds SequenceControl::GetBounds(const ModulationSourceData* voices, int32_t lane)
{
    Bounds bounds;
    bounds.numSteps = GetNumSteps();
    // The max keeps the upper bound at 0 when there are no steps, so the clamp stays valid.
    bounds.end = std::clamp(GetEndStep(voices, lane), 0, std::max(bounds.numSteps - 1, 0));
    // The loop end is kept within 0..end.
    bounds.loopEnd = std::max(std::min(GetLoopEndStep(voices, lane), bounds.end), 0);
    bounds.loopStart = std::max(GetLoopStartStep(voices, lane), 0);
    // The start lies within 0..end.
    bounds.start = std::clamp(GetVoiceStartIndex(voices, lane), 0, bounds.end);
    bounds.loopType = GetLoopType(voices, lane);
    return bounds;
}

//==============================================================================
int32_t SequenceControl::GetStartStep(const ModulationSourceData* voices, int32_t lane,
                                      RhythmicStepGeneratorSubRateParams& state, int32_t* rowSlot,
                                      bool ignoreNoteOnAdvance, int32_t* unmappedStart, int32_t* end)
{
    // Reports 0 for the start and the end when there are fewer than two steps.
    const int32_t numSteps = GetNumSteps();
    int32_t start = 0;
    int32_t endStepOfVoice = 0;
    if (numSteps >= 2)
    {
        start = std::min(numSteps - 1, std::max(GetVoiceStartIndex(voices, lane), 0));
        endStepOfVoice = std::min(GetEndStep(voices, lane), numSteps - 1);
        // With note-on advance the voice starts where the note-on-advance record stands.
        // ignoreNoteOnAdvance lets range queries ask for the voice's own start.
        if (!ignoreNoteOnAdvance && IsNoteOnAdvance(voices, lane))
            start = noteOnAdvanceRecord.position;
        start = std::max(std::min(endStepOfVoice, start), 0);
        const int32_t loopEnd = GetLoopEndStep(voices, lane);
        // With repeats set and the loop ending before the start, the voice starts at the loop end
        // so it still enters the loop. For example, start 6, loop end 4 and 2 repeats give 4.
        if (GetVoiceValue(loopRepeatCount, voices, lane) != 0 && loopEnd < start)
            start = loopEnd;
    }
    // The out values are the start before mapping and the end step.
    if (unmappedStart != nullptr)
        *unmappedStart = start;
    if (end != nullptr)
        *end = endStepOfVoice;
    return rowSlot != nullptr ? MapRandomizedStep(start, voices, lane, state, rowSlot) : start;
}

bool SequenceControl::HoldsAtClassicEnvelopeEnd(RhythmicStepGeneratorSubRateParams& state,
                                                const SequenceRecord& record, int32_t position)
{
    // For the classic vector envelope kind, a record with no loops left that has reached the last
    // point stays there; AdvanceStep and GetNextPosition both return that point.
    return state.owner != nullptr && state.owner->GetGeneratorKind() == classicVectorEnvelopeKind &&
           record.loopsLeft <= 0 && position == classicVectorEnvelopeLastPoint;
}

void SequenceControl::Reshuffle(const ModulationSourceData* voices, int32_t lane,
                                RhythmicStepGeneratorSubRateParams& state, int32_t* rowSlot, int32_t end)
{
    // Only a row already held is refilled. A pass without a row gets one later in
    // MapRandomizedStep.
    if (rowSlot == nullptr || *rowSlot < 0 || state.rowPool == nullptr)
        return;
    // The shuffled range begins at the voice's own start, ignoring note-on advance.
    const int32_t first = GetStartStep(voices, lane, state, nullptr, true);
    state.rowPool->FillRow(state.GetRandom(), *rowSlot, first, end);
}

int32_t SequenceControl::AdvanceStep(const ModulationSourceData* voices, int32_t lane,
                                     RhythmicStepGeneratorSubRateParams& state, SequenceRecord& record,
                                     int32_t* rowSlot)
{
    const Bounds b = GetBounds(voices, lane);
    // With fewer than two steps, each call uses up one pass, and the record stops when no loops
    // remain. For example, loopsLeft 1 becomes 0 and the record stops. The step is always 0.
    if (b.numSteps < 2)
    {
        if (--record.loopsLeft <= 0)
        {
            record.running = false;
            record.inLoop = false;
        }
        return 0;
    }

    int32_t p = record.position;
    // A finished classic envelope holds its last point without touching the record.
    if (HoldsAtClassicEnvelopeEnd(state, record, p))
        return classicVectorEnvelopeLastPoint;

    // Back into the loop when an edit moved it away from a position inside it.
    if (record.inLoop)
    {
        // Past the loop end, forward loops resume at the loop end and other types at the loop
        // start, moving backward. Before the loop start, forward and backward-forward loops resume
        // at the loop end, the latter moving forward, and backward loops resume at the loop start.
        // Inside the loop, the record stays in the loop only while loopsLeft is nonzero.
        if (p > b.loopEnd)
        {
            if (b.loopType == forward)
                p = b.loopEnd;
            else
            {
                p = b.loopStart;
                record.backward = true;
            }
        }
        else if (p < b.loopStart)
        {
            if (b.loopType == forward)
                p = b.loopEnd;
            else if (b.loopType == backwardForward)
            {
                p = b.loopEnd;
                record.backward = false;
            }
            else
            {
                p = b.loopStart;
                record.backward = true;
            }
        }
        else
            record.inLoop = record.loopsLeft != 0;
    }

    int32_t position = p;
    // Caps a forward move at the end; reaching the end stops the record only when no loops remain.
    // For example, with end 7, reaching 9 with loopsLeft 0 gives 7 and stops the record.
    const auto endAt = [&record, &b](int32_t reached)
    {
        if (reached < b.end)
            return reached;
        if (record.loopsLeft <= 0)
            record.running = false;
        return b.end;
    };

    // Only an end that lies after the loop stops here. When the end equals the loop end, the loop
    // branches below take the step.
    if (p >= b.end && b.end > b.loopEnd)
    {
        position = b.end;
        record.running = false;
    }
    else if (p == b.loopStart && record.backward)
    {
        // Backward at the loop start with loops left. A backward loop uses up a pass, reshuffles
        // and jumps to the loop end. A backward-forward loop turns forward one step past the loop
        // start. A forward loop only clears the direction and stays.
        if (record.loopsLeft > 0)
        {
            record.inLoop = true;
            if (b.loopType == backward)
            {
                --record.loopsLeft;
                Reshuffle(voices, lane, state, rowSlot, b.end);
                position = b.loopEnd;
            }
            else if (b.loopType == backwardForward)
            {
                record.backward = false;
                position = std::min(b.loopStart + 1, b.loopEnd);
            }
            else
                record.backward = false;
        }
        else
        {
            // Out of loops, the record leaves the loop. A backward loop continues after the loop
            // end and a backward-forward loop after the loop start; for example, with loop 2..5
            // and end 7, a backward loop at 2 moves on to 6. Reaching the end stops the record.
            record.inLoop = false;
            record.backward = false;
            if (b.loopType == backward)
                position = b.loopEnd + 1;
            else if (b.loopType == backwardForward)
                position = std::min(b.loopStart + 1, b.loopEnd);
            if (position >= b.end)
            {
                position = b.end;
                record.running = false;
            }
        }
    }
    else if (p == b.loopEnd && (record.loopsLeft > 0 || record.backward))
    {
        // At the loop end with loops left, or while moving backward, one pass is used. Backward
        // loops reshuffle at the loop start instead. Backward-forward and backward loops step down
        // one, never below the loop start; forward loops jump back to the loop start. For example,
        // with loop 2..5 and loopsLeft 2, a forward loop at 5 leaves loopsLeft 1 and position 2.
        record.inLoop = true;
        --record.loopsLeft;
        if (b.loopType != backward)
            Reshuffle(voices, lane, state, rowSlot, b.end);
        if (b.loopType == backwardForward || b.loopType == backward)
        {
            position = std::max(p - 1, b.loopStart);
            record.backward = true;
        }
        else
        {
            record.backward = false;
            position = b.loopStart > b.loopEnd ? b.loopEnd : b.loopStart;
        }
        position = endAt(position);
    }
    else if (b.loopStart < p && p < b.loopEnd && record.backward)
    {
        record.inLoop = true;
        // Inside the loop and moving backward, one step down.
        position = p - 1;
    }
    else
    {
        if (b.loopStart < p && p < b.loopEnd)
            record.inLoop = true;
        // Every other case steps forward by one, capped at the end.
        position = endAt(p + 1);
    }

    // A running record that lands inside the loop range counts as in the loop.
    if (b.loopStart <= position && position <= b.loopEnd && record.running)
        record.inLoop = true;
    record.position = position;

    // The returned step is never below min(loopStart, start), while the record keeps the unraised
    // position. For example, position 0 with loop start 2 and start 1 returns 1.
    const int32_t result = std::max(position, std::min(b.loopStart, b.start));
    return rowSlot != nullptr ? MapRandomizedStep(result, voices, lane, state, rowSlot) : result;
}

int32_t SequenceControl::GetNextPosition(int32_t p, const ModulationSourceData* voices, int32_t lane,
                                         RhythmicStepGeneratorSubRateParams& state,
                                         const SequenceRecord& record)
{
    // The same moves as AdvanceStep but on a const record: no loop re-entry, no pass counting and
    // no reshuffle.
    const Bounds b = GetBounds(voices, lane);
    if (b.numSteps < 2)
        return 0;
    if (HoldsAtClassicEnvelopeEnd(state, record, p))
        return classicVectorEnvelopeLastPoint;
    if (p >= b.end && b.end > b.loopEnd)
        return b.end;

    // The loop start here is the modulated value clamped to the step range, without
    // GetLoopStartStep's limit to the loop end.
    const int32_t loopStart = std::clamp(GetVoiceValue(loopStartStep, voices, lane), 0, b.numSteps - 1);
    if (p == loopStart && record.backward)
    {
        if (b.loopType == backwardForward)
            return std::min(p + 1, b.end);
        if (b.loopType == backward)
            return record.loopsLeft > 0 ? b.loopEnd : std::min(b.loopEnd + 1, b.end);
        return p;
    }
    if (p == b.loopEnd)
    {
        // With no loops left the move continues past the loop end.
        if (record.loopsLeft <= 0)
            return std::min(p + 1, b.end);
        if (b.loopType == backwardForward || b.loopType == backward)
            return std::max(p - 1, loopStart);
        return std::min(loopStart, b.loopEnd);
    }
    if (loopStart < p && p < b.loopEnd)
        return record.backward ? p - 1 : p + 1;
    return std::min(p + 1, b.end);
}

int32_t SequenceControl::GetNextStep(int32_t position, const ModulationSourceData* voices, int32_t lane,
                                     RhythmicStepGeneratorSubRateParams& state, int32_t* rowSlot,
                                     const SequenceRecord& record)
{
    const int32_t next = GetNextPosition(position, voices, lane, state, record);
    return rowSlot != nullptr ? MapRandomizedStep(next, voices, lane, state, rowSlot) : next;
}

int32_t SequenceControl::GetStepAfterStart(const ModulationSourceData* voices, int32_t lane,
                                           RhythmicStepGeneratorSubRateParams& state, int32_t* rowSlot)
{
    const int32_t numSteps = GetNumSteps();
    if (numSteps < 2)
        return 0;
    const int32_t start = std::min(numSteps - 1, std::max(GetVoiceStartIndex(voices, lane), 0));
    const int32_t end = std::min(GetEndStep(voices, lane), numSteps - 1);
    int32_t next = start + 1;
    // With note-on advance, the step after the note-on-advance record's position.
    if (IsNoteOnAdvance(voices, lane))
        next = GetNextPosition(noteOnAdvanceRecord.position, voices, lane, state, noteOnAdvanceRecord);
    else if (GetVoiceValue(loopRepeatCount, voices, lane) != 0 && start == GetLoopEndStep(voices, lane))
        next = GetLoopStartStep(voices, lane); // a loop that starts at its end goes round at once
    // Never past the voice's end.
    next = std::min(end, next);
    return rowSlot != nullptr ? MapRandomizedStep(next, voices, lane, state, rowSlot) : next;
}

int32_t SequenceControl::MapRandomizedStep(int32_t position, const ModulationSourceData* voices, int32_t lane,
                                           RhythmicStepGeneratorSubRateParams& state, int32_t* rowSlot)
{
    SequenceRowPool* pool = state.rowPool;
    // A started leader's row wins, so this voice plays the leader's shuffled order; the row index
    // comes from the leader's record of this lane.
    if (state.leader != nullptr && state.leader->started)
        return pool != nullptr ? pool->Lookup(state.leader->GetSequence(laneIndex).permutationRow, position)
                               : position;
    if (pool == nullptr || rowSlot == nullptr || !IsRandomized(voices, lane))
        return position;

    const int32_t first = GetStartStep(voices, lane, state, nullptr, true);
    const int32_t last = GetEndStep(voices, lane);
    // Steps outside the shuffled range map to themselves.
    if (position < first || position > last)
        return position;
    // The first randomized pass acquires a row for first..last into rowSlot, which callers such as
    // QueryStepAdvance point at the record's permutationRow.
    if (*rowSlot < 0)
    {
        *rowSlot = pool->Acquire(state.GetRandom(), first, last);
        if (*rowSlot < 0)
            return position; // the pool is exhausted: linear order
    }
    const SequenceRowPool::Row& row = pool->GetRow(*rowSlot);
    // A row shuffled for another range, after an edit or a modulation, is refilled in place.
    if (row.first != first || row.last != last)
        pool->FillRow(state.GetRandom(), *rowSlot, first, last);
    return pool->Lookup(*rowSlot, position);
}

int32_t SequenceControl::GetStepForRow(int32_t position, int32_t row,
                                       RhythmicStepGeneratorSubRateParams& state)
{
    // Uses the plain randomization switch, without voice modulation.
    if (PlainValue(randomization) == 0 || state.rowPool == nullptr)
        return position;
    if (state.leader != nullptr && state.leader->started)
        return state.rowPool->Lookup(state.leader->GetSequence(laneIndex).permutationRow, position);
    return state.rowPool->Lookup(row, position);
}

int32_t SequenceControl::QueryStepAdvance(const ModulationSourceData* voices, int32_t lane,
                                          RhythmicStepGeneratorSubRateParams& state)
{
    SequenceRecord& record = state.GetSequence(laneIndex);
    // The record's position does not move, but the mapping may acquire or refill the record's row.
    return GetNextStep(record.position, voices, lane, state, &record.permutationRow, record);
}

//==============================================================================
void SequenceControl::PrepareNoteOnAdvance(const ModulationSourceData* voices, int32_t lane,
                                           RhythmicStepGeneratorSubRateParams& state)
{
    // The flag is set by ChildValueChanged and CheckNoteOnAdvanceEnd; a pending reset replaces the
    // advance.
    if (noteOnAdvanceReset.load() != 0)
    {
        ResetNoteOnAdvance(voices, lane, state);
        return;
    }
    // Voices with a leader never move the note-on-advance record.
    if (state.leader != nullptr)
        return;
    // With no row slot the record advances in linear positions; mapping happens when a voice reads
    // its start.
    AdvanceStep(voices, lane, state, noteOnAdvanceRecord, nullptr);
    CheckNoteOnAdvanceEnd(voices, lane);
}

int32_t SequenceControl::ResetNoteOnAdvance(const ModulationSourceData* voices, int32_t lane,
                                            RhythmicStepGeneratorSubRateParams& state)
{
    // The flag is cleared only together with the reset, so under a leader the reset stays pending.
    if (state.leader == nullptr)
    {
        noteOnAdvanceRecord.position = GetStartStep(voices, lane, state, nullptr, true);
        noteOnAdvanceRecord.backward = false;
        noteOnAdvanceRecord.loopsLeft = GetLoopCount(voices, lane);
        noteOnAdvanceReset.exchange(0);
    }
    return unlimitedLoops;
}

void SequenceControl::CheckNoteOnAdvanceEnd(const ModulationSourceData* voices, int32_t lane)
{
    // At or past the end with no loops left, the next PrepareNoteOnAdvance restarts the record.
    if (noteOnAdvanceRecord.position >= GetEndStep(voices, lane) && noteOnAdvanceRecord.loopsLeft <= 0)
        noteOnAdvanceReset.exchange(1);
}

//==============================================================================
bool SequenceControl::IsWithinLoopPass(int32_t step, int32_t count, const SequenceRecord& record)
{
    // Widened to 64 bits so that count minus loopsLeft cannot overflow. A record outside a running
    // loop, or two or more passes behind count, answers true. At exactly one pass behind, only
    // steps already reached in the current direction count. For example, with count 3, loopsLeft 2
    // and a forward record at 4, steps up to 4 answer true.
    if (!(record.running && record.inLoop) || static_cast<int64_t>(count) - record.loopsLeft >= 2)
        return true;
    if (static_cast<int64_t>(count) - record.loopsLeft != 1)
        return false;
    return record.backward ? step >= record.position : step <= record.position;
}

std::array<int32_t, 8> SequenceControl::GetRangeSummary(const ModulationSourceData* voices,
                                                        RhythmicStepGeneratorSubRateParams* state)
{
    // Element 0 is the step count; the named slots are filled below.
    std::array<int32_t, 8> summary{GetNumSteps(), -1, -1, 0, 0, 0, 0, 0};
    // Loop-only controls report their loop indexes as start and end.
    SequenceControlStepIndex& startIndex = loopOnly ? loopStartStep : *startStep;
    SequenceControlStepIndex& endIndex = loopOnly ? loopEndStep : *endStep;
    const int32_t plainStart = PlainValue(startIndex);
    const int32_t plainEnd = PlainValue(endIndex);
    const int32_t plainLoopStart = PlainValue(loopStartStep);
    const int32_t plainLoopEnd = PlainValue(loopEndStep);
    // Without voices or state, only plain values are reported.
    if (voices == nullptr || state == nullptr)
    {
        summary[summaryStart] = plainStart;
        summary[summaryEnd] = plainEnd;
        summary[summaryLoopStart] = plainLoopStart;
        summary[summaryLoopEnd] = plainLoopEnd;
        return summary;
    }

    // Values that follow a per-voice source of the engine itself say nothing about the range a
    // user sees; the plain value stands for them.
    const bool startFollowsVoice =
        startIndex.HasModulationFromSourceRanges() || endIndex.HasModulationFromSourceRanges();
    // The start is reported as the plain value when either the start or the end follows such a
    // source, since the effective start is clamped by the end. Likewise for the loop start and the
    // loop end.
    const bool endFollowsVoice = endIndex.HasModulationFromSourceRanges();
    const bool loopStartFollowsVoice =
        loopStartStep.HasModulationFromSourceRanges() || loopEndStep.HasModulationFromSourceRanges();
    const bool loopEndFollowsVoice = loopEndStep.HasModulationFromSourceRanges();
    // Effective values are those of voice lane 0.
    summary[summaryStart] = startFollowsVoice ? plainStart : GetStartStep(voices, 0, *state, nullptr, true);
    summary[summaryEnd] = endFollowsVoice ? plainEnd : GetEndStep(voices, 0);
    summary[summaryLoopStart] = loopStartFollowsVoice ? plainLoopStart : GetLoopStartStep(voices, 0);
    summary[summaryLoopEnd] = loopEndFollowsVoice ? plainLoopEnd : GetLoopEndStep(voices, 0);
    return summary;
}

float SequenceControl::GetVoiceControlPosition(ServerObject* parameter, const ModulationSourceData* voices,
                                               int32_t lane)
{
    // A fresh state; GetStartStep does not touch it because no row slot is passed.
    RhythmicStepGeneratorSubRateParams noState;
    int32_t effective = 0;
    if (parameter != nullptr && parameter == startStep.get())
        effective = GetStartStep(voices, lane, noState, nullptr, true);
    else if (parameter != nullptr && parameter == endStep.get())
        effective = GetEndStep(voices, lane);
    else if (parameter == &loopStartStep)
        effective = GetLoopStartStep(voices, lane);
    else if (parameter == &loopEndStep)
        effective = GetLoopEndStep(voices, lane);
    else
        return StorableServerObject::GetVoiceControlPosition(parameter, voices, lane);
    // The effective index is converted through the parameter's own descriptor.
    return parameter->GetParameterDescriptor()->ValueToControlPosition(Value(effective));
}

//==============================================================================
void SequenceControl::FitStepIndex(SequenceControlStepIndex& index, Value& proposedValue)
{
    const int32_t value = proposedValue.GetInt();
    // Nothing is fitted while reading, or for -1, which marks an unset index.
    if (reading || value == -1)
        return;

    // A limit counts only when it exists and is set.
    const auto above = [](SequenceControlStepIndex* limit, int32_t v)
    { return limit != nullptr && PlainValue(*limit) != -1 && v > PlainValue(*limit); };
    const auto below = [](SequenceControlStepIndex* limit, int32_t v)
    { return limit != nullptr && PlainValue(*limit) != -1 && v < PlainValue(*limit); };

    int32_t fitted = value;
    // The start is capped at the end and the end raised to the start. Without loopOnly, the loop
    // start is capped at the end. The loop end is capped at the end, then raised to the loop
    // start. For example, with end 7 and loop start 3, a proposed loop end of 9 becomes 7 and one
    // of 1 becomes 3.
    if (&index == startStep.get() && above(endStep.get(), fitted))
        fitted = PlainValue(*endStep);
    else if (&index == endStep.get() && below(startStep.get(), fitted))
        fitted = PlainValue(*startStep);
    else if (&index == &loopStartStep && !loopOnly && above(endStep.get(), fitted))
        fitted = PlainValue(*endStep);
    else if (&index == &loopEndStep)
    {
        if (!loopOnly && above(endStep.get(), fitted))
            fitted = PlainValue(*endStep);
        if (below(&loopStartStep, fitted))
            fitted = PlainValue(loopStartStep);
    }
    // The proposal is replaced only when fitting changed it.
    if (fitted != value)
        proposedValue = Value(fitted);
}

void SequenceControl::PullDownTo(SequenceControlStepIndex& index, int32_t value, ChangeMode changeMode)
{
    const int32_t current = PlainValue(index);
    // Only lowers an index; an unset one is left alone.
    if (current != -1 && current > value)
        index.SetValue(Value(value), changeMode);
}

void SequenceControl::ChildValueChanged(Object* child, ChangeMode changeMode)
{
    // A change of note-on advance or repeat count restarts the note-on-advance record at its next
    // preparation.
    if (child == &noteOnAdvance || child == &loopRepeatCount)
        noteOnAdvanceReset.exchange(1);

    // Reads and direct changes skip the cascade, so stored indexes are restored as they are.
    if (!reading && changeMode != directChangeMode)
    {
        if (child != nullptr && child == endStep.get())
        {
            // A lowered end pulls both loop indexes down to it. For example, end 4 with loop 6..7
            // gives loop 4..4.
            const int32_t end = PlainValue(*endStep);
            PullDownTo(loopStartStep, end, changeMode);
            PullDownTo(loopEndStep, end, changeMode);
        }
        else if (child == &loopStartStep)
        {
            const int32_t loopStart = PlainValue(loopStartStep);
            const int32_t loopEnd = PlainValue(loopEndStep);
            // A loop start moved past the loop end drags the loop end along.
            if (loopEnd != -1 && loopEnd < loopStart)
                loopEndStep.SetValue(Value(loopStart), changeMode);
        }
    }
    StorableServerObject::ChildValueChanged(child, changeMode);
}

//==============================================================================
void SequenceControl::WriteToMessage(ZelmProtocolMessage::SequenceControlParams& message)
{
    (loopOnly ? loopStartStep : *startStep).CopyToIntParameterMessage(*message.mutable_start_step());
    (loopOnly ? loopEndStep : *endStep).CopyToIntParameterMessage(*message.mutable_end_step());
    // With loopOnly, the loop indexes above also fill the start and end fields.
    loopStartStep.CopyToIntParameterMessage(*message.mutable_loop_start_step());
    loopEndStep.CopyToIntParameterMessage(*message.mutable_loop_end_step());
    loopRepeatCount.CopyToIntParameterMessage(*message.mutable_loop_repeat_count());
    loopType.CopyToIntParameterMessage(*message.mutable_loop_type());
    noteOnAdvance.CopyToBoolParameterMessage(*message.mutable_note_on_advance());
    randomization.CopyToBoolParameterMessage(*message.mutable_randomization());
}

void SequenceControl::ReadFromMessage(const ZelmProtocolMessage::SequenceControlParams& message)
{
    // The solo step is not stored; reading clears it.
    soloStepIndex.SetValue(Value(-1), directChangeMode);

    // The four indexes are read as stored; fitting each to the siblings it replaces would bend a
    // stored range by the one it overwrites. The stored loop is fitted into the stored end after.
    reading = true;
    if (!loopOnly)
    {
        endStep->CopyFromIntParameterMessage(message.end_step());
        startStep->CopyFromIntParameterMessage(message.start_step());
    }
    loopEndStep.CopyFromIntParameterMessage(message.loop_end_step());
    loopStartStep.CopyFromIntParameterMessage(message.loop_start_step());
    // The pull-down below uses directChangeMode, so ChildValueChanged still does not cascade after
    // reading is cleared.
    reading = false;
    if (!loopOnly)
    {
        const int32_t end = PlainValue(*endStep);
        // An unset end leaves the stored loop as it is.
        if (end != -1)
        {
            PullDownTo(loopStartStep, end, directChangeMode);
            PullDownTo(loopEndStep, end, directChangeMode);
        }
    }

    loopRepeatCount.CopyFromIntParameterMessage(message.loop_repeat_count());
    loopType.CopyFromIntParameterMessage(message.loop_type());
    noteOnAdvance.CopyFromBoolParameterMessage(message.note_on_advance());
    randomization.CopyFromBoolParameterMessage(message.randomization());
}

} // namespace Corvane
