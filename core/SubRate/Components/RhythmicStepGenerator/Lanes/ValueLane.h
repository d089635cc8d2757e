#pragma once

#include "Object/Storable/StorableServerObject.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/RhythmicStepGeneratorStepList.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneBase.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorSubRateParams.h"

#include <cstdint>
#include <string>

namespace Corvane
{

/** A value lane that turns the step at each voice's position into a value of the voice and keeps
    what it needs between blocks in the two words of its own sequence record (LaneRecordWords). It
    stores itself as Message; StepList is its RhythmicStepGeneratorStepList. The shape lane and the
    step-sequence lane are built on it.
*/
template <typename StepList, typename Message>
class ValueLane
    : public StorableServerObject<Message, RhythmicStepGeneratorLaneWithStepList<StepList, Message>, false>
{
    using Base =
        StorableServerObject<Message, RhythmicStepGeneratorLaneWithStepList<StepList, Message>, false>;

public:
    using Step = typename StepList::StepType;

    /** lanePrefix: what GetLaneName gives, "Shape Lane ". */
    ValueLane(const char* name, const char* lanePrefix, int32_t laneIndex, bool loopOnly)
        : Base(name, laneIndex, loopOnly)
        , prefix(lanePrefix)
    {
    }

    std::string GetLaneName() override { return prefix; }

    Step* GetStep(int32_t index) { return this->stepList.GetStep(index); }

protected:
    /** The step at the voice's position, through the control's random order; null without one. */
    Step* GetVoiceStep(const ModulationSourceData* voices, int32_t lane,
                       RhythmicStepGeneratorSubRateParams& state)
    {
        return this->stepList.GetStep(this->GetVoiceStepIndex(voices, lane, state));
    }

    /** The voice's sequence record of this lane, whose two words hold the lane's values. */
    SequenceRecord& GetLaneRecord(RhythmicStepGeneratorSubRateParams& state)
    {
        return state.GetSequence(this->GetSequenceControl().GetLaneIndex());
    }

private:
    const char* prefix;
};

} // namespace Corvane
