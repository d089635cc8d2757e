#pragma once

#include "Bank/PCM/MultiSampleSet.pb.h"
#include "Object/Loading/PoolObject.h"
#include "Object/ServerObject.h"
#include "Parameter/Objects/IntParameter.h"
#include "Parameter/Range/SlopedDiscreteRange.h"

#include <array>
#include <string>

namespace Corvane
{

class MultiSampleBase;
class WaveSequenceVelocityZone;

/** One velocity layer's zone of a multisample set: what every kind of zone shares (a level, a
    velocity range with fades and a detune) and what the sample oscillator asks of a zone: whether
    a velocity plays it, its multisample and how to start it, and the sample starts it holds while
    its patch plays. The base answers as a zone without a multisample.
*/
class MultiSampleSetVelocityZoneBase : public ServerObject
{
public:
    /** Adds "Level", "Detune" and "Velocity Zone". */
    explicit MultiSampleSetVelocityZoneBase(const char* name);
    ~MultiSampleSetVelocityZoneBase() override;

    /** The start of the default names of the layers that hold the kind. */
    virtual std::string GetNamePrefix();

    /** Within the velocity range and "Level" not 0. */
    virtual bool IsVelocityInZone(int32_t velocity);

    virtual MultiSampleBase* GetMultiSample();
    virtual int32_t GetStartOffset();
    virtual int32_t GetAlternateStartOffset();
    virtual bool IsReverseOneShot();
    virtual int32_t GetChannelSelect();
    virtual bool HasReverseSample() = 0;
    virtual bool PlaysOriginalStereo();
    virtual bool NeedsSampleStarts();
    /** The zone as a wave-sequence layer; null for a multisample layer. Every voice's start asks:
        a cast through the zones' deep hierarchy cost a fifth of a start.
    */
    virtual WaveSequenceVelocityZone* AsWaveSequence() { return nullptr; }

    /** Takes the sample starts for their owner; forced, the zone resolves its samples anew first. */
    virtual void AcquireSampleStarts(PoolObject::LoadStatusListener* owner, bool force);
    virtual void ReleaseSampleStarts();

    /** While the bank of its samples goes or their data changes: lets go of the resolved
        multisamples and of the starts held on them, so that nothing points into a bank once it is
        deleted. A forced AcquireSampleStarts resolves them again. The base holds none.
    */
    virtual void DetachMultiSamples() {}

    virtual void WriteToMessage(ZelmProtocolMessage::MultiSampleSet_VelocityZone& message) = 0;
    virtual void ReadFromMessage(const ZelmProtocolMessage::MultiSampleSet_VelocityZone& message) = 0;

    /** The gains of a velocity for the four level offsets of a key zone: the range's weight times
        "Level", applied to each offset (0 is unity).
    */
    std::array<float, 4> GetGainVector(int32_t velocity, const std::array<float, 4>& levelOffsets);

    IntParameter& GetLevel() { return level; }
    IntParameter& GetDetune() { return detune; }
    SlopedDiscreteRange& GetVelocityRange() { return velocityZone; }

protected:
    void WriteCommonToMessage(ZelmProtocolMessage::MultiSampleSet_VelocityZone& message);
    void ReadCommonFromMessage(const ZelmProtocolMessage::MultiSampleSet_VelocityZone& message);

    IntParameter level;
    IntParameter detune;
    SlopedDiscreteRange velocityZone{"Velocity Zone"};
};

} // namespace Corvane
