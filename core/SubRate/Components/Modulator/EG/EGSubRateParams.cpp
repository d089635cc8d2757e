/*
 * Copies and clears one lane of an envelope's per-voice state, so a voice's envelope can move to
 * another slot of a vector or start again from rest. Each operation runs the trigger base's
 * version first and then handles the envelope rows. Lane numbers are taken modulo four.
 */
#include "SubRate/Components/Modulator/EG/EGSubRateParams.h"

namespace Corvane
{

void EGSubRateParams::CopyLane(int32_t destinationLane, int32_t sourceLane,
                               const ModulatorBaseSubRateParams& source)
{
    ModulatorWithTriggerBaseSubRateParams::CopyLane(destinationLane, sourceLane, source);
    // A source that is not an envelope's state leaves the envelope rows of the destination as they
    // were; only the base rows are copied.
    const auto* envelope = dynamic_cast<const EGSubRateParams*>(&source);
    if (envelope == nullptr)
        return;
    // The & 3 keeps the index within the four lanes, so lane 5 reads and writes slot 1.
    const auto to = static_cast<size_t>(destinationLane & 3);
    const auto from = static_cast<size_t>(sourceLane & 3);
    // running and zeroLength are used as lane masks, so any nonzero word becomes -1 (all bits set)
    // and only zero stays 0.
    const auto mask = [](int32_t word) { return word != 0 ? -1 : 0; };
    running[to] = mask(envelope->running[from]);
    releaseShift[to] = envelope->releaseShift[from];
    target[to] = envelope->target[from];
    nominalLength[to] = envelope->nominalLength[from];
    runLength[to] = envelope->runLength[from];
    position[to] = envelope->position[from];
    increment[to] = envelope->increment[from];
    phase[to] = envelope->phase[from];
    start[to] = envelope->start[from];
    delta[to] = envelope->delta[from];
    curve[to] = envelope->curve[from];
    stage[to] = envelope->stage[from];
    zeroLength[to] = mask(envelope->zeroLength[from]);
    endStamp[to] = envelope->endStamp[from];
}

void EGSubRateParams::ClearLane(int32_t lane)
{
    ModulatorWithTriggerBaseSubRateParams::ClearLane(lane);
    const auto index = LaneIndex(lane);
    running[index] = 0;
    releaseShift[index] = 0.0f;
    target[index] = 0.0f;
    nominalLength[index] = 0;
    runLength[index] = 0;
    position[index] = 0;
    increment[index] = 0;
    phase[index] = 0;
    start[index] = 0.0f;
    delta[index] = 0.0f;
    curve[index] = 0;
    stage[index] = 0;
    zeroLength[index] = 0;
    endStamp[index] = 0;
}

} // namespace Corvane
