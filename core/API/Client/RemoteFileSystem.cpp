/*
 * Implements the file-system interface against a server. Each operation builds a request, turns
 * paths into text with '/' between the parts and makes one call through the client's link. The
 * answer tells apart a server that was not reached (answered false) from one that reported a
 * failure (IsOk false). Whole-file transfers are loops over WriteFile, ReadFile and GetFileSize in
 * chunks of chunkSize bytes, which advance an optional ProgressUpdater and poll its cancel flag
 * before each chunk. The update check parses the manifest with ReadManifest, sums the sizes of the
 * listed files and then hashes each one against its digest; UploadUpdater copies a folder's files
 * to the server's updater path.
 */
#include "API/Client/RemoteFileSystem.h"

#include "API/Client/Client.h"
#include "API/Client/ClientLink.h"
#include "API/Message/FileSystemMessages.zmqrpc.h"
#include "Object/Files/FileMd5.h"
#include "Object/Progress/ProgressUpdater.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <istream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <system_error>

namespace Corvane
{

namespace
{
using ZelmProtocolMessage::FileSystemService_Stub;

/** The path as the server reads it: "/" between the parts. */
std::string PathText(const std::filesystem::path& path)
{
    // generic_string uses '/' as the separator on every platform, so on Windows a path a\b travels
    // as a/b.
    return path.generic_string();
}

// Copies one server node and then, recursively, all of its children. Each child gets a fresh entry
// appended to children before it is filled, so the tree keeps the server's order.
void Convert(FileSystemBase::FileNode& entry, const ZelmProtocolMessage::GetFileListResponse::FileNode& node)
{
    entry.name = node.name();
    entry.isFolder = node.is_folder();
    // The size comes from the peer: a negative one is no size.
    entry.sizeBytes = node.size_bytes() > 0 ? static_cast<uint64_t>(node.size_bytes()) : 0;
    for (const auto& child : node.child_node())
        Convert(entry.children.emplace_back(), child);
}

// A null progress is accepted everywhere and simply skipped. The new value is the current one plus
// the chunk, so the caller decides where counting starts.
void Advance(ProgressUpdater* progress, uint64_t bytes)
{
    if (progress != nullptr)
        progress->SetProgress(progress->current + bytes);
}

bool IsCancelled(const ProgressUpdater* progress)
{
    // Only reads the flag and never clears it, so a flag left set stops every later transfer that
    // uses the same progress before its first chunk.
    return progress != nullptr && progress->cancelRequested.load();
}

/** What a manifest says; none when a line breaks its grammar. */
struct Manifest
{
    std::string version;
    // Kept beside the number so that the final check can tell a missing TIME_EST line (empty text)
    // from one that is present.
    std::string timeEstimateText;
    int32_t timeEstimate = 0;
    std::map<std::string, std::string> digests; // by file name, in byte order
};

/** The line's text after the keyword and its separator; none when the line is too short for them. */
std::optional<std::string> KeywordValue(const std::string& line, const std::string& keyword)
{
    // The value begins one character past the keyword's length, counted from the start of the
    // line, whatever that character is. "VERSION 1.2" gives "1.2", "VERSION" alone (7 characters,
    // fewer than 8) gives none, and "VERSION " gives an empty value.
    const size_t start = keyword.size() + 1;
    if (line.size() < start)
        return std::nullopt;
    return line.substr(start);
}

/** A file line's name, which must stay inside the update folder. */
bool IsPlainName(const std::string& name)
{
    // Refuses absolute paths and any ".." part. So "sub/../x" fails even though it resolves inside
    // the folder, while parts such as "." pass.
    const std::filesystem::path path(name);
    if (path.is_absolute())
        return false;
    for (const auto& part : path)
    {
        if (part == "..")
            return false;
    }
    return true;
}

std::optional<Manifest> ReadManifest(std::istream& input)
{
    Manifest manifest;
    std::string line;
    // Each line is classified by the first test it passes: a line containing VERSION, else one
    // containing TIME_EST, else a file line. A later VERSION or TIME_EST line overwrites the
    // earlier value.
    while (std::getline(input, line))
    {
        if (line.find("VERSION") != std::string::npos)
        {
            const auto value = KeywordValue(line, "VERSION");
            if (!value)
                return std::nullopt;
            manifest.version = *value;
        }
        else if (line.find("TIME_EST") != std::string::npos)
        {
            const auto value = KeywordValue(line, "TIME_EST");
            if (!value)
                return std::nullopt;
            manifest.timeEstimateText = *value;
            // atoi gives 0 for text that does not start with a number, for example "soon", and the
            // final check then rejects it. "90s" gives 90.
            manifest.timeEstimate = std::atoi(value->c_str());
        }
        else
        {
            // Blanks, tabs and a carriage return before the line end separate tokens alike.
            std::istringstream tokens(line);
            std::string name, digest, extra;
            // Needs exactly two tokens and a 32-character digest. "a.bin" followed by a
            // 32-character digest passes, a blank line fails the first read and a third token
            // fails. The digest's characters are not checked here; anything that is not lower-case
            // hex simply fails the later comparison with Hex.
            if (!(tokens >> name >> digest) || (tokens >> extra) || digest.size() != 32 || !IsPlainName(name))
                return std::nullopt;
            // A repeated name keeps its last digest. The map orders the files by the bytes of
            // their names, which is also the order in which they are sized and hashed.
            manifest.digests[name] = digest;
        }
    }
    // All four parts are required, so a manifest with no file lines or with a time estimate of 0
    // fails.
    if (manifest.version.empty() || manifest.timeEstimateText.empty() || manifest.timeEstimate == 0 ||
        manifest.digests.empty())
        return std::nullopt;
    return manifest;
}

std::string Hex(const unsigned char digest[16])
{
    // 33 bytes because snprintf writes a terminating zero after each pair of digits. The last zero
    // lands at index 32 and is left out of the returned string.
    char text[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return std::string(text, 32);
}

} // namespace

RemoteFileSystem::RemoteFileSystem(Client& owner)
    : client(owner)
{
}

std::filesystem::path RemoteFileSystem::GetRootPath()
{
    // A server that is not reached or that reports a failure both give an empty path.
    const auto answer = client.GetLink()->Call(&FileSystemService_Stub::GetRootPath, {});
    if (!answer)
        return {};
    return std::filesystem::path(answer->root_path());
}

bool RemoteFileSystem::GetFileList(const std::filesystem::path& folder, FileList& list, bool recursive)
{
    ZelmProtocolMessage::GetFileListRequest request;
    request.set_folder_path(PathText(folder));
    request.set_recurse_directories(recursive);
    const auto answer = client.GetLink()->Call(&FileSystemService_Stub::GetFileList, request);
    if (!answer)
        return false;
    // Appends to list without clearing it, so entries from earlier calls stay in front.
    for (const auto& node : answer->file_node())
        Convert(list.emplace_back(), node);
    return true;
}

bool RemoteFileSystem::Synchronize()
{
    return client.GetLink()->Call(&FileSystemService_Stub::Synchronize, {}).IsOk();
}

bool RemoteFileSystem::WriteFile(const std::filesystem::path& path, uint64_t offset, const std::string& bytes)
{
    return WriteFile(path, offset, bytes, false);
}

bool RemoteFileSystem::WriteFile(const std::filesystem::path& path, uint64_t offset, const std::string& bytes,
                                 bool overridePathSafetyChecks)
{
    ZelmProtocolMessage::WriteFileRequest request;
    request.set_file_path(PathText(path));
    request.set_file_offset_bytes(offset);
    request.set_buffer(bytes);
    // Only the overload with the flag sends the override, and only when asked. The interface form
    // forwards false.
    if (overridePathSafetyChecks)
        request.set_override_path_safety_checks(client.pathSafetyOverride);
    return client.GetLink()->Call(&FileSystemService_Stub::WriteFile, request, CallDeadline::Long()).IsOk();
}

bool RemoteFileSystem::ReadFile(const std::filesystem::path& path, uint64_t offset, uint64_t length,
                                std::string& bytes)
{
    ZelmProtocolMessage::ReadFileRequest request;
    request.set_file_path(PathText(path));
    request.set_file_offset_bytes(offset);
    request.set_read_bytes(length);
    const auto answer =
        client.GetLink()->Call(&FileSystemService_Stub::ReadFile, request, CallDeadline::Long());
    if (!answer)
        return false;
    bytes = answer->buffer();
    return true;
}

bool RemoteFileSystem::DeleteFile(const std::filesystem::path& path, bool recursive)
{
    return DeleteFile(path, recursive, false);
}

bool RemoteFileSystem::DeleteFile(const std::filesystem::path& path, bool recursive,
                                  bool overridePathSafetyChecks)
{
    ZelmProtocolMessage::DeleteFileRequest request;
    request.set_file_path(PathText(path));
    request.set_recursive(recursive);
    if (overridePathSafetyChecks)
        request.set_override_path_safety_checks(client.pathSafetyOverride);
    return client.GetLink()->Call(&FileSystemService_Stub::DeleteFile, request).IsOk();
}

bool RemoteFileSystem::GetAvailableUserStorageSpace(uint64_t& bytes)
{
    ZelmProtocolMessage::GetAvailableUserStorageSpaceRequest request;
    // Always asks about device 0.
    request.set_device_index(0);
    const auto answer =
        client.GetLink()->Call(&FileSystemService_Stub::GetAvailableUserStorageSpace, request);
    // There are three outcomes: not reached returns false and leaves bytes untouched; an answered
    // failure sets bytes to 0 and returns false; success stores the server's value. GetFolderSize
    // and GetFileSize follow the same pattern.
    if (!answer.answered)
        return false;
    bytes = answer.IsOk() ? answer->available_space_bytes() : 0;
    return answer.IsOk();
}

bool RemoteFileSystem::GetFolderSize(const std::filesystem::path& folder, bool recursive, uint64_t& bytes)
{
    ZelmProtocolMessage::GetFolderSizeRequest request;
    request.set_folder_path(PathText(folder));
    request.set_recurse(recursive);
    const auto answer = client.GetLink()->Call(&FileSystemService_Stub::GetFolderSize, request);
    if (!answer.answered)
        return false;
    bytes = answer.IsOk() ? answer->used_bytes() : 0;
    return answer.IsOk();
}

bool RemoteFileSystem::GetFileSize(const std::filesystem::path& path, uint64_t& bytes)
{
    ZelmProtocolMessage::GetFileSizeRequest request;
    request.set_file_path(PathText(path));
    const auto answer = client.GetLink()->Call(&FileSystemService_Stub::GetFileSize, request);
    if (!answer.answered)
        return false;
    bytes = answer.IsOk() ? answer->used_bytes() : 0;
    return answer.IsOk();
}

bool RemoteFileSystem::GetCalibrationData(std::string& bytes)
{
    const auto answer = client.GetLink()->Call(&FileSystemService_Stub::GetCalibrationData, {});
    if (!answer.answered)
        return false;
    bytes = answer->calibration_data();
    return answer.IsOk();
}

bool RemoteFileSystem::SetCalibrationData(const std::string& bytes)
{
    ZelmProtocolMessage::SetCalibrationDataRequest request;
    request.set_calibration_data(bytes);
    return client.GetLink()->Call(&FileSystemService_Stub::SetCalibrationData, request).IsOk();
}

bool RemoteFileSystem::WriteGlobalSettings()
{
    return client.GetLink()->Call(&FileSystemService_Stub::WriteGlobalSettings, {}).IsOk();
}

bool RemoteFileSystem::StartSystemUpdate(std::string& text)
{
    ZelmProtocolMessage::StartSystemUpdateRequest request;
    request.set_updater_path(updaterPath);
    // Waits for its own fixed deadline instead of the client's ordinary one.
    const auto answer = client.GetLink()->Call(&FileSystemService_Stub::StartSystemUpdate, request,
                                               CallDeadline::Fixed(startSystemUpdateDeadlineMs));
    if (!answer.answered)
        return false;
    text = answer->result_string();
    return answer.IsOk();
}

//==============================================================================
bool RemoteFileSystem::UploadFromStream(std::istream& input, const std::filesystem::path& serverPath,
                                        uint64_t length, ProgressUpdater* progress)
{
    std::string chunk;
    // The offset grows by whole chunks. With a length of 300000 and chunkSize 131072, the writes
    // go to offsets 0, 131072 and 262144, the last of 37856 bytes.
    for (uint64_t offset = 0; offset < length;)
    {
        if (IsCancelled(progress))
            return false;
        const uint64_t size = std::min(length - offset, chunkSize);
        chunk.resize(static_cast<size_t>(size));
        // A stream that ends before length bytes fails the upload, and the chunks already written
        // stay on the server.
        if (!input.read(chunk.data(), static_cast<std::streamsize>(size)))
            return false;
        if (!WriteFile(serverPath, offset, chunk, false))
            return false;
        offset += size;
        Advance(progress, size);
    }
    return true;
}

bool RemoteFileSystem::UploadFile(const std::filesystem::path& localPath,
                                  const std::filesystem::path& serverPath, ProgressUpdater* progress)
{
    std::ifstream input(localPath, std::ios::binary);
    std::error_code error;
    // The length comes from the file system, not the stream, and both the open and the size query
    // must succeed. A stream that then yields fewer bytes makes UploadFromStream fail.
    const uint64_t length = std::filesystem::file_size(localPath, error);
    if (!input || error)
        return false;
    return UploadFromStream(input, serverPath, length, progress);
}

bool RemoteFileSystem::DownloadToStream(std::ostream& output, const std::filesystem::path& serverPath,
                                        ProgressUpdater* progress)
{
    // The size is asked for once, before the loop. A file of 0 bytes makes no read calls and
    // succeeds if the final flush does.
    uint64_t length = 0;
    if (!GetFileSize(serverPath, length))
        return false;
    std::string chunk;
    for (uint64_t offset = 0; offset < length;)
    {
        // Flushing in every round brings out a write error of the previous chunk before another
        // request goes to the server.
        if (IsCancelled(progress) || !output.flush())
            return false;
        const uint64_t size = std::min(length - offset, chunkSize);
        // The server must give exactly what was asked: a short chunk would shift the rest.
        if (!ReadFile(serverPath, offset, size, chunk) || chunk.size() != size)
            return false;
        output.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        offset += size;
        Advance(progress, size);
    }
    // The result of the last flush decides, so an error on the final chunk's write still fails the
    // download.
    return static_cast<bool>(output.flush());
}

bool RemoteFileSystem::DownloadFile(const std::filesystem::path& serverPath,
                                    const std::filesystem::path& localPath, ProgressUpdater* progress)
{
    // Truncates any existing local file before the download starts.
    std::ofstream output(localPath, std::ios::binary | std::ios::trunc);
    if (!output)
        return false;
    const bool downloaded = DownloadToStream(output, serverPath, progress);
    // Closing before the check makes a failure to write the last buffered bytes count as a failed
    // download.
    output.close();
    return downloaded && !output.fail();
}

//==============================================================================
uint64_t RemoteFileSystem::CheckUpdatePackage(const std::filesystem::path& folder, std::string& version,
                                              int32_t& timeEstimate, ProgressUpdater& progress)
{
    // The manifest must sit directly in the folder; if it is missing or cannot be opened, the
    // check answers 0.
    std::ifstream manifestFile(folder / manifestName);
    if (!manifestFile)
        return 0;
    const std::optional<Manifest> manifest = ReadManifest(manifestFile);
    if (!manifest)
        return 0;

    // First pass: every listed file must exist as a regular file with a readable size. Nothing is
    // hashed before all of them pass.
    uint64_t total = 0;
    for (const auto& [name, digest] : manifest->digests)
    {
        if (IsCancelled(&progress))
            return 0;
        std::error_code error;
        const std::filesystem::path file = folder / name;
        if (!std::filesystem::is_regular_file(file, error))
            return 0;
        total += std::filesystem::file_size(file, error);
        if (error)
            return 0;
    }
    // An update whose files are all empty fails, since 0 is also the failure value.
    if (total == 0)
        return 0;
    // The outputs and the progress are set only once all files are present. A failure in the
    // hashing pass leaves them set.
    version = manifest->version;
    timeEstimate = manifest->timeEstimate;
    progress.total = total;
    progress.current = 0;

    // One pause per chunk; an update of less than a chunk is hashed without any.
    const uint64_t chunks = total / chunkSize;
    // With a total of 10 MiB there are 80 chunks and each pause is 25 ms. From 201 chunks on
    // (about 25 MiB) the pause falls below 10 ms and is passed as 0. An update smaller than one
    // chunk divides nothing.
    const int32_t pauseMs = chunks == 0 ? 0 : static_cast<int32_t>(hashingPauseTotalMs / chunks);
    for (const auto& [name, digest] : manifest->digests)
    {
        if (IsCancelled(&progress))
            return 0;
        unsigned char computed[16];
        if (!ComputeFileMd5WithProgress((folder / name).string(), computed, &progress,
                                        pauseMs < 10 ? 0 : pauseMs))
            return 0;
        // A cancel inside the file leaves a digest of part of it.
        if (IsCancelled(&progress) || Hex(computed) != digest)
            return 0;
    }
    return total;
}

bool RemoteFileSystem::UploadUpdater(const std::filesystem::path& folder, ProgressUpdater& progress)
{
    // The old updater folder is removed first and the result is ignored, so a missing folder does
    // not stop the upload. No path override is sent.
    DeleteFile(updaterPath, true, false);
    try
    {
        bool uploaded = true;
        // directory_iterator throws when the folder cannot be read or iteration fails, and the
        // catch turns that into false.
        for (const auto& entry : std::filesystem::directory_iterator(folder))
        {
            // Stops at the first file that failed to upload; files already uploaded stay on the
            // server.
            if (!uploaded)
                break;
            if (IsCancelled(&progress))
                return false;
            // Only the files directly in the folder are sent; a subfolder and its contents are
            // skipped.
            if (entry.is_directory())
                continue;
            uploaded = UploadFile(entry.path(), std::filesystem::path(updaterPath) / entry.path().filename(),
                                  &progress);
        }
        // A cancel during a file already makes UploadFile fail. This check also catches a cancel
        // set after the last file finished.
        return uploaded && !IsCancelled(&progress);
    }
    catch (const std::exception&)
    {
        return false;
    }
}

} // namespace Corvane
