#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <utility>

namespace Corvane
{

/** The folders a recursive walk has entered, by device and inode, so that each folder is walked
    once however many paths lead to it: links that form a loop end the walk instead of repeating it.

    @code
    VisitedFolders visited;
    if (visited.Enter(folder))
        ... // walk the folder, entering each sub-folder only when Enter answers true
    @endcode
*/
class VisitedFolders
{
public:
    /** True the first time the folder (behind links) is entered; false when it was entered before,
        by this path or another, or cannot be looked at.
    */
    bool Enter(const std::filesystem::path& folder);

private:
    std::set<std::pair<uint64_t, uint64_t>> entered;
};

} // namespace Corvane
