#include "Engine/Cost/KeptMidiReleases.h"

#include "MIDI/Message/MidiNumbers.h"

#include <algorithm>

namespace Corvane
{

namespace
{
// A key's note-offs are counted up to the queue's size: more would end the notes of a key struck more
// often than that without a release between.
constexpr uint32_t maxNoteOffs = 128;

/** The controllers of the releases of a whole channel, in the order of a channel's entries. */
constexpr std::array<uint8_t, 4> channelControllers{Midi::damperController, Midi::sostenutoController,
                                                    Midi::allSoundOffController, Midi::allNotesOffController};

} // namespace

KeptMidiReleases::KeptMidiReleases()
    : entries(static_cast<size_t>(numEntries))
    , order(static_cast<size_t>(numEntries) + 1)
{
}

int32_t KeptMidiReleases::EntryOf(const MidiMessage& message)
{
    static_assert(channelControllers.size() == static_cast<size_t>(numChannelEntries));
    // Channel messages of three bytes only: a data byte of 128 or more is no key or position.
    if (message.GetLength() != 3 || !message.HasValidDataBytes())
        return -1;
    const uint8_t status = message.GetStatus();
    const int32_t kind = status & 0xF0;
    const int32_t channel = status & 0x0F;
    const uint8_t data1 = message.GetData1();
    const uint8_t data2 = message.GetData2();
    if (kind == Midi::noteOff || (kind == Midi::noteOn && data2 == 0))
        return channel * numKeys + data1;
    if (kind != Midi::controlChange)
        return -1;
    const auto found = std::find(channelControllers.begin(), channelControllers.end(), data1);
    if (found == channelControllers.end())
        return -1;
    const int32_t entry = numNoteEntries + channel * numChannelEntries +
                          static_cast<int32_t>(found - channelControllers.begin());
    // A pedal is released below its switch point; all sound off and all notes off are releases at
    // any value.
    return IsPedal(entry) && data2 >= Midi::pedalDownThreshold ? -1 : entry;
}

bool KeptMidiReleases::IsPedal(int32_t entry)
{
    return entry >= numNoteEntries && (entry - numNoteEntries) % numChannelEntries < numPedals;
}

uint32_t KeptMidiReleases::FirstValue(int32_t entry, const MidiMessage& message)
{
    return JoinedValue(entry, 0, message);
}

uint32_t KeptMidiReleases::JoinedValue(int32_t entry, uint32_t value, const MidiMessage& message)
{
    if (entry < numNoteEntries)
        return std::min(value + 1, maxNoteOffs);
    return IsPedal(entry) ? static_cast<uint32_t>(message.GetData2()) + 1 : 1;
}

//==============================================================================
int32_t KeptMidiReleases::FindSource(const MidiInputDevice* source) const
{
    for (int32_t slot = 0; slot < numSources; ++slot)
        if (keptOfSource[static_cast<size_t>(slot)].load(std::memory_order_acquire) > 0 &&
            sources[static_cast<size_t>(slot)] == source)
            return slot;
    return -1;
}

int32_t KeptMidiReleases::ClaimSource(const MidiInputDevice* source)
{
    const int32_t found = FindSource(source);
    if (found >= 0)
        return found;
    for (int32_t slot = 0; slot < numSources; ++slot)
        if (keptOfSource[static_cast<size_t>(slot)].load(std::memory_order_acquire) == 0)
        {
            sources[static_cast<size_t>(slot)] = source;
            return slot;
        }
    return -1;
}

bool KeptMidiReleases::IsKept(int32_t source, int32_t entry) const
{
    return entries[static_cast<size_t>(source * entriesPerSource + entry)].pending.load(
               std::memory_order_acquire) != 0;
}

bool KeptMidiReleases::Keep(const MidiMessageContext& context, const MidiMessage& message, uint64_t position)
{
    const int32_t within = EntryOf(message);
    if (within < 0)
        return false;
    const int32_t source = ClaimSource(context.source);
    if (source < 0)
        return false;
    const int32_t index = source * entriesPerSource + within;
    Entry& entry = entries[static_cast<size_t>(index)];

    // The audio side may take the entry meanwhile; then it is free, and this release is kept anew.
    uint32_t value = entry.pending.load(std::memory_order_acquire);
    while (value != 0)
        if (entry.pending.compare_exchange_weak(value, JoinedValue(within, value, message),
                                                std::memory_order_acq_rel, std::memory_order_acquire))
            return true;

    // Free, and only this producer fills a free entry: the audio side reads it once it is in the order.
    entry.bytes = {message.GetStatus(), message.GetData1(), message.GetData2()};
    entry.position = position;
    entry.context = context;
    keptOfSource[static_cast<size_t>(source)].fetch_add(1, std::memory_order_relaxed);
    entry.pending.store(FirstValue(within, message), std::memory_order_relaxed);
    const uint32_t write = orderWrite.load(std::memory_order_relaxed);
    order[write] = static_cast<uint16_t>(index);
    orderWrite.store(write + 1 < order.size() ? write + 1 : 0, std::memory_order_release);
    return true;
}

bool KeptMidiReleases::IsBehindKept(const MidiMessage& message) const
{
    const uint8_t status = message.GetStatus();
    if (status < Midi::noteOff || status >= Midi::systemMessage || IsRelease(message))
        return false;
    const int32_t kind = status & 0xF0;
    const int32_t channel = status & 0x0F;
    const bool hasKey = kind == Midi::noteOn || kind == Midi::noteOff || kind == Midi::polyPressure;
    for (int32_t source = 0; source < numSources; ++source)
    {
        if (keptOfSource[static_cast<size_t>(source)].load(std::memory_order_acquire) == 0)
            continue;
        if (hasKey && IsKept(source, channel * numKeys + (message.GetData1() & 0x7F)))
            return true;
        for (int32_t controller = 0; controller < numChannelEntries; ++controller)
            if (IsKept(source, numNoteEntries + channel * numChannelEntries + controller))
                return true;
    }
    return false;
}

//==============================================================================
bool KeptMidiReleases::TakeDue(uint64_t taken, MidiMessageContext& context, MidiMessage& message,
                               int32_t& repeats)
{
    const uint32_t read = orderRead.load(std::memory_order_relaxed);
    if (read == orderWrite.load(std::memory_order_acquire))
        return false;
    const uint16_t index = order[read];
    Entry& entry = entries[index];
    if (entry.position > taken)
        return false;

    // Read before the entry is freed: a producer may fill it again from then on. A release that joins
    // it before then is taken with it.
    context = entry.context;
    std::array<uint8_t, 3> bytes = entry.bytes;
    orderRead.store(read + 1 < order.size() ? read + 1 : 0, std::memory_order_relaxed);
    const uint32_t value = entry.pending.exchange(0, std::memory_order_acq_rel);
    keptOfSource[index / entriesPerSource].fetch_sub(1, std::memory_order_release);

    const int32_t within = index % entriesPerSource;
    repeats = within < numNoteEntries ? static_cast<int32_t>(value) : 1;
    if (IsPedal(within))
        bytes[2] = static_cast<uint8_t>(value - 1);
    message = MidiMessage(bytes.data(), static_cast<int32_t>(bytes.size()));
    return true;
}

} // namespace Corvane
