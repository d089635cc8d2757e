/*
 * Creates performances for the engine root and hands them out per database row, each with a pool
 * reference. When a performance that stays loaded is released, its unsaved edits are reverted. The
 * anonymous PooledEntry wraps a handed-out performance for the sound library's jobs: it forwards
 * each call to the performance and gives the pool reference back in Release. RevertUnsavedEdits
 * takes the edit lock and the pool mutex, and does nothing while the engine shuts down. The
 * constructor registers the pool as the context's PerformancePoolSource, and the destructor
 * unregisters it only while it is still the registered one.
 */
#include "Bank/Performance/PerformancePool.h"

#include "Engine/Engine.h"
#include "Engine/EngineContext.h"
#include "Object/Product/ProductBase.h"

namespace Corvane
{

namespace
{

/** A pooled performance as the sound library's jobs use it; it holds the pool reference that its
    Release gives back, and goes with it.
*/
class PooledEntry : public PerformancePoolSource::PooledPerformance
{
public:
    // The wrapper owns the pool reference that GetPerformanceForRow received for this performance.
    explicit PooledEntry(Performance& pooled)
        : performance(pooled)
    {
    }

    void SetDatabaseRowId(int64_t rowId) override { performance.SetDatabaseRowId(rowId); }

    bool CopyFromDatabase(int64_t rowId, ChangeMode changeMode) override
    {
        return performance.CopyFromDatabase(rowId, changeMode);
    }

    Poco::UUID GetDatabaseUuid() override { return performance.GetDatabaseUuid(); }

    std::string GetNameText() override { return performance.GetNameParameter().GetValue().ToText(); }

    void SetNameText(const std::string& name, ChangeMode changeMode) override
    {
        performance.GetNameParameter().SetValue(Value(name), changeMode);
    }

    int64_t WriteToDatabase(int64_t rowId, const Poco::UUID* uuid) override
    {
        return performance.WriteToDatabase(rowId, uuid);
    }

    void ReportMissingPrograms(std::vector<std::string>& oldNames,
                               std::vector<std::string>& newNames) override
    {
        performance.ReloadProgramsFromDatabase(&oldNames, &newNames);
    }

    // Gives the pool reference back without unloading, then deletes the wrapper, so the caller
    // must not touch it after Release.
    void Release() override
    {
        performance.PoolObject::Release(false);
        delete this;
    }

private:
    Performance& performance;
};

// True when the context no longer runs or its engine reports shutdown; a null context counts as
// running, so the revert goes ahead.
bool IsShuttingDown(EngineContext* context)
{
    if (context == nullptr)
        return false;
    const Engine* engine = context->GetEngine();
    return !context->IsRunning() || (engine != nullptr && engine->IsShuttingDown());
}

} // namespace

//==============================================================================
PerformancePool::PerformancePool(EngineContext* engineContext)
    : DynamicObjectPoolListeningToSoundLibrary("Performances", engineContext)
{
    // Without a current product the pool keeps its default cap.
    if (const ProductBase* product = ProductBase::GetCurrentProduct())
        SetMaxObjects(product->GetMaxPooledPerformances());
    if (engineContext != nullptr)
        engineContext->SetPerformancePoolSource(this);
}

PerformancePool::~PerformancePool()
{
    // Only clears the source while it still points here, so a pool registered later stays in
    // place.
    if (EngineContext* engineContext = EngineContextOf(GetObjectTree()))
        if (engineContext->GetPerformancePoolSource() == this)
            engineContext->SetPerformancePoolSource(nullptr);
}

PoolObject* PerformancePool::CreateObject()
{
    return new Performance(EngineContextOf(GetObjectTree()), GetNewObjectName());
}

bool PerformancePool::ReleaseObject(PoolObject* object, bool unload)
{
    EditLockIfAny editLock(GetObjectTree());
    std::lock_guard guard(GetMutex());
    // A true result from the base release ends here; only a performance the base release keeps
    // goes on to the revert.
    if (DynamicObjectPoolListeningToSoundLibrary::ReleaseObject(object, unload))
        return true;
    if (auto* performance = dynamic_cast<Performance*>(object))
        RevertUnsavedEdits(*performance);
    return false;
}

void PerformancePool::RevertUnsavedEdits(Performance& performance)
{
    EngineContext* engineContext = EngineContextOf(GetObjectTree());
    EditLockIfAny editLock(engineContext);
    std::lock_guard guard(GetMutex());
    if (IsShuttingDown(engineContext))
        return;

    // A performance that is not the pool's object for its own row is a copy standing in for that
    // row.
    const int64_t row = performance.GetDatabaseRow();
    if (FindObjectForRow(row) != &performance)
    {
        // Rows up to 0 stand for none: the pool would make a default performance for them.
        if (row <= 0)
            return;
        // Gets the pool's own performance of the row with one reference added, loading it through
        // the queue if needed.
        PoolObject* own = GetObjectForRow(row, BackgroundLoader::queueLoad, nullptr);
        if (own == nullptr)
            return;
        if (auto* typed = dynamic_cast<Performance*>(own))
            typed->SetDatabaseRowId(row);
        ReplaceKeptObject(&performance, own); // may delete the copy
        // Gives back the reference GetObjectForRow added for this call.
        own->Release(false);
        return;
    }

    // An unloaded or unmodified performance already matches its row, so there is nothing to
    // revert.
    if (performance.GetLoadStatus() != PoolObject::Loaded || !performance.IsModified())
        return;
    // Nobody keeps the edits: the next user gets what the row holds.
    if (UndoManagerBase* undo = performance.GetUndoManager())
        undo->ClearUndoHistory();
    ReloadObject(&performance);
}

Performance* PerformancePool::GetPerformance(int64_t row, int32_t loadType)
{
    PoolObject* object = GetObjectForRow(row, loadType, nullptr);
    auto* performance = dynamic_cast<Performance*>(object);
    // An object of another type is given back at once, so the caller only ever receives a
    // Performance or null and never a stray reference.
    if (performance == nullptr && object != nullptr)
        object->Release(false);
    return performance;
}

PerformancePoolSource::PooledPerformance* PerformancePool::GetPerformanceForRow(int64_t rowId,
                                                                                int32_t loadKind)
{
    Performance* performance = GetPerformance(rowId, loadKind);
    // No performance gives no wrapper; otherwise the wrapper takes over the reference
    // GetPerformance added.
    return performance != nullptr ? new PooledEntry(*performance) : nullptr;
}

} // namespace Corvane
