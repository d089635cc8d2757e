#pragma once

#include "Object/DynamicSizeObjectGroup.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControlledStepList.h"

namespace Corvane
{

class RhythmicStepGeneratorLaneBase;

/** One step of a timing lane; it belongs to the lane that owns its list. Its parameters and
    stored form (the message TimingStep) come with the timing lane's model.
*/
class TimingStep : public ServerObject
{
public:
    TimingStep(RhythmicStepGeneratorLaneBase* owningLane, const char* name);
    ~TimingStep() override;

    RhythmicStepGeneratorLaneBase* GetLane() const { return lane; }

    /** The storage type name of timing steps. */
    static const char* GetTimingStepTypeName();

private:
    RhythmicStepGeneratorLaneBase* lane;
};

//==============================================================================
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
    RhythmicStepGeneratorLaneBase* lane;
};

} // namespace Corvane
