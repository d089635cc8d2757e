#pragma once

// The value lanes' side of a voice: a double of the voice targets that records what the lanes
// write, and a lane list fixture with a timing lane (step 1 a rest), a triggered voice and four
// voices whose notes the test sets.

#include "LaneTesting.h"
#include "ModulationDataTesting.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/FixedModulationBlock.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/ValueLaneVoiceTargets.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingLane.h"

#include <cmath>

namespace LaneTesting
{

class RecordingVoiceTargets : public ValueLaneVoiceTargets
{
public:
    void SetSourcePitch(const ModulationSourceData*, int32_t, float semitones) override
    {
        sourcePitch = semitones;
        ++sourcePitchWrites;
    }
    void SetVoicePitch(const ModulationSourceData*, int32_t, float semitones) override
    {
        voicePitch = semitones;
        ++voicePitchWrites;
    }
    FixedModulationBlock* GetFixedModulationBlock(const ModulationSourceData*, int32_t) override
    {
        return hasBlock ? &block : nullptr;
    }
    int32_t GetVectorController(const ModulationSourceData*, int32_t, bool y) override
    {
        return y ? vectorY : vectorX;
    }
    float* GetVolumeLaneGain(const ModulationSourceData*, int32_t) override
    {
        return hasValueBlock ? &volumeGain : nullptr;
    }

    float sourcePitch = -999.0f;
    int sourcePitchWrites = 0;
    float voicePitch = -999.0f;
    int voicePitchWrites = 0;
    bool hasBlock = true;
    FixedModulationBlock block;
    int32_t vectorX = 64;
    int32_t vectorY = 64;
    bool hasValueBlock = true;
    float volumeGain = -1.0f;
};

struct ValueLaneFixture : LaneFixture
{
    using State = RhythmicStepGeneratorSubRateParams;

    ValueLaneFixture()
    {
        performance.AddChild(&timing);
        timing.GetSteps().CreateChild(-1, 2, ServerObject::directChangeMode);
        Set(timing.GetStep(1)->GetStepTypeParameter(), TimingStep::rest);
        list.SetTimingLane(&timing);
        list.SetVoiceTargets(&targets);
        state.trigger.triggered = {-1, -1, -1, -1};
    }

    /** A slot of the kind, its lane as its class. */
    template <typename Lane> Lane& Add(int32_t type) { return dynamic_cast<Lane&>(*AddSlot(type).GetLane()); }

    /** Gives the lane count steps, all of them in its range. */
    template <typename Lane> static void Steps(Lane& lane, int32_t count)
    {
        lane.GetSteps().CreateChild(-1, count - lane.GetNumSteps(), ServerObject::directChangeMode);
        SequenceTesting::Apply(lane.GetSequenceControl(), {0, count - 1, 0, count - 1});
    }

    /** Puts the voice at a step of the lane. */
    void At(RhythmicStepGeneratorLaneBase& lane, int32_t step)
    {
        state.GetSequence(lane.GetSequenceControl().GetLaneIndex()).position = step;
    }

    void Resting(bool rest) { state.timing.playingStep = rest ? 1 : 0; }
    void Progress(float progress) { state.timing.stepProgress = progress; }

    TimingLane timing{"Timing Lane", nullptr, false};
    RecordingVoiceTargets targets;
    ModulationDataTesting::FakeVoices voices;
    State& state = voice.state;
};

/** The first number that the state's random lanes give, as the generator draws it. */
inline float FirstDraw(uint32_t seed)
{
    const uint32_t next = seed * 196314165u + 907633515u;
    return static_cast<float>(static_cast<int32_t>(next)) / 2147483648.0f;
}

} // namespace LaneTesting
