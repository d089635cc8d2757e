// Jobs of the library that work on the loaded model rather than on files alone: reloading the programs
// kept in performances, the product's sound conversions and reports. Each runs with no performance
// selected, so that none of them changes what is playing.

#include "Database/SoundLibrary/SoundLibrary.h"

#include "Database/SQLite/DatabaseErrorBoundary.h"
#include "Database/SoundLibrary/ScopedProgressItem.h"
#include "Engine/EngineContext.h"
#include "Object/EditLockIfAny.h"
#include "Object/ObjectDirectory.h"
#include "Object/Product/PerformancePoolSource.h"
#include "Object/Product/ProductBase.h"
#include "Object/ServerObject.h"
#include "Object/Threads/Thread.h"
#include "Parameter/Value.h"

#include <boost/intrusive_ptr.hpp>

namespace Corvane
{

namespace
{

constexpr const char* updateProgramItem = "Update program in performance";

/** The pool's load kind for a performance that is loaded and stored on the calling thread. */
constexpr int32_t updateLoadKind = 3;

/** The pause after unloading the current performance, so that the engine lets go of it. */
constexpr int unloadPauseMs = 100;

/** Unloads the current performance for its lifetime and selects the previous one again at its end,
    however the job ends. The selection is the server's "Current Performance"; without one nothing
    is selected or restored.
*/
class CurrentPerformanceUnloaded
{
public:
    explicit CurrentPerformanceUnloaded(EngineContext* engineContext)
        : context(engineContext)
    {
        EditLockIfAny lock(context);
        ObjectDirectory* directory = context != nullptr ? context->GetObjectDirectory() : nullptr;
        if (directory != nullptr)
            selection = directory->FindObjectByPath(ProductBase::currentPerformancePath);
        if (selection == nullptr)
            return;
        saved = selection->GetValue();
        Select(0);
    }

    ~CurrentPerformanceUnloaded() { Restore(); }

    /** Selects the previous performance again, once. */
    void Restore()
    {
        if (selection == nullptr)
            return;
        EditLockIfAny lock(context);
        selection->SetValue(saved, ServerObject::directChangeMode);
        selection.reset();
    }

private:
    void Select(int64_t rowId)
    {
        Value row;
        row.SetInt64(rowId);
        selection->SetValue(row, ServerObject::directChangeMode);
    }

    EngineContext* context;
    boost::intrusive_ptr<Object> selection;
    Value saved;

    CurrentPerformanceUnloaded(const CurrentPerformanceUnloaded&) = delete;
    CurrentPerformanceUnloaded& operator=(const CurrentPerformanceUnloaded&) = delete;
};

/** Drops the pool's reference to a performance however its update ends. */
struct PerformanceReference
{
    ~PerformanceReference() { performance->Release(); }
    PerformancePoolSource::PooledPerformance* performance;
};

} // namespace

//==============================================================================
bool SoundLibrary::UpdateProgramInPerformance(EngineContext* context, const RowIdSet& performanceRowIds,
                                              bool makeBackup,
                                              std::vector<UpdateProgramInPerformanceResult>& results)
try
{
    const DatabaseErrorBoundary boundary;
    CurrentPerformanceUnloaded unloaded(context);
    Thread::Sleep(unloadPauseMs);

    // Only performance rows are updated: a row of another kind must never be overwritten with a
    // performance, and a client's wide range must not become billions of steps.
    RowIdSet performances;
    database->GetRowIdsForDataTypes({ZelmProtocolMessage::SoundDatabase::DATA_TYPE_PERFORMANCE},
                                    performances);
    std::vector<int64_t> rows;
    performances.ForEach(
        [&](int64_t row)
        {
            if (performanceRowIds.Contains(row))
                rows.push_back(row);
        });

    ScopedProgressItem progress(
        context, CreateStepProgressItem(context, updateProgramItem, static_cast<int64_t>(rows.size())));
    PerformancePoolSource* pool = context != nullptr ? context->GetPerformancePoolSource() : nullptr;
    RowIdSet written;
    for (const int64_t row : rows)
    {
        progress.Advance(1);
        PerformancePoolSource::PooledPerformance* performance =
            pool != nullptr ? pool->GetPerformanceForRow(row, updateLoadKind) : nullptr;
        if (performance == nullptr)
            continue;
        PerformanceReference reference{performance};

        // A performance that could not be read is left as it is stored, never written over.
        performance->SetDatabaseRowId(row);
        if (!performance->CopyFromDatabase(row, ServerObject::directChangeMode))
            continue;
        const Poco::UUID uuid = performance->GetDatabaseUuid();

        int64_t backup = 0;
        if (makeBackup)
        {
            const std::string name = performance->GetNameText();
            performance->SetNameText(name + backupNameSuffix, ServerObject::directChangeMode);
            backup = performance->WriteToDatabase(0, nullptr);
            performance->SetNameText(name, ServerObject::directChangeMode);
            // Without the backup that was asked for, the stored performance stays untouched.
            if (backup == 0)
                continue;
        }

        UpdateProgramInPerformanceResult& result = results.emplace_back();
        result.performanceRowId = row;
        result.backupRowId = backup;
        performance->ReportMissingPrograms(result.oldProgramNames, result.newProgramNames);
        if (performance->WriteToDatabase(row, &uuid) != 0)
            written.AddRange(row, row + 1);
    }

    SynchronizeStorage(context);
    unloaded.Restore();
    if (!written.IsEmpty())
        BroadcastSoundsChanged(written);
    return true;
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("UpdateProgramInPerformance", error, false);
}

bool SoundLibrary::PerformSoundConversionTasks(EngineContext* context, RowIdSet& changedRowIds,
                                               int32_t conversionKind)
try
{
    const DatabaseErrorBoundary boundary;
    CurrentPerformanceUnloaded unloaded(context);
    Thread::Sleep(unloadPauseMs);

    changedRowIds.Clear();
    if (ProductBase* product = ProductBase::GetCurrentProduct())
    {
        if (conversionKind == generalConversion)
            product->PerformGeneralSoundConversion(context, changedRowIds);
        else if (conversionKind == createDerivedObjects)
            product->ProcessDerivedObjects(context, changedRowIds, false);
        else if (conversionKind == updateDerivedObjects)
            product->ProcessDerivedObjects(context, changedRowIds, true);
    }
    if (!changedRowIds.IsEmpty())
    {
        SynchronizeStorage(context);
        BroadcastSoundsChanged(changedRowIds);
    }
    return true;
}
catch (const Poco::Exception& error)
{
    return DatabaseErrorBoundary::Report("PerformSoundConversionTasks", error, false);
}

bool SoundLibrary::GenerateReport(EngineContext* context, std::string& report, int32_t reportType)
{
    CurrentPerformanceUnloaded unloaded(context);
    Thread::Sleep(unloadPauseMs);

    ProductBase* product = ProductBase::GetCurrentProduct();
    report = product != nullptr ? product->GenerateReport(context, reportType) : std::string();
    return true;
}

} // namespace Corvane
