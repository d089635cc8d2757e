#include "Object/Files/FileUtil.h"

#include "Object/Files/VisitedFolders.h"
#include "Object/Threads/Thread.h"

#include <Poco/Exception.h>
#include <Poco/Process.h>

#include <cmath>
#include <limits>
#include <string_view>

namespace fs = std::filesystem;

namespace Corvane::FileUtil
{

namespace
{

constexpr std::string_view removedCharacters = "\"#@,;:<>*^|?\\/.\r\n \t";
constexpr size_t removedWithoutStrict = 17; // all but space and tab
constexpr size_t maxFileNameBytes = 128;

bool IsContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

template <typename Visit>
void WalkFolderBelow(const fs::path& folder, int depth, Visit& visit, VisitedFolders& visited)
{
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
    {
        visit(*entry, depth);
        std::error_code statusError;
        if (entry->is_directory(statusError) && visited.Enter(entry->path()))
            WalkFolderBelow(entry->path(), depth + 1, visit, visited);
    }
}

// Calls visit(entry, depth) for every entry at any depth below a folder (depth 0 directly in it),
// walking each folder once however many links lead to it. A folder that cannot be read ends its own
// walk quietly.
template <typename Visit> void WalkFolder(const fs::path& folder, Visit& visit)
{
    VisitedFolders visited;
    if (visited.Enter(folder))
        WalkFolderBelow(folder, 0, visit, visited);
}

} // namespace

std::string SanitizeFileName(const std::string& name, bool strict)
{
    const auto removed =
        removedCharacters.substr(0, strict ? removedCharacters.size() : removedWithoutStrict);

    std::string result;
    result.reserve(name.size());
    for (char c : name)
        if (removed.find(c) == std::string_view::npos)
            result.push_back(c);

    if (result.size() > maxFileNameBytes)
    {
        // Cut before a character whose bytes would not all fit, so that the name stays valid text.
        size_t end = maxFileNameBytes;
        for (int i = 0; i < 3 && end > 0 && IsContinuationByte(result[end]); ++i)
            --end;
        result.resize(end);
    }

    const auto last = result.find_last_not_of(" \t\n\v\f\r");
    result.resize(last == std::string::npos ? 0 : last + 1);
    return result;
}

int32_t CountFilesRecursive(const fs::path& folder, bool countTopFolders)
{
    int32_t count = 0;
    auto visit = [&](const fs::directory_entry& entry, int depth)
    {
        std::error_code error;
        const auto status = entry.status(error);
        if (fs::is_regular_file(status) || (countTopFolders && depth == 0 && fs::is_directory(status)))
            ++count;
    };
    WalkFolder(folder, visit);
    return count;
}

uint32_t GetFolderSizeInBlocks(const fs::path& folder, uint32_t blockSize)
{
    if (blockSize == 0)
        return 0;

    uint64_t blocks = 0;
    auto visit = [&](const fs::directory_entry& entry, int)
    {
        std::error_code error;
        if (!entry.is_regular_file(error))
            return;
        const uint64_t size = entry.file_size(error);
        if (!error)
            blocks += size / blockSize + (size % blockSize != 0 ? 1 : 0);
    };
    WalkFolder(folder, visit);
    return static_cast<uint32_t>(std::min<uint64_t>(blocks, std::numeric_limits<uint32_t>::max()));
}

bool IsDirectory(const fs::path& file)
{
    std::error_code error;
    return fs::is_directory(file, error);
}

fs::path AppendSuffix(const fs::path& path, const std::string& suffix)
{
    return fs::path(path.native() + suffix);
}

bool AreDenormalsSupported()
{
    // volatile: the product must be computed by the processor at run time, not by the compiler.
    volatile double value = 3e-308;
    for (int i = 0; i < 99999999; ++i)
    {
        value = value * 0.9;
        if (value == 0.0)
            return false;
        if (std::fpclassify(value) == FP_SUBNORMAL)
            return true;
    }
    return false;
}

int32_t RunProcessAndWait(const std::string& program, const std::vector<std::string>& arguments, int delayMs)
{
    try
    {
        Poco::ProcessHandle process = Poco::Process::launch(program, arguments);
        Thread::Sleep(delayMs);
        return static_cast<int32_t>(process.wait());
    }
    catch (const Poco::Exception&)
    {
        return -1;
    }
}

} // namespace Corvane::FileUtil
