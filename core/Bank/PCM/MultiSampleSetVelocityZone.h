#pragma once

#include "Bank/PCM/MultiSampleSetVelocityZoneBase.h"
#include "Object/Storable/StorableServerObject.h"
#include "Parameter/Descriptors/Voice/StartOffsetParameterDescriptor.h"
#include "Parameter/Objects/ReadOnlyBoolParameter.h"
#include "Parameter/Objects/StringParameter.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/SampleStepServices.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace Corvane
{

class MultiSampleSelectorParameterDescriptor;

/** A velocity layer that plays a multisample of a sample bank.

    The zone resolves "MultiSample" in its engine's open banks, offers the start offsets that
    multisample has, switches its choices on and off by what the multisample offers and holds the
    start caches of its samples for the owners that acquire them, in pairs. Every resolving,
    refreshing, acquiring and releasing runs under the zone's mutex, so the engine's acquisition for
    a playing patch and edits of the zone exclude each other.
*/
class MultiSampleSetVelocityZone
    : public StorableServerObject<ZelmProtocolMessage::MultiSampleSet_VelocityZone,
                                  MultiSampleSetVelocityZoneBase, false>
{
public:
    explicit MultiSampleSetVelocityZone(const char* name);

    /** Gives back every acquisition still held, freeing the caches nobody else holds. */
    ~MultiSampleSetVelocityZone() override;

    std::string GetNamePrefix() override;

    /** Also needs a multisample and neither reverse setting. */
    bool IsVelocityInZone(int32_t velocity) override;

    MultiSampleBase* GetMultiSample() override { return resolvedMultiSample.load(); }
    int32_t GetStartOffset() override;
    int32_t GetAlternateStartOffset() override;
    bool IsReverseOneShot() override;

    /** "Channel Select" while it applies, else 0. */
    int32_t GetChannelSelect() override;
    bool HasReverseSample() override;
    bool PlaysOriginalStereo() override;
    bool NeedsSampleStarts() override;
    void AcquireSampleStarts(PoolObject::LoadStatusListener* owner, bool force) override;
    void ReleaseSampleStarts() override;

    /** Gives back every acquisition still held, then forgets the multisample. */
    void DetachMultiSamples() override;

    void WriteToMessage(ZelmProtocolMessage::MultiSampleSet_VelocityZone& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::MultiSampleSet_VelocityZone& message) override;

    void ChildValueAboutToChange(Object* child, const Value& newValue) override;
    void ChildValueChanged(Object* child, ChangeMode changeMode) override;
    void ChildValueSuggested(ServerObject* child, const Value& value) override;

    /** Acquisitions not yet released. */
    int32_t GetSampleStartRefs();

    UuidParameter& GetMultiSampleParameter() { return multiSample; }
    ReadOnlyBoolParameter& GetHasReverseSample() { return hasReverseSample; }
    IntParameter& GetChannelSelectParameter() { return channelSelect; }
    IntParameter& GetStartOffsetParameter() { return startOffset; }
    IntParameter& GetAlternateStartOffsetParameter() { return alternateStartOffset; }
    BoolParameter& GetReverseOneShotParameter() { return reverseOneShot; }
    StartOffsetParameterDescriptor& GetStartOffsetDescriptor() { return startOffsetDescriptor; }

private:
    bool IsWatched(const Object* child) const;

    /** The engine's banks, held before the zone's mutex wherever the zone resolves. */
    std::unique_lock<std::recursive_mutex> LockSampleBanks();
    SampleStepServices::StartCacheChoice CurrentChoice();
    void Resolve();
    void Refresh();
    void Unresolve(const SampleStepServices::StartCacheChoice& choice, bool unloadNow);
    void AcquireForPlayingPatch();

    // The zone's own descriptors come first, so that they outlive the parameters that use them.
    StartOffsetParameterDescriptor startOffsetDescriptor;
    std::unique_ptr<MultiSampleSelectorParameterDescriptor> multiSampleSelector;

    std::recursive_mutex mutex;
    std::atomic<MultiSampleBase*> resolvedMultiSample{nullptr};
    int32_t sampleStartRefs = 0;
    bool needsSampleStarts = false;
    bool busy = false;

    UuidParameter multiSample;
    ReadOnlyBoolParameter hasReverseSample;
    IntParameter channelSelect;
    IntParameter startOffset;
    IntParameter alternateStartOffset;
    BoolParameter reverseOneShot;
};

} // namespace Corvane
