/*
 * Implements the selection of the performance that plays. A change of "Select" restarts a 50 ms
 * timer; the timer callback posts RunLoad to the background task queue, or runs it directly when
 * there is none. RunLoad fetches the row's performance from the pool and installs it as the child
 * "Object". The selection shares three pieces of state: held, the shown performance with its one
 * pool reference; lastRequested, the row whose change already started a wait; and the alive flag,
 * which queued tasks keep. RunLoad checks that flag under the edit lock both before fetching and
 * before installing, because the program reload between the two runs without the lock. SelectNow
 * and LoadSelected skip the timer.
 */
#include "Bank/Performance/PerformanceSelect.h"

#include "Bank/ModelServices.h"
#include "Bank/Performance/Performance.h"
#include "Bank/Performance/PerformancePool.h"
#include "Bank/Performance/ZqjTransitions.h"
#include "Database/Selector/DatabaseSelectorParameterDescriptor.h"
#include "Database/SoundDatabase.pb.h"
#include "Engine/EngineContext.h"
#include "Engine/Threads/BackgroundTaskQueue.h"
#include "Object/EditLockIfAny.h"
#include "Object/Loading/BackgroundLoader.h"
#include "Object/Product/SynthRunningPublisher.h"
#include "Object/Product/SystemPreferencesSource.h"

#include <utility>

namespace Corvane
{

namespace
{

// Wraps a row as an Int64 Value, the type "Select" holds.
Value RowValue(int64_t row)
{
    Value value;
    value.SetInt64(row);
    return value;
}

// Progress value written on install to show the performance as fully loaded.
constexpr int32_t loadedProgress = 100;

} // namespace

PerformanceSelect::PerformanceSelect(EngineContext* engineContext, const char* name)
    : ServerObject(name)
    , context(engineContext)
{
    // "Select" starts at noRow, so nothing is loaded until the first choice.
    AddParameter(select, "Select",
                 DatabaseSelectorParameterDescriptor::GetForDataType(
                     ZelmProtocolMessage::SoundDatabase::DATA_TYPE_PERFORMANCE),
                 RowValue(noRow));
}

PerformanceSelect::~PerformanceSelect()
{
    StopTimer(context, true);
    EditLockIfAny editLock(context);
    *alive = false;
    if (held != nullptr)
    {
        held->RemoveListener(this);
        RemoveChildren(IndexOfChild(held), 1, false);
        // held is cleared before its reference is given back.
        std::exchange(held, nullptr)->PoolObject::Release(false);
    }
}

//==============================================================================
ParameterDescriptor* PerformanceSelect::GetParameterDescriptor()
{
    return select.GetParameterDescriptor();
}

Value PerformanceSelect::GetValue()
{
    return select.GetValue();
}

void PerformanceSelect::SetValue(const Value& value, ChangeMode changeMode)
{
    select.SetValue(value, changeMode);
}

void PerformanceSelect::ChildValueChanged(Object* child, ChangeMode changeMode)
{
    if (child == &select)
    {
        const int64_t row = select.GetValue().ToInt64();
        // Only a row that differs from the last requested one restarts the wait: setting row 12
        // twice starts a single 50 ms wait.
        if (lastRequested.exchange(row) != row)
            StartTimer(context, quietMilliseconds);
    }
    ServerObject::ChildValueChanged(child, changeMode);
}

void PerformanceSelect::TimerCallback()
{
    // Stopping the timer here makes each quiet period trigger one load.
    StopTimer(context, true);
    BackgroundTaskQueue* queue = context != nullptr ? context->GetBackgroundTaskQueue() : nullptr;
    if (queue == nullptr)
    {
        // With no queue, the load runs on the timer's thread.
        RunLoad(context, this, alive);
        return;
    }
    // The task holds the flag, not the selection: the selection may be gone when the task runs.
    queue->Post([root = context, owner = this, flag = alive] { RunLoad(root, owner, flag); });
}

void PerformanceSelect::RunLoad(EngineContext* context, PerformanceSelect* owner, const AliveFlag& alive)
{
    Performance* performance = nullptr;
    bool reloadPrograms = false;
    {
        EditLockIfAny editLock(context);
        if (!*alive)
            return;
        // Reads "Select" when the task runs, not when it was posted, so the latest choice is the
        // one loaded.
        performance = owner->Fetch(owner->select.GetValue().ToInt64());
        SystemPreferencesSource* preferences =
            context != nullptr ? context->GetSystemPreferencesSource() : nullptr;
        reloadPrograms = preferences != nullptr && preferences->AlwaysLoadsOriginalProgram();
    }

    // Outside the lock: the programs come from disk. The pool reference keeps the performance.
    if (performance != nullptr && reloadPrograms)
        performance->ReloadProgramsFromDatabase(nullptr, nullptr);

    EditLockIfAny editLock(context);
    if (!*alive)
    {
        // The selection is gone: the reference that Fetch added is given back instead of
        // installed.
        if (performance != nullptr)
            performance->PoolObject::Release(false);
        return;
    }
    // Install takes over the reference from Fetch.
    owner->Install(performance);
    owner->MarkFirstSelection();
}

void PerformanceSelect::LoadSelected()
{
    RunLoad(context, this, alive);
}

void PerformanceSelect::SelectNow(int64_t row)
{
    EditLockIfAny editLock(context);
    // Set as the last request first, so that the change starts no delayed load of its own.
    Value value = RowValue(row);
    // Clipping before storing keeps lastRequested equal to what the parameter ends up holding.
    select.GetParameterDescriptor()->ClipValue(value);
    lastRequested.store(value.ToInt64());
    select.SetValue(value, directChangeMode);
    // Loads synchronously on the caller's thread, still under the edit lock.
    Install(Fetch(select.GetValue().ToInt64()));
    MarkFirstSelection();
}

//==============================================================================
Performance* PerformanceSelect::Fetch(int64_t row)
{
    PerformancePool* pool = PerformancePoolOf(context);
    // Rows up to 0 stand for none; the pool would make them a default performance.
    if (pool == nullptr || row <= 0)
        return nullptr;
    // A synchronous load means the status checked next is final.
    Performance* performance = pool->GetPerformance(row, BackgroundLoader::synchronousLoad);
    if (performance == nullptr)
        return nullptr;
    // Release(true) also unloads, so a failed row is not kept.
    if (performance->GetLoadStatus() != PoolObject::Loaded)
    {
        // A row that does not load leaves nothing behind in the pool.
        performance->PoolObject::Release(true);
        return nullptr;
    }
    performance->SetDatabaseRowId(row);
    return performance;
}

void PerformanceSelect::Install(Performance* performance)
{
    EditLockIfAny editLock(context);
    // The same performance again: the extra reference is dropped, and the one held stays.
    if (performance != nullptr && performance == held)
    {
        performance->PoolObject::Release(false);
        return;
    }

    Performance* old = held;
    // The old child's index lets the new performance take its place in the child list.
    const int32_t index = old != nullptr ? IndexOfChild(old) : -1;
    if (old != nullptr)
        old->RemoveListener(this);

    ZqjTransitions* transitions = ZqjTransitionsOf(context);
    if (performance != nullptr)
    {
        performance->SetName("Object");
        if (index >= 0)
            ReplaceChild(index, performance, false);
        else
            AddChild(performance);
        performance->StopWatchingAll();
        performance->GetProgressItem().SetValue(Value(loadedProgress), directChangeMode);
        // The transition manager receives the new performance before the selection starts
        // listening to it.
        if (transitions != nullptr)
            transitions->SetNextPerformance(performance);
        performance->AddListener(this);
    }
    else if (index >= 0)
    {
        RemoveChildren(index, 1, false);
        // The engine must not play on what is no longer selected.
        if (transitions != nullptr)
            transitions->SetNextPerformance(nullptr);
    }

    held = performance;
    // The old performance is released only after it has been replaced or removed as a child.
    if (old != nullptr)
        old->PoolObject::Release(false);
}

void PerformanceSelect::ObjectDatabaseIdChanged(Object* object, bool)
{
    if (object != held || held == nullptr)
        return;
    // Setting lastRequested first means the following SetValue starts no new load.
    Value value = RowValue(held->GetDatabaseRowId());
    select.GetParameterDescriptor()->ClipValue(value);
    lastRequested.store(value.ToInt64());
    select.SetValue(value, directChangeMode);
}

void PerformanceSelect::ObjectDeleted(Object* object)
{
    if (object == held && held != nullptr)
    {
        // Detaches the performance without giving back its reference.
        RemoveChildren(IndexOfChild(held), 1, false);
        held = nullptr;
    }
}

void PerformanceSelect::MarkFirstSelection()
{
    // exchange returns the earlier value, so only the first call, even among concurrent ones,
    // reaches the publisher.
    if (firstSelectionDone.exchange(true))
        return;
    if (SynthRunningPublisher* server = context != nullptr ? context->GetSynthRunningPublisher() : nullptr)
        server->SetSynthRunning();
}

} // namespace Corvane
