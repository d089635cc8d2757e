/*
 * Tests the sound library's model jobs: updating the programs inside stored performances, running
 * sound conversion kinds through the current product's hooks, and generating reports. The fixture
 * wires together several pieces: a library from a root, an engine context with a performance pool
 * of its own, a directory whose "Current Performance" selection records each value it is set to, a
 * recording progress source and a listener. Each test runs a job and then checks what it left
 * behind: rows, stored files, pool references, selection changes, listener events and progress
 * events. The shared expectation is that a job that reaches the selection sets it to 0 and then
 * back to the row it held, both as direct changes, whatever else it does.
 */
#include "Database/SoundLibrary/SoundLibrary.h"

#include "API/Server/Server.h"
#include "Bank/ModelServices.h"
#include "Bank/Performance/Performance.h"
#include "Bank/Performance/PerformancePool.h"
#include "Engine/EngineContext.h"
#include "ModelTesting.h"
#include "Object/Loading/BackgroundLoader.h"
#include "Object/ObjectDirectory.h"
#include "Object/Product/ProductBase.h"
#include "PerformanceTesting.h"
#include "SoundLibraryTesting.h"
#include "TestObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <utility>

using namespace SoundLibraryTesting;
using PerformanceTesting::InstrumentProgram;
using PerformanceTesting::StoreProgram;
using Result = SoundLibraryBase::UpdateProgramInPerformanceResult;

namespace
{

using SoundLibraryTesting::performanceType;
// The row the selection holds before every job; the jobs are expected to put it back after
// unloading it.
constexpr int64_t selectedRow = 42;

/** The server's "Current Performance": writes down every value it is given and what the job was
    doing at the time.
*/
class RecordingSelection : public ObjectTesting::TestObject
{
public:
    using TestObject::TestObject;

    // Records each value as its integer followed by " direct" or " other", then passes it on, so a
    // test can compare the whole sequence of selection changes with a list such as {"0 direct",
    // "42 direct"}.
    void SetValue(const Value& newValue, ChangeMode changeMode) override
    {
        changes.push_back(std::to_string(newValue.ToInt64()) +
                          (changeMode == ServerObject::directChangeMode ? " direct" : " other"));
        TestObject::SetValue(newValue, changeMode);
    }

    // Reads the current value, so a test can check the job left selectedRow in place.
    int64_t Selected() { return GetValue().ToInt64(); }

    // Every SetValue in call order; tests that run several jobs clear it between them.
    std::vector<std::string> changes;
};

/** The directory of a test, with the selection holding a performance before each job. */
class SelectionDirectory : public ModelTesting::SelectionDirectory<RecordingSelection>
{
public:
    // Seeds the selection through StoreValue rather than the recording SetValue, so changes starts
    // empty and only holds what a job does.
    SelectionDirectory()
    {
        Value row;
        row.SetInt64(selectedRow);
        selectionObject.StoreValue(row);
    }
};

// A product whose conversion hooks log which one ran and hand back rowsToReport as the changed
// rows, and whose report names the type it was asked for; the tests expect the library's jobs to
// reach it while it exists.
class ConvertingProduct : public ModelTesting::TestProduct
{
public:
    void PerformGeneralSoundConversion(ObjectTree*, SparseSet<int64_t>& changed) override
    {
        calls.push_back("general");
        // Replaces the caller's set outright, so the job sees exactly rowsToReport as changed
        // whatever it passed in.
        changed = rowsToReport;
    }
    void ProcessDerivedObjects(ObjectTree*, SparseSet<int64_t>& changed, bool updateExisting) override
    {
        // Kind 1 is expected to arrive here with updateExisting false and kind 2 with it true.
        calls.push_back(updateExisting ? "update derived" : "create derived");
        changed = rowsToReport;
    }
    std::string GenerateReport(ObjectTree*, int32_t reportType) override
    {
        return "report " + std::to_string(reportType);
    }

    std::vector<std::string> calls;
    RowIdSet rowsToReport;
};

class SoundLibraryModelJobsTest : public ::testing::Test
{
protected:
    // Installs the directory and progress source before any test runs a job; TearDown removes them
    // in reverse order, so the library and context hold no pointers to members that are about to
    // be destroyed.
    void SetUp() override
    {
        library = &root.Initialized();
        library->AddListener(&listener);
        context->SetObjectDirectory(&directory);
        library->SetProgressItemSource(&progress);
    }

    void TearDown() override
    {
        library->SetProgressItemSource(nullptr);
        context->SetObjectDirectory(nullptr);
        library->RemoveListener(&listener);
    }

    /** A performance stored under the UUID numbered n, after the function has filled it; its row. */
    int64_t AddPerformance(const std::string& name, int n, const std::function<void(Performance&)>& fill = {})
    {
        // Built in the test context so it writes to the library that context reaches; the optional
        // fill runs after naming and before the write.
        Performance performance(context.get());
        performance.GetNameParameter().SetValue(Value(name), ServerObject::directChangeMode);
        if (fill)
            fill(performance);
        const Poco::UUID uuid = UserUuid(n);
        // The UUID numbered n is written with the record, so a test can later match the row's UUID
        // against UserUuid(n); a row of 0 or less means the write failed, and the name in the
        // message tells which one.
        const int64_t row = performance.WriteToDatabase(0, &uuid);
        EXPECT_GT(row, 0) << name;
        return row;
    }

    std::string NameOfRow(int64_t row)
    {
        Record record;
        // A missing row reads as "(no row)", so a failed lookup fails the name comparison visibly
        // instead of matching an empty name.
        return library->ReadRecordByRowId(row, record) ? record.info().name() : "(no row)";
    }

    /** The references held to the pool's entries: the jobs give back every one they took. */
    int32_t References()
    {
        // Walks every row id from 1 to the last one and sums the reference counts of the pool
        // entries found; rows the pool never loaded add nothing, so 0 means every reference a job
        // took was given back.
        int32_t total = 0;
        for (int64_t row = 1; row <= library->GetDatabase()->GetLastRowId(); ++row)
            if (PoolObject* object = pool.FindObjectForRow(row))
                total += object->GetPoolReferenceCount();
        return total;
    }

    std::vector<Result> Update(const RowIdSet& rows, bool makeBackup)
    {
        std::vector<Result> results;
        // The update runs while the context's edit lock is held; the lock is released when this
        // function returns.
        EngineContext::EditLock lock(*context);
        EXPECT_TRUE(library->UpdateProgramInPerformance(context.get(), rows, makeBackup, results));
        return results;
    }

    LibraryRoot root;
    SoundLibrary* library = nullptr;
    // Declared before pool, so the pool is constructed from a live context and destroyed before
    // it.
    std::unique_ptr<EngineContext> context = ModelTesting::MakeEngineContext();
    // Building the pool on this context makes it the context's pool source, as
    // TheRootsPerformancePoolServesTheJobs checks.
    PerformancePool pool{context.get()};
    SelectionDirectory directory;
    // A reference into directory, valid because directory is declared and built first.
    RecordingSelection& selection = directory.selectionObject;
    RecordingProgress progress{context.get()};
    RecordingListener listener;
};

// The two selection changes every job that reaches the selection is expected to make: to 0, then
// back to selectedRow, both direct.
const std::vector<std::string> selectionUnloadedAndRestored = {"0 direct", "42 direct"};

/** The server's "Current Performance" as a child of the real server: records its changes. */
class RecordingServerSelection : public ServerObject
{
public:
    // Placed at the product's current performance path so a server's directory can find it; it
    // keeps the value itself, and SetValue only records and replaces it.
    RecordingServerSelection()
        : ServerObject(ProductBase::currentPerformancePath)
    {
        value.SetInt64(selectedRow);
    }

    Value GetValue() override { return value; }
    void SetValue(const Value& newValue, ChangeMode changeMode) override
    {
        changes.push_back(std::to_string(newValue.ToInt64()) +
                          (changeMode == ServerObject::directChangeMode ? " direct" : " other"));
        value = newValue;
    }

    Value value;
    std::vector<std::string> changes;
};

TEST_F(SoundLibraryModelJobsTest, TheRootsPerformancePoolServesTheJobs)
{
    // A fresh context comes with a pool of its own that serves as its source; the fixture's
    // context has had that source replaced by the test's pool.
    auto stock = ModelTesting::MakeEngineContext();
    ASSERT_NE(PerformancePoolOf(stock.get()), nullptr);
    EXPECT_EQ(stock->GetPerformancePoolSource(), PerformancePoolOf(stock.get()));
    EXPECT_EQ(context->GetPerformancePoolSource(), &pool) << "the test's pool took over";
}

TEST_F(SoundLibraryModelJobsTest, BackupRowKeepsTheLoadedPerformanceAndTheOwnRowKeepsItsName)
{
    const int64_t live = AddPerformance("Live", 1);
    const int64_t other = AddPerformance("Other", 2);
    listener.Clear();

    // The end of a RowIdSet is exclusive, so (live, live + 1) holds only live and leaves "Other"
    // out of the job.
    const auto results = Update(RowIdSet(live, live + 1), true);

    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].performanceRowId, live);
    ASSERT_NE(results[0].backupRowId, 0);
    EXPECT_NE(results[0].backupRowId, live);
    EXPECT_NE(results[0].backupRowId, other);
    // The backup is a separate row named with "_bak" after the performance's own name, while the
    // performance's row keeps its name and UUID.
    EXPECT_EQ(NameOfRow(results[0].backupRowId), "Live_bak");
    EXPECT_EQ(NameOfRow(live), "Live");
    EXPECT_EQ(NameOfRow(other), "Other");

    // Its own row keeps its UUID; the backup has a new one.
    Record own;
    ASSERT_TRUE(library->ReadRecordByRowId(live, own));
    EXPECT_EQ(own.info().uuid(), MakeRecord(UserUuid(1), "", 0).info().uuid());
    Record backup;
    ASSERT_TRUE(library->ReadRecordByRowId(results[0].backupRowId, backup));
    EXPECT_NE(backup.info().uuid(), own.info().uuid());

    // The stored files read back as performances of those names.
    for (const auto& [row, name] : {std::pair{live, "Live"}, std::pair{results[0].backupRowId, "Live_bak"}})
    {
        Performance reread(context.get());
        EXPECT_TRUE(reread.CopyFromDatabase(row, ServerObject::directChangeMode)) << name;
        EXPECT_EQ(reread.GetNameParameter().GetValue().ToText(), name);
    }

    // The job releases every reference it took, yet the pool still holds the loaded performance
    // under its row.
    EXPECT_EQ(References(), 0) << "the pool's references are dropped";
    ASSERT_NE(pool.FindObjectForRow(live), nullptr);
    EXPECT_EQ(pool.FindObjectForRow(live)->GetDatabaseRow(), live) << "the pool keeps it under its row";
    EXPECT_EQ(selection.changes, selectionUnloadedAndRestored);
    // Each write announces itself, and the job announces the rows it stored once more at its end.
    const std::string backupAdded = "added " + std::to_string(results[0].backupRowId);
    const std::string liveChanged = "changed " + std::to_string(live);
    // One write is announced for the backup and one for the live row, and the live row is
    // announced again at the job's end, so the same row appears twice.
    EXPECT_EQ(listener.Events(), (std::vector<std::string>{backupAdded, liveChanged, liveChanged}));
    // The outer item counts one performance and advances once, a finalising item of one step is
    // set to 1, and then the inner item is deleted before the outer one.
    EXPECT_EQ(progress.events,
              (std::vector<std::string>{
                  "Update program in performance of 1", "Update program in performance +1", "Finalizing of 1",
                  "Finalizing =1", "Finalizing deleted", "Update program in performance deleted"}));
    EXPECT_TRUE(progress.unlocked.empty());
}

TEST_F(SoundLibraryModelJobsTest, ProgramNamesBeforeAndAfterAreReportedPerPerformance)
{
    // The rows the performances will refer to; "Piano v2" is the name the database holds when the
    // job reloads.
    const int64_t piano = StoreProgram(context.get(), "Piano v2");
    const int64_t strings = StoreProgram(context.get(), "Strings");
    ASSERT_GT(piano, 0);
    ASSERT_GT(strings, 0);

    // "First" plays the piano as it was before its row changed, and a program that was never stored.
    const int64_t first =
        AddPerformance("First", 1,
                       [&](Performance& performance)
                       {
                           Program& copy = InstrumentProgram(performance, 0);
                           // Loaded from the piano row and then renamed, so the performance stores
                           // "Piano" while the row still says "Piano v2": the old and new names
                           // differ.
                           EXPECT_TRUE(copy.CopyFromDatabase(piano, ServerObject::directChangeMode));
                           PerformanceTesting::Rename(copy, "Piano");
                           // Renamed but never loaded from a row, so the job finds no row for it
                           // and reports it as missing with the null UUID.
                           PerformanceTesting::Rename(InstrumentProgram(performance, 1), "Gone");
                       });
    const int64_t second = AddPerformance(
        "Second", 2,
        [&](Performance& performance)
        {
            EXPECT_TRUE(
                InstrumentProgram(performance, 0).CopyFromDatabase(strings, ServerObject::directChangeMode));
        });
    // Counted after both performances are stored, so an unchanged count shows no backup row was
    // added when makeBackup is false.
    const size_t rowsBefore = library->GetDatabase()->CountRows();

    RowIdSet rows;
    // Covers first through second, since the end is exclusive.
    rows.AddRange(first, second + 1);
    const auto results = Update(rows, false);

    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].performanceRowId, first);
    EXPECT_EQ(results[0].backupRowId, 0) << "no backup asked for";
    EXPECT_EQ(results[0].oldProgramNames, (std::vector<std::string>{"Piano", "Gone"}));
    EXPECT_EQ(results[0].newProgramNames,
              (std::vector<std::string>{
                  "Piano v2", "(!!! missing in database !!! UUID: " + Poco::UUID::null().toString() + ")"}));
    EXPECT_EQ(results[1].performanceRowId, second);
    EXPECT_EQ(results[1].oldProgramNames, (std::vector<std::string>{"Strings"}));
    EXPECT_EQ(results[1].newProgramNames, (std::vector<std::string>{"Strings"}));
    EXPECT_EQ(library->GetDatabase()->CountRows(), rowsBefore) << "no backup rows";
    EXPECT_EQ(References(), 0);

    // The job stored the performance with its reloaded program.
    Performance reread(context.get());
    ASSERT_TRUE(reread.CopyFromDatabase(first, ServerObject::directChangeMode));
    // The reloaded program replaced the renamed copy in the stored file, while the program with no
    // row kept the name it was stored with.
    EXPECT_EQ(PerformanceTesting::NameOf(InstrumentProgram(reread, 0)), "Piano v2");
    EXPECT_EQ(PerformanceTesting::NameOf(InstrumentProgram(reread, 1)), "Gone");
}

TEST_F(SoundLibraryModelJobsTest, RowsThatCannotBeLoadedAreLeftAsStored)
{
    // A performance row whose stored file is missing.
    const int64_t unreadable =
        library->GetDatabase()->InsertOrReplaceRecord(MakeRecord(UserUuid(2), "Unreadable", performanceType));
    const int64_t fine = AddPerformance("Fine", 4);
    // A row of a type other than performance inside the same range.
    const int64_t program =
        library->GetDatabase()->InsertOrReplaceRecord(MakeRecord(UserUuid(5), "Program", 4));
    listener.Clear();

    // A client's range that reaches far beyond the table, over a row of another kind.
    RowIdSet rows;
    rows.AddRange(1, SoundLibraryBase::noRowId);
    const auto results = Update(rows, true);

    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].performanceRowId, fine);
    // The readable performance is still updated and backed up although an earlier row in the range
    // failed to load.
    EXPECT_EQ(NameOfRow(results[0].backupRowId), "Fine_bak");
    EXPECT_EQ(NameOfRow(unreadable), "Unreadable");
    Record stillThere;
    EXPECT_TRUE(library->ReadRecordByRowId(unreadable, stillThere));
    // The failed row keeps its record, and no file appears for its UUID.
    EXPECT_FALSE(std::filesystem::exists(library->GetObjectFilePath(UserUuid(2))))
        << "nothing was written for the row that could not be read";
    EXPECT_EQ(NameOfRow(program), "Program");
    EXPECT_EQ(pool.FindObjectForRow(program), nullptr) << "only performance rows are loaded";
    // Every performance row advances the progress once, also those that were not stored.
    EXPECT_EQ(std::count(progress.events.begin(), progress.events.end(), "Update program in performance +1"),
              2);
    // Counts two performance rows in the range, the readable one and the unreadable one, and not
    // the row of another type.
    EXPECT_EQ(progress.events.front(), "Update program in performance of 2");
    EXPECT_EQ(References(), 0);
    const std::string fineChanged = "changed " + std::to_string(fine);
    EXPECT_EQ(listener.Events(), (std::vector<std::string>{"added " + std::to_string(results[0].backupRowId),
                                                           fineChanged, fineChanged}));
    EXPECT_EQ(selection.changes, selectionUnloadedAndRestored);
}

TEST_F(SoundLibraryModelJobsTest, NothingToDoStillRestoresTheSelectionAndSendsNothing)
{
    listener.Clear();
    // An empty set produces no results and no announcements, yet the selection is still unloaded
    // and restored.
    EXPECT_TRUE(Update(RowIdSet(), true).empty());
    EXPECT_EQ(selection.changes, selectionUnloadedAndRestored);
    EXPECT_EQ(selection.Selected(), selectedRow);
    EXPECT_TRUE(listener.Events().empty());

    // Without a pool installed the rows are passed over.
    const int64_t row = AddPerformance("Live", 1);
    // With no pool source the update has nowhere to load performances, so it returns no results
    // and writes nothing.
    context->SetPerformancePoolSource(nullptr);
    listener.Clear();
    EXPECT_TRUE(Update(RowIdSet(row, row + 1), false).empty());
    EXPECT_TRUE(listener.Events().empty());
    // Puts the fixture's pool back as the source.
    context->SetPerformancePoolSource(&pool);
}

//==============================================================================
TEST_F(SoundLibraryModelJobsTest, DefaultProductHooksChangeNothingAndReportNothing)
{
    // The base test product does not override the hooks; its defaults are under test here.
    ModelTesting::TestProduct product;
    listener.Clear();
    // Kinds 0 to 2 are the ones that reach a hook in the next test; 7 and -1 fall outside them,
    // and every kind is expected to behave the same here.
    for (int32_t kind : {0, 1, 2, 7, -1})
    {
        selection.changes.clear();
        progress.events.clear();
        // Starts non-empty to show that the job clears the caller's set when nothing changed.
        RowIdSet changed(5, 9);
        EXPECT_TRUE(library->PerformSoundConversionTasks(context.get(), changed, kind));
        EXPECT_TRUE(changed.IsEmpty()) << kind;
        EXPECT_EQ(selection.changes, selectionUnloadedAndRestored) << kind;
        // No changed rows means no finalising step, so the progress source sees no events at all.
        EXPECT_TRUE(progress.events.empty()) << "no finalising without changes, kind " << kind;
    }
    // Starts non-empty to show that the default report overwrites it with an empty string.
    std::string report = "stale";
    selection.changes.clear();
    EXPECT_TRUE(library->GenerateReport(context.get(), report, 3));
    EXPECT_EQ(report, "");
    EXPECT_EQ(selection.changes, selectionUnloadedAndRestored);
    EXPECT_TRUE(listener.Events().empty());
    EXPECT_TRUE(progress.unlocked.empty());
}

TEST_F(SoundLibraryModelJobsTest, ConversionKindsReachTheirHookAndChangedRowsAreAnnounced)
{
    ConvertingProduct product;
    // Rows 3 and 4; every kind that reaches a hook reports these and is expected to announce them
    // in a single change event.
    product.rowsToReport.AddRange(3, 5);
    struct Case
    {
        int32_t kind;
        const char* call;
    };
    for (const Case& c : {Case{0, "general"}, Case{1, "create derived"}, Case{2, "update derived"}})
    {
        product.calls.clear();
        listener.Clear();
        progress.events.clear();
        RowIdSet changed;
        EXPECT_TRUE(library->PerformSoundConversionTasks(context.get(), changed, c.kind));
        EXPECT_EQ(product.calls, std::vector<std::string>{c.call});
        EXPECT_EQ(Ids(changed), "3,4");
        EXPECT_EQ(listener.Events(), std::vector<std::string>{"changed 3,4"});
        // A finalising progress item follows when rows changed, unlike with the default product.
        EXPECT_EQ(progress.events.front(), "Finalizing of 1");
    }
    product.calls.clear();
    RowIdSet changed;
    // Kind 3 reaches no hook, and the job still succeeds.
    EXPECT_TRUE(library->PerformSoundConversionTasks(context.get(), changed, 3));
    EXPECT_TRUE(product.calls.empty()) << "an unknown kind runs nothing";

    std::string report;
    EXPECT_TRUE(library->GenerateReport(context.get(), report, 7));
    EXPECT_EQ(report, "report 7");
    EXPECT_EQ(selection.Selected(), selectedRow);
}

TEST_F(SoundLibraryModelJobsTest, JobsWithoutProductOrSelectionStillSucceed)
{
    // No product is constructed in this test, so the jobs run with none.
    ASSERT_EQ(ProductBase::GetCurrentProduct(), nullptr);
    RowIdSet changed(1, 2);
    EXPECT_TRUE(library->PerformSoundConversionTasks(context.get(), changed, 0));
    // Without a product the changed set is emptied just as with the default hooks.
    EXPECT_TRUE(changed.IsEmpty());
    std::string report = "stale";
    EXPECT_TRUE(library->GenerateReport(context.get(), report, 0));
    EXPECT_EQ(report, "");

    // With no directory in the context, the jobs have no selection to unload, so selection.changes
    // stays empty.
    context->SetObjectDirectory(nullptr);
    selection.changes.clear();
    // A null context is accepted for a report.
    EXPECT_TRUE(library->GenerateReport(nullptr, report, 0));
    EXPECT_TRUE(Update(RowIdSet(), false).empty());
    EXPECT_TRUE(selection.changes.empty());
}

TEST_F(SoundLibraryModelJobsTest, TheRealServerFindsTheCurrentPerformanceThatAJobUnloadsAndRestores)
{
    RecordingServerSelection current;
    // Building a server on the context installs the server's own directory in place of the test's.
    Server server(context.get(), "");
    ASSERT_EQ(context->GetObjectDirectory(), &server.GetObjectDirectory()) << "it took the test's place";
    // The server finds the selection as its child at the product's current performance path.
    server.AddChild(&current);
    const int64_t live = AddPerformance("Live", 1);

    const auto results = Update(RowIdSet(live, live + 1), false);
    // Detached right after the job, so the server no longer lists the stack object before the
    // checks run.
    server.DetachChildren(0, server.GetNumChildren(), false);

    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].performanceRowId, live);
    EXPECT_EQ(current.changes, selectionUnloadedAndRestored);
    EXPECT_EQ(current.GetValue().ToInt64(), selectedRow);
    // The job used the server's directory, not the fixture's.
    EXPECT_TRUE(selection.changes.empty()) << "the test's directory was not asked";
    EXPECT_EQ(References(), 0);
}

} // namespace
