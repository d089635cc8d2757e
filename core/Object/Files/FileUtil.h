#pragma once

#include <Poco/UUID.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

/** Small helpers around files and folders that the sound library, the sample banks and the file
    services share. None of them keeps state between calls.
*/
namespace Corvane::FileUtil
{

/** Makes a file name out of an object's name.

    Removes every " # @ , ; : < > * ^ | ? \ / . carriage return and line feed (and with strict also
    every space and tab), keeps at most the first 128 bytes without splitting a character, and removes
    white space at the end.
*/
std::string SanitizeFileName(const std::string& name, bool strict);

/** The number of regular files at any depth below a folder; with countTopFolders, every folder directly
    in it counts too. A folder that cannot be read (any more) adds what was counted in it so far.
    Each folder is walked once, however many links lead to it.
*/
int32_t CountFilesRecursive(const std::filesystem::path& folder, bool countTopFolders);

/** The blocks of blockSize bytes that the files at any depth below a folder take, each file rounded
    up to whole blocks. A folder that cannot be read adds what was summed in it so far; a block size
    of 0 gives 0, and a sum beyond the 32-bit range gives the largest 32-bit number. Each folder is
    walked once, however many links lead to it.
*/
uint32_t GetFolderSizeInBlocks(const std::filesystem::path& folder, uint32_t blockSize);

/** True when the path names an existing folder (behind links); never throws. */
bool IsDirectory(const std::filesystem::path& file);

/** The path with a suffix added to its text, as the safe-save companions ".tmp" and ".bak" are made. */
std::filesystem::path AppendSuffix(const std::filesystem::path& path, const std::string& suffix);

/** True when the processor computes subnormal numbers rather than flushing them to zero. */
bool AreDenormalsSupported();

/** Starts a program with its arguments (no shell), sleeps delayMs milliseconds, waits for it to end
    and returns its exit code; -1 when it cannot be started or waited for.
*/
int32_t RunProcessAndWait(const std::string& program, const std::vector<std::string>& arguments, int delayMs);

//==============================================================================
// Where stored objects live (FileUtilLocations.cpp).

/** base / the sum of the UUID's 16 bytes modulo 256 as two uppercase hexadecimal digits / the UUID's
    36-character text: objects spread over 256 bucket folders.
*/
std::filesystem::path GetPathForUuid(const std::filesystem::path& base, const Poco::UUID& uuid);

/** base / the content kind's group name / "OO-GGGG" (origin byte and group number in uppercase hex). */
std::filesystem::path GetFolderForFactoryKey(const std::filesystem::path& base, const std::string& uuidBytes);

/** GetFolderForFactoryKey / the UUID's 36-character text. */
std::filesystem::path GetPathForFactoryKey(const std::filesystem::path& base, const std::string& uuidBytes);

/** Reads origin and group from a collection folder name "OO-GGGG" (one to four group digits, nothing
    after them) into bytes 4 and 10-11 of the 16 bytes, sets kind 1 and the whole-collection item; the
    other bytes keep what the caller put there. False (bytes untouched) for a name that does not parse.
*/
bool ParseCollectionFolderName(const std::filesystem::path& folder, std::string& uuidBytes);

/** The UUID whose text begins the path's last component (32 digits, or 36 characters with hyphens),
    or the nil UUID.
*/
Poco::UUID GetUuidFromPath(const std::filesystem::path& path);

} // namespace Corvane::FileUtil
