#pragma once

// A timing lane of a generator whose hooks the test sets and counts, one voice's running state with
// the two clock records, and a block loop that moves the clock before each block.

#include "ModulationDataTesting.h"
#include "ObjectValueTesting.h"
#include "ParameterTesting.h"
#include "SequenceTesting.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorMasterControl.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"

#include <cmath>
#include <vector>

namespace TimingLaneTesting
{

using namespace Corvane;
using ObjectTesting::Set;
using State = RhythmicStepGeneratorSubRateParams;

class TestGenerator : public RhythmicStepGenerator
{
public:
    TestGenerator()
        : RhythmicStepGenerator("Generator", 1, true, ModulationDataTesting::TriggerDescriptors())
    {
    }

    std::string GetTypeName() override { return "Test Generator"; }
    int32_t GetDataType() override { return 10; }
    int32_t GetGeneratorKind() override { return 2; }

    RhythmicStepGeneratorMasterControl* GetMasterControl() override { return &master; }
    bool IsUsingMaster() override { return useMaster; }
    bool IsNoteReleased(State&) override { return released; }
    int32_t GetGateLength(const ModulationSourceData*, int32_t, State&) override { return gateLength; }
    void NotifyGateEnd(const ModulationSourceData*, int32_t, State&) override { ++gateEnds; }
    void NotifyStepAdvanced(const ModulationSourceData*, int32_t, State&) override { ++stepAdvances; }

    /** As the generator restarts its lanes: the timing lane starts the voice again at its step. */
    void RestartFromMaster(const ModulationSourceData* voices, int32_t lane, State& state) override
    {
        ++restarts;
        state.timing.stepRemaining = 0.0;
        state.GetTimingRecord().chosen = false;
        timingLane->GetStepList()->GetCurrentStep(voices, lane, state);
        timingLane->StartVoice(voices, lane, state, true);
    }

    RhythmicStepGeneratorMasterControl master{"Master Control", false};
    TimingLane* timingLane = nullptr;
    bool useMaster = false;
    bool released = false;
    int32_t gateLength = 100;
    int gateEnds = 0;
    int stepAdvances = 0;
    int restarts = 0;
};

/** A lane of steps of one duration, XFade Type off unless a test sets it, one voice. */
struct TimingFixture : ParameterTesting::ParameterFixture
{
    explicit TimingFixture(int32_t numSteps = 4, int32_t mode = TimingLane::timeMode)
    {
        performance.AddChild(&lane);
        generator.timingLane = &lane;
        Set(lane.GetModeParameter(), mode);
        Set(lane.GetXFadeTypeParameter(), TimingLane::xfadeOff);
        lane.GetSteps().CreateChild(-1, numSteps, ServerObject::directChangeMode);
        SequenceTesting::Apply(lane.GetSequenceControl(), {0, numSteps - 1, 0, numSteps - 1});
        for (int32_t i = 0; i < numSteps; ++i)
            Set(lane.GetStep(i)->GetDurationTimeParameter(), 10);
        clocks[0].clocksPerBlockValue = 1.0;
        clocks[0].clocksPerBlock = int64_t{1} << 32;
    }

    void Start(uint32_t seed = 99u)
    {
        state.Reset(&pool);
        state.laneSeeds = {seed, seed + 1, seed + 2, seed + 3};
        state.tempoClocks = &clocks;
        lane.InitialiseVoiceSequence(nullptr, 0, state);
        lane.StartVoice(nullptr, 0, state, false);
        state.started = true;
    }

    /** One block: the clock moves on, then the lane runs. */
    void Block()
    {
        clocks[0].position += clocks[0].clocksPerBlock;
        lane.ProcessBlock(nullptr, 0, state);
    }

    /** The playing step after each of count blocks. */
    std::vector<int32_t> Play(int32_t count)
    {
        std::vector<int32_t> steps;
        for (int32_t i = 0; i < count; ++i)
        {
            Block();
            steps.push_back(state.timing.playingStep);
        }
        return steps;
    }

    /** The blocks (counted from 1) at which the playing step changed. */
    std::vector<int32_t> StepChanges(int32_t count)
    {
        std::vector<int32_t> changes;
        int32_t playing = state.timing.playingStep;
        for (int32_t i = 1; i <= count; ++i)
        {
            const int32_t before = state.stepCounter;
            Block();
            if (state.stepCounter != before || state.timing.playingStep != playing)
                changes.push_back(i);
            playing = state.timing.playingStep;
        }
        return changes;
    }

    TestGenerator generator;
    TimingLane lane{"Timing Lane", &generator, false};
    SequenceRowPool pool{16};
    State state;
    std::array<State::TempoClock, 2> clocks{};
};

} // namespace TimingLaneTesting
