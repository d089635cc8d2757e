/*
 * Builds the item-position table of a collection file in one pass. It reads the header, then skips
 * every item of each payload in header order, noting where each one starts; a short read or any
 * exception reports failure.
 */
#include "Object/Files/CollectionFileIndex.h"

#include "Object/Files/CodedStreamInput.h"
#include "Object/Files/FileInfo.h"

namespace Corvane
{

bool CollectionFileIndex::Build(const std::string& path)
{
    try
    {
        // Cleared first, so a second Build on the same object does not append to earlier lists.
        offsets.clear();
        itemCount = 0;

        CodedStreamInput input;
        if (!input.Open(path, 0) || !FileInfo::ReadHeader(header, input))
            return false;

        offsets.resize(static_cast<size_t>(header.payload_info_size()));
        for (int payload = 0; payload < header.payload_info_size(); ++payload)
        {
            for (int32_t item = 0; item < header.payload_info(payload).num_items(); ++item)
            {
                // The position is taken before the skip, so it points at the item's length prefix.
                // With payload counts {2, 1} this gives two positions in offsets[0], one in
                // offsets[1] and itemCount 3.
                offsets[static_cast<size_t>(payload)].push_back(static_cast<int32_t>(input.GetPosition()));
                if (!input.SkipBlob())
                    return false;
                ++itemCount;
            }
        }
        return true;
    }
    catch (...)
    {
        return false;
    }
}

} // namespace Corvane
