/*
 * Decides which objects a route target may name and how they read, by looking each 64-bit id up in
 * the current-object map while holding its lock. A target is valid when the object is modulatable
 * and its modulation scope, or one of that scope's parents, is this descriptor's context. Text
 * never converts back to a target, and a target reads as the object's display path relative to its
 * scope's owner.
 */
#include "SubRate/Modulation/Routing/ModulationTargetParameterDescriptor.h"

#include "Object/CurrentObjectMap.h"
#include "Object/ServerObject.h"
#include "SubRate/Modulation/Routing/ModulationContext.h"

namespace Corvane
{

ModulationTargetParameterDescriptor::ModulationTargetParameterDescriptor(const char* descriptorName,
                                                                         ModulationContext* owningContext)
    : ServerParameterDescriptor(descriptorName)
    , context(owningContext)
{
}

bool ModulationTargetParameterDescriptor::IsValidValue(const Value& value) const
{
    CurrentObjectMap& map = *CurrentObjectMap::GetInstance();
    const auto lock = map.Lock();
    // The lock stays held while the found object is used.
    ServerObject* object = map.FindObject(value.GetInt64());
    if (object == nullptr || !object->IsModulatable())
        return false;
    // Walks up from the object's own scope, so a target inside a child context is accepted by its
    // ancestors' descriptors but not the other way round.
    for (ModulationContext* scope = object->GetModulationScope(); scope != nullptr;
         scope = scope->GetParentContext())
        if (scope == context)
            return true;
    // An object with no modulation scope fails here as well.
    return false;
}

ParameterDescriptor::ValueType ModulationTargetParameterDescriptor::GetType() const
{
    return ObjectSelector;
}

Value ModulationTargetParameterDescriptor::ConvertTextToValue(const std::string&) const
{
    Value none;
    none.SetInt64(0);
    return none;
}

std::string ModulationTargetParameterDescriptor::ConvertValueToText(const Value& value) const
{
    CurrentObjectMap& map = *CurrentObjectMap::GetInstance();
    const auto lock = map.Lock();
    ServerObject* object = map.FindObject(value.GetInt64());
    if (object == nullptr)
        return {};
    ModulationContext* scope = object->GetModulationScope();
    // With no scope the display path is asked for against no owner object.
    return object->GetDisplayPath(scope != nullptr ? scope->GetOwnerObject() : nullptr);
}

int32_t ModulationTargetParameterDescriptor::GetMaxTextLength() const
{
    return 256;
}

Object* ModulationTargetParameterDescriptor::GetAssociatedRootObject() const
{
    // Without a context there is no root object to offer targets from.
    return context != nullptr ? context->GetOwnerObject() : nullptr;
}

bool ModulationTargetParameterDescriptor::IsAssociatedLeafObject(Object* object) const
{
    return object != nullptr && object->IsModulatable();
}

} // namespace Corvane
