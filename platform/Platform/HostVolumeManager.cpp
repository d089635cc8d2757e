#include "Platform/HostVolumeManager.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace Corvane::Platform
{

namespace
{
constexpr char firstDriveLetter = 'C';
constexpr char lastDriveLetter = 'Z';

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/** The mount table writes blanks, tabs, line breaks and backslashes in paths as \ and three octal digits. */
std::string DecodeMountTableField(const std::string& field)
{
    std::string decoded;
    for (std::size_t i = 0; i < field.size(); ++i)
    {
        const bool octal = field[i] == '\\' && i + 3 < field.size() &&
                           std::all_of(field.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                       field.begin() + static_cast<std::ptrdiff_t>(i) + 4,
                                       [](char c) { return c >= '0' && c <= '7'; });
        if (octal)
        {
            decoded += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                         (field[i + 3] - '0'));
            i += 3;
        }
        else
        {
            decoded += field[i];
        }
    }
    return decoded;
}

/** The label folder's names write characters unsafe in a file name (a slash, a blank) as \xNN. */
juce::String DecodeLabelName(const std::string& name)
{
    std::string bytes;
    for (std::size_t i = 0; i < name.size(); ++i)
    {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && HexDigit(name[i + 2]) >= 0 &&
            HexDigit(name[i + 3]) >= 0)
        {
            bytes += static_cast<char>(HexDigit(name[i + 2]) * 16 + HexDigit(name[i + 3]));
            i += 3;
        }
        else
        {
            bytes += name[i];
        }
    }
    return juce::String::fromUTF8(bytes.data(), static_cast<int>(bytes.size()));
}

std::string Canonical(const std::filesystem::path& path)
{
    std::error_code error;
    auto canonical = std::filesystem::canonical(path, error);
    return error ? std::string() : canonical.string();
}

/** Device (resolved path) to label. */
std::map<std::string, juce::String> ReadLabels(const juce::File& folder)
{
    std::map<std::string, juce::String> labels;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(folder.getFullPathName().toStdString(), error))
    {
        const auto device = Canonical(entry.path());
        if (!device.empty())
            labels.emplace(device, DecodeLabelName(entry.path().filename().string()));
    }
    return labels;
}

/** Whether the kernel calls the disk of a device ("major:minor", as the mount table writes it)
    removable: a flag file in the device's folder of the block-device folder, or for a partition in the
    folder of its disk, the one above.
*/
bool IsRemovableDevice(const juce::File& blockDeviceFolder, const std::string& majorMinor)
{
    // Only "digits:digits" names a device; anything else could name another path.
    const auto colon = majorMinor.find(':');
    const auto digits = [](const std::string& text)
    {
        return !text.empty() &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (colon == std::string::npos || !digits(majorMinor.substr(0, colon)) ||
        !digits(majorMinor.substr(colon + 1)))
        return false;

    std::error_code error;
    const std::filesystem::path folder = std::filesystem::canonical(
        std::filesystem::path(blockDeviceFolder.getFullPathName().toStdString()) / majorMinor, error);
    if (error)
        return false;
    const auto disk = std::filesystem::exists(folder / "partition", error) ? folder.parent_path() : folder;
    std::ifstream flag(disk / "removable");
    char value = '0';
    flag >> value;
    return value == '1';
}

juce::String RootOf(const juce::String& mountPoint)
{
    return mountPoint.endsWithChar('/') ? mountPoint : mountPoint + "/";
}

/** Raw access to a mounted file system. It keeps nothing open, so that the unmount is not refused
    because of this handle. */
class HostVolumeHandle final : public VolumeHandle
{
public:
    explicit HostVolumeHandle(juce::String mountPointToUse)
        : mountPoint(std::move(mountPointToUse))
    {
    }

    bool Flush() override
    {
        const int descriptor = ::open(mountPoint.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor < 0)
            return false;
        const bool flushed = ::syncfs(descriptor) == 0;
        ::close(descriptor);
        return flushed;
    }

    // Linux has no volume lock; the unmount that follows refuses a file system still in use, which is
    // what the lock is there to ensure.
    bool Lock() override { return true; }

    bool Dismount() override { return ::umount2(mountPoint.toRawUTF8(), 0) == 0; }

private:
    const juce::String mountPoint;
};
} // namespace

HostVolumeManager::HostVolumeManager(juce::File mountTableToUse, juce::File labelFolderToUse,
                                     juce::File blockDeviceFolderToUse)
    : mountTable(std::move(mountTableToUse))
    , labelFolder(std::move(labelFolderToUse))
    , blockDeviceFolder(std::move(blockDeviceFolderToUse))
{
}

std::vector<HostVolumeManager::Mount> HostVolumeManager::ListLabelledMounts() const
{
    const auto labels = ReadLabels(labelFolder);
    std::vector<Mount> mounts;
    if (labels.empty())
        return mounts;

    // A line: id parent major:minor root mount-point options [optional fields] - type source super-options
    std::ifstream table(mountTable.getFullPathName().toStdString());
    std::vector<std::pair<Mount, std::string>> found;
    for (std::string line; std::getline(table, line);)
    {
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string word; words >> word;)
            fields.push_back(word);

        // At least six fields before the separator, and the type and the source after it (a line
        // without a separator has none after it).
        const auto separator = std::find(fields.begin(), fields.end(), "-");
        if (separator - fields.begin() < 6 || fields.end() - separator < 3)
            continue;
        // A bind mount of a folder inside a file system is not the volume.
        if (DecodeMountTableField(fields[3]) != "/")
            continue;

        const auto device = Canonical(DecodeMountTableField(*(separator + 2)));
        const auto label = labels.find(device);
        if (device.empty() || label == labels.end())
            continue;

        Mount mount;
        mount.mountId = std::atoi(fields[0].c_str());
        const auto mountPoint = DecodeMountTableField(fields[4]);
        mount.mountPoint = juce::String::fromUTF8(mountPoint.data(), static_cast<int>(mountPoint.size()));
        mount.label = label->second;
        mount.deviceNumber = fields[2];
        found.emplace_back(mount, device);
    }

    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first.mountId < b.first.mountId; });

    // A file system mounted at more than one place is one volume, at its first mount point.
    std::set<std::string> devices;
    for (const auto& [mount, device] : found)
        if (devices.insert(device).second)
            mounts.push_back(mount);
    return mounts;
}

std::optional<VolumeInformation> HostVolumeManager::GetVolumeInformation(char driveLetter)
{
    if (driveLetter < firstDriveLetter || driveLetter > lastDriveLetter)
        return std::nullopt;
    const auto mounts = ListLabelledMounts();
    const auto index = static_cast<std::size_t>(driveLetter - firstDriveLetter);
    if (index >= mounts.size())
        return std::nullopt;
    // The flag is read for the volume asked about only: the listing is made for every letter and opening.
    const auto& mount = mounts[index];
    return VolumeInformation{RootOf(mount.mountPoint), mount.label,
                             IsRemovableDevice(blockDeviceFolder, mount.deviceNumber)};
}

std::unique_ptr<VolumeHandle> HostVolumeManager::OpenVolume(const juce::String& root, Access)
{
    for (const auto& mount : ListLabelledMounts())
        if (RootOf(mount.mountPoint) == root)
            return std::make_unique<HostVolumeHandle>(mount.mountPoint);
    return nullptr;
}

VolumeManager& VolumeManager::Host()
{
    static HostVolumeManager manager;
    return manager;
}

} // namespace Corvane::Platform
