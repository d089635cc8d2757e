#pragma once

#include "Bank/Mixer/AudioBus.h"
#include "Engine/Mixer/MixerChannelRecord.h"
#include "Engine/Slots/SlotAllocator.h"
#include "Parameter/Descriptors/Voice/SynthLimits.h"

#include <array>
#include <cstdint>
#include <memory>

namespace Corvane
{

class EffectSlotManager;
class EngineContext;
class MixerChannelDsp;
class MixerChannelSnapshots;

/** The engine's mixer registry: its audio ports, fixed for the engine's life, and the mixer-channel
    slots that sounding tracks take while they play, each with its routing record.

    The slots of one performance slot are chained, so that the mixer runs a performance's channels
    together; a chain index is the engine's performance slot. The records and chains live in the
    engine root's MixerChannelSnapshots, which the mixer reads.

    Slots are allocated and released only under the engine's fixed-cost mutex; the registry takes no
    lock of its own.
*/
class MixerSlots
{
public:
    static constexpr int32_t maxChannelSlots = 36;
    static constexpr int32_t numChains = SynthLimits::NumZqjPerformances;

    /** The main output, with its aliases; channel slots for twice the nominal tracks; the effect DSP
        slots.
    */
    explicit MixerSlots(EngineContext* engine);
    ~MixerSlots();

    /** Takes the lowest free slot, resets its routing record and initialises the mixer DSP's strip
        from it; -1, changing nothing, when none is free.
    */
    int32_t AllocateMixerChannel();

    /** Gives a taken slot back with its routing cleared and its strip released; any other slot
        changes nothing.
    */
    void ReleaseMixerChannel(int32_t slot);

    /** Unlinks every slot of the chain and empties it. */
    void ClearChannelChain(int32_t chain);

    /** Links the slot at the tail of the chain. */
    void AppendToChannelChain(int32_t chain, int32_t slot);

    /** The first slot of the chain, -1 when it is empty. */
    int32_t GetChainHead(int32_t chain) const;

    /** The routing record of the slot; throws std::out_of_range for a slot outside the engine's table
        (or without one).
    */
    MixerChannelRecord& GetChannelRecord(int32_t slot);

    EngineContext* GetEngine() const { return engine; }

    /** The effect DSP slots that insert effects claim while their racks sound. */
    EffectSlotManager& GetEffectSlotManager() const { return *effectSlots; }

    EngineContext* engine;
    Mixer::AudioBusList<AudioInput, 4> inputs;
    Mixer::AudioBusList<AudioOutput, 4> outputs;
    SlotAllocator<maxChannelSlots, -1> channelSlots;

private:
    std::unique_ptr<EffectSlotManager> effectSlots;

    /** The engine's table; null before the root has made it and after it has gone. */
    MixerChannelSnapshots* GetSnapshots() const;

    /** The mixer DSP's strip of the slot; null without one. */
    MixerChannelDsp* GetChannelDsp(int32_t slot) const;
};

} // namespace Corvane
