#pragma once

#include "Object/Threads/DeletedAtShutdown.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Corvane
{

/** Keeps the default settings of every storable kind of object in memory.

    A kind's defaults are a stored-object file named after its storage type name with the extension
    "defaults" (for example "Scale.defaults"), in the user or the factory defaults folder of the file
    system, or any folder below them. At start-up ScanDefaultsFolders reads both folders, the user's
    first, so that a user's defaults win over the factory's; afterwards the most recently written or
    installed file of a kind is the one recalled. Recalling never touches the disk: the whole file
    of each kind is kept.

    Remote requests reach it from several threads, so its map is guarded by a mutex; the contents
    handed out stay valid however the map changes later.
*/
class DefaultsManager : public DeletedAtShutdown
{
public:
    /** The contents of one defaults file. */
    using Contents = std::shared_ptr<const std::string>;

    /** The instance, created empty on first use and deleted by the shutdown registry. */
    static DefaultsManager* GetInstance();

    ~DefaultsManager() override;

    /** Reads the user defaults folder, then the factory defaults folder. Always true. */
    bool ScanDefaultsFolders();

    /** Registers every defaults file of the folder and the folders below it, in the system's order,
        for each kind that has no entry yet. False when the walk was stopped by an error (a missing
        folder, for example); what was registered until then stays.
    */
    bool ScanFolder(const std::filesystem::path& folder);

    /** Reads a whole file and keeps it as the kind's defaults, replacing what was kept; false (and
        nothing changed) when the file cannot be read completely.
    */
    bool RegisterDefaultsFile(const std::string& typeName, const std::string& path);

    /** Copies a defaults file into the user (or factory) defaults folder under its own name,
        overwriting a file of that name there, and makes its contents the kind's defaults. False
        when the name is not a defaults file name or there is no storage root. A failing copy throws
        std::filesystem::filesystem_error.
    */
    bool InstallDefaultsFile(const std::string& path, bool user);

    /** The kind's defaults, or null when it has none. */
    Contents Find(const std::string& typeName);

    /** The type name a defaults file's name stands for: the name without its extension when that
        is exactly "defaults", else empty ("Scale.defaults" gives "Scale", "Scale.Defaults" nothing).
    */
    static std::string GetTypeNameFromFileName(const std::string& fileName);

private:
    DefaultsManager() = default;

    /** Reads a file whole; null when it cannot be read completely. */
    static Contents ReadWholeFile(const std::string& path);

    void ScanFolderEntries(const std::filesystem::path& folder);
    bool Contains(const std::string& typeName);

    std::mutex mutex;
    std::map<std::string, Contents> defaults; // guarded by mutex
};

} // namespace Corvane
