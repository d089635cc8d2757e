#pragma once

#include "Sample/SampleBankAccess.h"

namespace Corvane
{

class SampleBankManager;

/** The sound library's questions answered by an engine's sample banks. Calls that name an engine
    context ask that context's manager; the others (and calls without a context) ask the manager
    given here.
*/
class SampleBankLibraryAccess : public SampleBankAccess
{
public:
    explicit SampleBankLibraryAccess(SampleBankManager& manager);

    uint64_t GetCollectionSizes(const std::filesystem::path& folder, const Poco::UUID& collection,
                                uint64_t& ramSize) override;
    uint64_t GetBankPcmSize(EngineContext* context, const Poco::UUID& collection) override;
    void RemoveBank(EngineContext* context, int32_t bankKey) override;
    bool GetOwnMultiSampleUuids(EngineContext* context, const Poco::UUID& collection,
                                std::vector<Poco::UUID>& uuids) override;
    std::unique_ptr<SampleBankBase> OpenBankFileForImport(EngineContext* context,
                                                          const std::filesystem::path& file) override;
    void AddImportedBank(EngineContext* context, std::unique_ptr<SampleBankBase> bank) override;

private:
    SampleBankManager& GetManager(EngineContext* context);

    /** The context's own banks; an import goes only there, never to the manager given here. */
    static SampleBankManager* GetOwnManager(EngineContext* context);

    SampleBankManager& manager;
};

} // namespace Corvane
