#include "Bank/Mixer/InsertRackDsp.h"

#include "Bank/Effect/EffectSlotManager.h"

#include <cstring>

namespace Corvane
{

namespace
{

/** The blocks a rack's steps read and write: the first step reads the input and writes the output,
    each later one reads the last result and writes the other of output and scratch.
*/
class AlternatingBlocks
{
public:
    AlternatingBlocks(const StereoBlock& input, StereoBlock& outputBlock, StereoBlock& scratchBlock)
        : source(&input)
        , target(&outputBlock)
        , output(outputBlock)
        , scratch(scratchBlock)
    {
    }

    const StereoBlock& Source() const { return *source; }
    StereoBlock& Target() const { return *target; }

    /** The step wrote the target; the next one reads it. */
    void Advance()
    {
        source = target;
        target = target == &output ? &scratch : &output;
    }

    /** The result into the output, where it is not already. */
    void Finish() const
    {
        if (source != &output)
            std::memcpy(&output, source, sizeof(StereoBlock));
    }

private:
    const StereoBlock* source;
    StereoBlock* target;
    StereoBlock& output;
    StereoBlock& scratch;
};

void RunEffectSlots(EngineContext* context, EffectSlotManager& effectSlots,
                    const InsertRackDsp::EffectSlots& slots, AlternatingBlocks& blocks)
{
    for (const uint8_t index : slots)
    {
        if (index == MixerChannelRecord::noEffectSlot)
            continue;
        EffectDspBlock* slot = effectSlots.GetDspBlock(index);
        const EffectSlotControlBlock* control = effectSlots.GetControlBlock(index);
        if (slot == nullptr || control == nullptr)
            continue;
        slot->Process(context, *control, blocks.Source(), blocks.Target());
        blocks.Advance();
    }
}

} // namespace

void InsertRackDsp::Process(ThreeBandEqDsp::State& eqState, EngineContext* context,
                            EffectSlotManager& effectSlots, const EffectSlots& slots, int32_t eqPosition,
                            const EqCoefficientBlock& eq, const StereoBlock& input, StereoBlock& output,
                            StereoBlock& scratch)
{
    AlternatingBlocks blocks(input, output, scratch);
    if (eqPosition == MixerChannelRecord::eqBeforeEffects)
    {
        ThreeBandEqDsp::Process(eq, eqState, blocks.Source(), blocks.Target());
        blocks.Advance();
    }
    RunEffectSlots(context, effectSlots, slots, blocks);
    if (eqPosition == MixerChannelRecord::eqAfterEffects)
    {
        ThreeBandEqDsp::Process(eq, eqState, blocks.Source(), blocks.Target());
        blocks.Advance();
    }
    blocks.Finish();
}

void InsertRackDsp::ProcessEffectSlots(EngineContext* context, EffectSlotManager& effectSlots,
                                       const EffectSlots& slots, const StereoBlock& input,
                                       StereoBlock& output, StereoBlock& scratch)
{
    AlternatingBlocks blocks(input, output, scratch);
    RunEffectSlots(context, effectSlots, slots, blocks);
    blocks.Finish();
}

} // namespace Corvane
