#include "Bank/Mixer/MixerSlots.h"

#include "Bank/Effect/EffectSlotManager.h"

#include <memory>

namespace Corvane
{

MixerSlots::MixerSlots(EngineContext* engineContext)
    : engine(engineContext)
    , channelSlots(2 * SynthLimits::GetNominalMaxTracks())
    , effectSlots(std::make_unique<EffectSlotManager>())
{
    auto main = std::make_unique<AudioOutput>("Main", "Main Out");
    main->AddAlias("Master");
    main->AddAlias("");
    outputs.Add(std::move(main));
}

MixerSlots::~MixerSlots() = default;

int32_t MixerSlots::AllocateMixerChannel()
{
    const int32_t slot = channelSlots.Allocate();
    if (slot < 0)
        return slot;

    MixerChannelRecord& record = records[static_cast<size_t>(slot)];
    ++record.generation;
    record.flags = 0;
    record.eq.SetPassThrough();
    // The rest of the input entry belongs to the audio track that takes the slot next.
    record.input.gain = 0.0f;
    record.ClearRouting();
    record.transitionGain = 1.0f;
    return slot;
}

void MixerSlots::ReleaseMixerChannel(int32_t slot)
{
    if (!channelSlots.IsTaken(slot))
        return;
    records[static_cast<size_t>(slot)].ClearRouting();
    channelSlots.Release(slot);
}

void MixerSlots::ClearChannelChain(int32_t chain)
{
    if (!IsChain(chain))
        return;
    Chain& links = chains[static_cast<size_t>(chain)];
    // A slot visited twice would mean a cycle; the walk never takes more steps than there are slots.
    for (int32_t slot = links.head, steps = 0; IsSlot(slot) && steps < maxChannelSlots; ++steps)
    {
        MixerChannelRecord& record = records[static_cast<size_t>(slot)];
        slot = record.next;
        record.next = -1;
    }
    links.head = -1;
    links.tail = -1;
}

void MixerSlots::AppendToChannelChain(int32_t chain, int32_t slot)
{
    if (!IsChain(chain) || !IsSlot(slot))
        return;
    Chain& links = chains[static_cast<size_t>(chain)];
    MixerChannelRecord& record = records[static_cast<size_t>(slot)];
    record.next = -1;
    record.previous = links.tail;
    if (links.tail < 0)
        links.head = static_cast<int16_t>(slot);
    else
        records[static_cast<size_t>(links.tail)].next = static_cast<int16_t>(slot);
    links.tail = static_cast<int16_t>(slot);
}

int32_t MixerSlots::GetChainHead(int32_t chain) const
{
    return IsChain(chain) ? chains[static_cast<size_t>(chain)].head : -1;
}

MixerChannelRecord& MixerSlots::GetChannelRecord(int32_t slot)
{
    return records.at(static_cast<size_t>(slot));
}

} // namespace Corvane
