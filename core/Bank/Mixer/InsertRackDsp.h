#pragma once

#include "Engine/Mixer/MixerChannelRecord.h"
#include "Engine/Mixer/StereoBlock.h"
#include "Engine/Mixer/ThreeBandEqDsp.h"

#include <array>
#include <cstdint>

namespace Corvane
{

class EffectSlotManager;
class EngineContext;

/** The insert rack of a mixer channel or an audio strip on one block: the EQ before or after up to
    four effect slots, each slot found by its index in the engine's effect slot manager.

    The steps alternate between the output and a scratch block, so that only the first reads the
    input and no step reads the block it writes.
*/
class InsertRackDsp
{
public:
    using EffectSlots = std::array<uint8_t, MixerChannelRecord::numInsertEffects>;

    /** The rack: EQ at eqPosition (MixerChannelRecord::eqBeforeEffects or eqAfterEffects; any other
        position runs no EQ), then or before the effect slots that are not noEffectSlot.
    */
    static void Process(ThreeBandEqDsp::State& eqState, EngineContext* context,
                        EffectSlotManager& effectSlots, const EffectSlots& slots, int32_t eqPosition,
                        const EqCoefficientBlock& eq, const StereoBlock& input, StereoBlock& output,
                        StereoBlock& scratch);

    /** The effect slots alone (an audio strip's post-fader slots). The input may be the scratch block:
        only the first step reads it. */
    static void ProcessEffectSlots(EngineContext* context, EffectSlotManager& effectSlots,
                                   const EffectSlots& slots, const StereoBlock& input, StereoBlock& output,
                                   StereoBlock& scratch);
};

} // namespace Corvane
