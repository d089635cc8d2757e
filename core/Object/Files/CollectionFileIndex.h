#pragma once

#include "Storage/FileInfo.pb.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Corvane
{

/** The positions of every item of a stored-object file with several payloads (a collection file),
    so that a reader can jump to any item with one skip instead of parsing the items before it.
*/
class CollectionFileIndex
{
public:
    /** Reads the header and walks every item of the file. Returns false when the header cannot be
        read or an item is cut short.
    */
    bool Build(const std::string& path);

    /** The header as read from the file. */
    ZelmProtocolMessage::FileInfo header;

    /** One list per payload: the file position at which each item's length prefix begins. */
    std::vector<std::vector<int32_t>> offsets;

    /** The number of items indexed. */
    int32_t itemCount = 0;
};

} // namespace Corvane
