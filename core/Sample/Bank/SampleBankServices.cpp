/*
 * Gives sample banks default answers to product and sound-library questions. Product questions go
 * to the current product. When there is none, preload and cache keeping are allowed and every bank
 * except user banks is enabled. The collection folder of any id is found through that id's bank
 * id, under the collections folder that the file system reports.
 */
#include "Sample/Bank/SampleBankServices.h"

#include "Object/Files/FileSystem.h"
#include "Object/Files/FileUtil.h"
#include "Object/Product/ProductBase.h"

namespace Corvane
{

bool SampleBankServices::SupportsSamplePreload()
{
    const ProductBase* product = ProductBase::GetCurrentProduct();
    // Without a current product, the answer is true.
    return product == nullptr || product->SupportsSamplePreload();
}

bool SampleBankServices::KeepReleasedSampleCaches()
{
    const ProductBase* product = ProductBase::GetCurrentProduct();
    return product == nullptr || product->KeepReleasedSampleCaches();
}

bool SampleBankServices::IsSampleBankEnabled(const SampleObjectId& bankId)
{
    if (const ProductBase* product = ProductBase::GetCurrentProduct())
        return product->IsSampleBankEnabled(bankId.bytes);
    // Without a current product, only user-origin banks are disabled.
    return bankId.GetOrigin() != SampleObjectId::originUser;
}

std::string SampleBankServices::GetCollectionFolder(const SampleObjectId& id)
{
    const std::string collections = GetCollectionsFolder();
    // An empty collections folder yields an empty path instead of a folder built on nothing.
    if (collections.empty())
        return {};
    // The bank's own id, so that every id of the bank finds the folder the sound library keeps.
    const SampleObjectId bankId = SampleObjectId::MakeBankId(id.GetOrigin(), id.GetBankNumber());
    return FileUtil::GetFolderForFactoryKey(collections, bankId.ToByteString()).string();
}

std::string SampleBankServices::GetCollectionsFolder()
{
    return FileSystem::GetInstance()->GetCollectionsFolder().string();
}

} // namespace Corvane
