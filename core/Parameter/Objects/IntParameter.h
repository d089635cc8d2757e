#pragma once

#include "Parameter/Objects/ModulatableIntParameterBase.h"

namespace Corvane
{

/** An integer parameter: its stores are synchronised with the running engine, and each modulation
    added to it gets a row in the modulation matrix of its modulation scope.
*/
class IntParameter : public ModulatableIntParameterBase
{
public:
    /** Leaves the current-object map and the parameter smoother before any part of the parameter
        goes (here, in the class whose parts go first, so that neither an edit transaction nor the
        audio thread reaches a half-destroyed parameter).
    */
    ~IntParameter() override;

    /** The value's int32, 0 for any other kind. */
    void StoreValue(const Value& newValue) override;

    /** Lane 0 of the modulated value in the descriptor's units, not made integral; the plain value
        without modulations.
    */
    float GetModulatedFloatValue(const ModulationSourceData* voices);

    /** The same on every lane. */
    FloatLanes GetModulatedFloatValues(const ModulationSourceData* voices);
};

//==============================================================================
/** An on/off parameter: an integer parameter that keeps 1 for any non-zero value and 0 otherwise. */
class BoolParameter : public ModulatableIntParameterBase
{
public:
    ~BoolParameter() override;

    void StoreValue(const Value& newValue) override;
};

//==============================================================================
/** An integer that clients read but cannot edit (progress, meters). */
class ReadOnlyIntParameter : public ParameterBaseWithValue<int32_t>
{
public:
    bool IsValueEditable() override;
    void StoreValue(const Value& newValue) override;
};

} // namespace Corvane
