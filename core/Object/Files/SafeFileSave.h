#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace Corvane
{

class CodedStreamOutput;

/** Whether a safe save keeps the file's previous version beside it. */
enum class SafeSaveBackup
{
    /** The old file becomes path + ".bak". */
    keep,

    /** The new file takes the old one's place in one rename and no backup is made: for folders whose
        every file belongs to one set, such as a sample collection's, where a stray file has no place.
    */
    none,
};

/** Replaces a file without ever losing its last good version.

    The new contents are written to path + ".tmp" and made durable (written, flushed, synced and
    closed, each checked); only then does the old file become path + ".bak" and the temporary file
    the file. When any step fails, the file and its backup stay as they were, the temporary file is
    removed and false is returned. (On a file system that cannot exchange two names in one step, a
    failure of the very last rename puts the old file back but loses the backup before it.) A file
    that did not exist is simply created. Problems are described on the standard error stream.

    @param writeContents  writes the whole new contents; false fails the save
    @param backup         SafeSaveBackup::none replaces the file without a backup
*/
bool SaveFileSafely(const std::string& path, const std::function<bool(CodedStreamOutput&)>& writeContents,
                    SafeSaveBackup backup = SafeSaveBackup::keep);

/** SaveFileSafely with the bytes as the new contents. */
bool WriteFileSafely(const std::string& path, std::string_view bytes,
                     SafeSaveBackup backup = SafeSaveBackup::keep);

} // namespace Corvane
