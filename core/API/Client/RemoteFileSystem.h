#pragma once

#include "Object/Files/FileSystemBase.h"

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>

namespace Corvane
{

class Client;
class ProgressUpdater;

/** A server's file system as a client sees it: every operation is a call of the server's file-system
    service through the client, and fails while the client is not connected.

    Paths travel as text with "/" between their parts, whatever system the client runs on. Besides the
    interface it moves whole files in chunks of 128 KiB, with progress and cancellation: a transfer
    stops at the first failed chunk (what was written stays on the server) and a cancelled one
    answers false. Reads and writes wait up to the client's long deadline, the rest up to its
    ordinary one.

    The client makes one when it is made and owns it.
*/
class RemoteFileSystem : public FileSystemBase
{
public:
    explicit RemoteFileSystem(Client& client);

    std::filesystem::path GetRootPath() override;
    bool GetFileList(const std::filesystem::path& folder, FileList& list, bool recursive) override;
    bool Synchronize() override;
    bool WriteFile(const std::filesystem::path& path, uint64_t offset, const std::string& bytes) override;
    bool ReadFile(const std::filesystem::path& path, uint64_t offset, uint64_t length,
                  std::string& bytes) override;
    bool DeleteFile(const std::filesystem::path& path, bool recursive) override;

    /** Of the first storage device; bytes becomes 0 when the server answered a failure. */
    bool GetAvailableUserStorageSpace(uint64_t& bytes) override;
    bool GetFolderSize(const std::filesystem::path& folder, bool recursive, uint64_t& bytes) override;
    bool GetFileSize(const std::filesystem::path& path, uint64_t& bytes) override;

    /** The forms that may ask to skip the server's home-folder test: with override set they send
        the client's pathSafetyOverride, none while it is empty. The forms of the interface, the
        transfers and the updater's upload never send it.
    */
    bool WriteFile(const std::filesystem::path& path, uint64_t offset, const std::string& bytes,
                   bool overridePathSafetyChecks);
    bool DeleteFile(const std::filesystem::path& path, bool recursive, bool overridePathSafetyChecks);

    /** The calibration data that the server keeps; bytes take the server's answer whatever it was. */
    bool GetCalibrationData(std::string& bytes);
    bool SetCalibrationData(const std::string& bytes);

    bool WriteGlobalSettings();

    /** Asks the server to start the uploaded updater; text takes the server's answer. */
    bool StartSystemUpdate(std::string& text);

    //==============================================================================
    /** Writes length bytes of the stream to the server file, chunk by chunk. The progress, when
        given, advances by each chunk; the caller sets its total.
    */
    bool UploadFromStream(std::istream& input, const std::filesystem::path& serverPath, uint64_t length,
                          ProgressUpdater* progress);
    bool UploadFile(const std::filesystem::path& localPath, const std::filesystem::path& serverPath,
                    ProgressUpdater* progress);

    /** Reads the whole server file into the stream, chunk by chunk. */
    bool DownloadToStream(std::ostream& output, const std::filesystem::path& serverPath,
                          ProgressUpdater* progress);
    bool DownloadFile(const std::filesystem::path& serverPath, const std::filesystem::path& localPath,
                      ProgressUpdater* progress);

    //==============================================================================
    /** Checks an update folder on this computer against its manifest "install.info" and returns
        the total size of the files it lists, 0 when the check fails or is cancelled.

        The manifest holds a line "VERSION" and one "TIME_EST", each keyword followed by one
        separator and its value (the time estimate a decimal number, not 0), and one line per file:
        its name, blanks, and its MD5 digest in 32 lower-case hexadecimal digits. Any other line,
        a blank one included, fails the check, as do a listed file that is not a regular file in
        the folder (names that climb out of it included) and a digest that differs. The progress
        is required: the check sets its total and advances it while hashing, with pauses spread
        over about two seconds; its cancel flag is read and never cleared.
    */
    uint64_t CheckUpdatePackage(const std::filesystem::path& folder, std::string& version,
                                int32_t& timeEstimate, ProgressUpdater& progress);

    /** Replaces the server's updater folder with the files of the local folder (not its
        subfolders). False when a file could not be uploaded, the folder cannot be read or the
        progress's cancel flag stopped it.
    */
    bool UploadUpdater(const std::filesystem::path& folder, ProgressUpdater& progress);

    /** The most bytes one transfer call moves. */
    static constexpr uint64_t chunkSize = 131072;

    /** The manifest of an update folder. */
    static constexpr const char* manifestName = "install.info";

    /** The pauses of the manifest check's hashing add up to about this. */
    static constexpr int32_t hashingPauseTotalMs = 2000;

    /** StartSystemUpdate waits this long for the server. */
    static constexpr int32_t startSystemUpdateDeadlineMs = 30000;

private:
    Client& client;
};

} // namespace Corvane
