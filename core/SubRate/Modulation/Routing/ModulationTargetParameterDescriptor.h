#pragma once

#include "Parameter/ServerParameterDescriptor.h"

namespace Corvane
{

class ModulationContext;

/** The value space of a modulation route's target in one modulation context: the 64-bit ids of
    modulatable parameters whose own modulation scope is the context or lies inside it. Targets are
    shown by their display path and cannot be typed in.
*/
class ModulationTargetParameterDescriptor : public ServerParameterDescriptor
{
public:
    ModulationTargetParameterDescriptor(const char* descriptorName, ModulationContext* owningContext);

    bool IsValidValue(const Value& value) const override;
    ValueType GetType() const override;
    Value ConvertTextToValue(const std::string& text) const override;
    std::string ConvertValueToText(const Value& value) const override;
    int32_t GetMaxTextLength() const override;
    Object* GetAssociatedRootObject() const override;
    bool IsAssociatedLeafObject(Object* object) const override;

    ModulationContext* GetContext() const { return context; }

private:
    ModulationContext* context;
};

} // namespace Corvane
