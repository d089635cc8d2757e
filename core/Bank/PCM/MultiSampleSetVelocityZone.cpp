/*
 * Ties one velocity layer to a multisample of the engine's sample banks. The "MultiSample" UUID is
 * resolved to a bank object, then Refresh fits the start-offset range, the enabled choices and the
 * reverse flag to what that multisample offers. Start caches are acquired and released in pairs,
 * and a per-zone count tracks them. An edit to a watched parameter runs Unresolve before the
 * change and Resolve plus Refresh after it, while busy keeps the zone's own parameter writes from
 * re-entering that path. Wherever both locks are taken, the engine's bank lock is held before the
 * zone's recursive mutex.
 */
#include "Bank/PCM/MultiSampleSetVelocityZone.h"

#include "Bank/PCM/MultiSampleBankServices.h"
#include "Database/Selector/MultiSampleSelectorParameterDescriptor.h"
#include "Object/Storable/Uuid.h"
#include "Parameter/Static/SharedDescriptors.h"
#include "Parameter/Static/StepDescriptors.h"

namespace Corvane
{

namespace
{

// Wraps a UUID in a Value for the "MultiSample" parameter; the constructor uses the null UUID as
// its default.
Value ZoneUuidValue(const Poco::UUID& uuid)
{
    Value value;
    value.SetUuid(uuid);
    return value;
}

// The parameter's storage form as an int; a stored value of any other kind writes 0.
int32_t ZoneStoredInt(ServerObject& parameter)
{
    Value stored;
    parameter.GetValueForStorage(stored);
    return stored.GetKind() == Value::Int32 ? stored.GetInt() : 0;
}

} // namespace

MultiSampleSetVelocityZone::MultiSampleSetVelocityZone(const char* name)
    : StorableServerObject(name)
    , multiSampleSelector(std::make_unique<MultiSampleSelectorParameterDescriptor>(this))
{
    SharedDescriptors& shared = SharedDescriptors::Get();
    AddParameter(multiSample, "MultiSample", multiSampleSelector.get(), ZoneUuidValue(Poco::UUID::null()));
    AddParameter(hasReverseSample, "Has Reverse Sample", &shared.boolFixed, Value(0), 0);
    AddParameter(channelSelect, "Channel Select", &StepDescriptors::Get().stereoChannelSelect, Value(0));
    // Both offsets share one descriptor, so when Resolve narrows its range the change applies to
    // both at once.
    AddParameter(startOffset, "Start Offset", &startOffsetDescriptor, Value(0));
    AddParameter(alternateStartOffset, "Alternate Start Offset", &startOffsetDescriptor, Value(0));
    AddParameter(reverseOneShot, "Reverse One-Shot", &shared.boolFixed, Value(0), 0);
}

MultiSampleSetVelocityZone::~MultiSampleSetVelocityZone()
{
    std::lock_guard lock(mutex);
    // Taking the pointer out first makes GetMultiSample return null while the acquisitions are
    // given back. Each remaining reference is released with unloadNow set, so 3 references mean 3
    // releases.
    MultiSampleBase* found = resolvedMultiSample.exchange(nullptr);
    if (found != nullptr && needsSampleStarts)
        for (; sampleStartRefs > 0; --sampleStartRefs)
            MultiSampleBankServices::Get().ReleaseStartCaches(*found, CurrentChoice(), true);
}

std::string MultiSampleSetVelocityZone::GetNamePrefix()
{
    return "MultiSample Zone ";
}

bool MultiSampleSetVelocityZone::IsVelocityInZone(int32_t velocity)
{
    // Example: velocity 64 in a 1 to 127 range with level 100 plays only if a multisample resolved
    // and both reverse settings are 0. A zone whose multisample has a reverse sample never plays
    // here.
    return MultiSampleSetVelocityZoneBase::IsVelocityInZone(velocity) &&
           resolvedMultiSample.load() != nullptr && hasReverseSample.GetValue().GetInt() == 0 &&
           reverseOneShot.GetValue().GetInt() == 0;
}

int32_t MultiSampleSetVelocityZone::GetStartOffset()
{
    return startOffset.GetValue().GetInt();
}

int32_t MultiSampleSetVelocityZone::GetAlternateStartOffset()
{
    return alternateStartOffset.GetValue().GetInt();
}

bool MultiSampleSetVelocityZone::IsReverseOneShot()
{
    return reverseOneShot.GetValue().GetInt() != 0;
}

int32_t MultiSampleSetVelocityZone::GetChannelSelect()
{
    // Refresh enables channelSelect only when the multisample has selectable channels; otherwise
    // the stored choice is ignored and 0 is reported.
    return channelSelect.IsEnabled() ? channelSelect.GetValue().GetInt() : 0;
}

bool MultiSampleSetVelocityZone::HasReverseSample()
{
    return hasReverseSample.GetValue().GetInt() != 0;
}

bool MultiSampleSetVelocityZone::PlaysOriginalStereo()
{
    // Unlike the base, this is true only while a channel can be chosen and the choice is 0; while
    // channelSelect is disabled it is false.
    return channelSelect.IsEnabled() && GetChannelSelect() == 0;
}

bool MultiSampleSetVelocityZone::NeedsSampleStarts()
{
    std::lock_guard lock(mutex);
    return needsSampleStarts;
}

int32_t MultiSampleSetVelocityZone::GetSampleStartRefs()
{
    std::lock_guard lock(mutex);
    return sampleStartRefs;
}

SampleStepServices::StartCacheChoice MultiSampleSetVelocityZone::CurrentChoice()
{
    // Start caches are acquired and released with these three values, so every release must pass
    // the choice that was current when it was acquired.
    return {startOffset.GetValue().GetInt(), alternateStartOffset.GetValue().GetInt(),
            reverseOneShot.GetValue().GetInt() != 0};
}

//==============================================================================
std::unique_lock<std::recursive_mutex> MultiSampleSetVelocityZone::LockSampleBanks()
{
    // The returned lock holds the engine's bank mutex for the caller's scope. It is recursive, so
    // nested Resolve and Refresh calls can take it again.
    return MultiSampleBankServices::Get().LockSampleBanks(EngineContextOf(GetObjectTree()));
}

void MultiSampleSetVelocityZone::Resolve()
{
    const auto banks = LockSampleBanks();
    std::lock_guard lock(mutex);
    MultiSampleBankServices& services = MultiSampleBankServices::Get();
    // A UUID that matches no multisample leaves found null; count then stays empty and the offset
    // descriptor is told there is no multisample.
    MultiSampleBase* found =
        services.ResolveMultiSample(EngineContextOf(GetObjectTree()), multiSample.GetValue().GetUuid());
    resolvedMultiSample.store(found);
    std::optional<int32_t> count;
    if (found != nullptr)
        count = services.GetPlayTraits(*found).startOffsetCount;
    startOffsetDescriptor.UpdateFromMultiSample(count);
}

void MultiSampleSetVelocityZone::Refresh()
{
    const auto banks = LockSampleBanks();
    std::lock_guard lock(mutex);
    MultiSampleBase* found = resolvedMultiSample.load();
    if (found == nullptr)
    {
        // Without a multisample only the reverse flag is cleared, and nothing is acquired.
        hasReverseSample.SetValue(Value(0), directChangeMode);
        return;
    }
    MultiSampleBankServices& services = MultiSampleBankServices::Get();
    // busy makes ChildValueAboutToChange and ChildValueChanged ignore the parameter writes below,
    // which would otherwise unresolve the zone and re-enter Refresh.
    busy = true;
    // Start caches are needed only when the bank does not hold the multisample's sample data in
    // memory.
    needsSampleStarts =
        !services.HoldsSampleDataInMemory(EngineContextOf(GetObjectTree()), multiSample.GetValue().GetUuid());
    // The set above recounts whether any of its layers needs starts.
    SampleStatusChanged();

    // Resolve has just reset the descriptor's range, so an offset the new range rejects falls back
    // to 0 before listeners hear of the change.
    for (IntParameter* offset : {&startOffset, &alternateStartOffset})
        if (!startOffsetDescriptor.IsValidValue(offset->GetValue()))
            offset->SetValue(Value(0), directChangeMode);
    startOffsetDescriptor.NotifyListeners(
        [](ParameterDescriptor::Listener& listener, ParameterDescriptor& changed)
        { listener.DescriptorChanged(&changed); });

    const SampleStepServices::PlayTraits traits = services.GetPlayTraits(*found);
    // Example: with 4 start offsets, a forward sample and reverse one-shot off, both offsets are
    // enabled. Turning reverse one-shot on, or a multisample with 0 offsets or no forward sample,
    // disables them.
    const bool offsetsApply =
        traits.startOffsetCount >= 1 && reverseOneShot.GetValue().GetInt() == 0 && traits.hasForwardSample;
    startOffset.SetEnabled(offsetsApply);
    alternateStartOffset.SetEnabled(offsetsApply);
    channelSelect.SetEnabled(traits.hasSelectableChannels);
    hasReverseSample.SetValue(Value(traits.hasReverseSample ? 1 : 0), directChangeMode);
    busy = false;

    // Acquisition comes last, after needsSampleStarts and the offsets are settled, so the caches
    // are taken for the final choice.
    AcquireForPlayingPatch();
}

void MultiSampleSetVelocityZone::AcquireForPlayingPatch()
{
    PoolObject::LoadStatusListener* owner = nullptr;
    // Only a zone whose patch is playing acquires here, for the owner that the bank services
    // report.
    if (MultiSampleBankServices::Get().FindPlayingPatch(*this, owner))
        AcquireSampleStarts(owner, false);
}

void MultiSampleSetVelocityZone::Unresolve(const SampleStepServices::StartCacheChoice& choice, bool unloadNow)
{
    std::lock_guard lock(mutex);
    MultiSampleBase* found = resolvedMultiSample.load();
    // Releases at most one reference, using the caller's choice, then forgets the multisample
    // whatever the count.
    if (found != nullptr && needsSampleStarts && sampleStartRefs > 0)
    {
        MultiSampleBankServices::Get().ReleaseStartCaches(*found, choice, unloadNow);
        --sampleStartRefs;
    }
    resolvedMultiSample.store(nullptr);
    startOffsetDescriptor.UpdateFromMultiSample(std::nullopt);
}

void MultiSampleSetVelocityZone::AcquireSampleStarts(PoolObject::LoadStatusListener* owner, bool force)
{
    if (force)
    {
        const auto banks = LockSampleBanks();
        std::lock_guard lock(mutex);
        // Resolving anew finds a bank that was opened or loaded since.
        resolvedMultiSample.store(nullptr);
        Resolve();
        // A forced call adds no reference itself; Refresh acquires one only if the zone's patch is
        // found playing.
        Refresh();
        return;
    }
    std::lock_guard lock(mutex);
    MultiSampleBase* found = resolvedMultiSample.load();
    // With no multisample, or with the data held in memory, nothing is counted, so the matching
    // release later does nothing either.
    if (found == nullptr || !needsSampleStarts)
        return;
    ++sampleStartRefs;
    MultiSampleBankServices::Get().AcquireStartCaches(*found, CurrentChoice(), owner);
}

void MultiSampleSetVelocityZone::ReleaseSampleStarts()
{
    std::lock_guard lock(mutex);
    MultiSampleBase* found = resolvedMultiSample.load();
    // A release without a matching acquisition is ignored, so the count never drops below 0.
    if (found == nullptr || !needsSampleStarts || sampleStartRefs <= 0)
        return;
    MultiSampleBankServices::Get().ReleaseStartCaches(*found, CurrentChoice(), false);
    --sampleStartRefs;
}

void MultiSampleSetVelocityZone::DetachMultiSamples()
{
    std::lock_guard lock(mutex);
    // The bank may be deleted right after: no acquisition may be left to give back to it later.
    while (sampleStartRefs > 1)
        ReleaseSampleStarts();
    Unresolve(CurrentChoice(), false);
}

//==============================================================================
bool MultiSampleSetVelocityZone::IsWatched(const Object* child) const
{
    // channelSelect and hasReverseSample are not watched, so changing them never re-resolves the
    // zone.
    return child == &multiSample || child == &startOffset || child == &alternateStartOffset ||
           child == &reverseOneShot;
}

void MultiSampleSetVelocityZone::ChildValueAboutToChange(Object* child, const Value& newValue)
{
    StorableServerObject::ChildValueAboutToChange(child, newValue);
    if (!IsWatched(child) || busy)
        return;
    // This runs before the new value lands, so CurrentChoice is still the choice the held
    // reference was taken with.
    Unresolve(CurrentChoice(), false);
}

void MultiSampleSetVelocityZone::ChildValueChanged(Object* child, ChangeMode changeMode)
{
    StorableServerObject::ChildValueChanged(child, changeMode);
    if (!IsWatched(child) || busy)
        return;
    // Resolve refits the offset range to the new value, and Refresh acquires again at the new
    // choice if the patch is playing.
    const auto banks = LockSampleBanks();
    std::lock_guard lock(mutex);
    Resolve();
    Refresh();
}

void MultiSampleSetVelocityZone::ChildValueSuggested(ServerObject* child, const Value& value)
{
    StorableServerObject::ChildValueSuggested(child, value);
    if (!IsWatched(child))
        return;
    std::lock_guard lock(mutex);
    // Only touches the caches of the current choice; it resolves and counts nothing, and unlike
    // the other two hooks it also runs while busy.
    if (MultiSampleBase* found = resolvedMultiSample.load(); found != nullptr && needsSampleStarts)
        MultiSampleBankServices::Get().TouchStartCaches(*found, CurrentChoice());
}

//==============================================================================
void MultiSampleSetVelocityZone::WriteToMessage(ZelmProtocolMessage::MultiSampleSet_VelocityZone& message)
{
    WriteCommonToMessage(message);
    ZelmProtocolMessage::SampleReference& reference = *message.mutable_multisample_reference();
    Uuid::ToBytes(multiSample.GetValue().GetUuid(), *reference.mutable_uuid());
    // Storage forms are written, not current values; a value of a kind other than int writes 0.
    reference.set_channel_select(
        static_cast<ZelmProtocolMessage::SampleReference::ChannelSelect>(ZoneStoredInt(channelSelect)));
    message.set_sample_start_offset(ZoneStoredInt(startOffset));
    message.set_alternate_sample_start_offset(ZoneStoredInt(alternateStartOffset));
    message.set_reverse_one_shot(ZoneStoredInt(reverseOneShot) != 0);
}

void MultiSampleSetVelocityZone::ReadFromMessage(
    const ZelmProtocolMessage::MultiSampleSet_VelocityZone& message)
{
    ReadCommonFromMessage(message);

    const auto banks = LockSampleBanks();
    std::lock_guard lock(mutex);
    // busy keeps each SetValue below from triggering its own unresolve and refresh; the changes
    // are then handled once at the end.
    busy = true;
    // The old UUID and choice are kept so that the reference held on them can be released with the
    // choice it was taken at.
    const Poco::UUID previousUuid = multiSample.GetValue().GetUuid();
    const SampleStepServices::StartCacheChoice previous = CurrentChoice();

    // Another kind of layer, or any length other than 16 bytes, reads as no multisample (a UUID has
    // no modulations to drop).
    Poco::UUID uuid;
    if (message.has_multisample_reference())
        Uuid::FromBytes(message.multisample_reference().uuid(), uuid);
    multiSample.SetValue(ZoneUuidValue(uuid), directChangeMode);
    const bool uuidChanged = uuid != previousUuid;
    if (uuidChanged)
    {
        Unresolve(previous, false);
        // Resolving before the offsets are read means they are checked against the new
        // multisample's range.
        Resolve();
    }

    // Without a reference, the default instance's channel value is read.
    channelSelect.SetValueFromStorage(
        Value(static_cast<int32_t>(message.multisample_reference().channel_select())));
    // An offset the multisample does not offer reads as the normal start.
    const std::pair<IntParameter*, int32_t> offsets[] = {
        {&startOffset, message.sample_start_offset()},
        {&alternateStartOffset, message.alternate_sample_start_offset()}};
    for (const auto& [parameter, stored] : offsets)
    {
        const Value read = startOffsetDescriptor.ConvertValueFromStorage(Value(stored));
        parameter->SetValue(startOffsetDescriptor.IsValidValue(read) ? read : Value(0), directChangeMode);
    }
    reverseOneShot.SetValue(Value(message.reverse_one_shot() ? 1 : 0), directChangeMode);
    busy = false;

    const SampleStepServices::StartCacheChoice current = CurrentChoice();
    const bool choiceChanged = current.startOffset != previous.startOffset ||
                               current.alternateStartOffset != previous.alternateStartOffset ||
                               current.reverseOneShot != previous.reverseOneShot;
    // With a new UUID, Unresolve already ran above; only a changed choice on the same multisample
    // needs the release at the old choice here.
    if (!uuidChanged && choiceChanged)
    {
        // References are held per start: the old ones go before the refresh acquires again.
        Unresolve(previous, false);
        Resolve();
    }
    // Example: a message with the same UUID and offsets that only changes the level sets neither
    // flag, so no caches move.
    if (uuidChanged || choiceChanged)
        Refresh();
}

} // namespace Corvane
