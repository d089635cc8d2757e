/*
 * Keeps the held-note entries sorted by key with standard binary searches. FindFirst returns the
 * lower bound, Insert places a new entry at the upper bound so equal keys keep their arrival
 * order, and removal goes by position.
 */
#include "Bank/Performance/HeldNoteTable.h"

#include <algorithm>
#include <iterator>

namespace Corvane
{

size_t HeldNoteTable::FindFirst(int32_t key) const
{
    const auto found = std::lower_bound(entries.begin(), entries.end(), key,
                                        [](const Entry& entry, int32_t value) { return entry.key < value; });
    return static_cast<size_t>(std::distance(entries.begin(), found));
}

void HeldNoteTable::Insert(const Entry& entry)
{
    const auto after = std::upper_bound(entries.begin(), entries.end(), entry.key,
                                        [](int32_t value, const Entry& other) { return value < other.key; });
    entries.insert(after, entry);
}

void HeldNoteTable::RemoveAt(size_t index)
{
    // An index at or past the end is ignored.
    if (index < entries.size())
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index));
}

bool HeldNoteTable::HasEntryFor(const Track* track) const
{
    return std::any_of(entries.begin(), entries.end(),
                       [track](const Entry& entry) { return entry.target == track; });
}

} // namespace Corvane
