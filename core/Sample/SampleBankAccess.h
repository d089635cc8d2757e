#pragma once

#include <Poco/UUID.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace Corvane
{

class EngineContext;
class SampleBankBase;

/** What the sound library asks of an engine's sample banks. The sample banks own this port and an
    engine's banks answer it (SampleBankLibraryAccess); the library asks NoEngineSampleBankAccess while
    no engine has connected its banks.

    Calls that name an engine context are about that engine's banks.
*/
class SampleBankAccess
{
public:
    virtual ~SampleBankAccess() = default;

    /** The bytes of all files in the collection's folder; ramSize gets the sample memory that its
        PCM data needs (0 without).
    */
    virtual uint64_t GetCollectionSizes(const std::filesystem::path& folder, const Poco::UUID& collection,
                                        uint64_t& ramSize) = 0;

    /** The PCM bytes of the open bank of the collection; 0 when none is open. */
    virtual uint64_t GetBankPcmSize(EngineContext* context, const Poco::UUID& collection) = 0;

    /** Unloads and removes the bank of a bank key. */
    virtual void RemoveBank(EngineContext* context, int32_t bankKey) = 0;

    /** The UUIDs of the open bank's multisamples when one of them is not a factory UUID; false when no
        bank is open or all of them are factory UUIDs.
    */
    virtual bool GetOwnMultiSampleUuids(EngineContext* context, const Poco::UUID& collection,
                                        std::vector<Poco::UUID>& uuids) = 0;

    /** Reads and verifies a plain bank file for an import into the engine's banks; none without the
        engine's banks or when the file is not a usable bank.
    */
    virtual std::unique_ptr<SampleBankBase> OpenBankFileForImport(EngineContext* context,
                                                                  const std::filesystem::path& file) = 0;

    /** Registers an imported bank with the engine's banks under its bank key, replacing the bank of
        that key.
    */
    virtual void AddImportedBank(EngineContext* context, std::unique_ptr<SampleBankBase> bank) = 0;

protected:
    /** The bytes of all regular files below a folder; 0 for a folder that cannot be read. */
    static uint64_t GetFolderBytes(const std::filesystem::path& folder);
};

} // namespace Corvane
