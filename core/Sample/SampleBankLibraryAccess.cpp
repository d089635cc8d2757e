#include "Sample/SampleBankLibraryAccess.h"

#include "Engine/EngineContext.h"
#include "Sample/Bank/MultiSampleBase.h"
#include "Sample/SampleBankManager.h"

#include <algorithm>
#include <mutex>

namespace Corvane
{

namespace
{
using Services = SoundLibrarySampleBankServices;
} // namespace

SampleBankLibraryAccess::SampleBankLibraryAccess(SampleBankManager& bankManager)
    : manager(bankManager)
{
}

SampleBankManager& SampleBankLibraryAccess::GetManager(EngineContext* context)
{
    SampleBankManager* own = context != nullptr ? context->GetSampleBankManager() : nullptr;
    return own != nullptr ? *own : manager;
}

uint64_t SampleBankLibraryAccess::GetCollectionSizes(const std::filesystem::path& folder,
                                                     const Poco::UUID& collection, uint64_t& ramSize)
{
    // The library's walk gives the sizes; the precache file is read by name, without a second walk.
    const uint64_t total = SampleBankAccess::GetCollectionSizes(folder, collection, ramSize);
    ramSize = static_cast<uint64_t>(std::max(manager.GetPrecacheLength(Services::ToId(collection)), 0));
    return total;
}

uint64_t SampleBankLibraryAccess::GetBankPcmSize(EngineContext* context, const Poco::UUID& collection)
{
    return static_cast<uint64_t>(std::max(GetManager(context).GetBankPcmSize(Services::ToId(collection)), 0));
}

void SampleBankLibraryAccess::RemoveBank(EngineContext* context, int32_t bankKey)
{
    GetManager(context).RemoveBank(bankKey);
}

bool SampleBankLibraryAccess::GetOwnMultiSampleUuids(EngineContext* context, const Poco::UUID& collection,
                                                     std::vector<Poco::UUID>& uuids)
{
    SampleBankManager& banks = GetManager(context);
    std::lock_guard lock(banks.GetMutex()); // the bank stays while its multisamples are listed
    SampleBankBase* bank = banks.FindBank(Services::ToId(collection));
    if (bank == nullptr || bank->IsFactoryContent())
        return false;
    for (int i = 0; i < bank->GetNumMultiSamples(); ++i)
        if (MultiSampleBase* multiSample = bank->GetMultiSample(i))
            uuids.push_back(Services::ToUuid(multiSample->GetObjectId()));
    return true;
}

} // namespace Corvane
