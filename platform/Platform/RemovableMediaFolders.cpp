/*
 * Lists the removable volumes a volume layer reports and passes their roots to the file system.
 */
#include "Platform/RemovableMediaFolders.h"

#include "Object/Files/FileSystem.h"

namespace Corvane::Platform
{

std::vector<std::filesystem::path> RemovableMediaFolders::Find(VolumeManager& volumes)
{
    std::vector<std::filesystem::path> folders;
    // Letters A and B are never asked for, and a letter is skipped when the layer reports nothing
    // for it or the volume is not removable.
    for (char letter = 'C'; letter <= 'Z'; ++letter)
        if (const auto volume = volumes.GetVolumeInformation(letter); volume && volume->removable)
            folders.emplace_back(volume->root.toStdString());
    return folders;
}

void RemovableMediaFolders::Update(FileSystem& fileSystem, VolumeManager& volumes)
{
    fileSystem.SetRemovableMediaFolders(Find(volumes));
}

} // namespace Corvane::Platform
