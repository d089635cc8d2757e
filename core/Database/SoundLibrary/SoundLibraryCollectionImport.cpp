// Rows for the objects inside collection files and sample banks. Such files are placed whole; each
// object they hold gets a row made from the object info that the file keeps for it.

#include "Database/SoundLibrary/SoundLibraryCollectionImport.h"

#include "Database/SoundLibrary/SoundLibrary.h"
#include "Database/SoundLibrary/SoundLibraryImportRecords.h"

#include "Database/SoundDatabase.pb.h"
#include "Database/SoundDatabase/IdentifierText.h"
#include "Database/SoundLibrary/ScopedProgressItem.h"
#include "Object/Files/CodedStreamInput.h"
#include "Object/Files/CollectionFileCacheManager.h"
#include "Sample/Bank/MultiSampleBase.h"
#include "Sample/Bank/SampleBankBase.h"

namespace Corvane
{

using ZelmProtocolMessage::SoundDatabase::Column;

namespace
{

/** Moves the stream to a file position, opening the file again when the position lies behind. */
bool PositionAt(CodedStreamInput& input, const std::string& path, int64_t offset)
{
    const int64_t position = input.GetPosition();
    return offset >= position ? input.Skip(offset - position) : input.Open(path, offset);
}

/** The object info of the item at an offset; empty when it cannot be read. */
SoundLibraryBase::Record ReadObjectInfoItem(CodedStreamInput& input, const std::string& path, int64_t offset)
{
    SoundLibraryBase::Record record;
    std::string item;
    ZelmProtocolMessage::ObjectInfo info;
    if (PositionAt(input, path, offset) && input.ReadBlob(item) && info.ParseFromString(item))
        record.mutable_info()->Swap(&info);
    return record;
}

} // namespace

SoundLibraryCollectionImport::SoundLibraryCollectionImport(SoundLibrary& soundLibrary,
                                                           SoundLibraryImportRecords& importRecords)
    : library(soundLibrary)
    , records(importRecords)
    , database(soundLibrary.database)
    , progressItemSource(soundLibrary.progressItemSource)
{
}

//==============================================================================
bool SoundLibraryCollectionImport::ImportCollectionFile(const std::filesystem::path& file,
                                                        const Poco::UUID& key, ImportContext& context)
{
    const std::string path = file.string();
    // A new version of the collection: offsets cached for an earlier one, here or where the library
    // keeps the collection's file, no longer fit.
    CollectionFileCacheManager* cache = CollectionFileCacheManager::GetInstance();
    cache->Evict(path);
    cache->Evict(library.GetObjectFilePath(key).string());
    const CollectionFileCacheManager::IndexPtr index = cache->GetIndex(path);
    if (index == nullptr)
        return false;
    const ZelmProtocolMessage::FileInfo& header = index->header;
    const std::vector<std::vector<int32_t>>& offsets = index->offsets;

    CodedStreamInput input;
    if (!input.Open(path, 0))
        return false;

    // Objects that the new file no longer holds must not keep their rows.
    RowIdSet previous;
    database->SelectRowIdsWithPrefix(previous, Column::COLUMN_UUID, UuidPrefixToBase64(key, 12));
    records.RemoveRowsForImport(previous, context);

    EngineContext* engineContext = context.options.engineContext;
    ProgressItemSource* progressSource = engineContext != nullptr ? progressItemSource.load() : nullptr;
    ScopedProgressItem progress(engineContext, nullptr);
    for (size_t i = 0; i + 1 < offsets.size(); i += 2)
    {
        const std::vector<int32_t>& infoOffsets = offsets[i + 1];
        if (offsets[i].size() != infoOffsets.size())
            break;
        const std::string& typeName = header.payload_info(static_cast<int>(i)).type();
        const auto count = static_cast<int64_t>(infoOffsets.size());
        if (progressSource != nullptr)
        {
            progress.Reset();
            const ProgressEditLock lock(engineContext);
            if (lock.IsHeld())
                progress.Replace(
                    progressSource->CreateItem(engineContext, "Importing " + typeName + "s", count));
        }
        for (const int32_t offset : infoOffsets)
        {
            Record record = ReadObjectInfoItem(input, path, offset);
            records.AddImportedRecord(typeName, path, record, context, nullptr);
            progress.Advance(1);
        }
    }
    return true;
}

//==============================================================================
bool SoundLibraryCollectionImport::ImportPcmBankFile(const std::filesystem::path& file,
                                                     ImportContext& context)
{
    EngineContext* engineContext = context.options.engineContext;
    SampleBankAccess& banks = library.GetSampleBankAccess();
    std::unique_ptr<SampleBankBase> bank = banks.OpenBankFileForImport(engineContext, file);
    if (bank == nullptr)
        return false;
    try
    {
        RegisterBankMultiSamples(*bank, file.string(), context);
        context.openedBanks.push_back(std::move(bank));
    }
    catch (const std::exception&)
    {
        return false;
    }
    return true;
}

void SoundLibraryCollectionImport::RegisterBankMultiSamples(SampleBankBase& bank, const std::string& path,
                                                            ImportContext& context)
{
    const SampleObjectId& bankId = bank.GetBankObjectId();
    RowIdSet previous;
    library.SelectSampleCollectionRows(context.options.engineContext, bankId.ToUuid(), previous);
    records.RemoveRowsForImport(previous, context);

    const bool userBank = bankId.GetOrigin() == SampleObjectId::originUser;
    Record record;
    ObjectInfo& info = *record.mutable_info();
    info.set_collection_name(bank.GetName());
    if (userBank)
        info.add_tag("UserBank");

    for (int i = 0; i < bank.GetNumMultiSamples(); ++i)
    {
        const MultiSampleBase* multiSample = bank.GetMultiSample(i);
        if (multiSample == nullptr)
            continue;
        info.set_index_in_collection(static_cast<uint32_t>(i));
        info.set_name(multiSample->GetName());
        info.set_author(multiSample->GetOriginName());
        info.clear_instrument_main_category();
        for (const std::string& category : multiSample->GetLabels())
            info.add_instrument_main_category(category);
        info.set_uuid(multiSample->GetObjectId().ToByteString());
        info.clear_reference_uuid();
        // A user bank's multisamples keep UUIDs of their own; the reference names their place in it.
        if (userBank)
            info.add_reference_uuid(SampleObjectId::MakeMultiSampleId(SampleObjectId::originUser,
                                                                      bankId.GetBankNumber(),
                                                                      static_cast<uint32_t>(i))
                                        .ToByteString());
        Record added = record;
        records.AddImportedRecord("MultiSample", path, added, context, nullptr);
    }
}

bool SoundLibraryCollectionImport::RegisterBankMultiSamples(SampleBankBase& bank)
{
    ImportOptions options;
    options.engineContext = bank.GetContext().engineContext;
    ImportResult result;
    ImportContext context{options, result, {}, {}};
    {
        const ProgressEditLock::AfterTransaction progressCleanup(options.engineContext);
        SQLiteDatabase::ScopedTransaction transaction(*database);
        RegisterBankMultiSamples(bank, std::string(), context);
        // Only rows that are committed are announced.
        if (!transaction.Commit())
            return false;
    }
    library.NotifyImportResult(context);
    return true;
}

void SoundLibraryCollectionImport::OpenPlacedBanks(ImportContext& context)
{
    EngineContext* engineContext = context.options.engineContext;
    SampleBankAccess& banks = library.GetSampleBankAccess();
    for (std::unique_ptr<SampleBankBase>& bank : context.openedBanks)
        banks.AddImportedBank(engineContext, std::move(bank));
    context.openedBanks.clear();
    for (const std::filesystem::path& file : context.placedBanks)
    {
        // The bank opened where the import found the file would read PCM files that are gone or
        // are not the library's; the one from the library's copy replaces it.
        if (std::unique_ptr<SampleBankBase> bank = banks.OpenBankFileForImport(engineContext, file))
            banks.AddImportedBank(engineContext, std::move(bank));
    }
}

} // namespace Corvane
