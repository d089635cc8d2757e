/*
 * Implements storage converters that turn a parameter's working value into its stored form and
 * back again. The generic converter passes values through unchanged, and the type converter maps
 * through the descriptor's wire-type table. The scaled-float converters store an integer divided
 * by Scale as a float, and read it back multiplied by Scale and clamped into the descriptor's
 * integer range. The explicit instantiations at the end provide the Scale values 1, 2, 10, 100 and
 * 1000.
 */
#include "Parameter/Conversion/ParameterStorageConverter.h"

#include "Parameter/ParameterDescriptor.h"

#include <algorithm>
#include <cmath>

namespace Corvane
{

ParameterStorageConverter::~ParameterStorageConverter() = default;

Value GenericParameterStorageConverter::ConvertValueToStorage(const ParameterDescriptor&,
                                                              const Value& value) const
{
    return value;
}

Value GenericParameterStorageConverter::ConvertValueFromStorage(const ParameterDescriptor&,
                                                                const Value& storedValue) const
{
    return storedValue;
}

const GenericParameterStorageConverter& GenericParameterStorageConverter::GetInstance()
{
    // constinit makes the instance constant-initialised, so it exists before any dynamic
    // initialisation that might ask for it.
    static constinit const GenericParameterStorageConverter instance{};
    return instance;
}

//==============================================================================
ParameterTypeStorageConverter::ParameterTypeStorageConverter()
    : TableMappingStorageConverter<9>(std::to_array(ParameterDescriptor::wireTypeTable))
{
}

const ParameterTypeStorageConverter& ParameterTypeStorageConverter::GetInstance()
{
    // A function-local static is built on the first call, and the language makes that construction
    // thread-safe.
    static const ParameterTypeStorageConverter instance;
    return instance;
}

//==============================================================================
int32_t ScaleStoredFloatIntoRange(float stored, double scale, const ParameterDescriptor& descriptor)
{
    const double minimum = descriptor.GetMinInt();
    // A range whose maximum lies below its minimum collapses to the minimum, so clamp always gets
    // valid bounds.
    const double maximum = std::max(minimum, static_cast<double>(descriptor.GetMaxInt()));

    // The product is computed in float like every scaled read; only its clamping is done wider, so
    // that NaN, infinities and huge numbers never reach the integer conversion.
    const float scaled = stored * static_cast<float>(scale);
    // NaN is treated as 0 and clamped in the same way: with a range of 5..9 it gives 5.
    const double limited = std::isnan(scaled) ? std::clamp(0.0, minimum, maximum)
                                              : std::clamp(static_cast<double>(scaled), minimum, maximum);
    // Example with Scale 100 and range 0..1000: a stored 12.0 scales to 1200, which clamps to 1000
    // before lround.
    return static_cast<int32_t>(std::lround(limited));
}

template <int Scale>
Value ScaledFloatParameterStorageConverter<Scale>::ConvertValueToStorage(const ParameterDescriptor&,
                                                                         const Value& value) const
{
    const int32_t number = value.GetInt();
    Value stored;
    // The number is multiplied by the reciprocal of Scale; with Scale 10, 35 is stored as about
    // 3.5f, and reading it back multiplies by 10 again.
    stored.SetFloat(static_cast<float>(number) * (1.0f / static_cast<float>(Scale)));
    return stored;
}

template <int Scale>
Value ScaledFloatParameterStorageConverter<Scale>::ConvertValueFromStorage(
    const ParameterDescriptor& descriptor, const Value& storedValue) const
{
    // Scale goes in as a double, but the product itself is formed in float inside
    // ScaleStoredFloatIntoRange.
    return Value(ScaleStoredFloatIntoRange(storedValue.GetFloat(), Scale, descriptor));
}

template class ScaledFloatParameterStorageConverter<1>;
template class ScaledFloatParameterStorageConverter<2>;
template class ScaledFloatParameterStorageConverter<10>;
template class ScaledFloatParameterStorageConverter<100>;
template class ScaledFloatParameterStorageConverter<1000>;

} // namespace Corvane
