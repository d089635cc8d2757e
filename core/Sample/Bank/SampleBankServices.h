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

/** What sample banks ask of the product, the sound library and its database. The base answers as a
    product with no sound library would: preloading supported, no collection marked for preloading,
    no database record.
*/
class SampleBankServices
{
public:
    virtual ~SampleBankServices() = default;

    /** Whether the product preloads the precache data of marked collections. */
    virtual bool SupportsSamplePreload() { return true; }

    /** Whether start caches that nobody references stay loaded until memory runs short. */
    virtual bool KeepReleasedSampleCaches() { return true; }

    /** Whether the product plays this bank; the base plays every bank but user banks. */
    virtual bool IsSampleBankEnabled(const SampleObjectId& bankId)
    {
        return bankId.GetOrigin() != SampleObjectId::originUser;
    }

    /** Whether the sound library knows the collection of this bank id and marks it for preloading. */
    virtual bool IsSampleCollectionPreloaded(const SampleObjectId&) { return false; }

    /** The first record of the sound database whose column (1 is "UUID") equals the text. */
    virtual bool ReadRecordByColumnText(int, const std::string&, ZelmProtocolMessage::SoundDatabase::Record&)
    {
        return false;
    }

    /** Where the object file of an id lies, or empty when the library does not know. */
    virtual std::string GetObjectFilePath(const SampleObjectId&) { return {}; }

    /** The collection folder of a bank: below the collections folder, the content kind's group
        ("Sample"), then the origin as two hexadecimal digits, "-" and the bank number as four.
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
