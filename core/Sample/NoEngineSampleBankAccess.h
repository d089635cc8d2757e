#pragma once

#include "Sample/SampleBankAccess.h"

namespace Corvane
{

/** The sound library's answers while no engine has connected its sample banks: the folder's bytes, no
    PCM data, no bank to unload, list or import into. Test doubles derive from it and override what
    their case needs.
*/
class NoEngineSampleBankAccess : public SampleBankAccess
{
public:
    uint64_t GetCollectionSizes(const std::filesystem::path& folder, const Poco::UUID& collection,
                                uint64_t& ramSize) override;
    uint64_t GetBankPcmSize(EngineContext* context, const Poco::UUID& collection) override;
    void RemoveBank(EngineContext* context, int32_t bankKey) override;
    bool GetOwnMultiSampleUuids(EngineContext* context, const Poco::UUID& collection,
                                std::vector<Poco::UUID>& uuids) override;
    std::unique_ptr<SampleBankBase> OpenBankFileForImport(EngineContext* context,
                                                          const std::filesystem::path& file) override;
    void AddImportedBank(EngineContext* context, std::unique_ptr<SampleBankBase> bank) override;
};

} // namespace Corvane
