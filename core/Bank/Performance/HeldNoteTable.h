#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Corvane
{

class MidiInputDevice;
class Track;

/** The notes a performance has routed and not yet released: for each, where it went and by how much
    it was transposed, so that its note-off reaches the same track with the same transposition however
    the settings have changed since.

    The entries are kept in one array sorted by key, equal keys in the order they were inserted; a
    lookup by key is a binary search. The engine reserves the room when the performance attaches, so
    that routing notes on the engine thread does not allocate until that room is used up. Engine
    thread only.
*/
class HeldNoteTable
{
public:
    /** One routed note-on. */
    struct Entry
    {
        /** The incoming note-on's key, before any transposition. */
        int32_t key = 0;
        MidiInputDevice* source = nullptr;

        /** The incoming note-on's channel 0..15, or -1 for a message without one. */
        int8_t channel = -1;

        /** The track that received the note; null when it went to the arpeggiator. */
        Track* target = nullptr;

        /** The channel the track received the note on. */
        int32_t outputChannel = 0;

        /** Semitones added to the note on its way. */
        int32_t offset = 0;
    };

    /** Room for the entries without growing. */
    void Reserve(size_t numEntries) { entries.reserve(numEntries); }

    /** Forgets every entry; the room stays. */
    void Clear() { entries.clear(); }

    /** Exchanges the entries and room with another table (for handing room over off the engine thread). */
    void Swap(HeldNoteTable& other) { entries.swap(other.entries); }

    bool IsEmpty() const { return entries.empty(); }
    size_t GetSize() const { return entries.size(); }
    size_t GetCapacity() const { return entries.capacity(); }
    const Entry& operator[](size_t index) const { return entries[index]; }

    /** The position of the first entry whose key is not below the key (GetSize when there is none). */
    size_t FindFirst(int32_t key) const;

    /** Inserts after the last entry with the same key. */
    void Insert(const Entry& entry);

    void RemoveAt(size_t index);

    /** Removes every entry for which the predicate is true; the others keep their order. */
    template <typename Predicate> void RemoveIf(Predicate predicate) { std::erase_if(entries, predicate); }

    /** Whether any entry's target is the track. */
    bool HasEntryFor(const Track* track) const;

private:
    std::vector<Entry> entries;
};

} // namespace Corvane
