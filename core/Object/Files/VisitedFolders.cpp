/*
 * Records each directory by its stat device and inode, so a second path to the same folder is
 * refused.
 */
#include "Object/Files/VisitedFolders.h"

#include <sys/stat.h>

namespace Corvane
{

bool VisitedFolders::Enter(const std::filesystem::path& folder)
{
    struct stat status;
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return false;
    return entered.emplace(static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)).second;
}

} // namespace Corvane
