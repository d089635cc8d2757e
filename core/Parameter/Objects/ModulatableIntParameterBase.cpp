/*
 * Evaluates an integer parameter against its modulations per voice. StoreIntegerValue keeps the
 * integer and its modulation-domain form. SumModulations adds each modulation's amount on four
 * lanes. The Get methods add that sum to the domain value, clamp it to the range the descriptor's
 * modulation intensity gives and, for the integer form, round it back. Each evaluation reads the
 * range again from the descriptor, so a descriptor without an intensity makes every clamped result
 * 0. ChildrenAdded keeps the scope's modulation matrix in step with new modulations.
 */
#include "Parameter/Objects/ModulatableIntParameterBase.h"

#include "Parameter/ModulationIntensityParameterDescriptor.h"
#include "Parameter/Signal/LaneArithmetic.h"
#include "SubRate/Modulation/Routing/Modulation.h"
#include "SubRate/Modulation/Routing/ModulationContext.h"
#include "SubRate/Modulation/Routing/ModulationMatrix.h"

#include <algorithm>
#include <cmath>

namespace Corvane
{

namespace
{

// The same factor 1 on all four lanes, handed to each modulation's amount computation.
constexpr FloatLanes unitLanes{1.0f, 1.0f, 1.0f, 1.0f};

} // namespace

void ModulatableIntParameterBase::ChildrenAdded(int32_t firstIndex, int32_t count)
{
    // A parameter outside every modulation context has no matrix to list its modulations in.
    if (ModulationContext* scope = GetModulationScope())
        for (int32_t i = firstIndex; i < firstIndex + count; ++i)
            if (Modulation* modulation = GetModulation(i))
                scope->GetModulationMatrix().AddRowForModulation(modulation);
    ParameterBase::ChildrenAdded(firstIndex, count);
}

bool ModulatableIntParameterBase::RequiresEngineSync()
{
    return true;
}

ModulatableIntParameterBase::ModulationRange ModulatableIntParameterBase::GetModulationRange()
{
    const ModulationIntensityParameterDescriptor* intensity = descriptor->GetModulationIntensityDescriptor();
    // Without an intensity descriptor, magnitude, minimum and maximum are all 0, so every clamp
    // below yields 0.
    if (intensity == nullptr)
        return {};
    return {static_cast<float>(intensity->GetMagnitude()), intensity->GetNormalisedMin(),
            intensity->GetNormalisedMax()};
}

void ModulatableIntParameterBase::StoreIntegerValue(int32_t newValue)
{
    value = newValue;
    const ModulationIntensityParameterDescriptor* intensity = descriptor->GetModulationIntensityDescriptor();
    // With no intensity descriptor the modulation-domain value is 0, whatever the integer.
    const double scale = intensity != nullptr ? intensity->GetScale() : 0.0;
    normalisedValue = static_cast<float>(static_cast<double>(newValue) * scale);
}

FloatLanes ModulatableIntParameterBase::SumModulations(const ModulationSourceData* voices)
{
    FloatLanes sum{};
    // The child list is loaded once for the whole walk, as the engine's readers take it.
    const std::vector<ServerObject*>* modulations = LoadChildren();
    // With no loaded child list the sum is 0 on every lane.
    if (modulations == nullptr)
        return sum;
    for (ServerObject* child : *modulations)
    {
        Modulation* modulation = AsModulation(child);
        // Children that are not modulations add nothing.
        if (modulation == nullptr)
            continue;
        sum = LaneArithmetic::Add(sum, modulation->ComputeModulationAmount(this, voices, unitLanes));
    }
    return sum;
}

std::array<int32_t, 4> ModulatableIntParameterBase::GetModulatedValues(const ModulationSourceData* voices)
{
    // With no modulations the integer goes out unchanged, skipping clamp and rounding, so a value
    // outside the modulated range is kept.
    if (GetNumChildren() == 0)
        return {value, value, value, value};

    const ModulationRange range = GetModulationRange();
    // With null voices the sum is 0, but the value is still clamped and rounded from its domain
    // form.
    const FloatLanes sum = voices != nullptr ? SumModulations(voices) : FloatLanes{};
    std::array<int32_t, 4> result{};
    for (size_t lane = 0; lane < result.size(); ++lane)
    {
        const float clamped = std::clamp(normalisedValue + sum[lane], range.minimum, range.maximum);
        // Rounds half up back to integers. With scale 0.1, magnitude 10, range 0 to 1 and value 3,
        // the domain value is 0.3. A lane sum of 0.2 gives 0.5, then 0.5 x 10 + 0.5 = 5.5, and the
        // floor is 5.
        result[lane] = static_cast<int32_t>(std::floor(clamped * range.magnitude + 0.5f));
    }
    return result;
}

FloatLanes ModulatableIntParameterBase::GetScaledModulatedValues(const ModulationSourceData* voices,
                                                                 const FloatLanes& laneScales)
{
    const ModulationRange range = GetModulationRange();
    const FloatLanes sum = voices != nullptr ? SumModulations(voices) : FloatLanes{};
    FloatLanes result{};
    // Each lane's sum is weighted by its own scale before the add. There is no shortcut for zero
    // modulations, so the value is always clamped.
    for (size_t lane = 0; lane < result.size(); ++lane)
        result[lane] =
            std::clamp(normalisedValue + sum[lane] * laneScales[lane], range.minimum, range.maximum);
    return result;
}

float ModulatableIntParameterBase::ClampToModulationRange(float modulated)
{
    const ModulationRange range = GetModulationRange();
    return std::clamp(modulated, range.minimum, range.maximum);
}

float ModulatableIntParameterBase::MoveTowardRangeEnd(float start, float factor)
{
    const ModulationRange range = GetModulationRange();
    // Factor 1 lands on the maximum. Start 0.2, maximum 1 and factor 0.5 give 0.2 + 0.8 x 0.5 =
    // 0.6.
    if (factor > 0.0f)
        return start + (range.maximum - start) * factor;
    // With factor -1 the result is the minimum, since start - (minimum - start) x (-1) = minimum.
    if (factor < 0.0f)
        return start - (range.minimum - start) * factor;
    return start;
}

FloatLanes ModulatableIntParameterBase::GetModulatedValueAtPhase(const ModulationSourceData* voices,
                                                                 float factor)
{
    const ModulationRange range = GetModulationRange();
    // The base is moved first, then the sum is added and only the total is clamped.
    const float base = MoveTowardRangeEnd(normalisedValue, factor);
    const FloatLanes sum = voices != nullptr ? SumModulations(voices) : FloatLanes{};
    FloatLanes result{};
    for (size_t lane = 0; lane < result.size(); ++lane)
        result[lane] = std::clamp(base + sum[lane], range.minimum, range.maximum);
    return result;
}

bool ModulatableIntParameterBase::IsModulationActive(const ModulationSourceData* voices)
{
    const int32_t count = GetNumChildren();
    // Stops at the first modulation whose source has a value for these voices.
    for (int32_t i = 0; i < count; ++i)
        if (Modulation* modulation = GetModulation(i);
            modulation != nullptr && modulation->HasSourceValue(voices))
            return true;
    return false;
}

bool ModulatableIntParameterBase::HasEffectiveModulation()
{
    const int32_t count = GetNumChildren();
    for (int32_t i = 0; i < count; ++i)
    {
        Modulation* modulation = GetModulation(i);
        // A modulation counts only when both its source id and its intensity are non-zero.
        if (modulation != nullptr && modulation->GetSourceId() != 0 && modulation->GetIntensityValue() != 0)
            return true;
    }
    return false;
}

float ModulatableIntParameterBase::GetLatchedModulatedValue(const ModulationSourceData* voices,
                                                            ModulationLatch& latch)
{
    const ModulationRange range = GetModulationRange();
    const float base = normalisedValue;
    const bool active = IsModulationActive(voices);

    float modulationValue = 0.0f;
    // The output changes only on an edge. When modulation starts or its clamped sum changes, the
    // output becomes that sum. While still active, a changed base replaces it. With both
    // unchanged, the previous output holds.
    if (active)
    {
        // Only lane 0 is used, and the sum alone is clamped, without the base added.
        modulationValue = std::clamp(SumModulations(voices)[0], range.minimum, range.maximum);
        if (!latch.wasModulated || modulationValue != latch.lastModulation)
            latch.output = modulationValue;
        else if (base != latch.lastBase)
            latch.output = base;
    }
    else
    {
        // While inactive, the base passes straight through.
        latch.output = base;
    }

    latch.lastBase = base;
    latch.wasModulated = active;
    // This is 0 while inactive, and wasModulated is false, so the next active call always takes
    // the modulation.
    latch.lastModulation = modulationValue;
    return latch.output;
}

} // namespace Corvane
