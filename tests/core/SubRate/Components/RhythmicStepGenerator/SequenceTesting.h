#pragma once

// A lane with a list of timing steps, a voice's running state with its own row pool, and the
// sequence control's settings as one line per case.

#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneBase.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControl.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceRowPool.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingStepList.h"

#include <vector>

namespace SequenceTesting
{

using namespace Corvane;

class StepLane : public RhythmicStepGeneratorLaneWithStepList<TimingStepList, ZelmProtocolMessage::TimingLane>
{
public:
    explicit StepLane(int32_t numSteps = 0, bool loopOnly = false)
        : RhythmicStepGeneratorLaneWithStepList("Lane", SequenceControl::timingLaneIndex, loopOnly)
    {
        if (numSteps > 0)
            stepList.CreateChild(-1, numSteps, ServerObject::directChangeMode);
    }

    TimingStep& Step(int32_t index) { return *static_cast<TimingStep*>(stepList.GetChild(index)); }
};

/** The settings of a sequence control; -1 leaves the plain index as it is. */
struct Settings
{
    int32_t start = 0;
    int32_t end = -1;
    int32_t loopStart = -1;
    int32_t loopEnd = -1;
    int32_t repeats = 0;
    int32_t loopType = SequenceControl::forward;
    bool noteOnAdvance = false;
    bool randomization = false;
    int32_t solo = -1;
};

inline void Apply(SequenceControl& control, const Settings& s)
{
    constexpr ChangeMode mode = ServerObject::directChangeMode;
    // End first and loop end before loop start, so that no value is fitted to a stale sibling.
    if (s.end >= 0)
        control.GetEndStepParameter()->SetValue(Value(s.end), mode);
    if (control.GetStartStepParameter() != nullptr)
        control.GetStartStepParameter()->SetValue(Value(s.start), mode);
    control.GetLoopStartStepParameter().SetValue(Value(0), mode);
    if (s.loopEnd >= 0)
        control.GetLoopEndStepParameter().SetValue(Value(s.loopEnd), mode);
    if (s.loopStart >= 0)
        control.GetLoopStartStepParameter().SetValue(Value(s.loopStart), mode);
    control.GetLoopRepeatCountParameter().SetValue(Value(s.repeats), mode);
    control.GetLoopTypeParameter().SetValue(Value(s.loopType), mode);
    control.GetNoteOnAdvanceParameter().SetValue(Value(s.noteOnAdvance ? 1 : 0), mode);
    control.GetRandomizationParameter().SetValue(Value(s.randomization ? 1 : 0), mode);
    control.GetSoloStepIndexParameter().SetValue(Value(s.solo), mode);
}

/** One voice's running state, with a pool of its own and a fixed seed. */
struct SequenceVoice
{
    explicit SequenceVoice(uint32_t seed = 12345u, int32_t poolRows = 16)
        : pool(poolRows)
    {
        state.Reset(&pool);
        state.laneSeeds = {seed, seed + 1, seed + 2, seed + 3};
    }

    /** A new note: the record is chosen again. */
    void NewNote(int32_t laneIndex = SequenceControl::timingLaneIndex)
    {
        state.GetSequence(laneIndex).chosen = false;
    }

    SequenceRowPool pool;
    RhythmicStepGeneratorSubRateParams state;
};

/** The chosen step and then the steps of count - 1 advances. */
inline std::vector<int32_t> Play(StepLane& lane, SequenceVoice& voice, int32_t count)
{
    std::vector<int32_t> steps;
    SequenceControlledStepList& list = *lane.GetStepList();
    steps.push_back(list.ChooseStep(nullptr, 0, voice.state));
    while (static_cast<int32_t>(steps.size()) < count)
        steps.push_back(list.AdvanceVoice(nullptr, 0, voice.state));
    return steps;
}

} // namespace SequenceTesting
