#pragma once

#include <functional>
#include <string>

namespace Corvane
{

class CodedStreamOutput;

/** Replaces a file without ever losing its last good version.

    The new contents are written to path + ".tmp" and made durable (written, flushed, synced and
    closed, each checked); only then does the old file become path + ".bak" and the temporary file
    the file. When any step fails, the file and its backup stay as they were, the temporary file is
    removed and false is returned. (On a file system that cannot exchange two names in one step, a
    failure of the very last rename puts the old file back but loses the backup before it.) A file
    that did not exist is simply created. Problems are described on the standard error stream.

    @param writeContents  writes the whole new contents; false fails the save
*/
bool SaveFileSafely(const std::string& path, const std::function<bool(CodedStreamOutput&)>& writeContents);

/** SaveFileSafely with the bytes as the new contents. */
bool WriteFileSafely(const std::string& path, const std::string& bytes);

} // namespace Corvane
