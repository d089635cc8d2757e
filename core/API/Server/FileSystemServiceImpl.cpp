/*
 * Serves clients' file requests against the FileSystem singleton, after RequestPath maps each
 * request's path into the storage. Reads, listings and sizes may reach any place below the storage
 * root. Writes and deletes go through ResolveWritablePath, which also keeps them inside the home
 * folder unless the request carries the configured override phrase, as checked by IsOverride. Each
 * handler sends one answer and sets a result code only in its failure branches. The
 * global-settings write is made while the server's read lock is held.
 */
#include "API/Server/FileSystemServiceImpl.h"

#include "API/Server/Server.h"
#include "Engine/Engine.h"
#include "Engine/EngineCallQueue.h"
#include "Object/Files/FileSystem.h"
#include "Object/Files/PathWithinRoot.h"

#include <Poco/Path.h>

#include <filesystem>

namespace Corvane
{

namespace
{
using ZelmProtocolMessage::RESULT_FILE_IO_ERROR;
using ZelmProtocolMessage::RESULT_GENERIC_FAILURE;

/** The place a request's path names. Clients name the updater's folder by its absolute path; it
    lies below the storage root, so that an update never reaches the machine's own folders.
*/
std::filesystem::path RequestPath(const std::string& text)
{
    return FileUtil::PlaceFixedFolderBelowRoot(FileSystemBase::updaterPath, text);
}

/** Where a path that may be written or deleted leads: below the storage root, and there, unless
    overridden, inside the home folder (with links followed, so that a link cannot carry a write out
    of it). Empty when the path is refused.
*/
std::filesystem::path ResolveWritablePath(const std::string& path, bool overridden)
{
    std::filesystem::path resolved;
    // A path the file system cannot resolve inside the storage is refused before the override is
    // looked at.
    if (!FileSystem::GetInstance()->ResolvePath(RequestPath(path), resolved))
        return {};
    if (overridden)
        return resolved;
    // Both sides go through NormalisePath before IsWithinFolder compares them. If the home folder
    // comes back empty, every write without the override is refused.
    const std::filesystem::path home = FileUtil::NormalisePath(Poco::Path::home());
    if (home.empty() || !FileUtil::IsWithinFolder(home, FileUtil::NormalisePath(resolved)))
        return {};
    return resolved;
}

void Fill(ZelmProtocolMessage::GetFileListResponse::FileNode& node, const FileSystemBase::FileNode& entry)
{
    node.set_name(entry.name);
    node.set_is_folder(entry.isFolder);
    node.set_size_bytes(static_cast<int64_t>(entry.sizeBytes));
    // Children are filled depth-first by recursion, so the answer mirrors the listing's tree. Each
    // size is cast from the unsigned count to the message's signed field.
    for (const FileSystemBase::FileNode& child : entry.children)
        Fill(*node.add_child_node(), child);
}
} // namespace

FileSystemServiceImpl::FileSystemServiceImpl(Server& owner, std::string phrase)
    : server(owner)
    , pathSafetyOverride(std::move(phrase))
{
}

bool FileSystemServiceImpl::IsOverride(const std::string& offered) const
{
    // With no phrase configured the override can never be given, whatever the request's field
    // holds.
    if (pathSafetyOverride.empty())
        return false;
    // Every byte of the phrase is looked at whatever the request holds, so that the time taken
    // does not tell a peer how many of its first bytes were right.
    unsigned char difference = offered.size() == pathSafetyOverride.size() ? 0 : 1;
    // A length mismatch starts the difference at 1, so a prefix fails. With phrase "abcd" and
    // offer "abc", all four bytes are still compared (the fourth against '\0'), and the answer is
    // false.
    for (size_t i = 0; i < pathSafetyOverride.size(); ++i)
    {
        // Bytes past the end of the offer are taken as '\0', so the loop never reads beyond it.
        // Extra bytes of a longer offer are not compared, because the size test has already failed
        // it.
        const char given = i < offered.size() ? offered[i] : '\0';
        difference |= static_cast<unsigned char>(given ^ pathSafetyOverride[i]);
    }
    return difference == 0;
}

void FileSystemServiceImpl::GetExternalRootPath(const ZelmProtocolMessage::GetRootPathRequest&,
                                                zmqrpc::reply<ZelmProtocolMessage::GetRootPathResponse> reply)
{
    std::filesystem::path path = FileSystem::GetInstance()->GetRootPath();
    // An empty root stays empty, so the answer is an empty path rather than the external folder's
    // name on its own.
    if (!path.empty())
        path /= FileSystem::externalFolderName;
    ZelmProtocolMessage::GetRootPathResponse response;
    response.set_root_path(path.generic_string());
    reply.send(response);
}

void FileSystemServiceImpl::GetRootPath(const ZelmProtocolMessage::GetRootPathRequest&,
                                        zmqrpc::reply<ZelmProtocolMessage::GetRootPathResponse> reply)
{
    ZelmProtocolMessage::GetRootPathResponse response;
    response.set_root_path(FileSystem::GetInstance()->GetRootPath().generic_string());
    reply.send(response);
}

void FileSystemServiceImpl::GetFileList(const ZelmProtocolMessage::GetFileListRequest& request,
                                        zmqrpc::reply<ZelmProtocolMessage::GetFileListResponse> reply)
{
    FileSystemBase::FileList entries;
    ZelmProtocolMessage::GetFileListResponse response;
    // Only RequestPath applies, so a listing may cover any folder below the storage root, not just
    // the home folder. On failure no nodes are added.
    if (!FileSystem::GetInstance()->ListFolder(RequestPath(request.folder_path()), entries,
                                               request.recurse_directories(), false))
        response.set_result(RESULT_FILE_IO_ERROR);
    else
        for (const FileSystemBase::FileNode& entry : entries)
            Fill(*response.add_file_node(), entry);
    reply.send(response);
}

void FileSystemServiceImpl::Synchronize(const ZelmProtocolMessage::SynchronizeRequest&,
                                        zmqrpc::reply<ZelmProtocolMessage::SynchronizeResponse> reply)
{
    ZelmProtocolMessage::SynchronizeResponse response;
    if (!FileSystem::GetInstance()->Synchronize())
        response.set_result(RESULT_FILE_IO_ERROR);
    reply.send(response);
}

void FileSystemServiceImpl::WriteGlobalSettings(
    const ZelmProtocolMessage::WriteGlobalSettingsRequest&,
    zmqrpc::reply<ZelmProtocolMessage::WriteGlobalSettingsResponse> reply)
{
    ZelmProtocolMessage::WriteGlobalSettingsResponse response;
    EngineContext* context = EngineContextOf(server.GetObjectTree());
    if (context == nullptr)
    {
        reply.send(response);
        return;
    }
    // Held across the answer, so that no exclusive edit comes between the write and the client.
    const auto lock = server.LockForReading();
    // A null lock gets the generic failure and the engine is not called. When the engine or its
    // call queue is missing, the write is skipped and the answer carries no failure.
    if (lock == nullptr)
        response.set_result(RESULT_GENERIC_FAILURE);
    else if (Engine* engine = context->GetEngine();
             engine != nullptr && context->GetEngineCallQueue() != nullptr)
        context->GetEngineCallQueue()->CallLocked([engine] { engine->WriteGlobalSettings(); });
    reply.send(response);
}

void FileSystemServiceImpl::WriteFile(const ZelmProtocolMessage::WriteFileRequest& request,
                                      zmqrpc::reply<ZelmProtocolMessage::WriteFileResponse> reply)
{
    ZelmProtocolMessage::WriteFileResponse response;
    const std::filesystem::path path =
        ResolveWritablePath(request.file_path(), IsOverride(request.override_path_safety_checks()));
    // A refused path gives the same file I/O error as a failed write, and the file system is not
    // touched. Otherwise the buffer is written at the request's offset.
    if (path.empty() ||
        !FileSystem::GetInstance()->WriteFile(path, request.file_offset_bytes(), request.buffer()))
        response.set_result(RESULT_FILE_IO_ERROR);
    reply.send(response);
}

void FileSystemServiceImpl::ReadFile(const ZelmProtocolMessage::ReadFileRequest& request,
                                     zmqrpc::reply<ZelmProtocolMessage::ReadFileResponse> reply)
{
    std::string bytes;
    ZelmProtocolMessage::ReadFileResponse response;
    // Reads use RequestPath alone, so unlike writes they are not held to the home folder. On
    // failure no buffer is set.
    if (FileSystem::GetInstance()->ReadFile(RequestPath(request.file_path()), request.file_offset_bytes(),
                                            request.read_bytes(), bytes))
        response.set_buffer(std::move(bytes));
    else
        response.set_result(RESULT_FILE_IO_ERROR);
    reply.send(response);
}

void FileSystemServiceImpl::DeleteFile(const ZelmProtocolMessage::DeleteFileRequest& request,
                                       zmqrpc::reply<ZelmProtocolMessage::DeleteFileResponse> reply)
{
    ZelmProtocolMessage::DeleteFileResponse response;
    const std::filesystem::path path =
        ResolveWritablePath(request.file_path(), IsOverride(request.override_path_safety_checks()));
    // The recursive flag is passed on only after the path has passed the same checks as a write.
    if (path.empty() || !FileSystem::GetInstance()->DeleteFile(path, request.recursive()))
        response.set_result(RESULT_FILE_IO_ERROR);
    reply.send(response);
}

void FileSystemServiceImpl::StartSystemUpdate(
    const ZelmProtocolMessage::StartSystemUpdateRequest& request,
    zmqrpc::reply<ZelmProtocolMessage::StartSystemUpdateResponse> reply)
{
    ZelmProtocolMessage::StartSystemUpdateResponse response;
    // Only an updater inside the storage may be started.
    std::filesystem::path updater;
    // The update is started with the resolved path, not the client's text. A path that does not
    // resolve gets the generic failure before anything is started.
    if (!FileSystem::GetInstance()->ResolvePath(RequestPath(request.updater_path()), updater) ||
        !FileSystem::GetInstance()->StartSystemUpdate(updater.string()))
        response.set_result(RESULT_GENERIC_FAILURE);
    reply.send(response);
}

void FileSystemServiceImpl::GetCalibrationData(
    const ZelmProtocolMessage::GetCalibrationDataRequest&,
    zmqrpc::reply<ZelmProtocolMessage::GetCalibrationDataResponse> reply)
{
    std::string bytes;
    ZelmProtocolMessage::GetCalibrationDataResponse response;
    if (!FileSystem::GetInstance()->GetCalibrationData(EngineContextOf(server.GetObjectTree()), bytes))
        response.set_result(RESULT_GENERIC_FAILURE);
    // The bytes are set even when the read fails, carrying whatever GetCalibrationData left in
    // them next to the failure result.
    response.set_calibration_data(std::move(bytes));
    reply.send(response);
}

void FileSystemServiceImpl::SetCalibrationData(
    const ZelmProtocolMessage::SetCalibrationDataRequest& request,
    zmqrpc::reply<ZelmProtocolMessage::SetCalibrationDataResponse> reply)
{
    ZelmProtocolMessage::SetCalibrationDataResponse response;
    if (!FileSystem::GetInstance()->SetCalibrationData(EngineContextOf(server.GetObjectTree()),
                                                       request.calibration_data()))
        response.set_result(RESULT_GENERIC_FAILURE);
    reply.send(response);
}

void FileSystemServiceImpl::GetAvailableUserStorageSpace(
    const ZelmProtocolMessage::GetAvailableUserStorageSpaceRequest&,
    zmqrpc::reply<ZelmProtocolMessage::GetAvailableUserStorageSpaceResponse> reply)
{
    uint64_t bytes = 0;
    ZelmProtocolMessage::GetAvailableUserStorageSpaceResponse response;
    // The space field is set only on success, so a failed query leaves it at its default next to
    // the generic failure.
    if (FileSystem::GetInstance()->GetAvailableUserStorageSpace(bytes))
        response.set_available_space_bytes(bytes);
    else
        response.set_result(RESULT_GENERIC_FAILURE);
    reply.send(response);
}

void FileSystemServiceImpl::GetFolderSize(const ZelmProtocolMessage::GetFolderSizeRequest& request,
                                          zmqrpc::reply<ZelmProtocolMessage::GetFolderSizeResponse> reply)
{
    uint64_t bytes = 0;
    ZelmProtocolMessage::GetFolderSizeResponse response;
    // As with listing, the folder may lie anywhere below the storage root, and the recurse flag is
    // passed through as requested.
    if (FileSystem::GetInstance()->GetFolderSize(RequestPath(request.folder_path()), request.recurse(),
                                                 bytes))
        response.set_used_bytes(bytes);
    else
        response.set_result(RESULT_GENERIC_FAILURE);
    reply.send(response);
}

void FileSystemServiceImpl::GetFileSize(const ZelmProtocolMessage::GetFileSizeRequest& request,
                                        zmqrpc::reply<ZelmProtocolMessage::GetFileSizeResponse> reply)
{
    uint64_t bytes = 0;
    ZelmProtocolMessage::GetFileSizeResponse response;
    if (FileSystem::GetInstance()->GetFileSize(RequestPath(request.file_path()), bytes))
        response.set_used_bytes(bytes);
    else
        response.set_result(RESULT_GENERIC_FAILURE);
    reply.send(response);
}

} // namespace Corvane
