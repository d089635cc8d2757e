/*
 * Sums the sizes of all regular files below a folder, descending into subfolders.
 */
#include "Sample/SampleBankAccess.h"

namespace Corvane
{

uint64_t SampleBankAccess::GetFolderBytes(const std::filesystem::path& folder)
{
    uint64_t total = 0;
    std::error_code error;
    // A failure to open the folder or to advance the walk ends it with what was counted so far; a
    // file whose size cannot be read is skipped.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    {
        std::error_code sizeError;
        if (it->is_regular_file(sizeError))
        {
            const uint64_t size = it->file_size(sizeError);
            if (!sizeError)
                total += size;
        }
    }
    return total;
}

} // namespace Corvane
