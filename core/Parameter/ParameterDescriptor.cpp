#include "Parameter/ParameterDescriptor.h"

namespace Corvane
{

ParameterDescriptor::ParameterDescriptor(const char* descriptorName)
    : name(descriptorName != nullptr ? descriptorName : "")
{
}

ParameterDescriptor::~ParameterDescriptor() = default;

bool ParameterDescriptor::CanModulate() const
{
    return false;
}

std::string ParameterDescriptor::GetUnitText() const
{
    return {};
}

} // namespace Corvane
