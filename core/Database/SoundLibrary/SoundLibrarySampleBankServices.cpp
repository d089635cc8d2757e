/*
 * Answers sample banks' questions from the sound library: whether a bank's collection is marked
 * for preload, which record matches a column text, and where object files and collections are
 * kept. Bank object ids become library UUIDs through ToUuid. The record and path calls check for a
 * database first and fall back to false, an empty path or the base class's collections folder.
 */
#include "Database/SoundLibrary/SoundLibrarySampleBankServices.h"

#include "Database/SQLite/DatabaseErrorBoundary.h"
#include "Database/SoundLibrary/SoundLibrary.h"

namespace Corvane
{

Poco::UUID SoundLibrarySampleBankServices::ToUuid(const SampleObjectId& id)
{
    return id.ToUuid();
}

SampleObjectId SoundLibrarySampleBankServices::ToId(const Poco::UUID& uuid)
{
    return SampleObjectId::FromUuid(uuid);
}

SoundLibrarySampleBankServices::SoundLibrarySampleBankServices(SoundLibrary& soundLibrary)
    : library(soundLibrary)
{
}

bool SoundLibrarySampleBankServices::IsSampleCollectionPreloaded(const SampleObjectId& bankId)
{
    SoundLibraryBase::CollectionInfo info;
    // Any object id is reduced to the id of its bank, from its origin and bank number, so every
    // object of one bank gets the same answer.
    const SampleObjectId key = SampleObjectId::MakeBankId(bankId.GetOrigin(), bankId.GetBankNumber());
    // False both when the collection is not found and when it is found but not marked for preload.
    return library.GetSampleCollection(ToUuid(key), info) && info.preload;
}

bool SoundLibrarySampleBankServices::ReadRecordByColumnText(
    int column, const std::string& value, ZelmProtocolMessage::SoundDatabase::Record& record)
try
{
    const DatabaseErrorBoundary boundary;
    // The column number is checked here, never used to index the table's columns unseen.
    SoundDatabase* database = library.GetDatabase();
    // An unknown column number gives false before any read.
    if (database == nullptr || database->GetColumn(column) == nullptr)
        return false;
    return database->ReadRecordByColumnText(column, value, record);
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("ReadRecordByColumnText", error, false);
}

std::string SoundLibrarySampleBankServices::GetObjectFilePath(const SampleObjectId& id)
{
    if (library.GetDatabase() == nullptr)
        return {};
    return library.GetObjectFilePath(ToUuid(id)).string();
}

std::string SoundLibrarySampleBankServices::GetCollectionsFolder()
{
    // Without a database the base class decides where collections live.
    if (library.GetDatabase() == nullptr)
        return SampleBankServices::GetCollectionsFolder();
    return library.GetCollectionsFolder().string();
}

} // namespace Corvane
