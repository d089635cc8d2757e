/*
 * Judges and rewrites paths from outside against a storage root by comparing their components as
 * text. GetNamedComponents is the shared filter: it drops root, empty and "." components and
 * reports ".." so that its callers can act on it. ResolveWithinRoot and PlaceFixedFolderBelowRoot
 * never touch the file system. NormalisePath asks the file system, and IsWithinFolder compares
 * paths in that normalised form.
 */
#include "Object/Files/PathWithinRoot.h"

#include <algorithm>
#include <vector>

namespace Corvane::FileUtil
{

namespace
{

// The components of a path without its root directory, empty and "." components.
bool GetNamedComponents(const std::filesystem::path& path, std::vector<std::filesystem::path>& components)
{
    // relative_path drops the root name and the root directory, so an absolute path and a relative
    // one with the same named parts give equal lists. On "..", the components gathered so far stay
    // in the vector.
    for (const auto& component : path.relative_path())
    {
        const auto& text = component.native();
        if (text.empty() || text == ".")
            continue;
        if (text == "..")
            return false;
        components.push_back(component);
    }
    return true;
}

} // namespace

bool ResolveWithinRoot(const std::filesystem::path& root, const std::filesystem::path& path,
                       std::filesystem::path& resolved)
{
    if (root.empty() || !root.is_absolute() || path.empty())
        return false;
    if (path.native().find('\0') != std::string::npos)
        return false;

    std::vector<std::filesystem::path> components;
    if (!GetNamedComponents(path, components))
        return false;

    // first counts the root's components already matched, so that only the part below the root is
    // appended. Example: root /data and path /data/a/b give [data, a, b] against [data], so first
    // is 1 and the result is /data/a/b; the relative path a/./b gives the same result.
    size_t first = 0;
    if (path.has_root_directory())
    {
        std::vector<std::filesystem::path> rootComponents;
        if (!GetNamedComponents(root, rootComponents) || rootComponents.size() > components.size())
            return false;
        for (; first < rootComponents.size(); ++first)
            if (components[first] != rootComponents[first])
                return false;
    }

    std::filesystem::path result = root;
    for (size_t i = first; i < components.size(); ++i)
        result /= components[i];
    resolved = std::move(result);
    return true;
}

std::filesystem::path PlaceFixedFolderBelowRoot(const std::filesystem::path& folder,
                                                const std::filesystem::path& path)
{
    if (!folder.is_absolute() || !path.has_root_directory() || path.native().find('\0') != std::string::npos)
        return path;
    std::vector<std::filesystem::path> folderComponents;
    std::vector<std::filesystem::path> components;
    if (!GetNamedComponents(folder, folderComponents) || folderComponents.empty() ||
        !GetNamedComponents(path, components) || components.size() < folderComponents.size() ||
        !std::equal(folderComponents.begin(), folderComponents.end(), components.begin()))
        return path;

    // Every component is kept, the folder's included. With folder /opt/upd, the path /opt/upd/x
    // becomes opt/upd/x, which ResolveWithinRoot then places under the root.
    std::filesystem::path below;
    for (const auto& component : components)
        below /= component;
    return below;
}

std::filesystem::path NormalisePath(const std::filesystem::path& path)
{
    if (path.empty() || path.native().find('\0') != std::string::npos)
        return {};
    // The error_code overload turns a failure into an empty result instead of an exception.
    std::error_code error;
    std::filesystem::path normal = std::filesystem::weakly_canonical(path, error);
    if (error)
        return {};
    // weakly_canonical keeps a trailing separator; a folder is the same folder without it.
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path())
        normal = normal.parent_path();
    return normal;
}

bool IsWithinFolder(const std::filesystem::path& folder, const std::filesystem::path& path)
{
    if (folder.empty() || !folder.is_absolute() || !path.is_absolute())
        return false;
    // Walks both paths in step. "/a/bc" fails against the folder "/a/b" because "bc" and "b"
    // differ as whole components, and a path shorter than the folder runs out first.
    auto inside = path.begin();
    for (const auto& part : folder)
    {
        if (part.empty())
            break; // a trailing separator
        if (inside == path.end() || *inside != part)
            return false;
        ++inside;
    }
    return true;
}

} // namespace Corvane::FileUtil
