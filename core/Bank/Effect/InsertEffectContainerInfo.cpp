/*
 * Keeps the list of mixer signal selectors of an insert-effect container and passes one signal
 * list to all of them. It also lets a slot configuration reach its container's tree.
 */
#include "Bank/Effect/InsertEffectContainerInfo.h"

#include "Bank/Effect/EffectSlotConfiguration.h"
#include "Bank/Mixer/MixerSignalSelector.h"

#include <algorithm>

namespace Corvane
{

ObjectTree* EffectSlotConfiguration::GetObjectTree() const
{
    // Goes through the virtual GetObjectTree, so a group's override answers; without a container
    // the result is null.
    return container != nullptr ? container->GetObjectTree() : nullptr;
}

//==============================================================================
InsertEffectContainerInfo::InsertEffectContainerInfo(EngineContext* context, EffectRackOwner* reporter,
                                                     bool warns)
    : engineContext(context)
    , warnOnShortCost(warns)
    , reportingObject(reporter)
{
}

InsertEffectContainerInfo::~InsertEffectContainerInfo() = default;

ObjectTree* InsertEffectContainerInfo::GetObjectTree()
{
    return engineContext;
}

void InsertEffectContainerInfo::RegisterSelector(MixerSignalSelector* selector)
{
    // Null selectors and ones already registered are ignored, so the list holds each selector at
    // most once.
    if (selector != nullptr && std::find(selectors.begin(), selectors.end(), selector) == selectors.end())
        selectors.push_back(selector);
}

void InsertEffectContainerInfo::UnregisterSelector(MixerSignalSelector* selector)
{
    // Erases every match, and a selector that was never registered leaves the list unchanged.
    selectors.erase(std::remove(selectors.begin(), selectors.end(), selector), selectors.end());
}

void InsertEffectContainerInfo::SetSelectorSourceLists(MixerSignalSources* sources)
{
    for (MixerSignalSelector* selector : selectors)
        selector->SetSourceList(sources);
}

} // namespace Corvane
