#pragma once

// A lane list that offers every kind, under a performance, with a double of the voices' sound
// sources and one voice; slots of a kind in one line.

#include "ObjectValueTesting.h"
#include "ParameterTesting.h"
#include "SequenceTesting.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/DynamicRhythmicStepGeneratorLane.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/RhythmicStepGeneratorLaneList.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/WQ6SoundSource.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/WQ6SoundSources.h"

#include <stdexcept>

namespace LaneTesting
{

using namespace Corvane;
using ObjectTesting::Set;

/** A sound source that keeps what the lanes last asked of it and counts the starts. */
class RecordingSoundSource : public WQ6SoundSource
{
public:
    void SetLevel(float newLevel) override { level = newLevel; }
    void SetStartMarker(int32_t marker) override { startMarker = marker; }
    void PrepareMultiSample(const Poco::UUID& multiSample, float trimGain) override
    {
        prepared = multiSample;
        preparedTrim = trimGain;
        ++prepares;
    }
    void SetStepSoundParams(const WQ6StepSoundParams& newParams) override
    {
        params = newParams;
        ++paramsSet;
    }
    void StartStepSample(int32_t pitch) override
    {
        startedPitch = pitch;
        ++starts;
    }
    void Release() override { ++releases; }
    void SetGate(float newGate) override { gate = newGate; }

    /** Whether any lane touched the source. */
    bool Untouched() const
    {
        return level < 0.0f && startMarker == 0 && prepares == 0 && paramsSet == 0 && starts == 0 &&
               releases == 0 && gate == 1.0f;
    }

    float level = -1.0f;
    int32_t startMarker = 0;
    Poco::UUID prepared;
    float preparedTrim = -1.0f;
    int prepares = 0;
    WQ6StepSoundParams params;
    int paramsSet = 0;
    int32_t startedPitch = 0;
    int starts = 0;
    int releases = 0;
    float gate = 1.0f;
};

class SoundSourcesDouble : public WQ6SoundSources
{
public:
    WQ6SoundSource* GetSoundSource(const ModulationSourceData*, int32_t, bool isCurrent) override
    {
        return isCurrent ? &current : &previous;
    }

    RecordingSoundSource current;
    RecordingSoundSource previous;
};

struct LaneFixture : ParameterTesting::ParameterFixture
{
    /** maxPerType: how many slots of each kind 1 to 13 the list offers. */
    explicit LaneFixture(int32_t maxPerType = 1)
    {
        performance.AddChild(&list);
        for (int32_t type = 1; type < RhythmicStepGeneratorLaneList::numLaneTypes; ++type)
            list.SetMaxLaneCount(type, maxPerType);
        list.SetSoundSources(&sources);
    }

    /** Appends a slot and gives it the kind. */
    DynamicRhythmicStepGeneratorLane& AddSlot(int32_t type)
    {
        if (list.CreateChild(-1, 1, ServerObject::directChangeMode) != 1)
            throw std::runtime_error("no slot created");
        DynamicRhythmicStepGeneratorLane& slot = *list.GetSlot(list.GetNumChildren() - 1);
        SetType(slot, type);
        return slot;
    }

    static void SetType(DynamicRhythmicStepGeneratorLane& slot, int32_t type)
    {
        slot.GetTypeParameter().SetValue(Value(type), ServerObject::directChangeMode);
    }

    RhythmicStepGeneratorLaneList list{false};
    SoundSourcesDouble sources;
    SequenceTesting::SequenceVoice voice;
};

} // namespace LaneTesting
