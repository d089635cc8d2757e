#include "SubRate/Modulation/ChannelValues/SuppressedMidiEventList.h"

#include <cstddef>

namespace Corvane
{

namespace
{

// Enough for a hand of held keys without allocating on the engine thread.
constexpr size_t initialCapacity = 16;

} // namespace

SuppressedMidiEventList::SuppressedMidiEventList()
{
    events.reserve(initialCapacity);
}

SuppressedMidiEventList::~SuppressedMidiEventList() = default;

void SuppressedMidiEventList::Add(uint8_t note, const MidiMessageContext& context)
{
    events.push_back(Event{note, context});
}

void SuppressedMidiEventList::Clear()
{
    events.clear();
}

void SuppressedMidiEventList::SetDamperReleasePending(bool pending, const MidiMessageContext& context)
{
    damperReleasePending = pending ? 1 : 0;
    if (pending)
        pendingDamperContext = context;
}

} // namespace Corvane
