/*
 * Lets a wave sequence stand as a velocity layer. Sample-start work goes to the sequencer, or, for
 * release and detach, to every step of its sample lane at that step's own start offset and reverse
 * setting. Only the sequencer is written and read, in the message's wave-sequencer field.
 */
#include "Bank/PCM/WaveSequenceVelocityZone.h"

#include "SubRate/Components/RhythmicStepGenerator/Lanes/WQ6Lane.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/WQ6Step.h"

namespace Corvane
{

WaveSequenceVelocityZone::WaveSequenceVelocityZone(const char* name, int32_t layerIndex)
    : StorableServerObject(name)
    , sequencer(name, layerIndex)
{
    // The sequencer becomes a child, so its parameters sit under the zone.
    AddChild(&sequencer);
}

WaveSequenceVelocityZone::~WaveSequenceVelocityZone() = default;

std::string WaveSequenceVelocityZone::GetNamePrefix()
{
    return "Wave Sequence Zone ";
}

bool WaveSequenceVelocityZone::HasReverseSample()
{
    return sequencer.AnyStepHasReverseSample();
}

bool WaveSequenceVelocityZone::NeedsSampleStarts()
{
    return sequencer.AnyStepNeedsSampleStarts();
}

void WaveSequenceVelocityZone::AcquireSampleStarts(PoolObject::LoadStatusListener* owner, bool force)
{
    // Forced, the owner is not passed on: reloading every multisample takes the place of
    // acquiring.
    if (force)
        sequencer.ReloadAllMultiSamples();
    else
        sequencer.AcquireAllSampleStarts(owner);
}

void WaveSequenceVelocityZone::ReleaseSampleStarts()
{
    ForEachStep([](WQ6Step& step, int32_t startOffset, bool reverse)
                { step.ReleaseSampleStarts(startOffset, reverse, false); });
}

void WaveSequenceVelocityZone::DetachMultiSamples()
{
    ForEachStep([](WQ6Step& step, int32_t startOffset, bool reverse)
                { step.DetachMultiSample(startOffset, reverse, false); });
}

void WaveSequenceVelocityZone::ForEachStep(const std::function<void(WQ6Step&, int32_t, bool)>& visit)
{
    // Each step acquired at its own start offset and reverse setting, and gives back those caches.
    WQ6Lane* lane = sequencer.GetSampleLane();
    // With no sample lane the count is 0, and a null step is skipped, so both callers then do
    // nothing.
    const int32_t count = lane != nullptr ? lane->GetNumSteps() : 0;
    for (int32_t i = 0; i < count; ++i)
        if (WQ6Step* step = lane->GetStep(i))
            visit(*step, step->GetStartOffset().GetValue().GetInt(),
                  step->GetReverseOneShot().GetValue().GetInt() != 0);
}

void WaveSequenceVelocityZone::WriteToMessage(ZelmProtocolMessage::MultiSampleSet_VelocityZone& message)
{
    sequencer.WriteToMessage(*message.mutable_wave_sequencer());
}

void WaveSequenceVelocityZone::ReadFromMessage(
    const ZelmProtocolMessage::MultiSampleSet_VelocityZone& message)
{
    // Without the field, the default instance resets the sequence instead of leaving the previous
    // one in place.
    sequencer.ReadFromMessage(message.has_wave_sequencer()
                                  ? message.wave_sequencer()
                                  : ZelmProtocolMessage::WaveSequencer::default_instance());
}

} // namespace Corvane
