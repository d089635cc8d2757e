/*
 * Answers the sample-bank port while no engine's banks are connected. A collection's size is its
 * folder's byte count with no RAM need, and PCM size is 0. No multisample list or import bank is
 * returned, and removal and import registration do nothing.
 */
#include "Sample/NoEngineSampleBankAccess.h"

#include "Sample/Bank/SampleBankBase.h"

namespace Corvane
{

uint64_t NoEngineSampleBankAccess::GetCollectionSizes(const std::filesystem::path& folder, const Poco::UUID&,
                                                      uint64_t& ramSize)
{
    // The caller's ramSize is overwritten with 0 even though the folder's bytes are still counted.
    ramSize = 0;
    return GetFolderBytes(folder);
}

uint64_t NoEngineSampleBankAccess::GetBankPcmSize(EngineContext*, const Poco::UUID&)
{
    return 0;
}

void NoEngineSampleBankAccess::RemoveBank(EngineContext*, int32_t) {}

bool NoEngineSampleBankAccess::GetOwnMultiSampleUuids(EngineContext*, const Poco::UUID&,
                                                      std::vector<Poco::UUID>&)
{
    return false;
}

std::unique_ptr<SampleBankBase> NoEngineSampleBankAccess::OpenBankFileForImport(EngineContext*,
                                                                                const std::filesystem::path&)
{
    return nullptr;
}

void NoEngineSampleBankAccess::AddImportedBank(EngineContext*, std::unique_ptr<SampleBankBase>) {}

} // namespace Corvane
