/*
 * Implements the quantize process: one integer parameter, the number of steps, and no per-lane
 * state. Process maps each lane to a multiple of 1/n, and the steps go to and from the message as
 * an integer.
 */
#include "SubRate/Components/Modulator/ModulationProcessor/ModulationProcess/ModulationProcessQuantize.h"

#include "Parameter/Static/ModulationProcessorDescriptors.h"
#include "SubRate/Modulation/Modulators/TempoSyncedPhase.h"

#include <algorithm>

namespace Corvane
{

namespace
{

// A new quantize stage starts with two steps, giving the levels -1, -0.5, 0, 0.5 and 1.
constexpr int32_t initialSteps = 2;

} // namespace

ModulationProcessQuantize::ModulationProcessQuantize()
    : TypedModulationProcess("")
{
    AddParameter(steps, "Steps", &ModulationProcessorDescriptors::Get().quantizeSteps, Value(initialSteps));
}

void ModulationProcessQuantize::Process(FloatLanes& output, const FloatLanes& input,
                                        const ModulationSourceData*, ModulationProcessBaseSubRateParams*,
                                        const IntLanes&)
{
    // The descriptor keeps the steps within 1 to 32; the guard keeps a stray 0 from dividing.
    const int32_t n = std::max(steps.GetIntValue(), 1);
    const float levels = static_cast<float>(n + 1);
    const float stepSize = 1.0f / static_cast<float>(n);
    for (size_t lane = 0; lane < 4; ++lane)
    {
        // Scaling by n + 1 before truncating gives each level its equal share, and the clamp keeps
        // the top. Example: with n = 2, an input of 1.0 gives 3, which is clamped to 2, so the
        // output is 1.0.
        const int32_t q = std::clamp(TempoSyncedPhase::SaturatingTruncate(input[lane] * levels), -n, n);
        output[lane] = static_cast<float>(q) * stepSize;
    }
}

void ModulationProcessQuantize::WriteToMessage(ZelmProtocolMessage::ModulationProcessQuantize& message)
{
    message.set_steps(GetStoredInt(steps));
}

void ModulationProcessQuantize::ReadFromMessage(const ZelmProtocolMessage::ModulationProcessQuantize& message)
{
    SetFromStoredInt(steps, message.steps());
}

} // namespace Corvane
