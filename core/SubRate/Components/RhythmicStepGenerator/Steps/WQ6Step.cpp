/*
 * Builds a sample step that names a multisample by UUID and resolves it through the installed
 * SampleStepServices. It holds start-cache references on that multisample while a playing patch
 * needs them. An edit of the multisample, start offset or reverse flag first releases the
 * references taken for the old values in ChildValueAboutToChange. ChildValueChanged then resolves
 * again, updates the dependent parameters and reacquires. ReadFromMessage does the same itself
 * while updating keeps those hooks quiet. The lock order is always the sample banks first, then
 * the step's mutex.
 */
#include "SubRate/Components/RhythmicStepGenerator/Steps/WQ6Step.h"

#include "Engine/EngineContext.h"
#include "Object/Storable/Uuid.h"
#include "Parameter/Static/SharedDescriptors.h"
#include "Parameter/Static/StepDescriptors.h"
#include "SubRate/Components/RhythmicStepGenerator/Steps/SampleStepServices.h"

namespace Corvane
{

namespace
{

Value UuidValue(const Poco::UUID& uuid)
{
    Value value;
    value.SetUuid(uuid);
    return value;
}

// The list's stored number, for the fields that hold it as a plain enum.
int32_t StoredNumber(ServerObject& list)
{
    Value stored;
    list.GetValueForStorage(stored);
    return stored.GetInt();
}

// A step plays one start offset, so both offsets of the choice are the same.
SampleStepServices::StartCacheChoice StepCacheChoice(int32_t offset, bool reverse)
{
    return {offset, offset, reverse};
}

} // namespace

// Fallback selector used when no services are installed or they return no selector; its values are
// UUIDs shown as text.
WQ6Step::MultiSampleReferenceDescriptor::MultiSampleReferenceDescriptor()
    : ServerParameterDescriptor("MultiSample")
{
}

ParameterDescriptor::ValueType WQ6Step::MultiSampleReferenceDescriptor::GetType() const
{
    return DatabaseUuidSelector;
}

Value WQ6Step::MultiSampleReferenceDescriptor::ConvertTextToValue(const std::string& text) const
{
    Poco::UUID uuid;
    // Text that doesn't parse becomes the null UUID, which ConvertValueToText shows as "None".
    if (!uuid.tryParse(text))
        uuid = Poco::UUID::null();
    return UuidValue(uuid);
}

std::string WQ6Step::MultiSampleReferenceDescriptor::ConvertValueToText(const Value& value) const
{
    const Poco::UUID uuid = value.GetUuid();
    return uuid.isNull() ? "None" : uuid.toString();
}

int32_t WQ6Step::MultiSampleReferenceDescriptor::GetMaxTextLength() const
{
    // 36 is the length of a UUID in its standard hyphenated text form: 32 hex digits plus 4
    // hyphens.
    return 36;
}

//==============================================================================
WQ6Step::WQ6Step(const char* name)
    : StorableServerObject(name)
{
    // The services' selector is preferred. The fallback covers both missing services and a null
    // return.
    if (SampleStepServices* services = SampleStepServices::GetInstance())
        multiSampleSelector = services->CreateMultiSampleSelector(this);
    if (multiSampleSelector == nullptr)
        multiSampleSelector = std::make_unique<MultiSampleReferenceDescriptor>();

    StepDescriptors& steps = StepDescriptors::Get();
    SharedDescriptors& shared = SharedDescriptors::Get();
    // The selector has to exist by now because its pointer is passed here. The multisample starts
    // as the null UUID.
    AddParameter(multiSample, "MultiSample", multiSampleSelector.get(), UuidValue(Poco::UUID::null()));
    AddParameter(channelSelect, "Channel Select", &steps.stereoChannelSelect, Value(0));
    // Start Offset uses the step's own descriptor, whose range follows the offset count of the
    // resolved multisample.
    AddParameter(startOffset, "Start Offset", &startOffsetDescriptor, Value(0));
    AddParameter(reverseOneShot, "Reverse One-Shot", &shared.boolFixed, Value(0), 0);
    AddParameter(octave, "Octave", &steps.pitchOctave, Value(0));
    AddParameter(transpose, "Transpose", &steps.wq6StepTranspose, Value(0));
    AddParameter(tune, "Tune", &steps.wq6StepTune, Value(0));
    AddParameter(trim, "Trim", &steps.volumeDecibel, Value(0));
    AddParameter(hasReverseSample, "Has Reverse Sample", &shared.boolFixed, Value(0), 0);
    AddParameter(fixedPitch, "Fixed Pitch", &steps.fixedPitchSelect, Value(0));
}

WQ6Step::~WQ6Step()
{
    // Gives back any references still held for the current offset and direction. It passes
    // unloadNow true, unlike the detaches during edits.
    DetachMultiSample(startOffset.GetValue().GetInt(), reverseOneShot.GetValue().GetInt() != 0, true);
}

int32_t WQ6Step::GetEffectiveChannelSelect()
{
    // A disabled channel select counts as 0 whatever its value. It is disabled when no key zone
    // has selectable channels.
    return channelSelect.IsEnabled() ? channelSelect.GetValue().GetInt() : 0;
}

bool WQ6Step::NeedsSampleStarts()
{
    std::lock_guard lock(mutex);
    return needsSampleStarts;
}

int32_t WQ6Step::GetSampleStartRefs()
{
    std::lock_guard lock(mutex);
    return sampleStartRefs;
}

//==============================================================================
std::unique_lock<std::recursive_mutex> WQ6Step::LockSampleBanks()
{
    SampleStepServices* services = SampleStepServices::GetInstance();
    // Without services the returned lock owns no mutex, so callers keep the lock order without
    // blocking.
    return services != nullptr ? services->LockSampleBanks(EngineContextOf(GetObjectTree()))
                               : std::unique_lock<std::recursive_mutex>();
}

void WQ6Step::ResolveMultiSample()
{
    const auto banks = LockSampleBanks();
    std::lock_guard lock(mutex);
    MultiSampleBase* found = nullptr;
    SampleStepServices* services = SampleStepServices::GetInstance();
    if (services != nullptr)
        found =
            services->ResolveMultiSample(EngineContextOf(GetObjectTree()), multiSample.GetValue().GetUuid());
    // The result is stored even when null, so a UUID that no open bank has clears the earlier
    // multisample.
    resolvedMultiSample.store(found);
    // With no multisample the count stays empty, and the descriptor forgets the offset count, as
    // it does on detach.
    std::optional<int32_t> count;
    if (found != nullptr)
        count = services->GetPlayTraits(*found).startOffsetCount;
    startOffsetDescriptor.UpdateFromMultiSample(count);
}

void WQ6Step::UpdateFromMultiSample()
{
    const auto banks = LockSampleBanks();
    std::lock_guard lock(mutex);
    // Without a resolved multisample only Has Reverse Sample is reset; the enabled state of Start
    // Offset and Channel Select is left as it was.
    if (MultiSampleBase* found = resolvedMultiSample.load())
        UpdateFromMultiSampleLocked(*found);
    else
        hasReverseSample.SetValue(Value(0), directChangeMode);
}

void WQ6Step::UpdateFromMultiSampleLocked(MultiSampleBase& found)
{
    SampleStepServices& services = *SampleStepServices::GetInstance();
    // While updating is set, the child-change hooks ignore the SetValue and SetEnabled calls below
    // instead of detaching and reloading again.
    updating = true;
    needsSampleStarts =
        !services.HoldsSampleDataInMemory(EngineContextOf(GetObjectTree()), multiSample.GetValue().GetUuid());
    // A multisample set above recounts whether any of its zones needs starts.
    SampleStatusChanged();

    const SampleStepServices::PlayTraits traits = services.GetPlayTraits(found);
    startOffsetDescriptor.UpdateFromMultiSample(traits.startOffsetCount);
    // An offset the new multisample doesn't offer falls back to 0.
    if (!startOffsetDescriptor.IsValidValue(startOffset.GetValue()))
        startOffset.SetValue(Value(0), directChangeMode);
    // Listeners are told after the value check, so they see the new range with a value that fits
    // it.
    startOffsetDescriptor.NotifyListeners(
        [](ParameterDescriptor::Listener& listener, ParameterDescriptor& changed)
        { listener.DescriptorChanged(&changed); });

    // Example: with two offsets and forward zones but Reverse One-Shot on, Start Offset stays
    // disabled.
    startOffset.SetEnabled(traits.startOffsetCount >= 1 && reverseOneShot.GetValue().GetInt() == 0 &&
                           traits.hasForwardSample);
    channelSelect.SetEnabled(traits.hasSelectableChannels);
    hasReverseSample.SetValue(Value(traits.hasReverseSample ? 1 : 0), directChangeMode);
    updating = false;

    PoolObject::LoadStatusListener* owner = nullptr;
    // Only a step inside a playing patch reacquires here, reporting loads to the patch's listener,
    // which may be null.
    if (services.FindPlayingPatch(*this, owner))
        AcquireSampleStarts(owner);
}

void WQ6Step::ReloadMultiSample(bool clear)
{
    const auto banks = LockSampleBanks();
    std::lock_guard lock(mutex);
    if (clear)
        resolvedMultiSample.store(nullptr);
    ResolveMultiSample();
    UpdateFromMultiSample();
}

void WQ6Step::AcquireSampleStarts(PoolObject::LoadStatusListener* loadListener)
{
    std::lock_guard lock(mutex);
    MultiSampleBase* found = resolvedMultiSample.load();
    // With no multisample, or sample data held in memory, nothing is acquired and the count is
    // unchanged, so later releases stay matched.
    if (found == nullptr || !needsSampleStarts)
        return;
    ++sampleStartRefs;
    SampleStepServices::GetInstance()->AcquireStartCaches(
        *found, StepCacheChoice(startOffset.GetValue().GetInt(), reverseOneShot.GetValue().GetInt() != 0),
        loadListener);
}

void WQ6Step::ReleaseSampleStarts(int32_t releasedStartOffset, bool reverse, bool unloadNow)
{
    std::lock_guard lock(mutex);
    MultiSampleBase* found = resolvedMultiSample.load();
    // The count guard keeps a release without a matching acquire from reaching the services.
    if (found == nullptr || !needsSampleStarts || sampleStartRefs <= 0)
        return;
    // The offset and direction passed in are released rather than the current ones, because
    // callers name the values the references were taken for.
    SampleStepServices::GetInstance()->ReleaseStartCaches(
        *found, StepCacheChoice(releasedStartOffset, reverse), unloadNow);
    --sampleStartRefs;
}

void WQ6Step::DetachMultiSample(int32_t releasedStartOffset, bool reverse, bool unloadNow)
{
    std::lock_guard lock(mutex);
    if (sampleStartRefs > 0)
        ReleaseSampleStarts(releasedStartOffset, reverse, unloadNow);
    resolvedMultiSample.store(nullptr);
    startOffsetDescriptor.UpdateFromMultiSample(std::nullopt);
}

void WQ6Step::RefreshSampleStarts()
{
    std::lock_guard lock(mutex);
    MultiSampleBase* found = resolvedMultiSample.load();
    if (found == nullptr || !needsSampleStarts)
        return;
    // A suggested value only refreshes the current caches; no reference is added or dropped.
    SampleStepServices::GetInstance()->TouchStartCaches(
        *found, StepCacheChoice(startOffset.GetValue().GetInt(), reverseOneShot.GetValue().GetInt() != 0));
}

//==============================================================================
bool WQ6Step::IsWatched(const Object* child) const
{
    // Only these three children decide which multisample and start caches the step holds.
    return child == &multiSample || child == &startOffset || child == &reverseOneShot;
}

void WQ6Step::ChildValueAboutToChange(Object* child, const Value& newValue)
{
    StorableServerObject::ChildValueAboutToChange(child, newValue);
    if (!IsWatched(child) || updating)
        return;
    // The references were taken for the values about to go.
    DetachMultiSample(startOffset.GetValue().GetInt(), reverseOneShot.GetValue().GetInt() != 0, false);
}

void WQ6Step::ChildValueChanged(Object* child, ChangeMode changeMode)
{
    StorableServerObject::ChildValueChanged(child, changeMode);
    if (!IsWatched(child) || updating)
        return;
    // The new values are in place now, so resolving and updating reacquire for them.
    ReloadMultiSample(false);
}

void WQ6Step::ChildValueSuggested(ServerObject* child, const Value& value)
{
    StorableServerObject::ChildValueSuggested(child, value);
    if (!IsWatched(child) || updating)
        return;
    RefreshSampleStarts();
}

//==============================================================================
void WQ6Step::WriteToMessage(ZelmProtocolMessage::WQ6Step& message)
{
    // The channel travels with the multisample; the step's own channel field stays unused.
    ZelmProtocolMessage::SampleReference& reference = *message.mutable_multisample();
    // The UUID travels as raw bytes inside the sample reference.
    Uuid::ToBytes(multiSample.GetValue().GetUuid(), *reference.mutable_uuid());
    reference.set_channel_select(
        static_cast<ZelmProtocolMessage::SampleReference::ChannelSelect>(StoredNumber(channelSelect)));
    startOffset.CopyToIntParameterMessage(*message.mutable_start_offset());
    reverseOneShot.CopyToBoolParameterMessage(*message.mutable_reverse());
    octave.CopyToIntParameterMessage(*message.mutable_octave());
    transpose.CopyToIntParameterMessage(*message.mutable_transpose_semitones());
    tune.CopyToFloatParameterMessage(*message.mutable_tune_cents());
    trim.CopyToFloatParameterMessage(*message.mutable_trim_db());
    probability.CopyToFloatParameterMessage(*message.mutable_probability_unsigned_percent());
    // Written as the stored number, not the list position.
    message.set_fixed_pitch_select(
        static_cast<ZelmProtocolMessage::FixedPitchSelect>(StoredNumber(fixedPitch)));
}

void WQ6Step::ReadFromMessage(const ZelmProtocolMessage::WQ6Step& message)
{
    // Same lock order as the edits. updating makes the hooks skip the SetValue calls below, so
    // this read detaches and updates itself.
    const auto banks = LockSampleBanks();
    std::lock_guard lock(mutex);
    updating = true;
    // The old multisample and choice are captured before anything is overwritten, since releases
    // must name what the references were taken for.
    const Poco::UUID previousUuid = multiSample.GetValue().GetUuid();
    const int32_t previousOffset = startOffset.GetValue().GetInt();
    const int32_t previousReverse = reverseOneShot.GetValue().GetInt();

    // Any length other than 16 bytes reads as no multisample.
    Poco::UUID uuid;
    Uuid::FromBytes(message.multisample().uuid(), uuid);
    multiSample.SetValue(UuidValue(uuid), directChangeMode);
    // Only a new UUID releases under the old offset and direction and resolves again; the same
    // UUID keeps the resolved multisample.
    if (uuid != previousUuid)
    {
        DetachMultiSample(previousOffset, previousReverse != 0, false);
        ResolveMultiSample();
    }
    channelSelect.SetValueFromStorage(Value(static_cast<int32_t>(message.multisample().channel_select())));

    // An offset that the multisample does not offer reads as "Off".
    startOffset.CopyFromIntParameterMessage(message.start_offset());
    // The stored offset, converted by the descriptor, is compared with what the copy left; a
    // mismatch means the offset becomes 0.
    const Value storedOffset =
        startOffsetDescriptor.ConvertValueFromStorage(Value(message.start_offset().value()));
    if (startOffset.GetValue() != storedOffset)
        startOffset.SetValue(Value(0), directChangeMode);

    reverseOneShot.CopyFromBoolParameterMessage(message.reverse());
    // References are held per start offset and direction: a read that changes either gives back the
    // ones taken for the old values, as an edit of them does, before the update acquires again.
    const bool choiceChanged = startOffset.GetValue().GetInt() != previousOffset ||
                               reverseOneShot.GetValue().GetInt() != previousReverse;
    // For a new UUID the detach already happened above; this covers an offset or direction change
    // on the same multisample.
    if (uuid == previousUuid && choiceChanged)
    {
        DetachMultiSample(previousOffset, previousReverse != 0, false);
        ResolveMultiSample();
    }

    octave.CopyFromIntParameterMessage(message.octave());
    transpose.CopyFromIntParameterMessage(message.transpose_semitones());
    tune.CopyFromFloatParameterMessage(message.tune_cents());
    trim.CopyFromFloatParameterMessage(message.trim_db());
    fixedPitch.SetValueFromStorage(Value(static_cast<int32_t>(message.fixed_pitch_select())));
    ReadProbability(message.has_probability_unsigned_percent(), message.probability_unsigned_percent());
    updating = false;

    // The update runs after every field is read, so enabling Start Offset sees the stored reverse
    // flag.
    if (uuid != previousUuid || choiceChanged)
        UpdateFromMultiSample();
}

} // namespace Corvane
