/*
 * Copies one voice lane of an LFO's running state to another lane. The base rows always come
 * through the base class; the LFO rows are copied only when the source is also an LFO block.
 */
#include "SubRate/Components/Modulator/LFO/LfoSubRateParams.h"

namespace Corvane
{

void LfoSubRateParams::CopyLane(int32_t destinationLane, int32_t sourceLane,
                                const ModulatorBaseSubRateParams& source)
{
    ModulatorWithTriggerBaseSubRateParams::CopyLane(destinationLane, sourceLane, source);
    // A source of another modulator kind keeps this block's LFO rows as they were, after the base
    // rows have been copied.
    const auto* lfo = dynamic_cast<const LfoSubRateParams*>(&source);
    if (lfo == nullptr)
        return;
    // Lane numbers are masked to 0–3, so lane 5 copies from or to lane 1 and no index leaves the
    // four-entry rows.
    const auto to = static_cast<size_t>(destinationLane & 3);
    const auto from = static_cast<size_t>(sourceLane & 3);
    frequencyRandom[to] = lfo->frequencyRandom[from];
    delayRandom[to] = lfo->delayRandom[from];
    fadeRandom[to] = lfo->fadeRandom[from];
    phase[to] = lfo->phase[from];
    previousPhase[to] = lfo->previousPhase[from];
    tempoAccumulator[to] = lfo->tempoAccumulator[from];
    previousLevel[to] = lfo->previousLevel[from];
    level[to] = lfo->level[from];
    timeMultiplier[to] = lfo->timeMultiplier[from];
    // Any non-zero flag becomes -1, so the row stays the -1-or-0 mask that the header describes.
    wrapped[to] = lfo->wrapped[from] != 0 ? -1 : 0;
    delayCounter[to] = lfo->delayCounter[from];
    fadeGain[to] = lfo->fadeGain[from];
    fadeIncrement[to] = lfo->fadeIncrement[from];
    syncFlag[to] = lfo->syncFlag[from];
}

} // namespace Corvane
