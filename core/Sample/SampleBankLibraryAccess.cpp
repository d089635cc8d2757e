/*
 * Routes the sound library's sample-bank questions to a SampleBankManager. A call with a context
 * asks that context's own manager when SampleBankManagerOf yields one, and the manager bound at
 * construction otherwise. Imports are the exception: they need the context's own manager and do
 * nothing without it. Collection sizes always come from the bound manager. Sizes from the manager
 * are clamped at zero before widening to 64 bits.
 */
#include "Sample/SampleBankLibraryAccess.h"

#include "Engine/EngineContext.h"
#include "Sample/Bank/MultiSampleBase.h"
#include "Sample/SampleBankManager.h"
#include "Sample/SampleServices.h"

#include <algorithm>
#include <mutex>

namespace Corvane
{

SampleBankLibraryAccess::SampleBankLibraryAccess(SampleBankManager& bankManager)
    : manager(bankManager)
{
}

SampleBankManager* SampleBankLibraryAccess::GetOwnManager(EngineContext* context)
{
    return SampleBankManagerOf(context);
}

SampleBankManager& SampleBankLibraryAccess::GetManager(EngineContext* context)
{
    SampleBankManager* own = GetOwnManager(context);
    // When the context yields no manager, the bound manager answers.
    return own != nullptr ? *own : manager;
}

uint64_t SampleBankLibraryAccess::GetCollectionSizes(const std::filesystem::path& folder,
                                                     const Poco::UUID& collection, uint64_t& ramSize)
{
    // The folder walk gives the sizes; the precache file is read by name, without a second walk.
    const uint64_t total = GetFolderBytes(folder);
    // A negative precache length becomes 0 rather than wrapping to a huge unsigned value.
    ramSize =
        static_cast<uint64_t>(std::max(manager.GetPrecacheLength(SampleObjectId::FromUuid(collection)), 0));
    return total;
}

uint64_t SampleBankLibraryAccess::GetBankPcmSize(EngineContext* context, const Poco::UUID& collection)
{
    return static_cast<uint64_t>(
        std::max(GetManager(context).GetBankPcmSize(SampleObjectId::FromUuid(collection)), 0));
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
    SampleBankBase* bank = banks.FindBank(SampleObjectId::FromUuid(collection));
    if (bank == nullptr || bank->IsFactoryContent())
        return false;
    // Appends to uuids without clearing it and skips null multisamples; a non-factory bank with no
    // multisamples still returns true.
    for (int i = 0; i < bank->GetNumMultiSamples(); ++i)
        if (MultiSampleBase* multiSample = bank->GetMultiSample(i))
            uuids.push_back(multiSample->GetObjectId().ToUuid());
    return true;
}

std::unique_ptr<SampleBankBase>
SampleBankLibraryAccess::OpenBankFileForImport(EngineContext* context, const std::filesystem::path& file)
{
    SampleBankManager* own = GetOwnManager(context);
    if (own == nullptr)
        return nullptr;
    return own->OpenBankFileForImport(file.string());
}

void SampleBankLibraryAccess::AddImportedBank(EngineContext* context, std::unique_ptr<SampleBankBase> bank)
{
    SampleBankManager* own = GetOwnManager(context);
    if (own == nullptr || bank == nullptr)
        return;
    // The key is read before the move empties bank. With a null bank or no own manager the bank is
    // destroyed at return, unregistered.
    const int32_t bankKey = bank->GetBankObjectId().GetBankKey();
    own->AddBank(bankKey, std::move(bank));
}

} // namespace Corvane
