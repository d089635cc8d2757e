#pragma once

#include "SubRate/Modulation/Routing/BuiltInModulation.h"

#include <optional>

namespace Corvane
{

/** A built-in modulation whose intensity a macro of the track moves: a positive macro value takes
    the intensity's size toward a maximum, a negative one toward 0, keeping its sign.

    It watches the object behind its source: when that object is about to replace a child, the
    source is switched off, since what it modulated with may be going.
*/
class BuiltInMacroControlledModulation : public BuiltInModulation, public Object::Listener
{
public:
    BuiltInMacroControlledModulation(const char* modulationName, ServerObject* targetParameter,
                                     ModulationContext* modulationContext, int32_t sourceList,
                                     bool registerInMatrix);
    ~BuiltInMacroControlledModulation() override;

    FloatLanes GetIntensity(ServerObject* target, const ModulationSourceData* data) override;

    /** The macro value (-1 to 1) for the data; none without the track's voice lists. */
    virtual std::optional<float> GetMacroValue(const ModulationSourceData& data) = 0;

    /** The size the intensity reaches at the macro's top: here the intensity descriptor's largest
        value times its scale.
    */
    virtual float GetMaximumIntensity();

    /** The object behind the source that the modulation watches, or null. */
    ServerObject* GetWatchedSourceObject() const { return watched; }

    //==============================================================================
    void ObjectValueAboutToChange(Object* object) override;
    void ObjectValueChanged(Object* object, ChangeMode changeMode) override;
    void ObjectChildAboutToChange(Object* object, int32_t index, Object* currentChild) override;
    void ObjectDeleted(Object* object) override;

private:
    void WatchSource();
    void UnwatchSource();

    ServerObject* watched = nullptr;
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
