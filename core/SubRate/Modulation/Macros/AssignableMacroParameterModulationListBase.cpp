/*
 * Implements the macro list. Its child hooks keep each macro's selectors aimed at source firstId +
 * position. The updater tells the owner's context when sources or their names change. PerformEdit
 * routes edits through the pauser when the parent may not be changed directly. The owner calls
 * UpdateMacroValues each block, drives the message read and write, and answers source lookups
 * through FindMacroSource.
 */
#include "SubRate/Modulation/Macros/AssignableMacroParameterModulationListBase.h"

#include "Object/IndexNames.h"
#include "SubRate/Modulation/Routing/ModulationContext.h"

#include <algorithm>

namespace Corvane
{

AssignableMacroParameterModulationListBase::SourceDescriptorUpdater::SourceDescriptorUpdater(
    ModulationContext* sourceContext)
    : context(sourceContext)
{
}

void AssignableMacroParameterModulationListBase::SourceDescriptorUpdater::Notify()
{
    if (context != nullptr)
        context->NotifySourceDescriptors();
}

void AssignableMacroParameterModulationListBase::SourceDescriptorUpdater::ObjectValueChanged(Object*,
                                                                                             ChangeMode)
{
    Notify(); // a macro's name, which its source name shows
}

void AssignableMacroParameterModulationListBase::SourceDescriptorUpdater::ObjectChildChanged(Object*, int32_t,
                                                                                             Object*)
{
    Notify();
}

void AssignableMacroParameterModulationListBase::SourceDescriptorUpdater::ObjectChildAdded(Object* list,
                                                                                           int32_t firstIndex,
                                                                                           int32_t count)
{
    // Each new macro's Name parameter gets this updater as a listener, so a rename arrives in
    // ObjectValueChanged. dynamic_cast skips any child that is not a macro.
    for (int32_t i = firstIndex; i < firstIndex + count; ++i)
        if (auto* macro = dynamic_cast<AssignableMacroParameterModulation*>(list->GetChild(i)))
            macro->GetNameParameter().AddListener(this);
    Notify();
}

void AssignableMacroParameterModulationListBase::SourceDescriptorUpdater::ObjectChildRemoved(Object*, int32_t,
                                                                                             int32_t)
{
    Notify();
}

void AssignableMacroParameterModulationListBase::SourceDescriptorUpdater::ObjectChildRearranged(
    Object*, const std::vector<int32_t>&)
{
    Notify();
}

//==============================================================================
AssignableMacroParameterModulationListBase::AssignableMacroParameterModulationListBase(
    ModulationContext* ownerContext, int32_t maxMacros, int32_t firstSourceId)
    : DynamicSizeObjectGroupBase("Macro Modifiers")
    , owner(ownerContext)
    , maxChildren(maxMacros)
    , firstId(firstSourceId)
    , updater(ownerContext)
    , pauser(this)
{
    // The list's own add, remove and rearrange events reach the updater through this listener.
    AddListener(&updater);
}

AssignableMacroParameterModulationListBase::~AssignableMacroParameterModulationListBase()
{
    // The macros' names still report to the updater, which goes before the base deletes them.
    RemoveListener(&updater);
    // The children are deleted inside this destructor, so this class's removal hooks still apply
    // while the object is of this type.
    DeleteChild(0, GetNumChildren(), directChangeMode);
}

const char* AssignableMacroParameterModulationListBase::GetChildStorageTypeName()
{
    // Protobuf descriptors live for the program's lifetime, so the returned pointer stays valid.
    return ZelmProtocolMessage::AssignableMacroModifier::descriptor()->name().c_str();
}

void AssignableMacroParameterModulationListBase::ChildrenAdded(int32_t firstIndex, int32_t count)
{
    // Only the macros after the inserted block have moved. For example, inserting 2 at position 1
    // into 4 macros renumbers positions 3 to 5. The new macros have no selectors to renumber yet.
    RenumberFrom(firstIndex + count);
    DynamicSizeObjectGroupBase::ChildrenAdded(firstIndex, count);
}

void AssignableMacroParameterModulationListBase::ChildrenAboutToBeRemoved(int32_t firstIndex, int32_t count)
{
    // This runs while the doomed macros are still at their positions, so their selectors are
    // switched off before the macros disappear.
    for (int32_t i = firstIndex; i < firstIndex + count; ++i)
        if (AssignableMacroParameterModulation* macro = GetMacro(i))
            macro->ClearSelectors();
}

void AssignableMacroParameterModulationListBase::ChildrenRemoved(int32_t firstIndex, int32_t count)
{
    // Everything from the gap onward shifted down. For example, removing 1 macro at position 2 of
    // 5 renumbers the macros now at positions 2 and 3.
    RenumberFrom(firstIndex);
    DynamicSizeObjectGroupBase::ChildrenRemoved(firstIndex, count);
}

void AssignableMacroParameterModulationListBase::ChildrenRearranged(const std::vector<int32_t>& newPositions)
{
    // A position whose macro left it has a new macro; the others keep theirs.
    for (size_t position = 0; position < newPositions.size(); ++position)
        if (newPositions[position] != static_cast<int32_t>(position))
            if (AssignableMacroParameterModulation* macro = GetMacro(static_cast<int32_t>(position)))
                macro->RenumberSource(firstId, static_cast<int32_t>(position));
    DynamicSizeObjectGroupBase::ChildrenRearranged(newPositions);
}

void AssignableMacroParameterModulationListBase::PerformEdit(const std::function<void()>& edit)
{
    ServerObject* parentObject = GetParentObject();
    // The edit runs directly in three cases: a pause is already active, as in a nested edit, the
    // list has no parent, or the parent allows direct change. This keeps the list from pausing
    // inside its own pause.
    if (pauser.pauseCount.load() != 0 || parentObject == nullptr || parentObject->CanModifyDirectly())
    {
        edit();
        return;
    }
    pauser.PerformPaused(edit);
}

bool AssignableMacroParameterModulationListBase::CanModifyDirectly()
{
    // An active pause counts as direct, so calls made inside a paused edit do not pause again.
    if (pauser.pauseCount.load() != 0)
        return true;
    ServerObject* parentObject = GetParentObject();
    return parentObject == nullptr || parentObject->CanModifyDirectly();
}

int32_t AssignableMacroParameterModulationListBase::GetMaxNumChildren()
{
    return maxChildren;
}

ServerObject* AssignableMacroParameterModulationListBase::CreateNewChild(int32_t index)
{
    // The object name comes from the position. The display name set next is separate, for example
    // "Program Assignable 1" for index 0.
    AssignableMacroParameterModulation* macro = CreateMacro(GetIndexName(index));
    macro->SetDefaultName(index);
    return macro;
}

//==============================================================================
AssignableMacroParameterModulation* AssignableMacroParameterModulationListBase::GetMacro(int32_t index)
{
    if (index < 0 || index >= GetNumChildren())
        return nullptr;
    return dynamic_cast<AssignableMacroParameterModulation*>(GetChild(index));
}

ModulationSource* AssignableMacroParameterModulationListBase::FindMacroSource(int32_t sourceId)
{
    // The check is against the maximum, not the current size; GetMacro then rejects positions past
    // the count. For example, program id 283 maps to position 3, which is null with only 2 macros.
    if (sourceId < firstId || sourceId >= firstId + maxChildren)
        return nullptr;
    return GetMacro(sourceId - firstId);
}

void AssignableMacroParameterModulationListBase::UpdateMacroValues(const ModulationSourceData* data)
{
    // While paused, the macros keep the current and previous values from the last block they were
    // updated in.
    if (pauser.pauseCount.load() != 0)
        return;
    const int32_t count = GetNumChildren();
    for (int32_t i = 0; i < count; ++i)
        if (AssignableMacroParameterModulation* macro = GetMacro(i))
            macro->UpdateValue(data);
}

void AssignableMacroParameterModulationListBase::WriteToMessages(MacroMessages& messages)
{
    const int32_t count = GetNumChildren();
    for (int32_t i = 0; i < count; ++i)
        if (AssignableMacroParameterModulation* macro = GetMacro(i))
            macro->WriteToMessage(*messages.Add());
}

void AssignableMacroParameterModulationListBase::ReadFromMessages(const MacroMessages& messages)
{
    // Resizes to the message count, capped at the maximum. For example, 40 messages for a program
    // give 32 macros, and messages 32 to 39 are ignored.
    SetNumChildren(std::min(messages.size(), maxChildren));
    // Reads only as far as both the list and the messages reach.
    const int32_t count = std::min(GetNumChildren(), messages.size());
    for (int32_t i = 0; i < count; ++i)
        if (AssignableMacroParameterModulation* macro = GetMacro(i))
            macro->ReadFromMessage(messages.Get(i));
}

//==============================================================================
void AssignableMacroParameterModulationListBase::RenumberFrom(int32_t firstIndex)
{
    const int32_t count = GetNumChildren();
    // A negative start is treated as 0.
    for (int32_t i = std::max(firstIndex, 0); i < count; ++i)
        if (AssignableMacroParameterModulation* macro = GetMacro(i))
            macro->RenumberSource(firstId, i);
}

} // namespace Corvane
