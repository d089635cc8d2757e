#include "Object/Files/PathWithinRoot.h"

#include <vector>

namespace Corvane::FileUtil
{

namespace
{

// The components of a path without its root directory, empty and "." components.
bool GetNamedComponents(const std::filesystem::path& path, std::vector<std::filesystem::path>& components)
{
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

} // namespace Corvane::FileUtil
