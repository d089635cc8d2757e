#pragma once

#include "MIDI/Message/MidiMessage.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace Corvane
{

/** The releases that found no room in the sub-rate event processor's MIDI queue, kept until the blocks
    reach the place in the queue where they arrived: a dropped release would leave its note sounding.

    A release is a note-off (or a note-on with velocity 0), the damper or sostenuto below its switch
    point, all sound off or all notes off. Each source has one entry per channel and key and one per
    channel and release of the whole channel (2,112 entries, about 66 KiB), made at construction, so
    keeping a release never allocates. A release whose entry is kept already joins it, with the first
    one's context and bytes: note-offs are counted (a key struck twice is released twice), a pedal
    keeps its last position, the others are done once. Joining moves no release past any other message
    of its key (of its channel, for a release of the whole channel): none may go into the queue while
    the entry is kept (IsBehindKept). Entries are per source, since a note-off ends only the notes of
    its own input; a source has them while it has releases kept, and a release of a source beyond
    numSources with releases kept at once is dropped.

    The producers, serialised by the queue's mutex, call Keep and IsBehindKept; the audio side calls
    TakeDue and never waits.
*/
class KeptMidiReleases
{
public:
    KeptMidiReleases();

    /** The inputs that can have releases kept at the same time: the instrument's keyboard, its MIDI
        and USB inputs and the engine's own messages, which have no input.
    */
    static constexpr int32_t numSources = 4;

    /** Whether the message is a release that can be kept. */
    static bool IsRelease(const MidiMessage& message) { return EntryOf(message) >= 0; }

    //==============================================================================
    /** Keeps a release, or joins it to the one of its source, channel and key kept already. position
        is the number of messages queued before it. False for any other message, and when every
        source's entries are taken.
    */
    bool Keep(const MidiMessageContext& context, const MidiMessage& message, uint64_t position);

    /** Whether a message that is no release must wait behind a kept release, of its channel and key
        or of its whole channel, from any source: it must not be handled before it.
    */
    bool IsBehindKept(const MidiMessage& message) const;

    //==============================================================================
    /** The audio side: takes the oldest kept release once the messages queued before it were taken
        (taken counts them), with how many times it is to be handled. False when none is due.
    */
    bool TakeDue(uint64_t taken, MidiMessageContext& context, MidiMessage& message, int32_t& repeats);

private:
    static constexpr int32_t numChannels = 16;
    static constexpr int32_t numKeys = 128;
    static constexpr int32_t numNoteEntries = numChannels * numKeys;

    /** A channel's entries for the releases of the whole channel, after every note entry: the damper
        and the sostenuto first, then all sound off and all notes off.
    */
    static constexpr int32_t numChannelEntries = 4;
    static constexpr int32_t numPedals = 2;
    static constexpr int32_t entriesPerSource = numNoteEntries + numChannels * numChannelEntries;
    static constexpr int32_t numEntries = numSources * entriesPerSource;

    struct Entry
    {
        /** 0 while not kept; else the note-offs to handle, or a pedal's position + 1, or 1. */
        std::atomic<uint32_t> pending{0};
        std::array<uint8_t, 3> bytes{};
        uint64_t position = 0;
        MidiMessageContext context;
    };

    /** The entry of a release within its source's entries; -1 for any other message. */
    static int32_t EntryOf(const MidiMessage& message);
    static bool IsPedal(int32_t entry);

    /** The pending value of a release first kept, and after another joined it. */
    static uint32_t FirstValue(int32_t entry, const MidiMessage& message);
    static uint32_t JoinedValue(int32_t entry, uint32_t value, const MidiMessage& message);

    bool IsKept(int32_t source, int32_t entry) const;

    /** The source's entries while it has releases kept, else -1; ClaimSource takes free ones. */
    int32_t FindSource(const MidiInputDevice* source) const;
    int32_t ClaimSource(const MidiInputDevice* source);

    std::vector<Entry> entries;

    /** Producer side: the source whose releases each block of entries holds. */
    std::array<const MidiInputDevice*, numSources> sources{};
    std::array<std::atomic<int32_t>, numSources> keptOfSource{};

    /** The entries in the order they were kept; an entry is in it at most once, so it never fills. */
    std::vector<uint16_t> order;
    std::atomic<uint32_t> orderRead{0};
    std::atomic<uint32_t> orderWrite{0};

    static_assert(numEntries <= 0xFFFF, "the order holds entry numbers of 16 bits");

    KeptMidiReleases(const KeptMidiReleases&) = delete;
    KeptMidiReleases& operator=(const KeptMidiReleases&) = delete;
};

} // namespace Corvane
