#pragma once

#include <filesystem>

namespace Corvane::FileUtil
{

/** Finds the place below a storage root that a path from outside (a client's request) names, and
    refuses any path that could reach beyond the root.

    A relative path is taken from the root; an absolute one must lie below the root (paths that a
    listing hands out are absolute). The path is normalised and checked component by component:
    empty and "." components are dropped, and the path is refused when any component is "..", when
    it holds a NUL character, or when an absolute path does not start with every component of the
    root. The root itself (a relative path of only "." components, or the root's own absolute path) is
    a valid result.

    The check is made on the text: links that the owner of the storage placed below the root (for
    example "External" leading to a mounted drive) are followed like any other folder; requests
    cannot create links.

    @param root      the storage root, absolute and normalised; an empty root refuses every path
    @param path      the path as it came
    @param resolved  receives the absolute path below the root; untouched when the path is refused
    @returns false when the path is refused
*/
bool ResolveWithinRoot(const std::filesystem::path& root, const std::filesystem::path& path,
                       std::filesystem::path& resolved);

/** A path from outside that names a fixed folder of the system by its absolute path (as a client
    names the updater's folder), turned into the same place below the storage root.

    When the path is absolute and its components, empty and "." ones dropped, begin with every
    component of the folder, the result is those components as a relative path, which
    ResolveWithinRoot takes from the root; every other path (one holding ".." or a NUL character
    included) comes back as it came, for ResolveWithinRoot to judge by its own rule.

    @param folder  the fixed folder, absolute
    @param path    the path as it came
*/
std::filesystem::path PlaceFixedFolderBelowRoot(const std::filesystem::path& folder,
                                                const std::filesystem::path& path);

/** The path with links followed and ".", ".." and empty components resolved, as far as it exists
    (the rest is normalised as text); empty when it cannot be resolved or holds a NUL character.
*/
std::filesystem::path NormalisePath(const std::filesystem::path& path);

/** True when a normalised path is the folder or lies below it, compared component by component
    (so "InternalX" is not inside "Internal"). Both must be absolute; an empty folder holds nothing.
*/
bool IsWithinFolder(const std::filesystem::path& folder, const std::filesystem::path& path);

} // namespace Corvane::FileUtil
