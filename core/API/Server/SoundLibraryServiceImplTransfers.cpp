/*
 * Serves the sound library's import and export calls. Each handler builds library options from its
 * request and, for path-based calls, asks SoundLibrary::ResolveTransferPath whether the source or
 * destination may be used before the library runs. A refused path is answered with
 * RESULT_WRONG_PARAMETER and touches no file, and a library call that returns false becomes
 * RESULT_FILE_IO_ERROR. The import handlers share MakeImportOptions and WriteImportCounts, and the
 * export handlers strip trailing white space from the folder first. Every handler starts its
 * answer at RESULT_OK and sends one reply at its end.
 */
#include "API/Server/SoundLibraryServiceImpl.h"

#include "Database/SoundLibrary/SoundLibrary.h"
#include "Object/ObjectTree.h"
#include "Object/Storable/Uuid.h"

namespace Corvane
{

using namespace ZelmProtocolMessage;

namespace
{

// Gathers the request fields the import calls have in common into one options value;
// ImportFromBuffer passes an empty path and an empty sound list name.
SoundLibraryBase::ImportOptions MakeImportOptions(const std::string& path, bool makeUnique,
                                                  const std::string& soundListName, bool dryRun,
                                                  bool ignoreRating, EngineContext* context)
{
    SoundLibraryBase::ImportOptions options;
    options.path = path;
    options.soundListNameToCreate = soundListName;
    options.engineContext = context;
    options.makeUnique = makeUnique;
    options.dryRun = dryRun;
    options.ignoreRating = ignoreRating;
    return options;
}

// Appends one ImportedRecord per library record, in the library's order, without clearing what the
// field already holds. The uuid is written as bytes, and files and fileDifferences are copied as
// two separate lists of whatever lengths the library gave.
void WriteImportedRecords(const SoundLibraryBase::ImportResult& result,
                          google::protobuf::RepeatedPtrField<ImportedRecord>& records)
{
    for (const SoundLibraryBase::ImportedRecord& entry : result.importedRecords)
    {
        ImportedRecord& record = *records.Add();
        Uuid::ToBytes(entry.uuid, *record.mutable_uuid());
        record.set_row_id(entry.rowId);
        for (const std::string& file : entry.files)
            record.add_file(file);
        for (const bool difference : entry.fileDifferences)
            record.add_file_difference(difference);
        record.set_name(entry.name);
        record.set_has_variation(entry.hasVariation);
        record.set_is_updated(entry.isUpdated);
        record.set_already_existed(entry.alreadyExisted);
    }
}

/** Writes the counts of an import into its answer: each that the answer carries. */
template <typename Response>
void WriteImportCounts(const SoundLibraryBase::ImportResult& result, Response& response)
{
    // Each requires-expression tests at compile time whether the response type has that member,
    // and a type without it skips that copy. num_records_imported is set unconditionally, so every
    // response type passed here must have it.
    if constexpr (requires { response.set_num_files_imported(0); })
        response.set_num_files_imported(result.filesImported);
    response.set_num_records_imported(result.recordsImported);
    if constexpr (requires { response.set_num_records_updated(0); })
        response.set_num_records_updated(result.recordsUpdated);
    if constexpr (requires { response.set_num_object_infos_updated(0); })
        response.set_num_object_infos_updated(result.objectInfosUpdated);
    if constexpr (requires { response.set_num_pcm_bank_files_imported(0); })
        response.set_num_pcm_bank_files_imported(result.pcmBankFilesImported);
    if constexpr (requires { response.add_skipped_file(std::string()); })
    {
        for (const std::string& skipped : result.skippedFiles)
            response.add_skipped_file(skipped);
    }
    if constexpr (requires { response.mutable_imported_record(); })
        WriteImportedRecords(result, *response.mutable_imported_record());
}

/** The text without its trailing white space (tab to carriage return, and space). */
std::string WithoutTrailingSpace(const std::string& text)
{
    size_t end = text.size();
    // The range '\t'..'\r' covers tab, line feed, vertical tab, form feed and carriage return.
    // Example: "out \t\n" stops at 3 and gives "out"; text made only of such characters gives an
    // empty string.
    while (end > 0 && (text[end - 1] == ' ' || (text[end - 1] >= '\t' && text[end - 1] <= '\r')))
        --end;
    return text.substr(0, end);
}

/** A source outside the folders clients may use (or none): refused before anything is read. */
bool IsRefusedSource(const std::string& path)
{
    std::filesystem::path resolved;
    // The resolved path itself is not used here; only whether resolution succeeds decides.
    return !SoundLibrary::ResolveTransferPath(path, false, resolved);
}

/** A destination outside the folders clients may use: refused before anything is written. A path
    that names no folder leaves the choice to the library, which makes a new dated one.
*/
bool IsRefusedDestination(const std::filesystem::path& folder)
{
    std::filesystem::path resolved;
    // In ExportAll an empty folder becomes "Library", which has no parent path and so goes to the
    // library unchecked.
    return folder.has_parent_path() && !SoundLibrary::ResolveTransferPath(folder, false, resolved);
}

} // namespace

//==============================================================================
void SoundLibraryServiceImpl::ImportFile(const ImportFileRequest& request,
                                         zmqrpc::reply<ImportFileResponse> reply)
{
    ImportFileResponse response;
    // The result stays OK unless one of the branches below replaces it.
    response.set_result(RESULT_OK);
    const auto options =
        MakeImportOptions(request.path(), request.make_unique(), request.sound_list_name_to_create(),
                          request.dry_run(), request.ignore_rating(), engineContext);
    SoundLibraryBase::ImportResult result;
    // The source is checked before the library is called, so a refused path reads nothing and
    // leaves every count unset.
    if (IsRefusedSource(request.path()))
        response.set_result(RESULT_WRONG_PARAMETER);
    else if (library.ImportFile(options, result))
        WriteImportCounts(result, response);
    else
        response.set_result(RESULT_FILE_IO_ERROR);
    reply.send(response);
}

void SoundLibraryServiceImpl::ImportFolder(const ImportFolderRequest& request,
                                           zmqrpc::reply<ImportFolderResponse> reply)
{
    ImportFolderResponse response;
    response.set_result(RESULT_OK);
    const auto options =
        MakeImportOptions(request.path(), request.make_unique(), request.sound_list_name_to_create(),
                          request.dry_run(), request.ignore_rating(), engineContext);
    SoundLibraryBase::ImportResult result;
    if (IsRefusedSource(request.path()))
        response.set_result(RESULT_WRONG_PARAMETER);
    else if (library.ImportFolder(options, result))
        WriteImportCounts(result, response);
    else
        response.set_result(RESULT_FILE_IO_ERROR);
    reply.send(response);
}

void SoundLibraryServiceImpl::ImportFromBuffer(const ImportFromBufferRequest& request,
                                               zmqrpc::reply<ImportFromBufferResponse> reply)
{
    ImportFromBufferResponse response;
    response.set_result(RESULT_OK);
    // A buffer import has no path to check and no sound list to create, so no refusal test runs
    // for it.
    const auto options = MakeImportOptions({}, request.make_unique(), {}, request.dry_run(),
                                           request.ignore_rating(), engineContext);
    // Copies each buffer into a plain vector of strings, the form the library call takes.
    const std::vector<std::string> buffers(request.buffer().begin(), request.buffer().end());
    SoundLibraryBase::ImportResult result;
    if (library.ImportFromBuffers(buffers, options, result, 0))
        WriteImportCounts(result, response);
    else
        response.set_result(RESULT_FILE_IO_ERROR);
    reply.send(response);
}

void SoundLibraryServiceImpl::UpdateObjectInfo(const UpdateObjectInfoRequest& request,
                                               zmqrpc::reply<UpdateObjectInfoResponse> reply)
{
    UpdateObjectInfoResponse response;
    response.set_result(RESULT_OK);
    // The vector's range constructor builds each library ObjectInfo from the corresponding
    // protobuf message.
    const std::vector<SoundLibraryBase::ObjectInfo> infos(request.object_info().begin(),
                                                          request.object_info().end());
    RowIdSet rowIds;
    bool updated = false;
    {
        // The object tree's edit lock is held only around the library update and is released
        // before the answer is built and sent.
        const ObjectTree::EditLock lock(editLockTree);
        updated = library.UpdateObjectInfos(infos, rowIds, 0);
    }
    // Updated row ids are written, as a sparse set, only when the update succeeded; a failed
    // update returns none.
    if (updated)
        rowIds.WriteToRepeatedField(*response.mutable_updated_row_id_sparse_set());
    else
        response.set_result(RESULT_FILE_IO_ERROR);
    reply.send(response);
}

void SoundLibraryServiceImpl::RebuildDatabase(const RebuildDatabaseRequest&,
                                              zmqrpc::reply<RebuildDatabaseResponse> reply)
{
    RebuildDatabaseResponse response;
    response.set_result(RESULT_OK);
    // A rebuild takes nothing from its request: only the engine context is set, and every other
    // option keeps its default.
    SoundLibraryBase::ImportOptions options;
    options.engineContext = engineContext;
    SoundLibraryBase::ImportResult result;
    if (!library.RebuildDatabase(options, result))
        response.set_result(RESULT_FILE_IO_ERROR);
    // What a failed rebuild got through is counted all the same.
    WriteImportCounts(result, response);
    reply.send(response);
}

//==============================================================================
void SoundLibraryServiceImpl::ExportAll(const ExportAllRequest& request,
                                        zmqrpc::reply<ExportAllResponse> reply)
{
    ExportAllResponse response;
    response.set_result(RESULT_OK);
    SoundLibrary::ExportOptions options;
    options.engineContext = engineContext;
    // Trailing white space is removed before the folder is checked and used, so "out \n" and "out"
    // name the same folder.
    options.folder = WithoutTrailingSpace(request.folder_path());
    int32_t exported = 0;
    // The library writes into its "Library" folder below the one asked for.
    if (IsRefusedDestination(options.folder / "Library"))
        response.set_result(RESULT_WRONG_PARAMETER);
    else if (library.ExportAll(options, exported))
        response.set_num_files_exported(exported);
    else
        response.set_result(RESULT_FILE_IO_ERROR);
    reply.send(response);
}

void SoundLibraryServiceImpl::ExportLibrary(const ExportLibraryRequest& request,
                                            zmqrpc::reply<ExportLibraryResponse> reply)
{
    ExportLibraryResponse response;
    response.set_result(RESULT_OK);
    SoundLibrary::ExportOptions options;
    options.engineContext = engineContext;
    options.folder = WithoutTrailingSpace(request.folder_path());
    options.writeObjectInfoOnly = request.write_object_info_only();
    int32_t exported = 0;
    // Unlike ExportAll, the requested folder itself is checked, with no "Library" appended.
    if (IsRefusedDestination(options.folder))
        response.set_result(RESULT_WRONG_PARAMETER);
    else if (library.ExportLibrary(ReadRowIds(request.row_id_sparse_set()), options, exported, true))
        response.set_num_files_exported(exported);
    else
        response.set_result(RESULT_FILE_IO_ERROR);
    reply.send(response);
}

void SoundLibraryServiceImpl::ExportToBuffer(const ExportToBufferRequest& request,
                                             zmqrpc::reply<ExportToBufferResponse> reply)
{
    ExportToBufferResponse response;
    response.set_result(RESULT_OK);
    // One buffer is added per requested row id, in request order; an empty id list is answered
    // with RESULT_OK and no buffers.
    for (const int64_t rowId : request.row_id())
    {
        // The value of a failed id stays in the list; the ids after it are not exported.
        if (!library.ExportToBuffer(rowId, *response.add_buffer(), request.exclude_rating()))
        {
            response.set_result(RESULT_FILE_IO_ERROR);
            break;
        }
    }
    reply.send(response);
}

} // namespace Corvane
