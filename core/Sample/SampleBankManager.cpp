/*
 * Keeps one engine's open sample banks in a map keyed by bank key. Banks are opened from loose
 * bank files found by a folder scan or from packaged files. The manager sums their PCM sizes for
 * preload and memory accounting. AddBank and RemoveBank hand any displaced bank to DeleteBank, so
 * listeners hear SampleBankRemoving and SampleBankRemoved around its destruction. One mutex guards
 * the bank map and a second guards the listener list, and listeners are called with the list lock
 * released.
 */
#include "Sample/SampleBankManager.h"

#include "Database/SoundDatabaseRecord.pb.h"
#include "Sample/Format/MonolithicPcmFile.h"
#include "Sample/Memory/PcmMemoryPool.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <limits>
#include <utility>

namespace Corvane
{

namespace
{
// Fits a 64-bit sum into int32: 3,000,000,000 gives 2147483647 and a negative value gives 0.
int32_t ClampToInt32(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, 0, std::numeric_limits<int32_t>::max()));
}

void LogRefusedBank(const std::string& path, const char* reason)
{
    std::cerr << "Sample bank refused (" << reason << "): " << path << std::endl;
}
} // namespace

SampleBankManager::SampleBankManager(EngineContext* engineContext, PcmMemoryPool* pool,
                                     SampleBankServices* services)
{
    context.engineContext = engineContext;
    context.pool = pool;
    // A null services pointer selects the manager's own defaultServices, so later calls use
    // context.services without a null check.
    context.services = services != nullptr ? services : &defaultServices;
}

SampleBankManager::~SampleBankManager()
{
    // Banks are destroyed directly here, not through DeleteBank, so listeners hear nothing of
    // banks dropped with the manager.
    std::lock_guard lock(mutex);
    for (auto& [key, bank] : banks)
        bank.reset();
    banks.clear();
}

void SampleBankManager::Initialize()
{
    // Without a collections folder nothing is scanned; otherwise only its Sample subfolder is
    // scanned.
    const std::string collections = context.services->GetCollectionsFolder();
    if (!collections.empty())
        ScanFolder((std::filesystem::path(collections) / "Sample").string());
}

//==============================================================================
bool SampleBankManager::ScanFolder(const std::string& folder)
{
    std::lock_guard lock(mutex);
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    // Only a folder that cannot be opened yields false; failing subfolders and refused bank files
    // leave the result true.
    if (error)
        return false;
    for (const auto& entry : entries)
    {
        // Linked folders are not followed: a link back up would make the walk endless.
        if (entry.is_directory(error) && !entry.is_symlink(error))
        {
            ScanFolder(entry.path().string());
            continue;
        }
        // Only names SampleObjectId accepts as bank files are opened; OpenBankFile logs and skips
        // each refused one.
        if (SampleObjectId::IsBankFileName(entry.path().filename().string()))
            OpenBankFile(entry.path().string());
    }
    return true;
}

bool SampleBankManager::OpenBankFile(const std::string& path)
{
    std::lock_guard lock(mutex);
    auto metadata = ReadBankMetadata(path, true);
    if (!metadata)
    {
        LogRefusedBank(path, "unreadable, torn or corrupt");
        return false;
    }
    auto bank = std::make_unique<SampleBankFlat>(context, std::move(*metadata),
                                                 std::filesystem::path(path).parent_path().string(), false);
    if (!bank->Validate())
    {
        LogRefusedBank(path, "empty, or missing PCM files");
        return false;
    }
    // The key comes from the bank's own object id, not the file name, so a file repeating an open
    // bank's id replaces that bank.
    const int32_t key = bank->GetBankObjectId().GetBankKey();
    AddBank(key, std::move(bank));
    return true;
}

bool SampleBankManager::OpenBank(uint16_t bankNumber, uint8_t origin)
{
    std::lock_guard lock(mutex);
    const std::string path =
        context.services->GetObjectFilePath(SampleObjectId::MakeBankId(origin, bankNumber));
    // An empty path returns false without touching the file system.
    return !path.empty() && OpenBankFile(path);
}

// Builds a bank from verified metadata as OpenBankFile does, but skips Validate and keeps it out
// of the map; the caller owns the result.
std::unique_ptr<SampleBankFlat> SampleBankManager::OpenBankFileForImport(const std::string& path)
{
    std::lock_guard lock(mutex);
    auto metadata = ReadBankMetadata(path, true);
    if (!metadata)
    {
        LogRefusedBank(path, "unreadable, torn or corrupt");
        return nullptr;
    }
    return std::make_unique<SampleBankFlat>(context, std::move(*metadata),
                                            std::filesystem::path(path).parent_path().string(), false);
}

SampleBankBase* SampleBankManager::OpenPackagedBank(const std::string& path, uint16_t bankNumber,
                                                    uint8_t origin)
{
    SampleBankFileLayout layout;
    std::optional<std::vector<uint8_t>> metadata;
    // The packaged metadata is read only from a valid layout, and either failure ends in the same
    // refusal.
    if (ReadBankFileLayout(path, layout))
        metadata = SampleBankFile::ReadPackagedMetadata(path, layout);
    if (!metadata)
    {
        LogRefusedBank(path, "unreadable, torn or corrupt packaged bank");
        return nullptr;
    }
    // A packaged bank lives in the package file itself, so the whole path is passed and the
    // layout's offsets are set before Validate checks them.
    auto bank = std::make_unique<SampleBankFlat>(context, std::move(*metadata), path, true);
    bank->SetPackagedLayout(layout.precacheOffset, layout.precacheLength, layout.pcmOffsets);
    if (!bank->Validate())
    {
        LogRefusedBank(path, "incomplete packaged bank");
        return nullptr;
    }
    // The id built from origin and bankNumber overrides the metadata's, and the key below matches
    // it: origin 2 and bank 5 give (2 << 16) | 5 = 131077.
    bank->SetBankObjectId(SampleObjectId::MakeBankId(origin, bankNumber));
    // The pointer is owned by the map and stays valid only until its key is replaced or removed.
    SampleBankBase* result = bank.get();
    AddBank((origin << 16) | bankNumber, std::move(bank));
    return result;
}

// Only reads the layout; no bank is created or added.
bool SampleBankManager::CheckPackagedBankFile(const std::string& path)
{
    SampleBankFileLayout layout;
    return ReadBankFileLayout(path, layout);
}

std::optional<std::vector<uint8_t>> SampleBankManager::ReadBankMetadata(const std::string& path, bool verify)
{
    return SampleBankFile::ReadBankMetadata(path, verify);
}

bool SampleBankManager::VerifySampleBankMetadata(const uint8_t* buffer, size_t size)
{
    return SampleBankFile::VerifySampleBankMetadata(buffer, size);
}

bool SampleBankManager::ReadBankFileLayout(const std::string& path, SampleBankFileLayout& layout)
{
    return SampleBankFile::ReadBankFileLayout(path, layout);
}

void SampleBankManager::AddBank(int32_t key, std::unique_ptr<SampleBankBase> bank)
{
    std::unique_ptr<SampleBankBase> replaced;
    {
        // The successor is in place before the old bank goes, so that the listeners that take up
        // their samples again once it has gone find the new one rather than none.
        std::lock_guard lock(mutex);
        // std::exchange stores the new bank and returns what the key held, an empty pointer when
        // the key was new.
        replaced = std::exchange(banks[key], std::move(bank));
    }
    if (replaced != nullptr)
        DeleteBank(key, std::move(replaced));
}

void SampleBankManager::RemoveBank(int32_t key)
{
    std::unique_ptr<SampleBankBase> bank;
    {
        std::lock_guard lock(mutex);
        auto found = banks.find(key);
        // An unknown key is ignored and no listener is told.
        if (found == banks.end())
            return;
        bank = std::move(found->second);
        banks.erase(found);
    }
    DeleteBank(key, std::move(bank));
}

void SampleBankManager::DeleteBank(int32_t key, std::unique_ptr<SampleBankBase> bank)
{
    // Out of the map, nobody finds the bank any more; the listeners hear of it without the banks'
    // mutex, since they take the edit lock, and an editor holding that lock may wait for the banks.
    const SampleObjectId id = SampleObjectId::FromBankKey(key);
    // Removing is sent while the bank still exists and Removed after it is destroyed, both
    // carrying the id rebuilt from the key.
    Broadcast([&](Listener& listener) { listener.SampleBankRemoving(*this, id); });
    bank.reset();
    Broadcast([&](Listener& listener) { listener.SampleBankRemoved(*this, id); });
}

//==============================================================================
SampleObjectId SampleBankManager::ResolveBankObjectId(const SampleObjectId& uuid)
{
    // Factory ids are returned unchanged, without a record lookup.
    if (uuid.IsFactory())
        return uuid;
    ZelmProtocolMessage::SoundDatabase::Record record;
    SampleObjectId id;
    // Other ids are looked up as base64 text in column 1. The record must hold exactly one
    // reference uuid, whose first 16 bytes are parsed as the bank id. Any failure yields a default
    // SampleObjectId.
    if (context.services->ReadRecordByColumnText(1, uuid.ToBase64(), record) &&
        record.info().reference_uuid_size() == 1 &&
        SampleObjectId::FromBytes(record.info().reference_uuid(0).substr(0, 16), id))
        return id;
    return SampleObjectId();
}

SampleBankBase* SampleBankManager::FindBank(const SampleObjectId& uuid)
{
    const int32_t key = ResolveBankObjectId(uuid).GetBankKey();
    // The map changes when banks are opened or uploaded; a reader on another thread must not see it
    // half changed.
    std::lock_guard lock(mutex);
    auto found = banks.find(key);
    return found != banks.end() ? found->second.get() : nullptr;
}

int32_t SampleBankManager::GetPcmSize(SampleBankBase& bank) const
{
    // Only SampleBankFlat banks report a PCM size; other bank types and negative sizes count as 0.
    auto* flat = dynamic_cast<SampleBankFlat*>(&bank);
    return flat != nullptr ? std::max(flat->GetPcmSize(), 0) : 0;
}

bool SampleBankManager::IsCounted(SampleBankBase& bank)
{
    // A bank enters the preload and memory sums only when the services report its collection as
    // preloaded.
    return context.services->IsSampleCollectionPreloaded(bank.GetBankObjectId());
}

int32_t SampleBankManager::GetBankPcmSize(const SampleObjectId& uuid)
{
    if (!context.services->SupportsSamplePreload())
        return 0;
    std::lock_guard lock(mutex);
    SampleBankBase* bank = FindBank(uuid);
    return bank != nullptr ? GetPcmSize(*bank) : 0;
}

int32_t SampleBankManager::GetPreloadPcmSize()
{
    if (!context.services->SupportsSamplePreload())
        return 0;
    std::lock_guard lock(mutex);
    int64_t sum = 0;
    // The sum is 64-bit so many large banks cannot overflow before the clamp; banks already
    // preloaded are left out, giving the bytes still to load.
    for (auto& [key, bank] : banks)
        if (IsCounted(*bank) && !bank->IsPreloaded())
            sum += GetPcmSize(*bank);
    return ClampToInt32(sum);
}

int32_t SampleBankManager::GetPcmFileCount()
{
    std::lock_guard lock(mutex);
    int64_t count = 0;
    for (auto& [key, bank] : banks)
        count += bank->GetNumPcmFiles();
    return ClampToInt32(count);
}

int32_t SampleBankManager::GetAvailablePcmMemory()
{
    std::lock_guard lock(mutex);
    int64_t sum = 0;
    for (auto& [key, bank] : banks)
        if ((key >> 16) != SampleObjectId::originUser && IsCounted(*bank))
            sum += GetPcmSize(*bank);
    const int64_t usable = context.pool != nullptr ? context.pool->GetUsableSize() : 0;
    // A fixed 2000000 is held back: 10,000,000 usable with 5,000,000 counted gives 3,000,000, and
    // a shortfall clamps to 0. Without a pool, usable is 0 and so is the result.
    return ClampToInt32(usable - sum - 2000000);
}

int64_t SampleBankManager::GetCollectionFolderSize(const SampleObjectId& uuid, int32_t& precacheLength)
{
    // precacheLength stays 0 when the folder is unknown or unreadable or holds no matching file.
    precacheLength = 0;
    const std::string folder = context.services->GetCollectionFolder(uuid);
    if (folder.empty())
        return 0;
    // The suffix is the precache file id's string from its fourteenth character on, built with
    // origin 0, so files match on the end of their names whatever they start with.
    const std::string precacheSuffix =
        SampleObjectId::MakePcmFileId(0, uuid.GetBankNumber(), SampleObjectId::precacheFileIndex)
            .ToString()
            .substr(13);

    int64_t sum = 0;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error)
        return 0;
    for (const auto& entry : entries)
    {
        // Subfolders are skipped, so only files directly in the collection folder count.
        if (entry.is_directory(error))
            continue;
        const auto size = entry.file_size(error);
        // A size that cannot be read ends the walk with the bytes counted so far.
        if (error)
            return sum;
        sum += static_cast<int64_t>(size);
        const std::string name = entry.path().filename().string();
        // When several files end with the suffix, the last one seen sets precacheLength.
        if (name.size() >= precacheSuffix.size() &&
            name.compare(name.size() - precacheSuffix.size(), precacheSuffix.size(), precacheSuffix) == 0)
            precacheLength = ReadMonolithicPcmLength(entry.path().string());
    }
    return sum;
}

int32_t SampleBankManager::GetPrecacheLength(const SampleObjectId& uuid)
{
    const std::string folder = context.services->GetCollectionFolder(uuid);
    if (folder.empty())
        return 0;
    // The collection's own origin is tried first and origin 0 second; the first regular file found
    // gives the length.
    for (const uint8_t origin : {uuid.GetOrigin(), uint8_t{0}})
    {
        const auto path =
            std::filesystem::path(folder) /
            SampleObjectId::MakePcmFileId(origin, uuid.GetBankNumber(), SampleObjectId::precacheFileIndex)
                .ToString();
        std::error_code error;
        if (std::filesystem::is_regular_file(path, error))
            return ReadMonolithicPcmLength(path.string());
    }
    return 0;
}

//==============================================================================
void SampleBankManager::PreloadBanks(GlobalProgressItem* progress, const std::atomic<bool>* cancel)
{
    if (!context.services->SupportsSamplePreload())
        return;
    std::lock_guard lock(mutex);
    for (auto& [key, bank] : banks)
    {
        // Only counted banks not yet preloaded are loaded; cancel goes into each bank and is
        // checked after it, so the loop stops before the next bank.
        if (IsCounted(*bank) && !bank->IsPreloaded())
            bank->Preload(progress, cancel);
        if (cancel != nullptr && cancel->load())
            return;
    }
}

void SampleBankManager::OpenAllPcmFiles(GlobalProgressItem* progress, int32_t amount,
                                        const std::atomic<bool>* cancel)
{
    std::lock_guard lock(mutex);
    for (auto& [key, bank] : banks)
    {
        // Cancel is checked before each bank, so one raised during a bank stops the loop at the
        // next.
        if (cancel != nullptr && cancel->load())
            return;
        bank->OpenAllPcmFiles(progress, amount, cancel);
    }
}

int SampleBankManager::GetNumBanks()
{
    std::lock_guard lock(mutex);
    return static_cast<int>(banks.size());
}

//==============================================================================
void SampleBankManager::AddListener(Listener* listener)
{
    std::lock_guard lock(listenerMutex);
    // Adding a listener twice keeps one entry, so it is called once per broadcast.
    if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

void SampleBankManager::RemoveListener(Listener* listener)
{
    std::lock_guard lock(listenerMutex);
    auto found = std::find(listeners.begin(), listeners.end(), listener);
    if (found == listeners.end())
        return;
    // During a broadcast the slot is nulled instead of erased so the loop's indices stay valid;
    // the outermost broadcast compacts the list.
    if (broadcastDepth > 0)
    {
        *found = nullptr;
        needsCompaction = true;
    }
    else
    {
        listeners.erase(found);
    }
}

template <typename Call> void SampleBankManager::Broadcast(Call call)
{
    std::unique_lock lock(listenerMutex);
    // broadcastDepth counts nested broadcasts, telling RemoveListener to defer erasure.
    ++broadcastDepth;
    // The count is taken first, so listeners added mid-broadcast are not called this time, and the
    // size check stops early if the list shrinks.
    const size_t count = listeners.size();
    for (size_t i = 0; i < count && i < listeners.size(); ++i)
    {
        Listener* listener = listeners[i];
        if (listener == nullptr)
            continue;
        // The list lock is released around each call, so a listener can add or remove listeners or
        // start a nested broadcast.
        lock.unlock();
        call(*listener);
        lock.lock();
    }
    // Compaction waits for the outermost broadcast, when no loop holds an index into the list.
    if (--broadcastDepth == 0 && needsCompaction)
    {
        listeners.erase(std::remove(listeners.begin(), listeners.end(), nullptr), listeners.end());
        needsCompaction = false;
    }
}

} // namespace Corvane
