/*
 * Advances the analog ADSR's per-lane state by one update. Countdown::Step runs a timer from 1.0
 * down to 0 and reports the lanes that just ran out. LevelFollower::Step moves each lane's
 * double-precision level along an exponential curve. CopyLane and ClearLane move or reset all of a
 * lane's own rows after the base class has handled its rows.
 */
#include "SubRate/Components/Modulator/EG/AnalogAdsrSubRateParams.h"

#include "Parameter/Signal/FastExp2.h"
#include "Parameter/Signal/FastLog4.h"

#include <algorithm>

namespace Corvane
{

namespace
{

// Turns any non-zero word into the all-ones mask -1, so copied mask rows still work with bitwise
// lane logic.
int32_t Mask(int32_t word)
{
    return word != 0 ? -1 : 0;
}

} // namespace

IntLanes AnalogAdsrSubRateParams::Countdown::Step(const IntLanes& starts, const FloatLanes& durations)
{
    IntLanes expired{};
    for (size_t lane = 0; lane < c.size(); ++lane)
    {
        const float before = c[lane];
        const float duration = durations[lane];
        // A started lane expires in this same step only if it begins at 0. With dt = 1/750 s, half
        // an update is about 0.67 ms, so a 0.5 ms duration starts at 0 and a 1 ms duration starts
        // at 1.0.
        if (starts[lane] != 0)
            c[lane] = duration < 0.5f * dt ? 0.0f : 1.0f;
        else
            // A duration of 0 (or less) ends the countdown at once rather than dividing by it.
            c[lane] = duration > 0.0f ? std::max(c[lane] - dt / duration, 0.0f) : 0.0f;
        // A lane that was already at 0 and was not started does not expire again, so each expiry
        // is reported once. For example, a 10 ms duration loses 0.1333 per update, is still at
        // 0.067 after seven steps and expires on the eighth.
        expired[lane] = c[lane] == 0.0f && (before != 0.0f || starts[lane] != 0) ? -1 : 0;
    }
    return expired;
}

void AnalogAdsrSubRateParams::LevelFollower::Step(const FloatLanes& targets, const FloatLanes& ratios,
                                                  const FloatLanes& times)
{
    // c = (max(0.01, k) / (1 + k))^(1 / (rate x time)), as 2^(log2(...) / (rate x time)).
    FloatLanes bases{};
    for (size_t lane = 0; lane < bases.size(); ++lane)
        bases[lane] = std::max(0.01f, ratios[lane]) / (1.0f + ratios[lane]);
    const FloatLanes logs = FastLog4(bases);
    FloatLanes exponents{};
    for (size_t lane = 0; lane < exponents.size(); ++lane)
    {
        const double updates = rate * static_cast<double>(times[lane]);
        // The exponent for a time of 0 is never used: the factor for such a lane is replaced by 0
        // below, so its next value is the aim, and the clamp brings that back to the target.
        exponents[lane] = updates > 0.0 ? static_cast<float>(logs[lane] / updates) : -127.0f;
    }
    const FloatLanes factors = FastExp2::Exp2x4(exponents);

    for (size_t lane = 0; lane < level.size(); ++lane)
    {
        const double previous = level[lane];
        const double target = targets[lane];
        const double ratio = ratios[lane];
        // The aim lies k beyond the target in the direction of travel. A lane already at its
        // target aims below it, but the clamp keeps it where it is.
        const double aim = previous < target ? target + ratio : target - ratio;
        const double factor = times[lane] > 0.0f ? static_cast<double>(factors[lane]) : 0.0;
        const double next = aim + factor * (previous - aim);
        // Clamping between the previous level and the target stops the level exactly at the target
        // instead of carrying on toward the aim.
        level[lane] = std::clamp(next, std::min(previous, target), std::max(previous, target));
    }
}

void AnalogAdsrSubRateParams::CopyLane(int32_t destinationLane, int32_t sourceLane,
                                       const ModulatorBaseSubRateParams& source)
{
    ModulatorWithTriggerBaseSubRateParams::CopyLane(destinationLane, sourceLane, source);
    // If the source has another type, only the base rows are copied. The dt and rate of the
    // countdowns and the follower are never copied, so the destination keeps its own.
    const auto* other = dynamic_cast<const AnalogAdsrSubRateParams*>(&source);
    if (other == nullptr)
        return;
    const size_t to = LaneIndex(destinationLane);
    const size_t from = LaneIndex(sourceLane);
    releasedAtStart[to] = Mask(other->releasedAtStart[from]);
    previousNoteOnTriggering[to] = Mask(other->previousNoteOnTriggering[from]);
    previousLoop[to] = Mask(other->previousLoop[from]);
    gate[to] = Mask(other->gate[from]);
    delayRandom[to] = other->delayRandom[from];
    attackRandom[to] = other->attackRandom[from];
    holdRandom[to] = other->holdRandom[from];
    decayRandom[to] = other->decayRandom[from];
    releaseRandom[to] = other->releaseRandom[from];
    stage[to] = other->stage[from];
    retriggerWindow.c[to] = other->retriggerWindow.c[from];
    delay.c[to] = other->delay.c[from];
    hold.c[to] = other->hold.c[from];
    follower.level[to] = other->follower.level[from];
}

void AnalogAdsrSubRateParams::ClearLane(int32_t lane)
{
    ModulatorWithTriggerBaseSubRateParams::ClearLane(lane);
    const size_t i = LaneIndex(lane);
    releasedAtStart[i] = 0;
    previousNoteOnTriggering[i] = 0;
    previousLoop[i] = 0;
    gate[i] = 0;
    stage[i] = 0;
    retriggerWindow.c[i] = 0.0f;
    delay.c[i] = 0.0f;
    hold.c[i] = 0.0f;
    follower.level[i] = 0.0;
}

} // namespace Corvane
