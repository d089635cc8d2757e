#pragma once

#include "API/Message/FileSystemMessages.zmqrpc.h"

#include <string>

namespace Corvane
{

class Server;

/** "FileSystemService": the server's storage for its clients. Every path goes through the local
    file system, which keeps it below the storage root; writes and deletions must in addition land
    inside the home folder of the user the server runs as, unless the request carries the server's
    path-safety override phrase (Server::SetPathSafetyOverride). No phrase skips the storage root.

    A path that clients give as the updater's folder, FileSystemBase::updaterPath or one below it,
    names that folder below the storage root, in every rpc that takes a path.
*/
class FileSystemServiceImpl : public ZelmProtocolMessage::FileSystemService
{
public:
    /** An empty phrase accepts no override. */
    FileSystemServiceImpl(Server& server, std::string pathSafetyOverride);

    void GetExternalRootPath(const ZelmProtocolMessage::GetRootPathRequest& request,
                             zmqrpc::reply<ZelmProtocolMessage::GetRootPathResponse> reply) override;
    void GetRootPath(const ZelmProtocolMessage::GetRootPathRequest& request,
                     zmqrpc::reply<ZelmProtocolMessage::GetRootPathResponse> reply) override;
    void GetFileList(const ZelmProtocolMessage::GetFileListRequest& request,
                     zmqrpc::reply<ZelmProtocolMessage::GetFileListResponse> reply) override;
    void Synchronize(const ZelmProtocolMessage::SynchronizeRequest& request,
                     zmqrpc::reply<ZelmProtocolMessage::SynchronizeResponse> reply) override;

    /** Answers RESULT_OK whether or not the product wants its preferences written. */
    void WriteGlobalSettings(const ZelmProtocolMessage::WriteGlobalSettingsRequest& request,
                             zmqrpc::reply<ZelmProtocolMessage::WriteGlobalSettingsResponse> reply) override;

    /** A request whose override field is exactly the server's phrase skips the home-folder test. */
    void WriteFile(const ZelmProtocolMessage::WriteFileRequest& request,
                   zmqrpc::reply<ZelmProtocolMessage::WriteFileResponse> reply) override;
    void ReadFile(const ZelmProtocolMessage::ReadFileRequest& request,
                  zmqrpc::reply<ZelmProtocolMessage::ReadFileResponse> reply) override;
    void DeleteFile(const ZelmProtocolMessage::DeleteFileRequest& request,
                    zmqrpc::reply<ZelmProtocolMessage::DeleteFileResponse> reply) override;

    void StartSystemUpdate(const ZelmProtocolMessage::StartSystemUpdateRequest& request,
                           zmqrpc::reply<ZelmProtocolMessage::StartSystemUpdateResponse> reply) override;
    void GetCalibrationData(const ZelmProtocolMessage::GetCalibrationDataRequest& request,
                            zmqrpc::reply<ZelmProtocolMessage::GetCalibrationDataResponse> reply) override;
    void SetCalibrationData(const ZelmProtocolMessage::SetCalibrationDataRequest& request,
                            zmqrpc::reply<ZelmProtocolMessage::SetCalibrationDataResponse> reply) override;
    void GetAvailableUserStorageSpace(
        const ZelmProtocolMessage::GetAvailableUserStorageSpaceRequest& request,
        zmqrpc::reply<ZelmProtocolMessage::GetAvailableUserStorageSpaceResponse> reply) override;
    void GetFolderSize(const ZelmProtocolMessage::GetFolderSizeRequest& request,
                       zmqrpc::reply<ZelmProtocolMessage::GetFolderSizeResponse> reply) override;
    void GetFileSize(const ZelmProtocolMessage::GetFileSizeRequest& request,
                     zmqrpc::reply<ZelmProtocolMessage::GetFileSizeResponse> reply) override;

private:
    /** True when the server has a phrase and the request's field is exactly it, compared in a time
        that does not tell how much of it matched.
    */
    bool IsOverride(const std::string& offered) const;

    Server& server;
    const std::string pathSafetyOverride;
};

} // namespace Corvane
