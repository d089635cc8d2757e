#include "SubRate/Components/RhythmicStepGenerator/Lanes/VolumeLane.h"

#include "Parameter/Static/SharedDescriptors.h"

namespace Corvane
{

VolumeLane::VolumeLane(int32_t laneIndex, bool loopOnly)
    : StorableServerObject("Volume Lane", laneIndex, loopOnly)
{
    AddParameter(useShape, "Use Shape", &SharedDescriptors::Get().boolFixed, Value(0));
}

VolumeLane::~VolumeLane() = default;

std::string VolumeLane::GetLaneName()
{
    return "Volume Lane ";
}

void VolumeLane::WriteToMessage(ZelmProtocolMessage::VolumeLane& message)
{
    WriteSteps(*message.mutable_steps());
    useShape.CopyToBoolParameterMessage(*message.mutable_use_shape());
}

void VolumeLane::ReadFromMessage(const ZelmProtocolMessage::VolumeLane& message)
{
    useShape.CopyFromBoolParameterMessage(message.use_shape());
    ReadSteps(message.steps());
}

} // namespace Corvane
