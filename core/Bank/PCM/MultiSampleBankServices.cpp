/*
 * Serves the sample steps over the sample bank manager of each engine root. It resolves
 * multisamples by UUID, locks and queries the banks, summarises a multisample's key zones, and
 * acquires, releases or touches the start caches of its samples. Bank look-ups run under the
 * manager's recursive mutex, which LockSampleBanks also hands to callers. The three start-cache
 * calls share ForEachStart, so a release or touch with the same choice visits exactly the starts
 * an acquire took.
 */
#include "Bank/PCM/MultiSampleBankServices.h"

#include "Bank/Program/ProgramPatchBase.h"
#include "Bank/Program/ProgramTrack.h"
#include "Database/Selector/MultiSampleSelectorParameterDescriptor.h"
#include "Engine/EngineContext.h"
#include "Parameter/Descriptors/Voice/StartOffsetParameterDescriptor.h"
#include "Sample/Bank/MultiSampleBase.h"
#include "Sample/Bank/SampleBankBase.h"
#include "Sample/Bank/SampleBase.h"
#include "Sample/Bank/SampleDataSourceBase.h"
#include "Sample/SampleBankManager.h"
#include "Sample/SampleServices.h"
#include "SubRate/Modulation/Modulators/DelayedActivationBase.h"

#include <mutex>

namespace Corvane
{

namespace
{

// A sample's play positions are numbered 0 to 8; any other offset plays from the normal start.
uint32_t StartFrame(const SampleBase& sample, int32_t offset)
{
    // An offset of -1, or one past loopOnlyStart, asks the sample for position 0.
    return sample.GetStartPosition(
        offset >= 0 && offset <= StartOffsetParameterDescriptor::loopOnlyStart ? offset : 0);
}

} // namespace

MultiSampleBankServices& MultiSampleBankServices::Get()
{
    // A function-local static is built on first use, and the private constructor leaves this as
    // the only instance.
    static MultiSampleBankServices services;
    return services;
}

std::unique_ptr<ParameterDescriptor> MultiSampleBankServices::CreateMultiSampleSelector(ServerObject* step)
{
    return std::make_unique<MultiSampleSelectorParameterDescriptor>(step);
}

MultiSampleBase* MultiSampleBankServices::ResolveMultiSample(EngineContext* context, const Poco::UUID& uuid)
{
    SampleBankManager* banks = SampleBankManagerOf(context);
    if (banks == nullptr || uuid.isNull())
        return nullptr;
    // A user multisample's id is its row's reference; the bank is found from that id once more.
    const SampleObjectId id = banks->ResolveBankObjectId(SampleObjectId::FromUuid(uuid));
    // The id is resolved before the lock is taken. The lock then covers the bank look-up, the
    // index check and the fetch together.
    std::lock_guard lock(banks->GetMutex());
    SampleBankBase* bank = banks->FindBank(id);
    if (bank == nullptr)
        return nullptr;
    const uint32_t index = id.GetIndex();
    // An index equal to the bank's multisample count, or beyond it, gives null instead of a fetch
    // at a bad index.
    if (index >= static_cast<uint32_t>(bank->GetNumMultiSamples()))
        return nullptr;
    return bank->GetMultiSample(static_cast<int>(index));
}

std::unique_lock<std::recursive_mutex> MultiSampleBankServices::LockSampleBanks(EngineContext* context)
{
    SampleBankManager* banks = SampleBankManagerOf(context);
    // Without a manager, an empty unique_lock that owns no mutex is returned, so callers can hold
    // the result either way.
    return banks != nullptr ? std::unique_lock(banks->GetMutex()) : std::unique_lock<std::recursive_mutex>();
}

bool MultiSampleBankServices::HoldsSampleDataInMemory(EngineContext* context, const Poco::UUID& uuid)
{
    SampleBankManager* banks = SampleBankManagerOf(context);
    if (banks == nullptr)
        return false;
    std::lock_guard lock(banks->GetMutex());
    // Here the UUID's id is used as it stands, without the ResolveBankObjectId step that
    // ResolveMultiSample takes.
    SampleBankBase* bank = banks->FindBank(SampleObjectId::FromUuid(uuid));
    return bank != nullptr && bank->IsPreloaded();
}

SampleStepServices::PlayTraits MultiSampleBankServices::GetPlayTraits(MultiSampleBase& multiSample)
{
    PlayTraits traits;
    traits.startOffsetCount = multiSample.GetAttribute();
    const int count = multiSample.GetNumKeyZones();
    for (int i = 0; i < count; ++i)
    {
        MultiSampleKeyZoneBase* zone = multiSample.GetKeyZone(i);
        // Zones without a sample are skipped. Each remaining sample sets the forward or the
        // reverse flag, so both can end up true.
        SampleBase* sample = zone != nullptr ? zone->sample : nullptr;
        if (sample == nullptr)
            continue;
        if (sample->IsReverse())
            traits.hasReverseSample = true;
        else
            traits.hasForwardSample = true;
        const SampleDataSourceBase* source = sample->GetDataSource();
        // One two-channel source whose zone has channel select 0 is enough to mark the channels
        // selectable.
        if (source != nullptr && source->GetNumChannels() == 2 && zone->GetChannelSelect() == 0)
            traits.hasSelectableChannels = true;
    }
    return traits;
}

template <typename Function>
void MultiSampleBankServices::ForEachStart(MultiSampleBase& multiSample, const StartCacheChoice& choice,
                                           Function function)
{
    const int count = multiSample.GetNumKeyZones();
    for (int i = 0; i < count; ++i)
    {
        MultiSampleKeyZoneBase* zone = multiSample.GetKeyZone(i);
        SampleBase* sample = zone != nullptr ? zone->sample : nullptr;
        SampleDataSourceBase* source = sample != nullptr ? sample->GetDataSource() : nullptr;
        if (source == nullptr)
            continue;
        // A reverse one-shot uses each sample's reverse start, and a reverse sample uses its last
        // frame, both marked reverse. Otherwise the forward start at the offset is used, plus the
        // alternate offset when it differs: offsets 3 and 3 visit one start per sample, 3 and 5
        // visit two.
        if (choice.reverseOneShot)
            function(*source, sample->GetReverseStart(), true);
        else if (sample->IsReverse())
            function(*source, sample->GetLastFrame(), true);
        else
        {
            function(*source, StartFrame(*sample, choice.startOffset), false);
            if (choice.alternateStartOffset != choice.startOffset)
                function(*source, StartFrame(*sample, choice.alternateStartOffset), false);
        }
    }
}

void MultiSampleBankServices::AcquireStartCaches(MultiSampleBase& multiSample, const StartCacheChoice& choice,
                                                 PoolObject::LoadStatusListener* loadListener)
{
    // Every start is acquired at load type 2 and reports to the given listener.
    ForEachStart(multiSample, choice,
                 [loadListener](SampleDataSourceBase& source, uint32_t frame, bool reverse)
                 { source.AcquireStartCache(frame, reverse, startCacheLoadType, loadListener); });
}

void MultiSampleBankServices::ReleaseStartCaches(MultiSampleBase& multiSample, const StartCacheChoice& choice,
                                                 bool unloadNow)
{
    ForEachStart(multiSample, choice,
                 [unloadNow](SampleDataSourceBase& source, uint32_t frame, bool reverse)
                 { source.ReleaseStartCache(frame, reverse, unloadNow); });
}

void MultiSampleBankServices::TouchStartCaches(MultiSampleBase& multiSample, const StartCacheChoice& choice)
{
    ForEachStart(multiSample, choice,
                 [](SampleDataSourceBase& source, uint32_t frame, bool reverse)
                 { source.TouchStartCache(frame, reverse); });
}

bool MultiSampleBankServices::FindPlayingPatch(ServerObject& object, PoolObject::LoadStatusListener*& owner)
{
    // The owner is cleared first, so it is null on every false return.
    owner = nullptr;
    auto* patch = dynamic_cast<ProgramPatchBase*>(object.GetEnclosingPatch());
    if (patch == nullptr)
        return false;
    const int32_t state = patch->GetState();
    // Its voices may sound while it is active and until its deactivation is due.
    if (state != DelayedActivationBase::active && state != DelayedActivationBase::deactivationPending)
        return false;
    // The owner is the instrument track when that is a load status listener and null otherwise;
    // the result stays true either way.
    owner = dynamic_cast<PoolObject::LoadStatusListener*>(patch->GetInstrumentTrack());
    return true;
}

} // namespace Corvane
