#include "Parameter/PercentParameterDescriptor.h"

#include "Parameter/ParameterStorageConverter.h"

namespace Corvane
{

PercentParameterDescriptor::PercentParameterDescriptor(const char* descriptorName, int32_t minimum,
                                                       int32_t maximum, bool modulatable)
    : BasicParameterDescriptor(descriptorName, minimum, maximum, nullptr, NumericInt,
                               &ScaledFloatParameterStorageConverter<1>::GetInstance(), modulatable, true)
    , decimalConverter(1, minimum < 0)
{
    // The converter is a member, so it exists only once the base is built.
    SetConverters(&decimalConverter, &ScaledFloatParameterStorageConverter<1>::GetInstance());
}

std::string PercentParameterDescriptor::GetUnitText() const
{
    return "%";
}

int32_t PercentParameterDescriptor::GetRelativeStepSize() const
{
    return 10;
}

PercentParameterDescriptor& PercentParameterDescriptor::GetPercentUnsigned()
{
    static PercentParameterDescriptor descriptor("Percent Unsigned", 0, 100, false);
    return descriptor;
}

} // namespace Corvane
