/*
 * A dynamically sized object group that is also a sequence-controlled step list, so the group's
 * generic child handling builds the lane's steps through CreateNewChild, which hands each step the
 * lane and, for a timing lane, its step times, mode and crossfade.
 */
#pragma once

#include "Object/DynamicSizeObjectGroup.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControlledStepList.h"
#include "SubRate/Components/RhythmicStepGenerator/TimingStep.h"

namespace Corvane
{

class RhythmicStepGeneratorLaneBase;

/** The timing lane's list of steps: at most 64 timing steps, named by their index. */
class TimingStepList : public DynamicSizeObjectGroupBase, public SequenceControlledStepList
{
public:
    explicit TimingStepList(RhythmicStepGeneratorLaneBase* owningLane);
    ~TimingStepList() override;

    const char* GetChildStorageTypeName() override;
    int32_t GetMaxNumChildren() override;
    ServerObject* CreateNewChild(int32_t index) override;
    ServerObject* GetStepListObject() override { return this; }

    RhythmicStepGeneratorLaneBase* GetLane() const { return lane; }

    static constexpr int32_t maxSteps = 64;

private:
    // Not owned; it may be any lane kind, and a cast at child creation decides what the steps get.
    RhythmicStepGeneratorLaneBase* lane;
};

} // namespace Corvane
