#pragma once

#include "Bank/Mixer/AudioChannelDsp.h"
#include "Bank/Mixer/MixerChannelDsp.h"
#include "Engine/Mixer/MixerBlockPort.h"
#include "Engine/Mixer/MixerBusBuffer.h"
#include "Engine/Slots/SlotOutputEngine.h"
#include "Parameter/Descriptors/Voice/SynthLimits.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Corvane
{

class EffectSlotManager;
class EngineContext;
struct InputOutputLevels;

/** The audio side of the mixer: the bus buffers of each block, the channel strips of the mixer
    channel slots and the strips of the performance slots' audio outputs.

    Each block, BeginBlock swaps the current and previous bus arrays, clears the written flags of
    the new current one and of the output set, and merges what the synthesis lanes wrote into their
    private buses into the main buses. The mix stage then runs each transition slot's chain of
    channels (ProcessChain) and, through the slot output stages it serves as their SlotOutputEngine,
    the slots' effect chains and output strips.

    A source of a channel may read the previous block's bus array, which breaks loops between
    channels. Every buffer lives here, built once; nothing is allocated per block. BeginBlock runs
    before the audio threads start the block, the rest in the mix stage on one thread.
*/
class alignas(64) MixerDsp : public SlotOutputEngine, public MixerBlockPort
{
public:
    static constexpr int32_t numMainBuses = 36;
    static constexpr int32_t numSlotBuses = 4;
    static constexpr int32_t numSynthesisLanes = 3;
    static constexpr int32_t numAudioPorts = 4;
    static constexpr int32_t numTransitionSlots = SynthLimits::NumZqjPerformances;

    /** The source kinds of a channel (MixerRoutingCode::kind of its input entry). */
    enum SourceKind : uint8_t
    {
        ownMainBus = 0,
        inputPair = 1,
        slotBus = 3,
        slotDoubleBus = 4 // its second half, of the previous block
    };

    /** The destination kinds of a channel's main output and sends. */
    enum DestinationKind : uint8_t
    {
        mainBus = 2,
        slotBusDestination = 3,
        slotDoubleBusDestination = 4 // its first half
    };

    /** The buses of one transition slot. */
    struct SlotArea
    {
        std::array<MixerBusBuffer, numSlotBuses> buses;
        std::array<MixerDoubleBusBuffer, numSlotBuses> doubleBuses;
    };

    /** The buses of one block. */
    struct BusArray
    {
        std::array<MixerBusBuffer, numMainBuses> main;
        std::array<SlotArea, numTransitionSlots> slots;
    };

    /** The engine's audio input pairs and output buses of one block. */
    using InputSet = AudioInputSet;
    using OutputSet = AudioOutputSet;
    static_assert(InputSet::numPairs == numAudioPorts && OutputSet::numBuses == numAudioPorts);

    /** Channel strips for twice the nominal tracks, every flag clear. The root's mixer slots must
        exist.
    */
    explicit MixerDsp(EngineContext* engine);
    ~MixerDsp() override;

    /** The start of a block (above) on the driver's input and output; null takes the mixer's own,
        as does the block after UseOwnBuffers.
    */
    void BeginBlock(const InputSet* input, OutputSet* output) override;
    void BeginBlock() { BeginBlock(nullptr, nullptr); }
    void UseOwnBuffers() override;

    /** Runs the chain of transition slot k: each channel with its record of the root's table, in
        the table's chain order.
    */
    void ProcessChain(int32_t k);

    /** The block a channel source reads in transition slot k (silence for kinds without one). */
    const StereoBlock& GetSourceBuffer(const MixerRoutingCode& source, int32_t k);

    /** The buffer a destination writes in transition slot k; the null destination, which nobody
        reads, for kinds without one.
    */
    MixerBusBuffer& GetDestinationBuffer(uint8_t kind, uint8_t index, int32_t k);
    bool IsNullDestination(const MixerBusBuffer& buffer) const { return &buffer == &nullDestination; }

    int32_t GetNumChannels() const { return static_cast<int32_t>(channels.size()); }

    /** The strip of a channel slot; null outside them. */
    MixerChannelDsp* GetChannel(int32_t index);

    /** The peaks before and after the EQ of a channel slot's strip in its last block, which the
        model's EQ meters show; false outside the slots.
    */
    bool GetChannelLevels(int32_t index, InputOutputLevels& levels);

    /** The same of the strip of one audio output of transition slot k. */
    bool GetOutputStripLevels(int32_t k, int32_t output, InputOutputLevels& levels) const;

    MixerBusBuffer& GetMainBus(int32_t bus) { return Current().main[static_cast<size_t>(bus)]; }
    MixerBusBuffer& GetPrivateBus(int32_t lane, int32_t bus)
    {
        return privateBuses[static_cast<size_t>(lane)][static_cast<size_t>(bus)];
    }
    SlotArea& GetSlotArea(int32_t k) { return Current().slots[static_cast<size_t>(k)]; }
    SlotArea& GetPreviousSlotArea(int32_t k) { return Previous().slots[static_cast<size_t>(k)]; }
    /** The mixer's own sets, which a block uses unless the driver hands it its own. */
    InputSet& GetInputSet() { return inputSet; }
    OutputSet& GetOutputSet() { return outputSet; }
    const AudioChannelDsp& GetOutputStrip(int32_t k, int32_t output) const
    {
        return strips[static_cast<size_t>(k)][static_cast<size_t>(output)];
    }

    EngineContext* GetEngine() const { return engine; }
    EffectSlotManager& GetEffectSlots() const { return effectSlots; }

    /** Work blocks of the channel being processed. */
    StereoBlock& GetScratch(int32_t which) { return scratch[static_cast<size_t>(which)]; }

    //==============================================================================
    // SlotOutputEngine
    void ProcessEffectChain(int32_t slotIndex) override;
    void ResetOutputStrip(int32_t slotIndex, int32_t output, const AudioOutputMixerRecord& record) override;
    void ProcessOutputStrip(int32_t slotIndex, int32_t output, const AudioOutputMixerRecord& record,
                            StereoBlock& buffer) override;
    MixerBusBuffer* GetOutputBus(int32_t output) override;

private:
    BusArray& Current() { return busArrays[current]; }
    BusArray& Previous() { return busArrays[1 - current]; }
    static bool IsSlot(int32_t k) { return k >= 0 && k < numTransitionSlots; }
    static bool IsSlotBus(uint8_t index) { return index < numSlotBuses; }

    EngineContext* engine;
    EffectSlotManager& effectSlots;
    std::vector<MixerChannelDsp> channels;
    InputSet inputSet;
    OutputSet outputSet;
    // The sets of the block; the own ones outside a block that the driver handed its own.
    const InputSet* blockInput = &inputSet;
    OutputSet* blockOutput = &outputSet;
    std::array<BusArray, 2> busArrays{};
    size_t current = 0;
    std::array<std::array<MixerBusBuffer, numMainBuses>, numSynthesisLanes> privateBuses{};
    MixerBusBuffer nullDestination;
    std::array<std::array<AudioChannelDsp, numAudioPorts>, numTransitionSlots> strips{};
    std::array<StereoBlock, 4> scratch{};
};

} // namespace Corvane
