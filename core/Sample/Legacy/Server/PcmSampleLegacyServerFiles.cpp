// Saving an upload: the precache file, the bank file, the remap table, the database records, and
// the hand-over from the staging folder to the bank's collection folder.

#include "Sample/Legacy/Server/PcmSampleLegacyServer.h"

#include "Database/SoundDatabase.pb.h"
#include "Database/SoundDatabase/SoundDatabase.h"
#include "Database/SoundDatabaseRecord.pb.h"
#include "Object/Files/BinaryFileRead.h"
#include "Object/Files/SafeFileSave.h"
#include "Sample/Bank/SampleStartCache.h"
#include "Sample/Format/MonolithicPcmFile.h"
#include "Sample/Legacy/Model/CleanLegacyName.h"
#include "Sample/Legacy/Model/SampleBankBrindle.h"
#include "Sample/Legacy/Remap/LegacyBankMetaDataFile.h"
#include "Sample/Legacy/Remap/LegacyRemapTable.h"
#include "Sample/SampleBankManager.h"

#include <Poco/Exception.h>

#include <cstdio>
#include <filesystem>
#include <iostream>

namespace Corvane
{

namespace fs = std::filesystem;

namespace
{
constexpr int64_t precachePieceSize = 8192;
constexpr const char* stagingFolderName = ".LegacyUpload";
} // namespace

//==============================================================================
SampleObjectId PcmSampleLegacyServer::GetBankId() const
{
    return SampleObjectId::MakeBankId(0, static_cast<uint16_t>(session.bankNumber));
}

std::string PcmSampleLegacyServer::GetCollectionFolder() const
{
    SampleBankServices* services = manager.GetContext().services;
    const std::string folder =
        services != nullptr ? services->GetCollectionFolder(GetBankId()) : std::string();
    return folder.empty() ? folder : fs::absolute(folder).string();
}

std::string PcmSampleLegacyServer::GetStagingFolder() const
{
    // Outside the "Sample" folder, so that a scan of the banks never finds an upload left half done;
    // without a storage root there is nowhere to upload to, and certainly not the working folder.
    SampleBankServices* services = manager.GetContext().services;
    const std::string collections = services != nullptr ? services->GetCollectionsFolder() : std::string();
    const std::string folder = GetCollectionFolder();
    if (collections.empty() || folder.empty())
        return {};
    return fs::absolute(fs::path(collections) / stagingFolderName / fs::path(folder).filename()).string();
}

std::string PcmSampleLegacyServer::GetBankFilePath() const
{
    return (fs::path(GetCollectionFolder()) / GetBankId().ToString()).string();
}

PcmSampleLegacyServer::UsedBank PcmSampleLegacyServer::UseBank()
{
    UsedBank used;
    if (!session.bankSelected)
        return used;
    if (session.ownedBank != nullptr)
    {
        used.bank = session.ownedBank.get();
        return used;
    }
    // Saved and handed over: the manager may have removed the bank (with its collection) or put
    // another in its place since.
    used.managerLock = std::unique_lock(manager.GetMutex());
    used.bank = dynamic_cast<SampleBankBrindle*>(manager.FindBank(GetBankId()));
    return used;
}

bool PcmSampleLegacyServer::HasBank(bool allocated)
{
    // A bank that has gone since its save leaves the session without one.
    if (session.bankSelected && session.ownedBank == nullptr && !UseBank())
    {
        session.bankSelected = false;
        session.bankAllocated = false;
        session.bankSaved = false;
    }
    return session.bankSelected && (session.bankAllocated || !allocated);
}

bool PcmSampleLegacyServer::HasUnsavedBank(bool allocated)
{
    return HasBank(allocated) && !session.bankSaved;
}

bool PcmSampleLegacyServer::DiscardBank()
{
    {
        const SessionEditLock editLock(*this);
        if (!editLock.IsHeld())
            return false;
        std::lock_guard lock(session.dataMutex);
        session.ownedBank.reset();
    }
    const std::string staging = GetStagingFolder();
    std::error_code ignored;
    if (!staging.empty())
        fs::remove_all(staging, ignored);
    return true;
}

//==============================================================================
PcmSampleLegacyServer::Outcome PcmSampleLegacyServer::Save()
{
    if (!HasBank(true))
        return Fail("510 Commands Out Of Order");
    std::vector<MultiSampleRow> rows;
    {
        UsedBank bank = UseBank();
        const std::string folder = bank ? bank->GetLocation() : std::string();
        if (folder.empty() || !WritePrecacheFile(*bank))
            return Fail("521 Error in image save");
        const std::string bankFile = (fs::path(folder) / GetBankId().ToString()).string();
        // Every file of a collection folder belongs to the bank: no backup goes beside them.
        const std::vector<uint8_t> flat = bank->ConvertToFlat();
        if (!WriteFileSafely(bankFile, {reinterpret_cast<const char*>(flat.data()), flat.size()},
                             SafeSaveBackup::none))
            return Fail("521 Error in image save");
        WriteRemapTable(*bank, bankFile);
        for (int i = 0; i < bank->GetNumMultiSamples(); ++i)
            rows.push_back({bank->GetMultiSample(i)->GetObjectId(), bank->GetMultiSample(i)->GetName()});
    } // the database is not written under the manager's lock

    // Records and files change together: the rows are written in one transaction that is committed
    // only once the saved folder has taken the old bank's place.
    RowIdSet added, changed, removed;
    if (!StoreMultiSampleRecords(rows, added, changed, removed))
        return Fail("521 Error in image save");
    if (!added.IsEmpty())
        host.NotifySoundsAdded(added);
    if (!changed.IsEmpty())
        host.NotifySoundsChanged(changed);
    if (!removed.IsEmpty())
        host.NotifySoundsRemoved(removed);

    session.bankSaved = true;
    return SendReply("221 All images saved") ? Outcome::carryOn : Outcome::endSession;
}

bool PcmSampleLegacyServer::ReplaceCollectionFolder()
{
    bool placed = false;
    if (!PlaceStagedFolder(placed))
        return false;
    if (placed)
        RegisterPlacedBank();
    return true;
}

/** Moves the staged bank into its collection folder, the old folder going beside it as ".replaced";
    placed is set only when a staged bank was moved. False, with the folders as they were, when the
    move failed. Takes no lock: a save runs this within its transaction.
*/
bool PcmSampleLegacyServer::PlaceStagedFolder(bool& placed)
{
    placed = false;
    if (session.ownedBank == nullptr)
        return true; // saved before: the bank already lives in its collection folder
    const std::string staging = GetStagingFolder();
    if (session.ownedBank->GetLocation() != staging)
        return true;
    const std::string folder = GetCollectionFolder();
    const std::string replaced = staging + ".replaced";

    std::error_code error;
    fs::remove_all(replaced, error);
    const bool hadOld = fs::exists(folder);
    if (hadOld)
    {
        fs::rename(folder, replaced, error);
        if (error)
            return false;
    }
    fs::create_directories(fs::path(folder).parent_path(), error);
    fs::rename(staging, folder, error);
    if (error)
    {
        if (hadOld)
            fs::rename(replaced, folder, error);
        return false;
    }
    placed = true;
    return true;
}

/** Registers the placed bank in the old one's place under the edit lock, so never within a database
    transaction: an editor holds that lock while it waits for the database. The old bank stays
    registered until the new one takes its place. False when the server stopped meanwhile: the next
    session, or the server's destruction, registers it then.
*/
bool PcmSampleLegacyServer::RegisterPlacedBank()
{
    {
        const SessionEditLock editLock(*this);
        session.placedBankPending = !editLock.IsHeld();
        if (session.placedBankPending)
            return false;
        SampleBankBrindle& bank = *session.ownedBank;
        manager.RemoveBank(GetBankId().GetBankKey());
        bank.SetLocation(GetCollectionFolder());
        manager.AddBank(GetBankId().GetBankKey(), std::move(session.ownedBank));
    }
    std::error_code ignored;
    fs::remove_all(GetStagingFolder() + ".replaced", ignored);
    return true;
}

/** Puts the folders back as they were before PlaceStagedFolder, when the rows were not committed. */
void PcmSampleLegacyServer::UnplaceStagedFolder()
{
    const std::string staging = GetStagingFolder();
    const std::string folder = GetCollectionFolder();
    const std::string replaced = staging + ".replaced";
    std::error_code error;
    fs::rename(folder, staging, error);
    if (!error && fs::exists(replaced))
        fs::rename(replaced, folder, error);
}

bool PcmSampleLegacyServer::StoreMultiSampleRecords(const std::vector<MultiSampleRow>& rows, RowIdSet& added,
                                                    RowIdSet& changed, RowIdSet& removed)
{
    using namespace ZelmProtocolMessage::SoundDatabase;
    if (database == nullptr)
        return ReplaceCollectionFolder();
    bool placed = false;
    try
    {
        SQLiteDatabase::ScopedTransaction transaction(*database);

        // Multisample ids of a bank share their first 12 bytes, whose base64 text is exactly 16
        // characters: the prefix of every row of this bank.
        const SampleObjectId first =
            SampleObjectId::MakeMultiSampleId(0, static_cast<uint16_t>(session.bankNumber), 0);
        RowIdSet stale;
        database->SelectRowIdsWithPrefix(stale, COLUMN_UUID, first.ToBase64().substr(0, 16));

        for (size_t i = 0; i < rows.size(); ++i)
        {
            const SampleObjectId& id = rows[i].id;
            Record record;
            record.set_data_type(DATA_TYPE_MULTISAMPLE);
            auto& info = *record.mutable_info();
            info.set_uuid(id.ToByteString());
            info.set_name(rows[i].name);
            info.set_author("Zelm");
            info.set_collection_name(session.bankName);
            info.set_index_in_collection(static_cast<uint32_t>(i));
            const int64_t rowId = database->GetRowIdForUuid(id.ToUuid());
            record.set_id(rowId);
            const int64_t stored = database->InsertOrReplaceRecord(record);
            if (stored == 0)
                return false;
            (rowId != 0 ? changed : added).AddRange(stored, stored + 1);
            stale.RemoveRange(stored, stored + 1);
        }
        if (!stale.IsEmpty())
            database->DeleteRows(stale);
        removed = stale;

        if (!PlaceStagedFolder(placed))
            return false;
        // Rows that were not committed are not announced, and their bank is not put in place.
        if (!transaction.Commit())
        {
            if (placed)
                UnplaceStagedFolder();
            return false;
        }
    }
    catch (const Poco::Exception& exception)
    {
        std::cerr << "Cannot store the uploaded bank's records: " << exception.displayText() << std::endl;
        if (placed)
            UnplaceStagedFolder();
        return false;
    }
    if (placed)
        RegisterPlacedBank(); // after the commit: the edit lock is never awaited within a transaction
    return true;
}

//==============================================================================
bool PcmSampleLegacyServer::WritePrecacheFile(SampleBankBrindle& bank)
{
    MonolithicPcmFile file(bank.GetLocation(), session.bankName, 0, static_cast<uint16_t>(session.bankNumber),
                           SampleObjectId::precacheFileIndex, 0);
    if (!file.WriteHeader(true))
        return false;

    std::vector<uint8_t> piece(precachePieceSize);
    uint32_t position = 0;
    for (int s = 0; s < bank.GetNumSamples(); ++s)
    {
        SampleBrindle& sample = *bank.GetSampleBrindle(s);
        if (sample.HasLinkedSample())
            continue;
        SampleDataSourceBrindle& source = sample.GetOwnDataSource();
        if (source.GetStartCaches().empty())
            continue;
        BinaryFileRead pcm;
        if (!pcm.Open(bank.GetPcmFilePath(source.GetPcmFileIndex())))
            return false;
        for (const auto& cache : source.GetStartCaches())
        {
            cache->precacheOffset = position;
            const int64_t rangeSize = static_cast<int64_t>(cache->GetLast()) - cache->GetFirst() + 1;
            const int64_t size = rangeSize + SampleStartCache::guardBytes + 1;
            const int64_t start = MonolithicPcmFile::headerSize + static_cast<int64_t>(cache->GetFirst());
            // The range itself must be read whole; the guard bytes after it may run past the file's
            // end and are then zero, so that every cache still takes its full size.
            const int64_t available = std::max<int64_t>(0, std::min(size, pcm.GetSize() - start));
            if (available < rangeSize || position + size > std::numeric_limits<int32_t>::max() ||
                !pcm.Seek(start, seekFromStart))
                return false;
            for (int64_t done = 0; done < size;)
            {
                const int64_t count = std::min(precachePieceSize, size - done);
                const int64_t fromFile = std::clamp<int64_t>(available - done, 0, count);
                std::fill(piece.begin(), piece.end(), 0);
                if (fromFile > 0 && !pcm.Read(piece.data(), static_cast<size_t>(fromFile)))
                    return false;
                if (!file.GetStream().WriteRaw(piece.data(), static_cast<int>(count)))
                    return false;
                file.AddPcmBytes(static_cast<int32_t>(count));
                done += count;
            }
            position += static_cast<uint32_t>(size);
        }
    }
    file.WriteObjectInfo();
    const bool synced = file.GetStream().Sync();
    return file.GetStream().Close() && synced;
}

//==============================================================================
SampleObjectId PcmSampleLegacyServer::FindMultiSampleByName(SampleBankBrindle& bank, const std::string& name,
                                                            int first)
{
    const std::string cleaned = CleanLegacyName(name);
    const int count = bank.GetNumMultiSamples();
    for (int i = std::max(first, 0); i < count; ++i)
        if (bank.GetMultiSample(i)->GetName() == cleaned)
            return bank.GetMultiSample(i)->GetObjectId();
    for (int i = std::max(first, 0); i < count; ++i)
        if (bank.GetMultiSample(i)->GetName().rfind(cleaned, 0) == 0)
            return bank.GetMultiSample(i)->GetObjectId();
    return SampleObjectId();
}

void PcmSampleLegacyServer::WriteRemapTable(SampleBankBrindle& bank, const std::string& bankFilePath)
{
    const int32_t number = session.bankNumber;
    int32_t folderNumber = number - 0x8000;
    int32_t legacyNumber = number == 0x8000 ? 0 : number - 0x8000 + 1;
    if (number < 0)
        folderNumber = legacyNumber = number;

    char folderName[32];
    std::snprintf(folderName, sizeof(folderName), "Bank%02d", folderNumber);
    const fs::path path =
        fs::path(host.GetInternalFolder()) / "VantorSampleBankMetaData" / folderName / "BankMetaData.img";
    LegacyBankMetaDataFile file(path.string());
    if (!file.IsOpen())
        return;
    std::string problem;
    if (!file.ReadHeader(problem))
    {
        std::cout << problem << std::endl;
        return;
    }
    if (!file.ReadPairs() || !file.ReadMultiSampleRecords() || !file.ReadKeyZoneRecords() ||
        !file.ReadSampleRecords() || !file.ReadDrumSampleRecords())
        return;

    using File = LegacyBankMetaDataFile;
    const int32_t multiSampleCount = static_cast<int32_t>(file.GetCount(File::multiSampleSection));
    const int32_t pairCount = static_cast<int32_t>(file.GetCount(File::multiSamplePairSection));
    const int firstDrum = bank.GetNumMultiSamples() - session.drumCount;
    LegacyRemapTable table;

    const auto& pairs = file.GetMultiSamplePairs();
    for (int32_t i = 0; i < static_cast<int32_t>(pairs.size()); ++i)
    {
        const SampleObjectId id = FindMultiSampleByName(bank, file.GetMultiSampleName(pairs[i].left), 0);
        table.Assign(legacyNumber, 1, i, id, 0);
        table.Assign(legacyNumber, 0, pairs[i].left, id, 1);
        table.Assign(legacyNumber, 0, pairs[i].right, id, 2);
    }
    for (int32_t i = 0; i < multiSampleCount; ++i)
        if (!table.Contains(legacyNumber, 0, i))
            table.Assign(legacyNumber, 0, i, FindMultiSampleByName(bank, file.GetMultiSampleName(i), 0), 0);

    const auto& drumPairs = file.GetDrumSamplePairs();
    for (int32_t i = 0; i < static_cast<int32_t>(drumPairs.size()); ++i)
    {
        const SampleObjectId id =
            FindMultiSampleByName(bank, file.GetDrumSampleName(drumPairs[i].left), firstDrum);
        table.Assign(legacyNumber, 1, pairCount + i, id, 0);
        table.Assign(legacyNumber, 0, multiSampleCount + drumPairs[i].left, id, 1);
        table.Assign(legacyNumber, 0, multiSampleCount + drumPairs[i].right, id, 2);
    }
    const int32_t drumCount = static_cast<int32_t>(file.GetCount(File::drumSampleSection));
    for (int32_t i = 0; i < drumCount; ++i)
        if (!table.Contains(legacyNumber, 0, multiSampleCount + i))
            table.Assign(
                legacyNumber, 0, multiSampleCount + i,
                FindMultiSampleByName(bank, file.GetDrumSampleName(static_cast<uint32_t>(i)), firstDrum), 0);

    WriteLegacyRemapTable(table, bankFilePath + ".MultiSampleRemapTable");
}

} // namespace Corvane
