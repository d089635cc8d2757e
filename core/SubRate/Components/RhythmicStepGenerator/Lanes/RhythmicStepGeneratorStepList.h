#pragma once

#include "Object/DynamicSizeObjectGroup.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControlledStepList.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/PitchSequencerStep.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/PitchStep.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/PulseWidthStep.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/ShapeStep.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/StepSeqStep.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/VectorEGStep.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/VolumeStep.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/WQ6Step.h"

namespace Corvane
{

class RhythmicStepGeneratorLaneBase;

/** A value lane's list of steps: at most 64 steps of one kind, named by their index, which the
    lane's sequence control walks through per voice.

    Step is the step class and StepMessage the message it stores itself as; the list reports that
    message's name as the storage type of its children.
*/
template <typename Step, typename StepMessage>
class RhythmicStepGeneratorStepList : public DynamicSizeObjectGroup<Step, 64>,
                                      public SequenceControlledStepList
{
public:
    using StepType = Step;

    static constexpr int32_t maxSteps = 64;

    /** Lanes build their list with themselves as its owner. */
    explicit RhythmicStepGeneratorStepList(RhythmicStepGeneratorLaneBase* owningLane)
        : DynamicSizeObjectGroup<Step, maxSteps>("Step List")
        , lane(owningLane)
    {
    }

    const char* GetChildStorageTypeName() override { return StepMessage::descriptor()->name().c_str(); }
    ServerObject* GetStepListObject() override { return this; }

    /** The step at the index; null outside the list. */
    Step* GetStep(int32_t index)
    {
        if (index < 0 || index >= this->GetNumChildren())
            return nullptr;
        return static_cast<Step*>(this->GetChild(index));
    }

    RhythmicStepGeneratorLaneBase* GetLane() const { return lane; }

private:
    RhythmicStepGeneratorLaneBase* lane;
};

using WQ6StepList = RhythmicStepGeneratorStepList<WQ6Step, ZelmProtocolMessage::WQ6Step>;
using PulseWidthStepList = RhythmicStepGeneratorStepList<PulseWidthStep, ZelmProtocolMessage::PulseWidthStep>;
using PitchStepList = RhythmicStepGeneratorStepList<PitchStep, ZelmProtocolMessage::PitchStep>;
using PitchSequencerStepList =
    RhythmicStepGeneratorStepList<PitchSequencerStep, ZelmProtocolMessage::PitchSequencerStep>;
using StepSeqStepList = RhythmicStepGeneratorStepList<StepSeqStep, ZelmProtocolMessage::StepSeqStep>;
using ShapeStepList = RhythmicStepGeneratorStepList<ShapeStep, ZelmProtocolMessage::ShapeStep>;
using VectorEGStepList = RhythmicStepGeneratorStepList<VectorEGStep, ZelmProtocolMessage::VectorEGStep>;
using VolumeStepList = RhythmicStepGeneratorStepList<VolumeStep, ZelmProtocolMessage::VolumeStep>;

} // namespace Corvane
