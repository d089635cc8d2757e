#pragma once

#include "Object/Product/SampleBankPreloadSource.h"
#include "Sample/Bank/SampleBankFlat.h"
#include "Sample/Bank/SampleBankServices.h"
#include "Sample/Format/SampleBankFile.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Corvane
{

class GlobalProgressItem;

/** Owns every open sample bank of an engine, keyed by origin << 16 | bank number.

    At start-up it opens every bank file below the sample collections; the product's start-up then
    preloads the banks of preloaded collections and opens every PCM file. The voice models find banks
    by the UUID of a multisample. Bank files come from outside: every one is verified before use and
    refused, with a log line, when it is unreadable, torn or corrupt.

    Listeners hear when a bank is about to go and has gone, after it has left the map and without the
    banks' mutex held, so that they may take the engine's edit lock; adding a bank tells nobody.
*/
class SampleBankManager : public SampleBankPreloadSource
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void SampleBankRemoving(SampleBankManager&, const SampleObjectId&) {}
        virtual void SampleBankRemoved(SampleBankManager&, const SampleObjectId&) {}
    };

    /** Without services, the base answers (preloading supported, no sound library) are used. */
    SampleBankManager(EngineContext* context, PcmMemoryPool* pool, SampleBankServices* services = nullptr);

    /** Deletes every bank without telling the listeners. */
    ~SampleBankManager() override;

    /** Opens every bank file below the collections folder's "Sample" folder. */
    void Initialize();

    //==============================================================================
    /** Opens every bank file at any depth below the folder; false when the folder cannot be read. */
    bool ScanFolder(const std::string& folder);

    /** Opens, verifies, validates and registers a plain bank file. */
    bool OpenBankFile(const std::string& path);

    /** Opens the bank file of this number and origin where the sound library keeps it. */
    bool OpenBank(uint16_t bankNumber, uint8_t origin);

    /** Reads and verifies a plain bank file for the sound library's import, which registers it. */
    std::unique_ptr<SampleBankFlat> OpenBankFileForImport(const std::string& path);

    /** Opens, verifies, validates and registers a packaged bank file under the given number and
        origin; none when it cannot be used.
    */
    SampleBankBase* OpenPackagedBank(const std::string& path, uint16_t bankNumber, uint8_t origin);

    static bool CheckPackagedBankFile(const std::string& path);
    static std::optional<std::vector<uint8_t>> ReadBankMetadata(const std::string& path, bool verify);
    static bool VerifySampleBankMetadata(const uint8_t* buffer, size_t size);
    static bool ReadBankFileLayout(const std::string& path, SampleBankFileLayout& layout);

    /** Registers a bank, replacing (and removing, with both notifications) one under the same key;
        the new bank is registered by the time the listeners hear of the old one.
    */
    void AddBank(int32_t key, std::unique_ptr<SampleBankBase> bank);

    /** Deletes the bank under the key, telling the listeners before and after. */
    void RemoveBank(int32_t key);

    //==============================================================================
    /** The bank that an id names: a factory id names its bank itself; any other id is looked up in
        the sound database, whose record must refer to exactly one object.

        Another thread may remove the bank at any time: a caller that keeps using it holds GetMutex()
        from before the call until it is done with the bank.
    */
    SampleBankBase* FindBank(const SampleObjectId& uuid);
    SampleObjectId ResolveBankObjectId(const SampleObjectId& uuid);

    int32_t GetBankPcmSize(const SampleObjectId& uuid);
    int32_t GetPreloadPcmSize();
    int32_t GetPcmFileCount() override;
    int32_t GetAvailablePcmMemory();

    /** The total size of the files in the bank's collection folder; precacheLength gets the PCM
        length of the bank number's precache file there (0 when there is none).
    */
    int64_t GetCollectionFolderSize(const SampleObjectId& uuid, int32_t& precacheLength);

    /** The PCM length of the bank's precache file in its collection folder, read by name without
        listing the folder: the file of the bank's origin, else the one of origin 0 that the legacy
        upload writes (0 when there is neither).
    */
    int32_t GetPrecacheLength(const SampleObjectId& uuid);

    //==============================================================================
    /** Preloads, in key order, the banks of preloaded collections that are not preloaded yet. */
    void PreloadBanks(GlobalProgressItem* progress, const std::atomic<bool>* cancel);

    /** Opens every bank's PCM files, in key order. */
    void OpenAllPcmFiles(GlobalProgressItem* progress, int32_t amount, const std::atomic<bool>* cancel);

    // What the product's preload asks of the banks.
    int64_t GetPreloadPcmSize(ObjectTree*) override { return GetPreloadPcmSize(); }
    void PreloadBanks(GlobalProgressItem* progress, const std::atomic<bool>& cancel) override
    {
        PreloadBanks(progress, &cancel);
    }
    void OpenAllPcmFiles(GlobalProgressItem* progress, int32_t amountPerFile,
                         const std::atomic<bool>& cancel) override
    {
        OpenAllPcmFiles(progress, amountPerFile, &cancel);
    }

    //==============================================================================
    void AddListener(Listener* listener);

    /** Empties the listener's entry; safe during a broadcast. */
    void RemoveListener(Listener* listener);

    int GetNumBanks();
    const SampleBankContext& GetContext() const { return context; }

    /** Guards the banks: while a thread holds it, no bank is added, replaced or removed. */
    std::recursive_mutex& GetMutex() { return mutex; }

private:
    int32_t GetPcmSize(SampleBankBase& bank) const;
    bool IsCounted(SampleBankBase& bank);
    template <typename Call> void Broadcast(Call call);

    /** Tells the listeners, deletes the bank taken out of the map, and tells them again. */
    void DeleteBank(int32_t key, std::unique_ptr<SampleBankBase> bank);

    SampleBankServices defaultServices;
    SampleBankContext context;
    std::map<int32_t, std::unique_ptr<SampleBankBase>> banks;
    std::recursive_mutex mutex;

    std::vector<Listener*> listeners;
    int32_t broadcastDepth = 0;
    bool needsCompaction = false;
    std::mutex listenerMutex;

    SampleBankManager(const SampleBankManager&) = delete;
    SampleBankManager& operator=(const SampleBankManager&) = delete;
};

} // namespace Corvane
