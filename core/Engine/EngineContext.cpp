/*
 * Implements the root's runtime queries and the bookkeeping of the undo managers that clients
 * follow. The thread, audio and smoothing queries forward to the audio thread manager or the
 * engine, and answer false or null while those are absent. The followed managers and the installed
 * undo publisher change together under one mutex, so each followed manager is joined to the
 * current publisher and to no other.
 */
#include "Engine/EngineContext.h"

#include "Engine/ContextManager.h"
#include "Engine/Engine.h"
#include "Engine/EngineCallQueue.h"
#include "Engine/Meters/SystemMeterSources.h"
#include "Engine/Meters/SystemMeters.h"
#include "Engine/Mixer/MixerChannelSnapshots.h"
#include "Engine/ParameterSmoother.h"
#include "Engine/Ports/ServerControl.h"
#include "Engine/Slots/PatchSlotManager.h"
#include "Engine/Sync/MidiSyncManager.h"
#include "Engine/Threads/AudioThreadManager.h"
#include "Engine/Threads/BackgroundTaskThread.h"
#include "Engine/Threads/ThreadPool.h"
#include "Engine/Timers/SharedTimerThread.h"
#include "Engine/Voices/VoiceAllocatorList.h"
#include "Engine/Voices/VoiceNoteRecordPool.h"
#include "Object/Loading/BackgroundLoader.h"
#include "Object/Pools/DynamicObjectPoolManager.h"
#include "Object/Progress/ProgressManager.h"
#include "Object/Threads/EditTransactionQueueSet.h"
#include "Object/Undo/UndoStatusPublisher.h"
#include "SubRate/Modulation/Costs/FixedCostBudgets.h"

#include <algorithm>

namespace Corvane
{

EngineContext* EngineContextOf(ObjectTree* tree)
{
    return tree != nullptr ? tree->GetPort<EngineContext>() : nullptr;
}

EngineContext::~EngineContext()
{
    // The composition frees the owned objects first, so the root is still registered with the
    // context manager while they go.
    composition->DestroyOwnedObjects(*this);
    if (ContextManager* manager = ContextManager::GetInstance())
        manager->UnregisterContext(this);
}

bool EngineContext::IsAudioThread() const
{
    return audioThreadManager != nullptr && audioThreadManager->IsAudioThread();
}

bool EngineContext::IsAudioLive() const
{
    return engine != nullptr && engine->IsAudioLive();
}

ParameterSmoothing* EngineContext::GetParameterSmoothing() const
{
    return engine != nullptr ? engine->GetParameterSmoother() : nullptr;
}

void EngineContext::SetUndoStatusPublisher(UndoStatusPublisher* publisher)
{
    std::lock_guard lock(followedUndoManagersMutex);
    // The swap happens under the lock, so no manager is added or removed while the managers move
    // between publishers.
    UndoStatusPublisher* previous = undoStatusPublisher.exchange(publisher);
    // Reinstalling the same publisher does nothing, so no manager leaves it and joins it again.
    if (previous == publisher)
        return;
    for (UndoManagerBase* manager : followedUndoManagers)
    {
        // Each manager leaves the old publisher before it joins the new one; when either publisher
        // is null, only the other step runs.
        if (previous != nullptr)
            previous->Leave(*manager);
        if (publisher != nullptr)
            publisher->Join(*manager);
    }
}

void EngineContext::AddFollowedUndoManager(UndoManagerBase& manager)
{
    std::lock_guard lock(followedUndoManagersMutex);
    // A manager that is already followed is not added again, so it never joins a publisher twice.
    if (std::find(followedUndoManagers.begin(), followedUndoManagers.end(), &manager) !=
        followedUndoManagers.end())
        return;
    followedUndoManagers.push_back(&manager);
    // A manager added while a publisher is installed joins it now; publishers installed later pick
    // it up in SetUndoStatusPublisher.
    if (UndoStatusPublisher* publisher = undoStatusPublisher.load())
        publisher->Join(manager);
}

void EngineContext::RemoveFollowedUndoManager(UndoManagerBase& manager)
{
    std::lock_guard lock(followedUndoManagersMutex);
    const auto found = std::find(followedUndoManagers.begin(), followedUndoManagers.end(), &manager);
    // Removing a manager that is not followed does nothing, so Leave is called only for managers
    // that joined.
    if (found == followedUndoManagers.end())
        return;
    followedUndoManagers.erase(found);
    if (UndoStatusPublisher* publisher = undoStatusPublisher.load())
        publisher->Leave(manager);
}

} // namespace Corvane
