/*
 * Builds the intensity descriptor of one target from the target's modulated range. ComputeRange
 * derives the range together with the magnitude, the scale and the normalised ends. UpdateRange
 * reruns it and tells listeners, so it has to be called whenever the target's range changes. The
 * name is composed into nameText, and the base name pointer points into that string.
 */
#include "Parameter/ModulationIntensityParameterDescriptor.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace Corvane
{

namespace
{

// Only integer descriptors carry converters. Any other descriptor gives null, which the
// IntParameterDescriptor constructor replaces with the shared defaults.
const ParameterTextConverter* TextConverterOf(const ParameterDescriptor* descriptor)
{
    const auto* integer = dynamic_cast<const IntParameterDescriptor*>(descriptor);
    return integer != nullptr ? &integer->GetTextConverter() : nullptr;
}

const ParameterStorageConverter* StorageConverterOf(const ParameterDescriptor* descriptor)
{
    const auto* integer = dynamic_cast<const IntParameterDescriptor*>(descriptor);
    return integer != nullptr ? &integer->GetStorageConverter() : nullptr;
}

} // namespace

ModulationIntensityParameterDescriptor::ModulationIntensityParameterDescriptor(
    ParameterDescriptor* targetDescriptor, const ParameterTextConverter* textConverterToUse,
    const ParameterStorageConverter* storageConverterToUse, int32_t defaultValue, int32_t limit)
    : IntParameterDescriptor(
          "", textConverterToUse != nullptr ? textConverterToUse : TextConverterOf(targetDescriptor),
          storageConverterToUse != nullptr ? storageConverterToUse : StorageConverterOf(targetDescriptor))
    , rangeLimit(limit)
    , defaultIntensity(defaultValue)
    , target(targetDescriptor)
{
    // The base keeps a raw pointer, so it points into the member string, which lives exactly as
    // long as this descriptor.
    nameText = std::string(target != nullptr ? target->GetName() : "") + " Modulation Intensity";
    name = nameText.c_str();
    UpdateRange();
}

void ModulationIntensityParameterDescriptor::ComputeRange()
{
    // 64-bit arithmetic keeps llabs and b - a from overflowing. A target minimum of INT32_MIN
    // gives 2147483648, which is then capped to INT32_MAX.
    const int64_t a = target != nullptr ? target->GetModulatedMin() : 0;
    const int64_t b = target != nullptr ? target->GetModulatedMax() : 0;
    const int64_t larger = std::max(std::llabs(a), std::llabs(b));
    magnitude = static_cast<int32_t>(std::min<int64_t>(larger, std::numeric_limits<int32_t>::max()));
    // Worked example: with a target range of -50..100, M is 100 and the scale is 0.01. The span is
    // 150, so the range is -150..150, and the normalised ends are -0.5 and 1.0.
    inverseMagnitude = magnitude == 0 ? 0.0 : 1.0 / magnitude;

    int64_t span = std::min<int64_t>(b - a, std::numeric_limits<int32_t>::max());
    // A limit of 0 or less means no limit. With the example above and a limit of 80, the range
    // becomes -80..80.
    if (rangeLimit > 0 && rangeLimit < span)
        span = rangeLimit;
    minimum = static_cast<int32_t>(-span);
    maximum = static_cast<int32_t>(span);
    normalisedMin = static_cast<float>(static_cast<double>(a) * inverseMagnitude);
    normalisedMax = static_cast<float>(static_cast<double>(b) * inverseMagnitude);
}

void ModulationIntensityParameterDescriptor::UpdateRange()
{
    ComputeRange();
    // Listeners are told only after the recompute, so anything they read is already the new range.
    NotifyListeners([](Listener& listener, ParameterDescriptor& descriptor)
                    { listener.DescriptorChanged(&descriptor); });
}

int32_t ModulationIntensityParameterDescriptor::GetMinInt() const
{
    return minimum;
}

int32_t ModulationIntensityParameterDescriptor::GetMaxInt() const
{
    return maximum;
}

int32_t ModulationIntensityParameterDescriptor::GetRelativeStepSize() const
{
    // Steps follow the target, or are 1 without one.
    return target != nullptr ? target->GetRelativeStepSize() : 1;
}

bool ModulationIntensityParameterDescriptor::IsLinearNumeric() const
{
    return true;
}

std::string ModulationIntensityParameterDescriptor::GetUnitText() const
{
    return target != nullptr ? target->GetUnitText() : std::string();
}

int32_t ModulationIntensityParameterDescriptor::GetDefaultIntensity() const
{
    return defaultIntensity;
}

} // namespace Corvane
