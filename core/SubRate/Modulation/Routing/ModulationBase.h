#pragma once

#include "Object/ServerObject.h"
#include "Parameter/Objects/IntParameter.h"
#include "Parameter/Signal/ModulationSourceData.h"
#include "SubRate/Modulation/Routing/ModulationSourceSelector.h"

namespace ZelmProtocolMessage
{
class Modulation;
}

namespace Corvane
{

class ModulationContext;
class ModulationIntensityParameterDescriptor;

/** Routes one modulation source, with an intensity, onto a parameter: the child of the parameter it
    modulates (its target). Its children are "Source", the source selector, and "Intensity", whose
    descriptor is the target descriptor's modulation intensity.

    Every sub-rate block it contributes the source's value times the intensity multiplier (the
    intensity times the intensity descriptor's scale, kept up to date with every change of either).
*/
class ModulationBase : public ServerObject
{
public:
    /** The target's current descriptor gives the intensity descriptor; the intensity starts at that
        descriptor's default.
    */
    ModulationBase(const char* modulationName, ServerObject* target, ModulationContext* context,
                   int32_t filterIndex);

    /** The intensity multiplier on every lane. */
    virtual FloatLanes GetIntensity(ServerObject* target, const ModulationSourceData* data);

    /** The four-lane amount: the source's value times the intensity times the scale; 0 when the
        source is "Off" or does not resolve.
    */
    FloatLanes ComputeModulationAmount(ServerObject* target, const ModulationSourceData* data,
                                       const FloatLanes& scale);

    /** As ComputeModulationAmount, for the two blocks of the source's value. */
    std::array<FloatLanes, 2> ComputeModulationBlock(ServerObject* target, const ModulationSourceData* data,
                                                     const FloatLanes& scale);

    /** Whether the resolved source has a value for the data; false when it does not resolve. */
    bool HasSourceValue(const ModulationSourceData* data);

    /** The innermost context, from the modulation's own up, that serves its source or its
        intensity-modulation source; the outermost context when none does.
    */
    ModulationContext* GetEvaluationContext();

    /** Takes the target's current descriptor's intensity descriptor. */
    void SetTargetDescriptor(ServerObject* target);

    /** Gives the intensity a new descriptor (which clips it) and recomputes the multiplier. */
    void SetIntensityDescriptor(ModulationIntensityParameterDescriptor* descriptor);

    /** Writes the source, its output index and the intensity in its stored form. */
    void WriteBaseToMessage(ZelmProtocolMessage::Modulation& message);

    /** Reads the source (with the fallback output index) and the intensity, directly. */
    void ReadBaseFromMessage(const ZelmProtocolMessage::Modulation& message);

    ModulationSourceSelector& GetSourceSelector() { return source; }
    IntParameter& GetIntensityParameter() { return intensity; }

    /** The second selector of a full modulation, null here. */
    virtual ModulationSourceSelector* GetIntensityModSourceSelector();

    int32_t GetSourceId() const { return source.GetSourceId(); }
    int32_t GetIntensityValue();
    float GetIntensityMultiplier() const { return intensityMultiplier.load(); }

    /** The context the modulation resolves its sources in. */
    ModulationContext* GetModulationContext() const { return context; }

protected:
    /** The amount of one selector's source for the data, scaled by k. */
    FloatLanes SourceAmount(ModulationSourceSelector& selector, const ModulationSourceData* data,
                            const FloatLanes& k);

private:
    /** The intensity parameter keeps its modulation's multiplier current with every store. */
    class IntensityParameter : public IntParameter
    {
    public:
        explicit IntensityParameter(ModulationBase& owner);
        void StoreValue(const Value& newValue) override;

    private:
        ModulationBase& owner;
    };

    void UpdateMultiplier();

    ModulationContext* context;
    ModulationIntensityParameterDescriptor* intensityDescriptor;
    ModulationSourceSelector source;
    IntensityParameter intensity;
    std::atomic<float> intensityMultiplier{0.0f};
};

} // namespace Corvane
