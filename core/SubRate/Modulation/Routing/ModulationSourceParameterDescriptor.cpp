/*
 * Describes the integer modulation-source parameter as a grouped string list whose valid ids,
 * names and maximum come from an optional modulation context. When a context is attached, the
 * descriptor listens to the source descriptor of that context's parent and passes its change
 * notices on to its own listeners as changes of itself. With no context, as in the context-free
 * instance, lookups go through ModulationContext with a null context and the maximum falls back to
 * defaultLastSourceId.
 */
#include "SubRate/Modulation/Routing/ModulationSourceParameterDescriptor.h"

#include "Object/ServerObject.h"
#include "Parameter/Signal/ModulationSourceIds.h"
#include "SubRate/Modulation/Routing/ModulationContext.h"
#include "SubRate/Modulation/Routing/ModulationSource.h"

#include <array>

namespace Corvane
{

namespace
{

constexpr std::array<const char*, 5> groupNames{"Main", "Macro Modifiers", "Utility", "CC +", "CC +/-"};

bool IdInRange(int32_t id, int32_t first, int32_t last)
{
    return id >= first && id <= last;
}

} // namespace

ModulationSourceParameterDescriptor::ModulationSourceParameterDescriptor(const char* descriptorName)
    : IntParameterDescriptor(descriptorName, nullptr, nullptr)
{
}

ModulationSourceParameterDescriptor::~ModulationSourceParameterDescriptor()
{
    // Stops listening on the parent context's source descriptor, so it receives no notices once
    // destroyed.
    if (context != nullptr)
        MoveParentListener(context->GetParentContext(), nullptr);
}

ModulationSourceParameterDescriptor& ModulationSourceParameterDescriptor::GetContextFreeInstance()
{
    // Keeps its context null, so its maximum is always defaultLastSourceId.
    static ModulationSourceParameterDescriptor instance("Modulation Source");
    return instance;
}

void ModulationSourceParameterDescriptor::AttachToContext(ModulationContext* newContext)
{
    context = newContext;
    // Only the listener on the new context's parent is added here; the context pointer is replaced
    // first.
    if (context != nullptr)
        MoveParentListener(nullptr, context->GetParentContext());
}

void ModulationSourceParameterDescriptor::MoveParentListener(ModulationContext* oldParent,
                                                             ModulationContext* newParent)
{
    if (oldParent != nullptr)
        oldParent->GetSourceDescriptor().RemoveListener(this);
    if (newParent != nullptr)
        newParent->GetSourceDescriptor().AddListener(this);
}

void ModulationSourceParameterDescriptor::DescriptorChanged(ParameterDescriptor*)
{
    // Each listener is told that this descriptor changed, not the parent's descriptor that raised
    // the notice.
    NotifyListeners([this](ParameterDescriptor::Listener& listener, ParameterDescriptor&)
                    { listener.DescriptorChanged(this); });
}

int32_t ModulationSourceParameterDescriptor::GetMaxInt() const
{
    return context != nullptr ? context->GetLastModulationSourceId() : ModulationContext::defaultLastSourceId;
}

bool ModulationSourceParameterDescriptor::IsValidValue(const Value& value) const
{
    // Non-integer values are accepted unchecked.
    if (value.GetKind() != Value::Int32)
        return true;
    const int32_t currentId = value.ToInt();
    // Only ids 4, 271 to 311, 317 to 445, negative ids and ids from 458 up need a source from the
    // context; for example 5 passes without a lookup, while 320 passes only when the context
    // resolves a source for it.
    const bool needsLookup = currentId == 4 || IdInRange(currentId, 271, 311) ||
                             IdInRange(currentId, 317, 445) || currentId < 0 || currentId >= 458;
    return !needsLookup || ModulationContext::GetModulationSource(context, currentId) != nullptr;
}

ParameterDescriptor::ValueType ModulationSourceParameterDescriptor::GetType() const
{
    return StringList;
}

Object* ModulationSourceParameterDescriptor::GetModulationSourceObject(int32_t sourceId) const
{
    return ModulationContext::GetModulationSourceObject(context, sourceId);
}

std::string ModulationSourceParameterDescriptor::ConvertValueToText(const Value& value) const
{
    const int32_t currentId = value.GetInt();
    ModulationSource* source = ModulationContext::GetModulationSource(context, currentId);
    // Ids without a source show "Unused".
    return source != nullptr ? source->GetSourceName(currentId) : "Unused";
}

int32_t ModulationSourceParameterDescriptor::GetMaxTextLength() const
{
    return 32;
}

int32_t ModulationSourceParameterDescriptor::GetValueGroup(const Value& value) const
{
    const int32_t currentId = value.GetInt();
    // Order matters here: 259 to 311 goes to "Macro Modifiers" first, and the listed ids return
    // "Main" before the CC ranges are checked, so 7 lands in group 0 and not 3.
    if (IdInRange(currentId, 259, 311))
        return 1;
    switch (currentId)
    {
    case 6:
    case 7:
    case 9:
    case 16:
    case 69:
    case 85:
    case 86:
    case 140:
        return 0;
    default:
        break;
    }
    if (IdInRange(currentId, 6, 124))
        return 3;
    if (IdInRange(currentId, 125, 243))
        return 4;
    // "Utility" covers 1 to 4, 253, 254 and 312 to 317; everything else, 0 included, falls back to
    // "Main".
    if (IdInRange(currentId, 1, 4) || currentId == 253 || currentId == 254 || IdInRange(currentId, 312, 317))
        return 2;
    return 0;
}

int32_t ModulationSourceParameterDescriptor::GetNumValueGroups() const
{
    return static_cast<int32_t>(groupNames.size());
}

const char* ModulationSourceParameterDescriptor::GetValueGroupName(int32_t index) const
{
    // An index outside the group list gives an empty name rather than failing.
    return index >= 0 && index < GetNumValueGroups() ? groupNames[static_cast<size_t>(index)] : "";
}

Value ModulationSourceParameterDescriptor::ConvertValueToStorage(const Value& value) const
{
    return Value(ModulationSourceToStorage(value.GetInt()));
}

Value ModulationSourceParameterDescriptor::ConvertValueFromStorage(const Value& storedValue) const
{
    return Value(ModulationSourceFromStorage(storedValue.GetInt(), 0));
}

} // namespace Corvane
