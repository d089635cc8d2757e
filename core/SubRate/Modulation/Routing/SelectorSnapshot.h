#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Corvane
{

class ObjectTree;

/** The selectors that pointed at a source when it was taken away, by full path and id, so that an
    undo can point them at it again once it is back.

    Each selector keeps its own id: selectors of one source may point at different outputs of it.
*/
class SelectorSnapshot
{
public:
    struct Entry
    {
        std::string path;
        int32_t sourceId;
    };

    SelectorSnapshot(ObjectTree* context, std::vector<Entry> entries);

    /** Finds each selector by its path and sets its id again (change mode 1). False when at least one
        selector is gone; the others are set all the same.
    */
    bool Restore();

    /** The id of the first selector listed. */
    int32_t GetSourceId() const { return entries.empty() ? 0 : entries.front().sourceId; }

    const std::vector<Entry>& GetEntries() const { return entries; }

private:
    ObjectTree* context;
    std::vector<Entry> entries;
};

} // namespace Corvane
