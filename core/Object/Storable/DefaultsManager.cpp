/*
 * Loads defaults files into a map from kind name to whole file contents, held by the singleton
 * instance. ScanDefaultsFolders walks the user folder and then the factory folder through
 * ScanFolder, which turns any exception from the recursive ScanFolderEntries into false. Each
 * file's kind comes from GetTypeNameFromFileName and its bytes from ReadWholeFile.
 * RegisterDefaultsFile and InstallDefaultsFile replace entries later, and Find hands out shared
 * pointers to what is stored.
 */
#include "Object/Storable/DefaultsManager.h"

#include "Object/Files/BinaryFileRead.h"
#include "Object/Files/FileSystem.h"
#include "Object/Threads/ShutdownSingleton.h"

namespace fs = std::filesystem;

namespace Corvane
{

namespace
{

ShutdownSingleton<DefaultsManager> defaultsManagerSingleton;

} // namespace

DefaultsManager* DefaultsManager::GetInstance()
{
    return defaultsManagerSingleton.Get([] { return new DefaultsManager(); });
}

DefaultsManager::~DefaultsManager()
{
    defaultsManagerSingleton.Forget(this);
}

bool DefaultsManager::ScanDefaultsFolders()
{
    FileSystem& fileSystem = *FileSystem::GetInstance();
    // Without a storage root there are no defaults folders to read.
    if (fileSystem.GetRootPath().empty())
        return true;
    // The user folder goes first, so Contains skips the factory files of kinds it already
    // registered. ScanFolder's results are ignored, so a missing user folder does not stop the
    // factory folder from being read.
    ScanFolder(fileSystem.GetDefaultsFolder(FileSystem::userLocation));
    ScanFolder(fileSystem.GetDefaultsFolder(FileSystem::factoryLocation));
    return true;
}

bool DefaultsManager::ScanFolder(const fs::path& folder)
{
    try
    {
        ScanFolderEntries(folder);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

void DefaultsManager::ScanFolderEntries(const fs::path& folder)
{
    // directory_iterator throws on a missing or unreadable folder, and the exception passes up
    // through every level of recursion to ScanFolder, which ends the whole walk.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    {
        if (entry.is_directory())
        {
            ScanFolderEntries(entry.path());
            continue;
        }

        const std::string typeName = GetTypeNameFromFileName(entry.path().filename().string());
        if (typeName.empty() || Contains(typeName))
            continue;

        // The first file found for a kind wins, so an entry made meanwhile is kept.
        if (Contents contents = ReadWholeFile(entry.path().string()))
        {
            // The lock covers only the insertion; the file was read before it, so disk reads never
            // hold the mutex.
            std::lock_guard lock(mutex);
            defaults.emplace(typeName, std::move(contents));
        }
    }
}

bool DefaultsManager::RegisterDefaultsFile(const std::string& typeName, const std::string& path)
{
    Contents contents = ReadWholeFile(path);
    if (contents == nullptr)
        return false;

    std::lock_guard lock(mutex);
    defaults[typeName] = std::move(contents);
    return true;
}

bool DefaultsManager::InstallDefaultsFile(const std::string& path, bool user)
{
    const fs::path source(path);
    const std::string typeName = GetTypeNameFromFileName(source.filename().string());
    if (typeName.empty())
        return false;

    // Without a storage root there is no defaults folder; the working folder is no substitute.
    FileSystem& fileSystem = *FileSystem::GetInstance();
    if (fileSystem.GetRootPath().empty())
        return false;

    const fs::path folder =
        fileSystem.GetDefaultsFolder(user ? FileSystem::userLocation : FileSystem::factoryLocation);
    // The copy comes first, so a throwing copy leaves the map unchanged; the registration below
    // reads the source path, not the copy.
    fs::copy_file(source, folder / source.filename(), fs::copy_options::overwrite_existing);
    return RegisterDefaultsFile(typeName, path);
}

DefaultsManager::Contents DefaultsManager::Find(const std::string& typeName)
{
    std::lock_guard lock(mutex);
    const auto found = defaults.find(typeName);
    // The shared pointer is copied while the lock is held, so the caller keeps the contents alive
    // even if the entry is replaced later.
    return found != defaults.end() ? found->second : nullptr;
}

std::string DefaultsManager::GetTypeNameFromFileName(const std::string& fileName)
{
    // rfind takes the last dot: "a.b.defaults" gives "a.b", and ".defaults" gives an empty name,
    // which callers treat as no defaults file.
    const auto dot = fileName.rfind('.');
    if (dot == std::string::npos ||
        fileName.compare(dot + 1, std::string::npos, FileSystem::defaultsExtension) != 0)
        return {};
    return fileName.substr(0, dot);
}

DefaultsManager::Contents DefaultsManager::ReadWholeFile(const std::string& path)
{
    BinaryFileRead file;
    auto bytes = std::make_shared<std::string>();
    if (!file.Open(path) || !file.ReadAll(*bytes))
        return nullptr;
    return bytes;
}

bool DefaultsManager::Contains(const std::string& typeName)
{
    std::lock_guard lock(mutex);
    return defaults.count(typeName) != 0;
}

} // namespace Corvane
