/*
 * Drives one lane's steps for a voice through its bound sequence control. ChooseStep picks a
 * note's first step once per note, taking the start, the step probability and the solo index into
 * account. FindPlayableStep and AdvanceVoice move the voice's record onward. SetStepForVoice and
 * ResetVoiceToStart place it directly. Each operation works on the sequence record that the
 * voice's running state keeps for the control's lane index. Each does nothing, or returns 0, while
 * no control is bound.
 */
#include "SubRate/Components/RhythmicStepGenerator/SequenceControlledStepList.h"

#include "SubRate/Components/RhythmicStepGenerator/Steps/RhythmicStepGeneratorStepBase.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControl.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceRandom.h"

#include <algorithm>

namespace Corvane
{

namespace
{

// Upper bound on the advances FindPlayableStep tries while searching for a step that passes its
// probability draw.
constexpr int32_t playableAttempts = 3;

} // namespace

int32_t SequenceControlledStepList::GetNumSteps()
{
    ServerObject* list = GetStepListObject();
    return list != nullptr ? list->GetNumChildren() : 0;
}

int32_t SequenceControlledStepList::GetStepProbability(int32_t step, const ModulationSourceData* voices,
                                                       int32_t lane)
{
    ServerObject* list = GetStepListObject();
    // A missing list, an out-of-range step, or a child that is not a step object counts as always
    // playing (100).
    if (list == nullptr || step < 0 || step >= list->GetNumChildren())
        return 100;
    auto* stepObject = dynamic_cast<RhythmicStepGeneratorStepBase*>(list->GetChild(step));
    return stepObject != nullptr ? stepObject->GetProbability(voices, lane) : 100;
}

int32_t SequenceControlledStepList::ChooseStep(const ModulationSourceData* voices, int32_t lane,
                                               RhythmicStepGeneratorSubRateParams& state)
{
    if (sequenceControl == nullptr)
        return 0;
    SequenceControl& control = *sequenceControl;
    SequenceRecord& record = state.GetSequence(control.GetLaneIndex());
    // The chosen flag makes repeated calls within one note return the stored step, without drawing
    // again or moving the record.
    if (record.chosen)
        return record.position;

    // The repeat count is loaded first. The record's permutation row is passed as the row slot, so
    // the start comes back mapped through the voice's random order.
    record.loopsLeft = control.GetLoopCount(voices, lane);
    int32_t unmappedStart = 0;
    int32_t end = 0;
    const int32_t start =
        control.GetStartStep(voices, lane, state, &record.permutationRow, false, &unmappedStart, &end);
    // With no steps the start is returned but the record is not marked chosen, so a later call
    // chooses again.
    if (GetNumSteps() == 0)
        return start;

    int32_t position = unmappedStart;
    int32_t result = start;
    const int32_t draw = DrawProbability(state.GetRandom());
    // One draw decides the start. On failure the record is rewound to the unmapped start, outside
    // the loop and running, so the search advances from this note's start.
    if (!PassesProbability(GetStepProbability(start, voices, lane), draw))
    {
        // The search walks on from the start of this note.
        record.position = unmappedStart;
        record.inLoop = false;
        record.running = true;
        result = FindPlayableStep(voices, lane, state);
        position = result;
    }
    // A set solo index overrides both the start and the probability search. The draw above has
    // still been taken from the random state.
    if (const int32_t solo = control.GetSoloStep(); control.GetSoloStepIndexParameter().GetIntValue() != -1)
    {
        position = solo;
        result = solo;
    }

    record.position = position;
    record.inLoop = false;
    // The record keeps running unless it sits on the end with no repeats left. For example, start
    // 0, end 0 and a loop count of 0 give a stopped record.
    record.running = position != end || record.loopsLeft != 0;
    record.chosen = true;
    return result;
}

int32_t SequenceControlledStepList::FindPlayableStep(const ModulationSourceData* voices, int32_t lane,
                                                     RhythmicStepGeneratorSubRateParams& state)
{
    if (sequenceControl == nullptr)
        return 0;
    SequenceControl& control = *sequenceControl;
    SequenceRecord& record = state.GetSequence(control.GetLaneIndex());
    if (control.GetSoloStepIndexParameter().GetIntValue() != -1)
    {
        record.position = control.GetSoloStep();
        return record.position;
    }

    int32_t step = 0;
    for (int32_t attempt = 0; attempt < playableAttempts; ++attempt)
    {
        step = control.AdvanceStep(voices, lane, state, record, &record.permutationRow);
        const int32_t probability = GetStepProbability(step, voices, lane);
        // A zero-probability step still uses up one of the attempts.
        if (probability == 0)
            continue; // never plays: no draw spent on it
        if (PassesProbability(probability, DrawProbability(state.GetRandom())))
            return step;
    }
    // When every attempt fails, the last step reached is returned even though it failed its draw.
    return step;
}

void SequenceControlledStepList::SetStepForVoice(const ModulationSourceData*, int32_t,
                                                 RhythmicStepGeneratorSubRateParams& state, int32_t step)
{
    if (sequenceControl == nullptr || GetNumSteps() == 0)
        return;
    SequenceRecord& record = state.GetSequence(sequenceControl->GetLaneIndex());
    const int32_t last = sequenceControl->GetLastStepIndex();
    // Steps past the last index are clamped to it, and landing on the last index stops the record.
    // Lower steps leave the running flag as it was.
    record.position = std::min(step, last);
    if (record.position == last)
        record.running = false;
}

void SequenceControlledStepList::ResetVoiceToStart(const ModulationSourceData* voices, int32_t lane,
                                                   RhythmicStepGeneratorSubRateParams& state)
{
    if (sequenceControl == nullptr)
        return;
    SequenceRecord& record = state.GetSequence(sequenceControl->GetLaneIndex());
    // No row slot is passed, so the stored position is the start without random-order mapping. The
    // chosen, running and inLoop flags keep their values.
    record.position = sequenceControl->GetStartStep(voices, lane, state, nullptr, false);
    record.loopsLeft = sequenceControl->GetLoopCount(voices, lane);
}

int32_t SequenceControlledStepList::AdvanceVoice(const ModulationSourceData* voices, int32_t lane,
                                                 RhythmicStepGeneratorSubRateParams& state)
{
    if (sequenceControl == nullptr)
        return 0;
    SequenceRecord& record = state.GetSequence(sequenceControl->GetLaneIndex());
    return sequenceControl->AdvanceStep(voices, lane, state, record, &record.permutationRow);
}

} // namespace Corvane
