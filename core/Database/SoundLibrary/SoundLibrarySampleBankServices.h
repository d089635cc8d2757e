#pragma once

#include "Sample/Bank/SampleBankServices.h"

#include <Poco/UUID.h>

namespace Corvane
{

class SoundLibrary;

/** The sound library's answers to what sample banks ask: which collections are marked for
    preloading, records by column text and where stored objects and collections live.

    The library owns one (SoundLibrary::GetSampleBankServices); the engine hands it to its banks.
*/
class SoundLibrarySampleBankServices : public SampleBankServices
{
public:
    explicit SoundLibrarySampleBankServices(SoundLibrary& library);

    bool IsSampleCollectionPreloaded(const SampleObjectId& bankId) override;
    bool ReadRecordByColumnText(int column, const std::string& value,
                                ZelmProtocolMessage::SoundDatabase::Record& record) override;
    std::string GetObjectFilePath(const SampleObjectId& id) override;
    std::string GetCollectionsFolder() override;

    /** The library's form of a bank object id, and back. */
    static Poco::UUID ToUuid(const SampleObjectId& id);
    static SampleObjectId ToId(const Poco::UUID& uuid);

private:
    SoundLibrary& library;
};

} // namespace Corvane
