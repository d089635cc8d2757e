#pragma once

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

} // namespace Corvane::FileUtil
