#pragma once

#include "Sample/Format/SampleObjectId.h"

#include <string>

namespace ZelmProtocolMessage::SoundDatabase
{
class Record;
}

namespace Corvane
{

class EngineContext;
class PcmMemoryPool;

/** What sample banks ask of the product, the sound library and its database. The base passes the
    product's questions to the current product (without one it answers as the product base does)
    and answers the sound library's as if there were none: no collection marked for preloading, no
    database record.
*/
class SampleBankServices
{
public:
    virtual ~SampleBankServices() = default;

    /** Whether the product preloads the precache data of marked collections. */
    virtual bool SupportsSamplePreload();

    /** Whether start caches that nobody references stay loaded until memory runs short. */
    virtual bool KeepReleasedSampleCaches();

    /** Whether the product plays this bank; without a product every bank but user banks. */
    virtual bool IsSampleBankEnabled(const SampleObjectId& bankId);

    /** Whether the sound library knows the collection of this bank id and marks it for preloading. */
    virtual bool IsSampleCollectionPreloaded(const SampleObjectId&) { return false; }

    /** The first record of the sound database whose column (1 is "UUID") equals the text. */
    virtual bool ReadRecordByColumnText(int, const std::string&, ZelmProtocolMessage::SoundDatabase::Record&)
    {
        return false;
    }

    /** Where the object file of an id lies, or empty when the library does not know. */
    virtual std::string GetObjectFilePath(const SampleObjectId&) { return {}; }

    /** The collection folder of the bank of an id, as the sound library names it
        (FileUtil::GetFolderForFactoryKey): below the collections folder, "Sample", then the origin as
        two uppercase hexadecimal digits, "-" and the bank number as four.
    */
    virtual std::string GetCollectionFolder(const SampleObjectId& id);

    /** The internal location's "Collections" folder; empty while there is no storage root. */
    virtual std::string GetCollectionsFolder();
};

/** The engine-wide services that every bank of a manager shares. */
struct SampleBankContext
{
    EngineContext* engineContext = nullptr;
    PcmMemoryPool* pool = nullptr;
    SampleBankServices* services = nullptr;
};

} // namespace Corvane
