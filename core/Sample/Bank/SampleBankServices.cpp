#include "Sample/Bank/SampleBankServices.h"

#include "Object/Files/FileSystem.h"
#include "Object/ProductBase.h"

#include <cstdio>
#include <filesystem>

namespace Corvane
{

bool SampleBankServices::SupportsSamplePreload()
{
    const ProductBase* product = ProductBase::GetCurrentProduct();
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
    return bankId.GetOrigin() != SampleObjectId::originUser;
}

std::string SampleBankServices::GetCollectionFolder(const SampleObjectId& id)
{
    const std::string collections = GetCollectionsFolder();
    if (collections.empty())
        return {};
    char name[16];
    std::snprintf(name, sizeof(name), "%02x-%04x", id.GetOrigin(), id.GetBankNumber());
    return (std::filesystem::path(collections) / "Sample" / name).string();
}

std::string SampleBankServices::GetCollectionsFolder()
{
    return FileSystem::GetInstance()->GetCollectionsFolder().string();
}

} // namespace Corvane
