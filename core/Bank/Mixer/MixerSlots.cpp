/*
 * Gives out mixer-channel slots and keeps each slot's routing record in step with them: the
 * allocator picks the slot number, the record in the engine's MixerChannelSnapshots table is
 * reset, and the mixer DSP's strip for that slot is initialised from the record. Chains are doubly
 * linked lists threaded through the records' next and previous fields, with a head and tail per
 * chain, where -1 means no slot. While the engine or its table is absent, allocation returns -1,
 * the chain calls change nothing and GetChannelRecord throws.
 */
#include "Bank/Mixer/MixerSlots.h"

#include "Bank/Effect/EffectSlotManager.h"
#include "Bank/Mixer/MixerDsp.h"
#include "Bank/ModelServices.h"
#include "Engine/EngineContext.h"
#include "Engine/Mixer/MixerChannelSnapshots.h"

#include <stdexcept>

#include <memory>

namespace Corvane
{

// The allocator is sized for twice the nominal maximum of tracks; the main output is the one port
// made here.
MixerSlots::MixerSlots(EngineContext* engineContext)
    : engine(engineContext)
    , channelSlots(2 * SynthLimits::GetNominalMaxTracks())
    , effectSlots(std::make_unique<EffectSlotManager>())
{
    auto main = std::make_unique<AudioOutput>("Main", "Main Out");
    // The aliases let a lookup by either of these names find the main output as well.
    main->AddAlias("Master");
    main->AddAlias("");
    outputs.Add(std::move(main));
}

MixerSlots::~MixerSlots() = default;

MixerChannelSnapshots* MixerSlots::GetSnapshots() const
{
    // Null for a missing engine as well as a missing table; every caller here checks for it.
    return engine != nullptr ? engine->GetMixerChannelSnapshots() : nullptr;
}

MixerChannelDsp* MixerSlots::GetChannelDsp(int32_t slot) const
{
    MixerDsp* dsp = MixerDspOf(engine);
    return dsp != nullptr ? dsp->GetChannel(slot) : nullptr;
}

int32_t MixerSlots::AllocateMixerChannel()
{
    MixerChannelSnapshots* snapshots = GetSnapshots();
    if (snapshots == nullptr)
        return -1;
    // A negative slot means none is free; it passes straight to the caller.
    const int32_t slot = channelSlots.Allocate();
    if (slot < 0)
        return slot;
    // A slot outside the engine's table is given back at once, so that it does not stay taken with
    // no record behind it.
    if (!snapshots->IsRecord(slot))
    {
        channelSlots.Release(slot);
        return -1;
    }

    MixerChannelRecord& record = snapshots->GetRecord(slot);
    // The generation goes up each time the slot is taken, so every use of the slot carries its own
    // number.
    ++record.generation;
    record.flags = 0;
    record.eq.SetPassThrough();
    // The rest of the input entry belongs to the audio track that takes the slot next.
    record.input.gain = 0.0f;
    record.ClearRouting();
    record.transitionGain = 1.0f;
    // The strip is initialised after the record is reset, so it starts with pass-through EQ, zero
    // input gain and no routing.
    if (MixerChannelDsp* channel = GetChannelDsp(slot))
        channel->Initialize(record);
    return slot;
}

void MixerSlots::ReleaseMixerChannel(int32_t slot)
{
    // Releasing a slot that is not taken, or releasing it twice, changes nothing.
    if (!channelSlots.IsTaken(slot))
        return;
    if (MixerChannelSnapshots* snapshots = GetSnapshots(); snapshots != nullptr && snapshots->IsRecord(slot))
        snapshots->GetRecord(slot).ClearRouting();
    if (MixerChannelDsp* channel = GetChannelDsp(slot))
        channel->Release();
    // The slot becomes free only after its routing and strip have been cleared.
    channelSlots.Release(slot);
}

void MixerSlots::ClearChannelChain(int32_t chain)
{
    MixerChannelSnapshots* snapshots = GetSnapshots();
    if (snapshots == nullptr || !snapshots->IsChain(chain))
        return;
    MixerChannelSnapshots::Chain& links = snapshots->GetChain(chain);
    // A slot visited twice would mean a cycle; the walk never takes more steps than there are slots.
    for (int32_t slot = links.head, steps = 0;
         snapshots->IsRecord(slot) && steps < snapshots->GetNumRecords(); ++steps)
    {
        MixerChannelRecord& record = snapshots->GetRecord(slot);
        // The next link is read before it is cleared; otherwise the walk would stop after the
        // first record.
        slot = record.next;
        record.next = -1;
    }
    // Head and tail at -1 mark the chain as empty, which GetChainHead then reports.
    links.head = -1;
    links.tail = -1;
}

void MixerSlots::AppendToChannelChain(int32_t chain, int32_t slot)
{
    MixerChannelSnapshots* snapshots = GetSnapshots();
    if (snapshots == nullptr || !snapshots->IsChain(chain) || !snapshots->IsRecord(slot))
        return;
    MixerChannelSnapshots::Chain& links = snapshots->GetChain(chain);
    MixerChannelRecord& record = snapshots->GetRecord(slot);
    record.next = -1;
    // Appending slot 7 to an empty chain (tail -1) makes 7 both head and tail; appending 9 next
    // sets record 7's next to 9, record 9's previous to 7, and the tail to 9.
    record.previous = links.tail;
    if (links.tail < 0)
        links.head = static_cast<int16_t>(slot);
    else
        snapshots->GetRecord(links.tail).next = static_cast<int16_t>(slot);
    links.tail = static_cast<int16_t>(slot);
}

int32_t MixerSlots::GetChainHead(int32_t chain) const
{
    const MixerChannelSnapshots* snapshots = GetSnapshots();
    return snapshots != nullptr && snapshots->IsChain(chain) ? snapshots->GetChain(chain).head : -1;
}

MixerChannelRecord& MixerSlots::GetChannelRecord(int32_t slot)
{
    MixerChannelSnapshots* snapshots = GetSnapshots();
    // This throws, because a reference cannot be returned when there is no table.
    if (snapshots == nullptr)
        throw std::out_of_range("MixerSlots: no mixer channel table");
    return snapshots->GetRecord(slot);
}

} // namespace Corvane
