#pragma once

#include "SubRate/Modulation/Routing/BuiltInModulation.h"

#include <optional>

namespace Corvane
{

/** A built-in modulation whose intensity a macro of the track moves: a positive macro value takes
    the intensity's size toward a maximum, a negative one toward 0, keeping its sign.
*/
class BuiltInMacroControlledModulation : public BuiltInModulation
{
public:
    using BuiltInModulation::BuiltInModulation;

    FloatLanes GetIntensity(ServerObject* target, const ModulationSourceData* data) override;

    /** The macro value (-1 to 1) for the data; none without the track's voice lists. */
    virtual std::optional<float> GetMacroValue(const ModulationSourceData& data) = 0;

    /** The size the intensity reaches at the macro's top: here the intensity descriptor's largest
        value times its scale.
    */
    virtual float GetMaximumIntensity();
};

//==============================================================================
/** The tune LFO's built-in modulation: the track's LFO macro, shaped so that the lower third of its
    travel stays subtle, moves the intensity up to an octave beyond its own size.
*/
class BuiltInTuneLfoModulation : public BuiltInMacroControlledModulation
{
public:
    using BuiltInMacroControlledModulation::BuiltInMacroControlledModulation;

    std::optional<float> GetMacroValue(const ModulationSourceData& data) override;
    float GetMaximumIntensity() override;

    /** The shaping of a macro value: negative values stay, 0 to 0.3 rise slowly, the rest steeply. */
    static float ShapeMacroValue(float value);
};

} // namespace Corvane
