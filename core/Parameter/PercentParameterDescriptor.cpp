#include "Parameter/PercentParameterDescriptor.h"

#include "Parameter/Static/SharedDescriptors.h"

namespace Corvane
{

PercentParameterDescriptor::PercentParameterDescriptor(const char* descriptorName, int32_t minimum,
                                                       int32_t maximum, bool modulatable)
    : PercentParameterDescriptorBase<1, 10>(descriptorName, static_cast<float>(minimum),
                                            static_cast<float>(maximum), modulatable, true)
{
}

PercentParameterDescriptor& PercentParameterDescriptor::GetPercentUnsigned()
{
    return SharedDescriptors::Get().percentUnsignedFixed;
}

} // namespace Corvane
