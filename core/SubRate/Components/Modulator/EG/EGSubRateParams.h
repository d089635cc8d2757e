#pragma once

#include "SubRate/Modulation/Modulators/ModulatorBaseSubRateParams.h"

namespace Corvane
{

/** The running state of an envelope for the four voices of a vector, one word per lane in every
    row. The level is the first output's value row and the jump (the level change of a zero-length
    segment in the current tick) its auxiliary row.
*/
struct EGSubRateParams : ModulatorWithTriggerBaseSubRateParams
{
    using UnsignedLanes = std::array<uint32_t, 4>;

    /** Every word of the lane, the base rows among them; masks as masks. */
    void CopyLane(int32_t destinationLane, int32_t sourceLane,
                  const ModulatorBaseSubRateParams& source) override;

    /** Clears the lane's outputs, trigger rows and envelope rows. */
    void ClearLane(int32_t lane);

    FloatLanes& Level() { return outputs[0].values; }
    FloatLanes& Jump() { return outputs[0].auxiliary; }

    IntLanes running{};
    FloatLanes releaseShift{}; // -1..1; derived envelopes may set it
    FloatLanes target{};
    IntLanes nominalLength{};
    IntLanes runLength{};
    IntLanes position{};
    UnsignedLanes increment{};
    UnsignedLanes phase{}; // 0 to 2^31 over the run
    FloatLanes start{};
    FloatLanes delta{};
    IntLanes curve{};
    IntLanes stage{};
    IntLanes zeroLength{};
    IntLanes endStamp{};
};

static_assert(sizeof(EGSubRateParams) <= ModulatorBaseSubRateParams::bufferSize,
              "an envelope's state must fit the modulator buffer");

} // namespace Corvane
