#pragma once

#include "Bank/PCM/MultiSampleSetVelocityZoneBase.h"
#include "Object/Storable/StorableServerObject.h"
#include "SubRate/Components/WaveSequencer/WQ6WaveSequencer.h"

#include <functional>

namespace Corvane
{

/** A velocity layer that plays a wave sequence. Its sample work goes to the steps of the sequence's
    sample lane; it stores the sequence only, so its level, detune and velocity range are not kept.
*/
class WaveSequenceVelocityZone : public StorableServerObject<ZelmProtocolMessage::MultiSampleSet_VelocityZone,
                                                             MultiSampleSetVelocityZoneBase, false>
{
public:
    /** The sequence is named as a modulation source after the zone, with the layer's index. */
    WaveSequenceVelocityZone(const char* name, int32_t layerIndex);
    ~WaveSequenceVelocityZone() override;

    std::string GetNamePrefix() override;
    bool HasReverseSample() override;
    bool NeedsSampleStarts() override;
    WaveSequenceVelocityZone* AsWaveSequence() override { return this; }

    /** Forced, every step resolves its multisample anew; else every step acquires for the owner. */
    void AcquireSampleStarts(PoolObject::LoadStatusListener* owner, bool force) override;
    /** Every step of the sample lane gives back one acquisition at its own start offset and reverse
        setting.
    */
    void ReleaseSampleStarts() override;

    /** Every step of the sample lane detaches its multisample, giving back the starts it holds at
        its own start offset and reverse setting.
    */
    void DetachMultiSamples() override;

    void WriteToMessage(ZelmProtocolMessage::MultiSampleSet_VelocityZone& message) override;

    /** A message of another kind reads as the default sequence. */
    void ReadFromMessage(const ZelmProtocolMessage::MultiSampleSet_VelocityZone& message) override;

    WQ6WaveSequencer& GetWaveSequencer() { return sequencer; }

private:
    /** Visits every step of the sample lane with its start offset and reverse setting. */
    void ForEachStep(const std::function<void(WQ6Step&, int32_t, bool)>& visit);

    WQ6WaveSequencer sequencer;
};

} // namespace Corvane
