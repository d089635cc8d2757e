#include "Object/Files/SafeFileSave.h"

#include "Object/Files/CodedStreamOutput.h"
#include "Object/Files/FileOperations.h"
#include "Object/Files/FileReport.h"

#include <algorithm>
#include <filesystem>

namespace Corvane
{

namespace
{

void RemoveQuietly(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// The saved temporary file could not take the file's place: it goes, and the failure is reported.
bool WriteBackFailed(const std::string& path, const std::error_code& error)
{
    RemoveQuietly(path + ".tmp");
    FileReport::Report("Cannot write back from temporary file (" + error.message() + "): " + path);
    return false;
}

// The second half of a safe save, for file systems that cannot exchange names. The file keeps the
// last good contents until the new file replaces it in one rename; a copy of the old file, made
// before, then replaces the backup. So a failure at any step leaves the file with either version and
// the backup with the previous one, and a failure before the last step loses nothing.
bool PutSavedFileInPlaceByRenaming(const std::string& path)
{
    const std::string temporary = path + ".tmp";
    const std::string backup = path + ".bak";
    const std::string newBackup = backup + ".tmp";
    FileOperations& files = FileOperations::GetCurrent();

    if (const std::error_code error = files.Copy(path, newBackup))
    {
        RemoveQuietly(newBackup);
        RemoveQuietly(temporary);
        FileReport::Report("Cannot make backup (" + error.message() + "): " + path);
        return false;
    }

    if (const std::error_code error = files.Rename(temporary, path))
    {
        RemoveQuietly(newBackup);
        return WriteBackFailed(path, error);
    }

    if (const std::error_code error = files.Rename(newBackup, backup))
    {
        // As with an exchange, the save fails as a whole: the old file goes back in place. Should
        // that fail too, the new file stays and the old one waits in the backup's copy.
        files.Rename(newBackup, path);
        FileReport::Report("Cannot make backup (" + error.message() + "): " + path);
        return false;
    }
    return true;
}

// The second half of a safe save: the saved temporary file becomes the file, the old file the backup.
bool PutSavedFileInPlace(const std::string& path)
{
    const std::string temporary = path + ".tmp";
    const std::string backup = path + ".bak";
    FileOperations& files = FileOperations::GetCurrent();

    // A first save has nothing to back up: that is no failure.
    if (!FileReport::Exists(path))
    {
        if (const std::error_code error = files.Rename(temporary, path))
            return WriteBackFailed(path, error);
        return true;
    }

    // The new file and the old swap names, then the old becomes the backup; until that succeeds the
    // previous backup stays, and a failure swaps the two back.
    std::error_code error = files.Exchange(temporary, path);
    if (FileOperations::IsUnsupported(error))
        return PutSavedFileInPlaceByRenaming(path);
    if (error)
        return WriteBackFailed(path, error);

    if ((error = files.Rename(temporary, backup)))
    {
        // Should the swap back fail too, the old version stays in the temporary file.
        if (!files.Exchange(temporary, path))
            RemoveQuietly(temporary);
        FileReport::Report("Cannot make backup (" + error.message() + "): " + path);
        return false;
    }
    return true;
}

} // namespace

bool SaveFileSafely(const std::string& path, const std::function<bool(CodedStreamOutput&)>& writeContents,
                    SafeSaveBackup backup)
{
    const std::string temporary = path + ".tmp";

    // The new contents must be complete on the storage before anything of the old is moved.
    bool saved = false;
    {
        CodedStreamOutput output;
        if (output.Open(temporary, 0, true, true))
        {
            const bool written = writeContents(output) && output.Sync();
            saved = output.Close() && written;
        }
    }
    if (!saved)
    {
        RemoveQuietly(temporary);
        FileReport::Report("Cannot save temporary file: " + path);
        return false;
    }
    if (backup == SafeSaveBackup::keep)
        return PutSavedFileInPlace(path);
    if (const std::error_code error = FileOperations::GetCurrent().Rename(temporary, path))
        return WriteBackFailed(path, error);
    return true;
}

bool WriteFileSafely(const std::string& path, std::string_view bytes, SafeSaveBackup backup)
{
    return SaveFileSafely(
        path,
        [bytes](CodedStreamOutput& output)
        {
            constexpr size_t chunk = size_t{1} << 30; // WriteRaw takes an int
            for (size_t offset = 0; offset < bytes.size(); offset += chunk)
            {
                const size_t count = std::min(chunk, bytes.size() - offset);
                if (!output.WriteRaw(bytes.data() + offset, static_cast<int>(count)))
                    return false;
            }
            return true;
        },
        backup);
}

} // namespace Corvane
