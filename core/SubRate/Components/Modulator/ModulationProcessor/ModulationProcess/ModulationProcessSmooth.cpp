/*
 * Implements the smooth process, a one-pole follower per lane with separate attack and decay
 * times. Each lane's running value lives in the state built in the block's room. Start sets that
 * value to the input for the masked lanes, and Process moves each masked lane toward its input by
 * a coefficient taken from the rising or falling time. Times go to and from the message as stored
 * floats.
 */
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessSmooth.h"

#include "Parameter/Signal/FastExp2.h"
#include "SubRate/Modulation/Modulators/ModulatorBase.h"

#include <algorithm>
#include <new>

namespace Corvane
{

namespace
{

// The coefficient 1 - 2^(-4.6051702 / T) leaves 2^-4.6051702 of a step after T ticks.
constexpr float stepExponent = -4.6051702f;

// The fast power of two gives exactly 0 here, so a time of 0 gives the coefficient 1.
constexpr float lowestExponent = -127.0f;

} // namespace

void ModulationProcessSmoothSubRateParams::CopyLane(int32_t destinationLane, int32_t sourceLane,
                                                    const ModulationProcessBaseSubRateParams& source)
{
    // The source is taken to be a smooth state, and both lane numbers are masked with 3.
    const auto& other = static_cast<const ModulationProcessSmoothSubRateParams&>(source);
    smoothed[static_cast<size_t>(destinationLane & 3)] = other.smoothed[static_cast<size_t>(sourceLane & 3)];
}

//==============================================================================
ModulationProcessSmooth::ModulationProcessSmooth(int32_t updateInterval)
    : TypedModulationProcess("")
    , timeDescriptor(static_cast<float>(ModulatorBase::blocksPerSecond) /
                     static_cast<float>(std::max(updateInterval, 1)))
{
    AddParameter(attack, "Attack", &timeDescriptor, Value(0));
    AddParameter(decay, "Decay", &timeDescriptor, Value(0));
}

ModulationProcessBaseSubRateParams* ModulationProcessSmooth::ConstructSubRateParams(void* room)
{
    return new (room) ModulationProcessSmoothSubRateParams();
}

void ModulationProcessSmooth::Start(const FloatLanes& input, const ModulationSourceData*,
                                    ModulationProcessBaseSubRateParams* state, const IntLanes& laneMask)
{
    // Starting at the input means a new lane does not glide in from an old value.
    auto* smooth = static_cast<ModulationProcessSmoothSubRateParams*>(state);
    for (size_t lane = 0; lane < 4; ++lane)
        if (laneMask[lane] != 0)
            smooth->smoothed[lane] = input[lane];
}

void ModulationProcessSmooth::Process(FloatLanes& output, const FloatLanes& input,
                                      const ModulationSourceData*, ModulationProcessBaseSubRateParams* state,
                                      const IntLanes& laneMask)
{
    auto* smooth = static_cast<ModulationProcessSmoothSubRateParams*>(state);
    const int32_t attackTicks = attack.GetIntValue();
    const int32_t decayTicks = decay.GetIntValue();

    FloatLanes exponents{};
    for (size_t lane = 0; lane < 4; ++lane)
    {
        // A lane at or below its input uses attack, and one above it uses decay; equality counts
        // as rising.
        const bool rising = static_cast<float>(smooth->smoothed[lane]) <= input[lane];
        const int32_t ticks = rising ? attackTicks : decayTicks;
        // Example: 10 ticks give an exponent of about -0.46, a fall of about 0.727 and a
        // coefficient of about 0.273 per update.
        exponents[lane] = ticks > 0 ? stepExponent / static_cast<float>(ticks) : lowestExponent;
    }
    // All four exponents go through one call to the fast power of two.
    const FloatLanes falls = FastExp2::Exp2x4(exponents);

    for (size_t lane = 0; lane < 4; ++lane)
    {
        // Lanes outside the mask hold: a lane that starts in the middle of a block must not move
        // the others a second time.
        if (laneMask[lane] != 0)
        {
            // The running value is updated in double precision; the coefficient itself comes from
            // a float.
            const double coefficient = 1.0f - falls[lane];
            smooth->smoothed[lane] +=
                coefficient * (static_cast<double>(input[lane]) - smooth->smoothed[lane]);
        }
        // Every lane outputs its running value, held lanes included.
        output[lane] = static_cast<float>(smooth->smoothed[lane]);
    }
}

void ModulationProcessSmooth::WriteToMessage(ZelmProtocolMessage::ModulationProcessSmooth& message)
{
    // Attack and decay are written as their stored values; ReadFromMessage sets them back from the
    // same two fields.
    message.set_attack_secs(GetStoredFloat(attack));
    message.set_decay_secs(GetStoredFloat(decay));
}

void ModulationProcessSmooth::ReadFromMessage(const ZelmProtocolMessage::ModulationProcessSmooth& message)
{
    SetFromStoredFloat(attack, message.attack_secs());
    SetFromStoredFloat(decay, message.decay_secs());
}

} // namespace Corvane
