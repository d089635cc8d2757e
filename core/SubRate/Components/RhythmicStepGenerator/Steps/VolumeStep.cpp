/*
 * Builds a volume step with one decibel parameter starting at 0. It stores that parameter and the
 * probability in the step's message and turns the level into a linear gain for one voice lane.
 */
#include "SubRate/Components/RhythmicStepGenerator/Steps/VolumeStep.h"

#include "Parameter/Static/StepDescriptors.h"

namespace Corvane
{

VolumeStep::VolumeStep(const char* name)
    : StorableServerObject(name)
{
    AddParameter(volume, "Volume", &StepDescriptors::Get().stepVolume, Value(0));
}

VolumeStep::~VolumeStep() = default;

float VolumeStep::GetGain(const ModulationSourceData* voices, int32_t lane)
{
    // Converts the parameter for all lanes of the voices at once, modulation included, and returns
    // only the entry for the requested lane.
    const FloatLanes gains =
        MinusInfinityGainDecibelParameterDescriptor::ParameterToLinearGainPerVoice(volume, voices);
    return gains[LaneIndex(lane)];
}

void VolumeStep::WriteToMessage(ZelmProtocolMessage::VolumeStep& message)
{
    volume.CopyToFloatParameterMessage(*message.mutable_volume_db());
    probability.CopyToFloatParameterMessage(*message.mutable_probability_unsigned_percent());
}

void VolumeStep::ReadFromMessage(const ZelmProtocolMessage::VolumeStep& message)
{
    volume.CopyFromFloatParameterMessage(message.volume_db());
    ReadProbability(message.has_probability_unsigned_percent(), message.probability_unsigned_percent());
}

} // namespace Corvane
