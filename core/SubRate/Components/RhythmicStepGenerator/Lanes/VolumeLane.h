#pragma once

#include "Object/StorableServerObject.h"
#include "Parameter/IntParameter.h"
#include "SubRate/Components/RhythmicStepGenerator/Lanes/RhythmicStepGeneratorStepList.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorLaneBase.h"

namespace Corvane
{

using VolumeLaneBase = RhythmicStepGeneratorLaneWithStepList<VolumeStepList, ZelmProtocolMessage::VolumeLane>;

/** The value lane that sets the level of each step.

    A stand-in: it holds and stores its steps and "Use Shape", so that a lane slot of the volume
    kind keeps what it reads; applying the levels to the voices comes with the wave sequencer's
    voices. The lane slots also give it to the kinds that hold no lane of their own.
*/
class VolumeLane : public StorableServerObject<ZelmProtocolMessage::VolumeLane, VolumeLaneBase, false>
{
public:
    VolumeLane(int32_t laneIndex, bool loopOnly);
    ~VolumeLane() override;

    /** "Volume Lane " */
    std::string GetLaneName() override;

    void WriteToMessage(ZelmProtocolMessage::VolumeLane& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::VolumeLane& message) override;

    BoolParameter& GetUseShapeParameter() { return useShape; }
    VolumeStep* GetStep(int32_t index) { return stepList.GetStep(index); }

private:
    BoolParameter useShape;
};

} // namespace Corvane
