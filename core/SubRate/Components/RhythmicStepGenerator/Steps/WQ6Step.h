#pragma once

#include "Object/Loading/PoolObject.h"
#include "Object/Storable/StorableServerObject.h"
#include "Parameter/BasicParameterDescriptor.h"
#include "Parameter/Descriptors/Voice/StartOffsetParameterDescriptor.h"
#include "Parameter/Objects/StringParameter.h"
#include "Parameter/ServerParameterDescriptor.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/RhythmicStepGeneratorStepBase.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace Corvane
{

class MultiSampleBase;

/** A step of the sample lane: which multisample plays at the step, from which start offset, in
    which direction, at which pitch and level.

    The step resolves its multisample in the engine's sample banks (through SampleStepServices),
    offers only the start offsets that multisample has, switches off the choices it does not
    offer, and holds references on the start caches of its samples while its patch plays, so that
    the step's sample starts without waiting for the disk. Every acquisition is paired with one
    release; a step in a bank that holds its sample data in memory acquires nothing.
*/
class WQ6Step
    : public StorableServerObject<ZelmProtocolMessage::WQ6Step, RhythmicStepGeneratorStepBase, false>
{
public:
    explicit WQ6Step(const char* name);

    /** Lets go of the multisample, freeing the caches that nobody else holds. */
    ~WQ6Step() override;

    void WriteToMessage(ZelmProtocolMessage::WQ6Step& message) override;
    void ReadFromMessage(const ZelmProtocolMessage::WQ6Step& message) override;

    //==============================================================================
    /** Resolves "MultiSample" in the engine's banks and gives the result to the start offsets. */
    void ResolveMultiSample();

    /** Follows the resolved multisample: whether starts must be cached, which choices apply, a start
        offset it lacks reset to "Off", "Has Reverse Sample"; then acquires the starts for the
        owning patch when it plays.
    */
    void UpdateFromMultiSample();

    /** Resolves again (forgetting the old multisample first when clear is true) and updates. */
    void ReloadMultiSample(bool clear);

    /** Takes one reference on the start caches of the current choice, reporting their loads to the
        listener; nothing without a multisample or when its data is in memory.
    */
    void AcquireSampleStarts(PoolObject::LoadStatusListener* loadListener);

    /** Gives back one acquisition made for this start offset and reverse setting. */
    void ReleaseSampleStarts(int32_t releasedStartOffset, bool reverse, bool unloadNow);

    /** Gives back one acquisition, if any, and forgets the multisample. */
    void DetachMultiSample(int32_t releasedStartOffset, bool reverse, bool unloadNow);

    /** Keeps the current choice's caches loaded and recently used. */
    void RefreshSampleStarts();

    /** Read by the sample lane on the audio thread, without the mutex. */
    MultiSampleBase* GetResolvedMultiSample() const { return resolvedMultiSample.load(); }
    bool NeedsSampleStarts();
    int32_t GetSampleStartRefs();

    //==============================================================================
    void ChildValueAboutToChange(Object* child, const Value& newValue) override;
    void ChildValueChanged(Object* child, ChangeMode changeMode) override;
    void ChildValueSuggested(ServerObject* child, const Value& value) override;

    UuidParameter& GetMultiSample() { return multiSample; }
    IntParameter& GetChannelSelect() { return channelSelect; }
    IntParameter& GetStartOffset() { return startOffset; }
    BoolParameter& GetReverseOneShot() { return reverseOneShot; }
    IntParameter& GetOctave() { return octave; }
    IntParameter& GetTranspose() { return transpose; }
    IntParameter& GetTune() { return tune; }
    IntParameter& GetTrim() { return trim; }
    ReadOnlyIntParameter& GetHasReverseSample() { return hasReverseSample; }
    IntParameter& GetFixedPitch() { return fixedPitch; }
    StartOffsetParameterDescriptor& GetStartOffsetDescriptor() { return startOffsetDescriptor; }

    /** The channel the lane passes on: "Channel Select" while it is enabled, else 0 (stereo). */
    int32_t GetEffectiveChannelSelect();

private:
    /** The "MultiSample" reference while no sound model is installed: a multisample's UUID, the nil
        UUID for none.
    */
    class MultiSampleReferenceDescriptor : public ServerParameterDescriptor
    {
    public:
        MultiSampleReferenceDescriptor();

        ValueType GetType() const override;
        Value ConvertTextToValue(const std::string& text) const override;
        std::string ConvertValueToText(const Value& value) const override;
        int32_t GetMaxTextLength() const override;
    };

    bool IsWatched(const Object* child) const;
    void UpdateFromMultiSampleLocked(MultiSampleBase& multiSample);

    /** The engine's banks, held before the step's mutex wherever the step resolves. */
    std::unique_lock<std::recursive_mutex> LockSampleBanks();

    // The step's own descriptors come first, so that they outlive the parameters that use them.
    std::unique_ptr<ParameterDescriptor> multiSampleSelector;
    StartOffsetParameterDescriptor startOffsetDescriptor;

    std::recursive_mutex mutex;
    std::atomic<MultiSampleBase*> resolvedMultiSample{nullptr};
    bool updating = false;
    bool needsSampleStarts = false;
    int32_t sampleStartRefs = 0;

    UuidParameter multiSample;
    IntParameter channelSelect;
    IntParameter startOffset;
    BoolParameter reverseOneShot;
    IntParameter octave;
    IntParameter transpose;
    IntParameter tune;
    IntParameter trim;
    ReadOnlyIntParameter hasReverseSample;
    IntParameter fixedPitch;
};

} // namespace Corvane
