/*
 * Routes one source onto a parameter through a "Source" selector and an "Intensity" parameter.
 * Every store of the intensity recomputes an atomic multiplier, the intensity times the
 * descriptor's scale, which GetIntensity reads. The amount computations resolve the source through
 * the context chain and multiply its lanes by that multiplier and a caller's scale.
 * GetEvaluationContext finds the innermost context that serves the sources. The base serialisation
 * routines are called by the derived full modulation.
 */
#include "SubRate/Modulation/Routing/ModulationBase.h"

#include "Parameter/ModulationIntensityParameterDescriptor.h"
#include "Parameter/Signal/LaneArithmetic.h"
#include "Parameter/Signal/ModulationSourceIds.h"
#include "SubRate/Modulation/Modulation.pb.h"
#include "SubRate/Modulation/Routing/ModulationContext.h"
#include "SubRate/Modulation/Routing/ModulationSource.h"

namespace Corvane
{

using LaneArithmetic::Multiply;

namespace
{

// A null target gives no intensity descriptor; a non-null target is expected to have a parameter
// descriptor, which is dereferenced here.
ModulationIntensityParameterDescriptor* IntensityDescriptorOf(ServerObject* target)
{
    return target != nullptr ? target->GetParameterDescriptor()->GetModulationIntensityDescriptor() : nullptr;
}

} // namespace

ModulationBase::IntensityParameter::IntensityParameter(ModulationBase& modulation)
    : owner(modulation)
{
}

void ModulationBase::IntensityParameter::StoreValue(const Value& newValue)
{
    // The value is stored first, so that UpdateMultiplier reads the new intensity through
    // GetIntensityValue.
    IntParameter::StoreValue(newValue);
    owner.UpdateMultiplier();
}

//==============================================================================
ModulationBase::ModulationBase(const char* modulationName, ServerObject* target,
                               ModulationContext* modulationContext, int32_t filterIndex)
    : ServerObject(modulationName)
    , context(modulationContext)
    , intensityDescriptor(IntensityDescriptorOf(target))
    , source(modulationContext, filterIndex)
    , intensity(*this)
{
    AddParameter(source, "Source", source.GetSourceDescriptor(), Value(ModulationSourceIds::off));
    // Without an intensity descriptor the intensity starts at 0.
    const int32_t initialIntensity =
        intensityDescriptor != nullptr ? intensityDescriptor->GetDefaultIntensity() : 0;
    AddParameter(intensity, "Intensity", intensityDescriptor, Value(initialIntensity));
}

void ModulationBase::UpdateMultiplier()
{
    // Without a descriptor the scale is 0, so the multiplier is 0 whatever the intensity. With a
    // scale of 0.01, for example, an intensity of 50 gives a multiplier of 0.5.
    const double scale = intensityDescriptor != nullptr ? intensityDescriptor->GetScale() : 0.0;
    // The product is computed in double and kept in an atomic, so GetIntensity can load it while a
    // store is happening.
    intensityMultiplier.store(static_cast<float>(static_cast<double>(GetIntensityValue()) * scale));
}

int32_t ModulationBase::GetIntensityValue()
{
    return intensity.GetValue().GetInt();
}

ModulationSourceSelector* ModulationBase::GetIntensityModSourceSelector()
{
    return nullptr;
}

FloatLanes ModulationBase::GetIntensity(ServerObject*, const ModulationSourceData*)
{
    const float multiplier = intensityMultiplier.load();
    // The same multiplier is returned on all four lanes; the derived full modulation varies it per
    // lane.
    return {multiplier, multiplier, multiplier, multiplier};
}

FloatLanes ModulationBase::SourceAmount(ModulationSourceSelector& selector, const ModulationSourceData* data,
                                        const FloatLanes& k)
{
    // A cached source needs neither the scheduling of the caching nor the walk through the contexts.
    ModulationSource* resolved = selector.GetCachedSource();
    // Only when no source is cached is caching scheduled and the source resolved directly for this
    // call.
    if (resolved == nullptr)
    {
        selector.ResolveSourceLater();
        resolved = selector.ResolveSource();
    }
    // An unresolved source gives value-initialised lanes, which are zero.
    if (resolved == nullptr)
        return {};
    const int32_t currentId = selector.GetSourceId();
    // The output of the source is taken from the selected id, and its lanes are scaled by k.
    return Multiply(resolved->GetValue(data, ModulationSourceIds::GetOutputIndex(currentId)), k);
}

FloatLanes ModulationBase::ComputeModulationAmount(ServerObject* target, const ModulationSourceData* data,
                                                   const FloatLanes& scale)
{
    // Off short-circuits before any lookup, giving zero lanes.
    if (source.GetSourceId() == ModulationSourceIds::off)
        return {};
    // k is the intensity multiplier times the caller's scale, lane by lane; the source value is
    // then multiplied by k.
    return SourceAmount(source, data, Multiply(GetIntensity(target, data), scale));
}

std::array<FloatLanes, 2> ModulationBase::ComputeModulationBlock(ServerObject* target,
                                                                 const ModulationSourceData* data,
                                                                 const FloatLanes& scale)
{
    if (source.GetSourceId() == ModulationSourceIds::off)
        return {};
    const FloatLanes k = Multiply(GetIntensity(target, data), scale);
    // Unlike SourceAmount, this schedules caching and resolves on every call without checking the
    // cache first.
    source.ResolveSourceLater();
    ModulationSource* resolved = source.ResolveSource();
    if (resolved == nullptr)
        return {};
    const auto block =
        resolved->GetValueBlock(data, ModulationSourceIds::GetOutputIndex(source.GetSourceId()));
    // Both blocks are scaled by the same k.
    return {Multiply(block[0], k), Multiply(block[1], k)};
}

bool ModulationBase::HasSourceValue(const ModulationSourceData* data)
{
    // Resolves without scheduling caching.
    ModulationSource* resolved = source.ResolveSource();
    return resolved != nullptr && resolved->HasValue(data);
}

ModulationContext* ModulationBase::GetEvaluationContext()
{
    const int32_t sourceId = source.GetSourceId();
    const ModulationSourceSelector* second = GetIntensityModSourceSelector();
    ModulationContext* outermost = nullptr;
    // Walks from the modulation's own context up and stops at the first candidate that serves
    // either id itself. For example, if the parent serves the source, the own context fails the
    // check and the parent is returned. Global ids are served by no context, so they never stop
    // the walk.
    for (ModulationContext* candidate = context; candidate != nullptr;
         candidate = candidate->GetParentContext())
    {
        outermost = candidate;
        if (ModulationContext::FindServingContext(candidate, sourceId) == candidate)
            return candidate;
        if (second != nullptr &&
            ModulationContext::FindServingContext(candidate, second->GetSourceId()) == candidate)
            return candidate;
    }
    // The outermost context is returned when no context serves either id; it is null only when the
    // own context is null.
    return outermost;
}

void ModulationBase::SetTargetDescriptor(ServerObject* target)
{
    SetIntensityDescriptor(IntensityDescriptorOf(target));
}

void ModulationBase::SetIntensityDescriptor(ModulationIntensityParameterDescriptor* descriptor)
{
    intensityDescriptor = descriptor;
    // The new descriptor is set on the intensity parameter before the multiplier is recomputed,
    // since the scale changes with it.
    intensity.SetParameterDescriptor(descriptor);
    UpdateMultiplier();
}

void ModulationBase::WriteBaseToMessage(ZelmProtocolMessage::Modulation& message)
{
    source.WriteToMessage(*message.mutable_source());
    // The output index is duplicated into its fallback field, as in the full modulation.
    message.set_source_output_index(message.source().output_index());
    Value stored;
    intensity.GetValueForStorage(stored);
    stored.ToMessage(*message.mutable_intensity());
}

void ModulationBase::ReadBaseFromMessage(const ZelmProtocolMessage::Modulation& message)
{
    source.ReadFromMessage(message.source(), message.source_output_index());

    // The stored intensity is taken in the kind of the intensity's own stored form, then converted
    // back (and clipped) by its descriptor.
    Value storedForm;
    // The current stored form is read only for its kind, so the message is decoded as that kind
    // before SetValueFromStorage converts it back.
    intensity.GetValueForStorage(storedForm);
    intensity.SetValueFromStorage(Value::FromMessageAs(message.intensity(), storedForm.GetKind()));
}

} // namespace Corvane
