#pragma once

#include "Platform/VolumeManager.h"

#include <filesystem>
#include <vector>

namespace Corvane
{
class FileSystem;
}

namespace Corvane::Platform
{

/**
    Names the framework's removable-media folders, which imports and exports of the sound library may
    reach beside the storage's External folder: the roots of the mounted volumes that have a label and
    lie on a removable device, in drive order, as a volume layer reports them.

    The program that starts the framework's storage calls Update once it has its root, and again when
    media come or go. Tests give it a SimulatedVolumeManager with removable volumes.
*/
class RemovableMediaFolders
{
public:
    /** The roots of the removable volumes on drives C to Z. */
    static std::vector<std::filesystem::path> Find(VolumeManager& volumes);

    /** Hands the folders Find names to the file system (FileSystem::SetRemovableMediaFolders). */
    static void Update(FileSystem& fileSystem, VolumeManager& volumes = VolumeManager::Current());
};

} // namespace Corvane::Platform
