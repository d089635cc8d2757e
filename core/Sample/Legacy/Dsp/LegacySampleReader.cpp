/*
 * Reads a block of 31-bit samples at fractional positions, split into frame n (position >> 13) and
 * fraction f (the low 13 bits), which Interpolate turns into one value by type. The polyphase
 * readers first split a set chosen from the step into four phases, and the variable-step reader
 * does so again for each output. ReadWithStepRamp builds its steps through FillLegacyRamp and then
 * hands them to the variable-step reader.
 */
#include "Sample/Legacy/Dsp/LegacySampleReader.h"

#include "Sample/Legacy/FixedPoint/FixedPointMath.h"

#include <new>
#include <optional>
#include <vector>

namespace Corvane
{

namespace
{

// The weight is handed back through a reader's in-out position. It is f for linear, the quadratic
// term o, or the polyphase sub-fraction g.
struct Interpolated
{
    int32_t value;
    int64_t weight;
};

int32_t SourceAt(const int32_t* source, int32_t length, int64_t index)
{
    return index >= 0 && index < length ? source[index] : 0;
}

// The linear part divides (x1 − x0) × f by 2^13, so x0 = 0, x1 = 8192, f = 4096 adds 4096. An
// unknown type gives no value, and that output stays as it was.
std::optional<Interpolated> Interpolate(const int32_t* x, int32_t length, int64_t n, int64_t f, int32_t type,
                                        const PolyphaseTaps& phases)
{
    const int64_t x0 = SourceAt(x, length, n);
    const int64_t x1 = SourceAt(x, length, n + 1);
    const int32_t linear = SaturateToInt32(x0 + ShiftRightSaturated((x1 - x0) * f, 45));
    switch (type)
    {
    case 0:
        return Interpolated{linear, f};
    case 1:
    {
        // o = f(f − 8192) / 2^11 is 0 at f = 0. For f = 4096 it gives −8192, so the correction o ×
        // t / 2^15 is −t / 4, where t = (x2 + x0 − 2x1) / 2.
        const int64_t o = ShiftRightSaturated(f * (f - 8192), 43);
        const int64_t t = ShiftRightSaturated(SourceAt(x, length, n + 2) + x0 - 2 * x1, 33);
        return Interpolated{SaturateToInt32(linear + int64_t(ShiftRightSaturated(o * t, 47))), o};
    }
    case 2:
    {
        // Four times the fraction gives the phase (0 to 3) and g, the distance from it toward the
        // next phase. For example, f = 5000 gives phase 2 and g = 3616.
        const int64_t phase = (4 * f) >> 13;
        const int64_t g = (4 * f) & 0x1FFF;
        const int64_t next = phase + 1;
        const int64_t a0 = FirTap7(x, length, phases[static_cast<size_t>(phase)].data(), n);
        // After phase 3 the next phase is phase 0 of the following frame.
        const int64_t a1 = FirTap7(x, length, phases[static_cast<size_t>(next % 4)].data(), n + next / 4);
        return Interpolated{SaturateToInt32(a0 + ShiftRightSaturated((a1 - a0) * g, 45)), g};
    }
    default:
        return std::nullopt;
    }
}

} // namespace

// For example, 20485 (two frames and 4101) becomes 16384.
void FramePart(int64_t& position)
{
    position &= ~int64_t(0x1FFF);
}

int32_t ReadInterpolatedFixedStep(const int32_t* source, int32_t* values, int32_t sourceLength,
                                  int32_t outputCount, const PolyphaseTaps& phases, int64_t step,
                                  int64_t& phase, int32_t type)
{
    if (source == nullptr || values == nullptr)
        return 0;
    int64_t weight = 0;
    for (int32_t k = 0; k < outputCount; ++k)
    {
        const int64_t position = phase + k * step;
        if (const auto y = Interpolate(source, sourceLength, position >> 13, position & 0x1FFF, type, phases))
        {
            values[k] = y->value;
            weight = y->weight;
        }
    }
    // The phase receives the last weight, not the next position. When no output is written it
    // becomes 0.
    phase = weight;
    return 0;
}

int32_t ReadInterpolatedVariableStep(const int32_t* source, int32_t* values, int32_t sourceLength,
                                     int32_t outputCount, const int64_t* steps, int64_t& startPosition,
                                     int32_t type, int32_t family)
{
    if (source == nullptr || values == nullptr || steps == nullptr)
        return 0;
    int64_t position = startPosition;
    int64_t weight = 0;
    for (int32_t k = 0; k < outputCount; ++k)
    {
        // Output 0 reads at the start position itself; steps[0] only chooses its polyphase set.
        if (k >= 1)
            position += steps[k];
        // The frame is clamped at sourceLength. Polyphase outputs there are written as 0 and keep
        // the previous output's weight.
        const int64_t n = std::min<int64_t>(position >> 13, sourceLength);
        PolyphaseTaps phases{};
        if (type == 2)
        {
            if (n == sourceLength)
            {
                values[k] = 0;
                continue;
            }
            phases = SplitPolyphaseSet(GetPolyphaseSet(steps[k], family));
        }
        if (const auto y = Interpolate(source, sourceLength, n, position & 0x1FFF, type, phases))
        {
            values[k] = y->value;
            weight = y->weight;
        }
    }
    startPosition = weight;
    return 0;
}

int32_t ReadPolyphaseFixedStep(const int32_t* source, int32_t* values, int32_t sourceLength,
                               int32_t outputCount, int64_t step, int64_t& phase, int32_t type,
                               int32_t family)
{
    const PolyphaseTaps phases = SplitPolyphaseSet(GetPolyphaseSet(step, family));
    return ReadInterpolatedFixedStep(source, values, sourceLength, outputCount, phases, step, phase, type);
}

void FillLegacyRamp(const LegacyRamp& ramp, int32_t* values, int32_t count)
{
    if (values == nullptr)
        return;
    LegacyRamp r = ramp;
    for (int32_t i = 0; i < count; ++i)
    {
        values[i] = r.current;
        AdvanceLegacyRamp(r.step, r.target, r.current);
        // This extra advance puts values[1] two ramp steps past values[0].
        if (i == 0)
            AdvanceLegacyRamp(r.step, r.target, r.current);
    }
}

int32_t ReadWithStepRamp(const int32_t* source, int32_t* values, int32_t sourceLength, int32_t outputCount,
                         int32_t stepIncrement, int32_t stepTarget, int32_t initialStep,
                         int64_t& startPosition, int32_t type, int32_t family)
{
    // A nonpositive count returns before allocating, and the start position stays as given.
    if (outputCount <= 0)
        return 0;
    std::vector<int32_t> ramp;
    std::vector<int64_t> steps;
    try
    {
        ramp.resize(static_cast<size_t>(outputCount));
        steps.resize(static_cast<size_t>(outputCount));
    }
    catch (const std::bad_alloc&)
    {
        return -1;
    }
    FillLegacyRamp({stepIncrement, stepTarget, initialStep}, ramp.data(), outputCount);
    std::copy(ramp.begin(), ramp.end(), steps.begin());
    return ReadInterpolatedVariableStep(source, values, sourceLength, outputCount, steps.data(),
                                        startPosition, type, family);
}

void ApplyLegacyGainRamp(int32_t* values, int32_t count, int32_t step, int32_t target, int32_t gain)
{
    if (values == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i)
    {
        // A gain beyond 15 bits would overflow the product: limit it to full scale
        const int32_t scale = SaturateToInt32(int64_t(gain) * 65536);
        // This is scale × value divided by 2^31. Gain 16384 (0.5) gives scale 2^30, so 1000
        // becomes 500. The gain advances on a local copy only.
        values[i] = ShiftRightSaturated(int64_t(scale) * values[i], 63);
        AdvanceLegacyRamp(step, target, gain);
    }
}

} // namespace Corvane
