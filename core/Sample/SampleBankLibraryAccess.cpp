#include "Sample/SampleBankLibraryAccess.h"

#include "Engine/EngineContext.h"
#include "Object/Uuid.h"
#include "Sample/Bank/MultiSampleBase.h"
#include "Sample/SampleBankManager.h"

#include <algorithm>

namespace Corvane
{

namespace
{

SampleObjectId ToId(const Poco::UUID& uuid)
{
    std::string bytes;
    Uuid::ToBytes(uuid, bytes);
    SampleObjectId id;
    SampleObjectId::FromBytes(bytes, id);
    return id;
}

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
    const uint64_t total = SampleBankAccess::GetCollectionSizes(folder, collection, ramSize);
    int32_t precacheLength = 0;
    manager.GetCollectionFolderSize(ToId(collection), precacheLength);
    ramSize = static_cast<uint64_t>(std::max(precacheLength, 0));
    return total;
}

uint64_t SampleBankLibraryAccess::GetBankPcmSize(EngineContext* context, const Poco::UUID& collection)
{
    return static_cast<uint64_t>(std::max(GetManager(context).GetBankPcmSize(ToId(collection)), 0));
}

void SampleBankLibraryAccess::RemoveBank(EngineContext* context, int32_t bankKey)
{
    GetManager(context).RemoveBank(bankKey);
}

bool SampleBankLibraryAccess::GetOwnMultiSampleUuids(EngineContext* context, const Poco::UUID& collection,
                                                     std::vector<Poco::UUID>& uuids)
{
    SampleBankBase* bank = GetManager(context).FindBank(ToId(collection));
    if (bank == nullptr || bank->IsFactoryContent())
        return false;
    for (int i = 0; i < bank->GetNumMultiSamples(); ++i)
        if (MultiSampleBase* multiSample = bank->GetMultiSample(i))
            uuids.push_back(SoundLibrarySampleBankServices::ToUuid(multiSample->GetObjectId()));
    return true;
}

} // namespace Corvane
