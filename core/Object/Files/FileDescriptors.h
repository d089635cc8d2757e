#pragma once

#include <cstdint>
#include <string>

namespace Corvane::FileUtil
{

/** Opening files by UTF-8 path as plain descriptors, for the coded streams and binary files.
    Every open lets other readers and writers open the file too. Each returns the descriptor, or -1.
*/

/** Read-only. */
int OpenForRead(const std::string& path);

/** Write-only, created with permission 0666 (less the umask) when missing, emptied when truncate is
    set.
*/
int OpenForWrite(const std::string& path, bool truncate);

/** The same open with the caller's flags (and 0666 for files it creates). */
int OpenFile(const std::string& path, int flags);

/** The same open with the caller's flags and permission mode. */
int OpenFileWithMode(const std::string& path, int flags, int mode);

/** Moves a descriptor's position by a 64-bit offset: origin 0 from the start, 1 from the current
    position, anything else from the end. Returns the new position, or -1.
*/
int64_t SeekDescriptor(int fd, int64_t offset, int origin);

} // namespace Corvane::FileUtil
