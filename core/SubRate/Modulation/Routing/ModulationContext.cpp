/*
 * Resolves modulation source ids in a fixed order. Channel ids come first, then the other global
 * ids, then each context from the given one up, asked through FindModulationSource. Each context
 * owns its matrix, a source descriptor, a target descriptor and one filtered source descriptor per
 * category, all created in the constructor and bound back to this context. Reparenting stores the
 * new parent pointer, through the engine thread when the tree has one, and moves the descriptors'
 * parent listeners. NotifySourceDescriptors tells their listeners that the sources changed.
 */
#include "SubRate/Modulation/Routing/ModulationContext.h"

#include "Object/ObjectTree.h"
#include "Object/ServerObject.h"
#include "Object/Threads/EngineThread.h"
#include "SubRate/Modulation/ChannelValues/ChannelModulationSources.h"
#include "SubRate/Modulation/Routing/FilteredModulationSourceParameterDescriptor.h"
#include "SubRate/Modulation/Routing/ModulationMatrix.h"
#include "SubRate/Modulation/Routing/ModulationSource.h"
#include "SubRate/Modulation/Routing/ModulationSourceParameterDescriptor.h"
#include "SubRate/Modulation/Routing/ModulationTargetParameterDescriptor.h"

namespace Corvane
{

namespace
{

// Ids answered before any context: the global sources and the channel sources.
bool IsGlobalId(int32_t id)
{
    // Ids 0 to 258 and 312 to 316 count as global; no context is asked about them.
    return (id >= 0 && id <= 258) || (id >= 312 && id <= 316);
}

} // namespace

ModulationContext::ModulationContext(ObjectTree* tree, ModulationContext* parent,
                                     const char* sourceDescriptorName, const char* targetDescriptorName)
    : objectTree(tree)
    , parentContext(parent)
    , matrix(std::make_unique<ModulationMatrix>("Modulation Matrix"))
    , sourceDescriptor(std::make_unique<ModulationSourceParameterDescriptor>(sourceDescriptorName))
    , targetDescriptor(std::make_unique<ModulationTargetParameterDescriptor>(targetDescriptorName, this))
{
    // Every filtered descriptor is created before any is initialised; each is then initialised
    // with its index as its category.
    for (auto& filtered : filteredDescriptors)
        filtered = std::make_unique<FilteredModulationSourceParameterDescriptor>();
    sourceDescriptor->AttachToContext(this);
    for (int32_t i = 0; i < numFilters; ++i)
        filteredDescriptors[static_cast<size_t>(i)]->Initialise(sourceDescriptorName, this, i);
}

ModulationContext::~ModulationContext()
{
    for (auto& filtered : filteredDescriptors)
        filtered.reset();
    targetDescriptor.reset();
    sourceDescriptor.reset();
    matrix.reset();
}

ObjectTree* ModulationContext::GetObjectTree()
{
    return objectTree;
}

ServerObject* ModulationContext::GetOwnerObject()
{
    // Null when the most-derived object is not also a ServerObject.
    return dynamic_cast<ServerObject*>(this);
}

bool ModulationContext::IsVoiceContext()
{
    return false;
}

int32_t ModulationContext::GetLastModulationSourceId()
{
    return defaultLastSourceId;
}

ModulationSource* ModulationContext::FindModulationSource(int32_t)
{
    return nullptr;
}

ModulationSource* ModulationContext::GetModulationSource(ModulationContext* context, int32_t id)
{
    // Ids 5 to 258 go to the channel sources. The rest of the global range, 0 to 4 and 312 to 316,
    // goes to the global lookup.
    if (id >= 5 && id <= 258)
        return ChannelModulationSources::GetInstance().GetSource(id);
    if (IsGlobalId(id))
        return GetGlobalModulationSource(id);
    // The first context in the chain that finds the id wins, so an inner context shadows its
    // ancestors for the same id.
    for (ModulationContext* serving = context; serving != nullptr; serving = serving->GetParentContext())
        if (ModulationSource* source = serving->FindModulationSource(id))
            return source;
    return nullptr;
}

ServerObject* ModulationContext::GetModulationSourceObject(ModulationContext* context, int32_t id)
{
    ModulationSource* source = GetModulationSource(context, id);
    return source != nullptr ? source->GetSourceObject() : nullptr;
}

ModulationContext* ModulationContext::FindServingContext(ModulationContext* context, int32_t id)
{
    // Global ids give null, since no context serves them itself.
    if (IsGlobalId(id))
        return nullptr;
    for (ModulationContext* serving = context; serving != nullptr; serving = serving->GetParentContext())
        if (serving->FindModulationSource(id) != nullptr)
            return serving;
    return nullptr;
}

FilteredModulationSourceParameterDescriptor&
ModulationContext::GetFilteredSourceDescriptor(int32_t filterIndex)
{
    // There is no range check; the index must be 0 to numFilters minus one.
    return *filteredDescriptors[static_cast<size_t>(filterIndex)];
}

void ModulationContext::UpdateSourceDescriptors(ObjectTree* tree, ModulationContext* newParent)
{
    const auto store = [this, newParent] { parentContext.store(newParent); };
    EngineThread* queue = tree != nullptr ? tree->GetEngineThread() : nullptr;
    // The old parent is read before the store, which may run right away when there is no engine
    // thread.
    ModulationContext* oldParent = GetParentContext();
    if (queue != nullptr)
        queue->CallOnEngineThread(store);
    else
        store();

    // The descriptors move their listeners immediately on the calling thread, whether or not the
    // pointer store was queued.
    sourceDescriptor->MoveParentListener(oldParent, newParent);
    for (auto& filtered : filteredDescriptors)
        filtered->MoveParentListener(oldParent, newParent);
}

void ModulationContext::NotifySourceDescriptors()
{
    // Each descriptor tells its listeners that it itself changed.
    const auto notify = [](ParameterDescriptor& descriptor)
    {
        descriptor.NotifyListeners(
            [&descriptor](ParameterDescriptor::Listener& listener, ParameterDescriptor&)
            { listener.DescriptorChanged(&descriptor); });
    };
    notify(*sourceDescriptor);
    for (auto& filtered : filteredDescriptors)
        notify(*filtered);
}

void ModulationContext::ClearModulationMatrix()
{
    // Deletes all rows from index 0 in direct change mode.
    matrix->DeleteChild(0, matrix->GetNumChildren(), ServerObject::directChangeMode);
}

} // namespace Corvane
