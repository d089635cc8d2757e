#pragma once

#include "Parameter/ParameterBaseWithValue.h"
#include "Parameter/Signal/ModulationSourceData.h"

#include <array>

namespace Corvane
{

class ModulationIntensityParameterDescriptor;

/** An integer parameter whose modulations move it per voice.

    Besides its integer value it keeps the value in the modulation domain (the value times the scale
    1/M of its descriptor's modulation intensity), where the amounts of its modulations are added and
    the sum is kept within the modulated range. The computations work on four voices at once and
    allocate nothing; their callers on the engine's threads keep edits out meanwhile.
*/
class ModulatableIntParameterBase : public ParameterBaseWithValue<int32_t>
{
public:
    /** Adds a row of the modulation matrix of the parameter's scope for each new modulation, then
        names the children after their positions.
    */
    void ChildrenAdded(int32_t firstIndex, int32_t count) override;

    /** Stores of the value are synchronised with the running engine. */
    bool RequiresEngineSync() override;

    /** What GetLatchedModulatedValue remembers between calls. */
    struct ModulationLatch
    {
        float lastBase = 0.0f;
        bool wasModulated = false;
        float lastModulation = 0.0f;
        float output = 0.0f;
    };

    /** The lane-wise sum of the amounts of all modulations for these voices. */
    FloatLanes SumModulations(const ModulationSourceData* voices);

    /** The value per lane with the modulations applied, clamped to the modulated range; the plain
        value on every lane without modulations. Without voices the sum counts as 0.
    */
    std::array<int32_t, 4> GetModulatedValues(const ModulationSourceData* voices);

    /** The value in the modulation domain plus the sum scaled per lane, clamped; not made integral. */
    FloatLanes GetScaledModulatedValues(const ModulationSourceData* voices, const FloatLanes& laneScales);

    /** As the modulation sum on a base moved toward the range's top (factor 1) or bottom (-1). */
    FloatLanes GetModulatedValueAtPhase(const ModulationSourceData* voices, float factor);

    /** A value of the modulation domain kept within the modulated range. */
    float ClampToModulationRange(float modulated);

    /** Moves one value of the modulation domain toward the top (factor > 0) or bottom (< 0). */
    float MoveTowardRangeEnd(float value, float factor);

    /** True when the source of any modulation is active for these voices. */
    bool IsModulationActive(const ModulationSourceData* voices);

    /** True when a modulation has a source and an intensity other than 0. */
    bool HasEffectiveModulation();

    /** Whichever changed last wins: the user's value or the modulation. */
    float GetLatchedModulatedValue(const ModulationSourceData* voices, ModulationLatch& latch);

    /** The value in the modulation domain. */
    float GetNormalisedValue() const { return normalisedValue; }

    /** The value as GetValue holds it, without making a Value: for the evaluations on the engine's
        threads.
    */
    int32_t GetIntValue() const { return value; }

protected:
    /** Keeps the value and its normalised form. */
    void StoreIntegerValue(int32_t newValue);

    float normalisedValue = 0.0f;

private:
    struct ModulationRange
    {
        float magnitude = 0.0f;
        float minimum = 0.0f;
        float maximum = 0.0f;
    };
    ModulationRange GetModulationRange();
};

} // namespace Corvane
