/*
 * Runs the mixer's audio for each block. BeginBlock flips between two bus arrays, clears their
 * written flags and folds what the synthesis lanes left in their private buses into the new main
 * buses. ProcessChain then walks a transition slot's chain from the engine's channel snapshots and
 * hands each channel this object. Channels use GetSourceBuffer and GetDestinationBuffer to reach
 * their buses, and any kind or index out of range maps to silence or to the unread null
 * destination. Output strips turn the first half of a slot's double bus into its second half,
 * which slotDoubleBus sources read in the block after.
 */
#include "Bank/Mixer/MixerDsp.h"

#include "Bank/Effect/EffectSlotManager.h"
#include "Bank/Mixer/MixerSlots.h"
#include "Bank/ModelServices.h"
#include "Engine/EngineContext.h"
#include "Engine/Meters/StereoInputOutputSignalMeter.h"
#include "Engine/Mixer/MixerChannelSnapshots.h"

#include <cstring>

namespace Corvane
{

namespace
{

// Index of the scratch block that output strips work in; the mixer holds four scratch blocks, so
// this must stay below 4.
constexpr int32_t outputStripScratch = 2;

// Only the first half of a double bus has a flag cleared; the second half is a plain block that
// keeps the strip output for the next block to read.
void ClearFlags(MixerDsp::SlotArea& area)
{
    for (MixerBusBuffer& bus : area.buses)
        bus.written = 0;
    for (MixerDoubleBusBuffer& bus : area.doubleBuses)
        bus.first.written = 0;
}

// Packs left and right input peaks, then left and right output peaks, in that order.
InputOutputLevels LevelsOf(const ThreeBandEqDsp::State& eq)
{
    return {eq.inputPeak[0], eq.inputPeak[1], eq.outputPeak[0], eq.outputPeak[1]};
}

} // namespace

// A negative nominal track limit is clamped to zero, which gives zero channels and makes every
// GetChannel call return null.
MixerDsp::MixerDsp(EngineContext* engineContext)
    : engine(engineContext)
    , effectSlots(MixerSlotsOf(engineContext)->GetEffectSlotManager())
    , channels(static_cast<size_t>(2 * std::max(SynthLimits::GetNominalMaxTracks(), 0)))
{
    // Each strip keeps its own position in the vector.
    for (size_t index = 0; index < channels.size(); ++index)
        channels[index].index = static_cast<uint8_t>(index);
}

MixerDsp::~MixerDsp() = default;

MixerChannelDsp* MixerDsp::GetChannel(int32_t index)
{
    // Negative indices and indices at or above the channel count both give null, so callers can
    // pass record indices without checking them first.
    return index >= 0 && index < GetNumChannels() ? &channels[static_cast<size_t>(index)] : nullptr;
}

bool MixerDsp::GetChannelLevels(int32_t index, InputOutputLevels& levels)
{
    const MixerChannelDsp* channel = GetChannel(index);
    if (channel == nullptr)
        return false;
    levels = LevelsOf(channel->eq);
    return true;
}

// Both k and output are range-checked here, because GetOutputStrip indexes without any check.
bool MixerDsp::GetOutputStripLevels(int32_t k, int32_t output, InputOutputLevels& levels) const
{
    if (!IsSlot(k) || output < 0 || output >= numAudioPorts)
        return false;
    levels = LevelsOf(GetOutputStrip(k, output).GetEqState());
    return true;
}

//==============================================================================
void MixerDsp::BeginBlock(const InputSet* input, OutputSet* output)
{
    // A null argument falls back to the mixer's own set, so the rest of the block never has to
    // test for null.
    blockInput = input != nullptr ? input : &inputSet;
    blockOutput = output != nullptr ? output : &outputSet;
    // After the flip, last block's array becomes Previous; sources with a nonzero flag read from
    // it, and that is what lets channels feed each other in a loop.
    current = 1 - current;
    BusArray& buses = Current();
    for (MixerBusBuffer& bus : buses.main)
        bus.written = 0;
    for (SlotArea& area : buses.slots)
        ClearFlags(area);

    // The lanes' sums of the buses that channels read, in lane order.
    const int32_t merged = std::min(GetNumChannels(), numMainBuses);
    // Only bus indices that a channel index can reach are merged. With 8 channels, buses 0 to 7
    // are summed, lane 0 first, and the private buses above 7 are dropped.
    for (int32_t bus = 0; bus < merged; ++bus)
        for (int32_t lane = 0; lane < numSynthesisLanes; ++lane)
            if (const MixerBusBuffer& sum = GetPrivateBus(lane, bus); sum.written != 0)
                buses.main[static_cast<size_t>(bus)].Accumulate(sum);
    // Every private bus flag is cleared after the merge, including the unmerged ones, so the lanes
    // start each block empty.
    for (auto& lane : privateBuses)
        for (MixerBusBuffer& sum : lane)
            sum.written = 0;

    for (MixerBusBuffer& bus : blockOutput->buses)
        bus.written = 0;
}

void MixerDsp::UseOwnBuffers()
{
    blockInput = &inputSet;
    blockOutput = &outputSet;
}

void MixerDsp::ProcessChain(int32_t k)
{
    // With no engine, no snapshots or no chain for k, the block skips this slot entirely.
    MixerChannelSnapshots* snapshots = engine != nullptr ? engine->GetMixerChannelSnapshots() : nullptr;
    if (snapshots == nullptr || !snapshots->IsChain(k))
        return;
    // A channel met twice would be a cycle; the walk never takes more steps than there are records.
    int32_t steps = 0;
    // The walk follows record.next from the chain head and stops at the first index that is not a
    // record. The step cap also stops a cycle: with 5 records, a loop A→B→A ends after 5 steps.
    for (int32_t index = snapshots->GetChain(k).head;
         snapshots->IsRecord(index) && steps < snapshots->GetNumRecords(); ++steps)
    {
        const MixerChannelRecord& record = snapshots->GetRecord(index);
        // A record whose index has no channel is skipped, but its next link is still followed.
        if (MixerChannelDsp* channel = GetChannel(index))
            channel->Process(*this, record, k);
        index = record.next;
    }
}

const StereoBlock& MixerDsp::GetSourceBuffer(const MixerRoutingCode& source, int32_t k)
{
    // Any kind without a case here, ownMainBus included, reads silence from this method.
    switch (source.kind)
    {
    case inputPair:
        return source.index < numAudioPorts ? blockInput->pairs[source.index] : GetSilenceBlock();
    case slotBus:
    {
        if (!IsSlot(k) || !IsSlotBus(source.index))
            return GetSilenceBlock();
        // A nonzero flag picks last block's buses, so a source can read a bus that a later channel
        // in the chain writes.
        BusArray& buses = source.flag != 0 ? Previous() : Current();
        return buses.slots[static_cast<size_t>(k)].buses[source.index].Read();
    }
    case slotDoubleBus:
        if (!IsSlot(k) || !IsSlotBus(source.index))
            return GetSilenceBlock();
        // The second half always comes from the previous array, whatever the flag says, because it
        // is filled by ProcessOutputStrip of the block before.
        return GetPreviousSlotArea(k).doubleBuses[source.index].second;
    default:
        return GetSilenceBlock();
    }
}

MixerBusBuffer& MixerDsp::GetDestinationBuffer(uint8_t kind, uint8_t index, int32_t k)
{
    switch (kind)
    {
    case mainBus:
        // Main bus destinations ignore k and write the current array shared by all slots.
        return index < numMainBuses ? Current().main[index] : nullDestination;
    case slotBusDestination:
        return IsSlot(k) && IsSlotBus(index) ? GetSlotArea(k).buses[index] : nullDestination;
    case slotDoubleBusDestination:
        return IsSlot(k) && IsSlotBus(index) ? GetSlotArea(k).doubleBuses[index].first : nullDestination;
    default:
        return nullDestination;
    }
}

//==============================================================================
void MixerDsp::ProcessEffectChain(int32_t slotIndex)
{
    // A slot's effect chain is the same as its mixer channel chain.
    ProcessChain(slotIndex);
}

void MixerDsp::ResetOutputStrip(int32_t slotIndex, int32_t output, const AudioOutputMixerRecord& record)
{
    // An out-of-range slot or output is silently ignored.
    if (IsSlot(slotIndex) && output >= 0 && output < numAudioPorts)
        strips[static_cast<size_t>(slotIndex)][static_cast<size_t>(output)].Initialize(record);
}

void MixerDsp::ProcessOutputStrip(int32_t slotIndex, int32_t output, const AudioOutputMixerRecord& record,
                                  StereoBlock& buffer)
{
    if (!IsSlot(slotIndex) || output < 0 || output >= numAudioPorts)
    {
        // The caller always gets a full block, silence when the slot or output is out of range.
        std::memcpy(&buffer, &GetSilenceBlock(), sizeof(StereoBlock));
        return;
    }
    // What the channels sent to the output, through its strip into the second half, which sources
    // of the next block read.
    MixerDoubleBusBuffer& bus = GetSlotArea(slotIndex).doubleBuses[static_cast<size_t>(output)];
    // The strip reads the first half, which holds what channels wrote this block, and writes the
    // second half in the current array. After the next flip, GetPreviousSlotArea serves that
    // second half to slotDoubleBus sources.
    strips[static_cast<size_t>(slotIndex)][static_cast<size_t>(output)].Process(
        engine, effectSlots, record, bus.first.Read(), bus.second, GetScratch(outputStripScratch));
    std::memcpy(&buffer, &bus.second, sizeof(StereoBlock));
}

MixerBusBuffer* MixerDsp::GetOutputBus(int32_t output)
{
    // This points into the driver's output set when BeginBlock was given one, and into the mixer's
    // own set otherwise.
    return output >= 0 && output < numAudioPorts ? &blockOutput->buses[static_cast<size_t>(output)] : nullptr;
}

} // namespace Corvane
