/*
 * Moves a built-in modulation's base intensity by a track macro value, and keeps a listener on
 * whichever object its selected source resolves to. GetIntensity reshapes the base with the macro,
 * then adds the intensity modulations unchanged. Selector notifications drop and re-take the
 * watched object, and that object's child changes and deletion arrive through the same listener.
 * The tune LFO variant picks one of two LFO macro values by the channel's alternate setting,
 * shapes it, and sets the maximum relative to the base.
 */
#include "SubRate/Modulation/Routing/BuiltInMacroControlledModulation.h"

#include "Parameter/ModulationIntensityParameterDescriptor.h"
#include "Parameter/Signal/LaneArithmetic.h"
#include "Parameter/Signal/ModulationSourceIds.h"
#include "SubRate/Modulation/ChannelValues/ChannelValues.h"
#include "SubRate/Modulation/Routing/ModulationContext.h"

#include <cmath>

namespace Corvane
{

namespace
{

ModulationIntensityParameterDescriptor* IntensityDescriptorOf(IntParameter& intensity)
{
    return dynamic_cast<ModulationIntensityParameterDescriptor*>(intensity.GetParameterDescriptor());
}

} // namespace

BuiltInMacroControlledModulation::BuiltInMacroControlledModulation(const char* modulationName,
                                                                   ServerObject* targetParameter,
                                                                   ModulationContext* modulationContext,
                                                                   int32_t sourceList, bool registerInMatrix)
    : BuiltInModulation(modulationName, targetParameter, modulationContext, sourceList, registerInMatrix)
{
    // Listening to the selector comes first, so later source changes re-point the watch.
    GetSourceSelector().AddListener(this);
    WatchSource();
}

BuiltInMacroControlledModulation::~BuiltInMacroControlledModulation()
{
    UnwatchSource();
    GetSourceSelector().RemoveListener(this);
}

void BuiltInMacroControlledModulation::WatchSource()
{
    watched = ModulationContext::GetModulationSourceObject(GetModulationContext(), GetSourceId());
    if (watched != nullptr)
        watched->AddListener(this);
}

void BuiltInMacroControlledModulation::UnwatchSource()
{
    if (watched != nullptr)
        watched->RemoveListener(this);
    watched = nullptr;
}

void BuiltInMacroControlledModulation::ObjectValueAboutToChange(Object* object)
{
    // Detaching before the selector changes uses the old source id while it still resolves to the
    // old object.
    if (object == &GetSourceSelector())
        UnwatchSource();
}

void BuiltInMacroControlledModulation::ObjectValueChanged(Object* object, ChangeMode)
{
    if (object == &GetSourceSelector())
    {
        // Unwatching again is harmless after the about-to-change call, and it also drops the old
        // object for a change reported without that call.
        UnwatchSource();
        WatchSource();
    }
}

void BuiltInMacroControlledModulation::ObjectChildAboutToChange(Object* object, int32_t, Object*)
{
    if (object != nullptr && object == watched)
        GetSourceSelector().SetValue(Value(ModulationSourceIds::off), directChangeMode);
}

void BuiltInMacroControlledModulation::ObjectDeleted(Object* object)
{
    // The object is gone, so the pointer is only cleared, without removing the listener.
    if (object != nullptr && object == watched)
        watched = nullptr;
}

FloatLanes BuiltInMacroControlledModulation::GetIntensity(ServerObject*, const ModulationSourceData* data)
{
    const FloatLanes sum = SumIntensityModulations(data);
    float base = GetIntensityMultiplier();
    const std::optional<float> macro = data != nullptr ? GetMacroValue(*data) : std::nullopt;
    if (macro.has_value() && *macro != 0.0f)
    {
        const float m = *macro;
        const float size = std::fabs(base);
        // Example with base -0.5 and maximum 2: macro 0.5 gives 0.5 + 0.5 x 1.5 = 1.25, then -1.25
        // after the sign is restored. Macro -0.5 gives -0.25, and macro -1 gives 0.
        const float moved = m > 0.0f ? size + m * (GetMaximumIntensity() - size) : size + m * size;
        base = std::copysign(moved, base);
    }
    return LaneArithmetic::Add(AllLanes(base), sum);
}

float BuiltInMacroControlledModulation::GetMaximumIntensity()
{
    const ModulationIntensityParameterDescriptor* descriptor = IntensityDescriptorOf(GetIntensityParameter());
    // A maximum of 0 makes positive macro values shrink the size, as negative ones do.
    if (descriptor == nullptr)
        return 0.0f;
    return static_cast<float>(static_cast<double>(descriptor->GetMaxInt()) * descriptor->GetScale());
}

//==============================================================================
std::optional<float> BuiltInTuneLfoModulation::GetMacroValue(const ModulationSourceData& data)
{
    float first = 0.0f;
    float second = 0.0f;
    if (!data.GetLfoMacroValues(first, second))
        return std::nullopt;
    const ChannelValues* channel = data.GetChannelValues();
    const bool useSecond = channel != nullptr && channel->UsesAlternateValues();
    return ShapeMacroValue(useSecond ? second : first);
}

float BuiltInTuneLfoModulation::ShapeMacroValue(float value)
{
    if (value < 0.0f)
        return value;
    // The two pieces meet at 0.3 (value 0.02), and 1 maps to 1.
    if (value < 0.3f)
        return value / 15.0f;
    return (value - 0.3f) * 1.4f + 0.02f;
}

float BuiltInTuneLfoModulation::GetMaximumIntensity()
{
    const ModulationIntensityParameterDescriptor* descriptor = IntensityDescriptorOf(GetIntensityParameter());
    const float scale = descriptor != nullptr ? static_cast<float>(descriptor->GetScale()) : 0.0f;
    // A missing descriptor leaves the maximum equal to the base size, so positive macro values
    // then change nothing.
    return std::fabs(GetIntensityMultiplier()) + scale * 1200.0f;
}

} // namespace Corvane
