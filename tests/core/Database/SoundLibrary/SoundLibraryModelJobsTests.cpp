#include "Database/SoundLibrary/SoundLibrary.h"

#include "Engine/EngineContext.h"
#include "ModelTesting.h"
#include "Object/ObjectDirectory.h"
#include "Object/PerformancePoolSource.h"
#include "Object/ProductBase.h"
#include "SoundLibraryTesting.h"
#include "TestObject.h"

#include <gtest/gtest.h>

#include <map>

using namespace SoundLibraryTesting;
using Result = SoundLibraryBase::UpdateProgramInPerformanceResult;

namespace
{

constexpr int performanceType = 5;
constexpr int64_t selectedRow = 42;

/** The server's "Current Performance": writes down every value it is given and what the job was
    doing at the time.
*/
class RecordingSelection : public ObjectTesting::TestObject
{
public:
    using TestObject::TestObject;

    void SetValue(const Value& newValue, int32_t changeMode) override
    {
        changes.push_back(std::to_string(newValue.ToInt64()) + (changeMode == 2 ? " direct" : " other"));
        TestObject::SetValue(newValue, changeMode);
    }

    int64_t Selected() { return GetValue().ToInt64(); }

    std::vector<std::string> changes;
};

/** The directory of a test, with the selection holding a performance before each job. */
class SelectionDirectory : public ModelTesting::SelectionDirectory<RecordingSelection>
{
public:
    SelectionDirectory()
    {
        Value row;
        row.SetInt64(selectedRow);
        selectionObject.StoreValue(row);
    }
};

/** A track's program as the fake performance reports it. */
struct Program
{
    std::string name;
    std::string newName; // empty: the program has no row in the library
};

class FakePool;

/** A pooled performance over the real library's rows: it loads its name and UUID from a row and
    stores them back, writing down each step.
*/
class FakePerformance : public PerformancePoolSource::PooledPerformance
{
public:
    FakePerformance(FakePool& owner, SoundLibrary& soundLibrary)
        : pool(owner)
        , library(soundLibrary)
    {
    }

    void SetDatabaseRowId(int64_t rowId) override { row = rowId; }

    bool CopyFromDatabase(int64_t rowId, int32_t changeMode) override;

    Poco::UUID GetDatabaseUuid() override { return uuid; }
    std::string GetNameText() override { return name; }
    void SetNameText(const std::string& text, int32_t) override { name = text; }

    int64_t WriteToDatabase(int64_t rowId, const Poco::UUID* writtenUuid) override;

    void ReportMissingPrograms(std::vector<std::string>& oldNames,
                               std::vector<std::string>& newNames) override
    {
        for (const Program& program : programs)
        {
            oldNames.push_back(program.name);
            newNames.push_back(program.newName.empty()
                                   ? "(!!! missing in database !!! UUID: " + uuid.toString() + ")"
                                   : program.newName);
        }
    }

    void Release() override { --references; }

    FakePool& pool;
    SoundLibrary& library;
    int64_t row = 0;
    std::string name;
    Poco::UUID uuid;
    std::vector<Program> programs;
    int references = 0;
    bool readable = true;
    bool failBackup = false;
};

class FakePool : public PerformancePoolSource
{
public:
    FakePool(SoundLibrary& soundLibrary, RecordingSelection& selectionObject)
        : library(soundLibrary)
        , selection(selectionObject)
    {
    }

    PooledPerformance* GetPerformanceForRow(int64_t rowId, int32_t loadKind) override
    {
        log.push_back("get " + std::to_string(rowId) + " kind " + std::to_string(loadKind) + " selected " +
                      std::to_string(selection.Selected()));
        if (missing.count(rowId) != 0)
            return nullptr;
        auto& performance = performances[rowId];
        if (performance == nullptr)
            performance = std::make_unique<FakePerformance>(*this, library);
        ++performance->references;
        return performance.get();
    }

    SoundLibrary& library;
    RecordingSelection& selection;
    std::map<int64_t, std::unique_ptr<FakePerformance>> performances;
    std::set<int64_t> missing;
    std::vector<std::string> log;
    int newUuids = 100;
};

bool FakePerformance::CopyFromDatabase(int64_t rowId, int32_t changeMode)
{
    pool.log.push_back("load " + std::to_string(rowId) + (changeMode == 2 ? " direct" : " other"));
    Record record;
    if (!readable || !library.ReadRecordByRowId(rowId, record))
        return false;
    name = record.info().name();
    Uuid::FromBytes(record.info().uuid(), uuid);
    return true;
}

int64_t FakePerformance::WriteToDatabase(int64_t rowId, const Poco::UUID* writtenUuid)
{
    pool.log.push_back("write " + name + " to " + std::to_string(rowId));
    if (rowId == 0 && failBackup)
        return 0;
    Record record =
        MakeRecord(writtenUuid != nullptr ? *writtenUuid : UserUuid(pool.newUuids++), name, performanceType);
    record.set_id(rowId);
    return library.GetDatabase()->InsertOrReplaceRecord(record);
}

class ConvertingProduct : public ModelTesting::TestProduct
{
public:
    void PerformGeneralSoundConversion(EngineContext*, SparseSet<int64_t>& changed) override
    {
        calls.push_back("general");
        changed = rowsToReport;
    }
    void ProcessDerivedObjects(EngineContext*, SparseSet<int64_t>& changed, bool updateExisting) override
    {
        calls.push_back(updateExisting ? "update derived" : "create derived");
        changed = rowsToReport;
    }
    std::string GenerateReport(EngineContext*, int32_t reportType) override
    {
        return "report " + std::to_string(reportType);
    }

    std::vector<std::string> calls;
    RowIdSet rowsToReport;
};

class SoundLibraryModelJobsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        library = &root.Initialized();
        library->AddListener(&listener);
        context->SetObjectDirectory(&directory);
        context->SetPerformancePoolSource(&pool);
        library->SetProgressItemSource(&progress);
    }

    void TearDown() override
    {
        library->SetProgressItemSource(nullptr);
        context->SetPerformancePoolSource(nullptr);
        context->SetObjectDirectory(nullptr);
        library->RemoveListener(&listener);
    }

    int64_t AddPerformance(const std::string& name, int n)
    {
        return library->GetDatabase()->InsertOrReplaceRecord(MakeRecord(UserUuid(n), name, performanceType));
    }

    std::string NameOfRow(int64_t row)
    {
        Record record;
        return library->ReadRecordByRowId(row, record) ? record.info().name() : "(no row)";
    }

    /** The pool's performance of a row, made ahead of the job without keeping a reference. */
    FakePerformance& Pooled(int64_t row)
    {
        auto* performance = static_cast<FakePerformance*>(pool.GetPerformanceForRow(row, 0));
        performance->Release();
        pool.log.clear();
        return *performance;
    }

    std::vector<Result> Update(const RowIdSet& rows, bool makeBackup)
    {
        std::vector<Result> results;
        EngineContext::EditLock lock(*context);
        EXPECT_TRUE(library->UpdateProgramInPerformance(context.get(), rows, makeBackup, results));
        return results;
    }

    LibraryRoot root;
    SoundLibrary* library = nullptr;
    std::unique_ptr<EngineContext> context = ModelTesting::MakeEngineContext();
    SelectionDirectory directory;
    RecordingSelection& selection = directory.selectionObject;
    FakePool pool{*SoundLibrary::GetInstance(), directory.selectionObject};
    RecordingProgress progress{context.get()};
    RecordingListener listener;
};

const std::vector<std::string> selectionUnloadedAndRestored = {"0 direct", "42 direct"};

TEST_F(SoundLibraryModelJobsTest, BackupRowKeepsTheLoadedPerformanceAndTheOwnRowKeepsItsName)
{
    const int64_t live = AddPerformance("Live", 1);
    const int64_t other = AddPerformance("Other", 2);
    listener.Clear();

    const auto results = Update(RowIdSet(live, live + 1), true);

    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].performanceRowId, live);
    ASSERT_NE(results[0].backupRowId, 0);
    EXPECT_NE(results[0].backupRowId, live);
    EXPECT_NE(results[0].backupRowId, other);
    EXPECT_EQ(NameOfRow(results[0].backupRowId), "Live_bak");
    EXPECT_EQ(NameOfRow(live), "Live");
    EXPECT_EQ(NameOfRow(other), "Other");

    // Its own row keeps its UUID; the backup has a new one.
    Record own;
    ASSERT_TRUE(library->ReadRecordByRowId(live, own));
    EXPECT_EQ(own.info().uuid(), MakeRecord(UserUuid(1), "", 0).info().uuid());

    EXPECT_EQ(pool.log,
              (std::vector<std::string>{"get " + std::to_string(live) + " kind 3 selected 0",
                                        "load " + std::to_string(live) + " direct", "write Live_bak to 0",
                                        "write Live to " + std::to_string(live)}));
    EXPECT_EQ(pool.performances.at(live)->references, 0) << "the pool's reference is dropped";
    EXPECT_EQ(selection.changes, selectionUnloadedAndRestored);
    EXPECT_EQ(listener.Events(), (std::vector<std::string>{"changed " + std::to_string(live)}));
    EXPECT_EQ(progress.events,
              (std::vector<std::string>{
                  "Update program in performance of 1", "Update program in performance +1", "Finalizing of 1",
                  "Finalizing =1", "Finalizing deleted", "Update program in performance deleted"}));
    EXPECT_TRUE(progress.unlocked.empty());
}

TEST_F(SoundLibraryModelJobsTest, ProgramNamesBeforeAndAfterAreReportedPerPerformance)
{
    const int64_t first = AddPerformance("First", 1);
    const int64_t second = AddPerformance("Second", 2);
    Pooled(first).programs = {{"Piano", "Piano v2"}, {"Gone", ""}};
    Pooled(second).programs = {{"Strings", "Strings"}};

    RowIdSet rows;
    rows.AddRange(first, second + 1);
    const auto results = Update(rows, false);

    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].performanceRowId, first);
    EXPECT_EQ(results[0].backupRowId, 0) << "no backup asked for";
    EXPECT_EQ(results[0].oldProgramNames, (std::vector<std::string>{"Piano", "Gone"}));
    EXPECT_EQ(results[0].newProgramNames,
              (std::vector<std::string>{
                  "Piano v2", "(!!! missing in database !!! UUID: " + UserUuid(1).toString() + ")"}));
    EXPECT_EQ(results[1].performanceRowId, second);
    EXPECT_EQ(results[1].oldProgramNames, (std::vector<std::string>{"Strings"}));
    EXPECT_EQ(library->GetDatabase()->CountRows(), 2u) << "no backup rows";
}

TEST_F(SoundLibraryModelJobsTest, RowsThatCannotBeLoadedOrBackedUpAreLeftAsStored)
{
    const int64_t noObject = AddPerformance("No object", 1);
    const int64_t unreadable = AddPerformance("Unreadable", 2);
    const int64_t noBackup = AddPerformance("No backup", 3);
    const int64_t fine = AddPerformance("Fine", 4);
    const int64_t program =
        library->GetDatabase()->InsertOrReplaceRecord(MakeRecord(UserUuid(5), "Program", 4));
    pool.missing.insert(noObject);
    Pooled(unreadable).readable = false;
    Pooled(noBackup).failBackup = true;
    listener.Clear();

    // A client's range that reaches far beyond the table, over a row of another kind.
    RowIdSet rows;
    rows.AddRange(1, SoundLibraryBase::noRowId);
    const auto results = Update(rows, true);

    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].performanceRowId, fine);
    EXPECT_EQ(NameOfRow(results[0].backupRowId), "Fine_bak");
    const auto row = [](int64_t id) { return std::to_string(id); };
    EXPECT_EQ(pool.log,
              (std::vector<std::string>{
                  "get " + row(noObject) + " kind 3 selected 0",
                  "get " + row(unreadable) + " kind 3 selected 0", "load " + row(unreadable) + " direct",
                  "get " + row(noBackup) + " kind 3 selected 0", "load " + row(noBackup) + " direct",
                  "write No backup_bak to 0", "get " + row(fine) + " kind 3 selected 0",
                  "load " + row(fine) + " direct", "write Fine_bak to 0", "write Fine to " + row(fine)}))
        << "only performance rows are loaded, and only those read and backed up are written";
    EXPECT_EQ(NameOfRow(program), "Program");
    // Every performance row advances the progress once, also those that were not stored.
    EXPECT_EQ(std::count(progress.events.begin(), progress.events.end(), "Update program in performance +1"),
              4);
    EXPECT_EQ(progress.events.front(), "Update program in performance of 4");
    for (const auto& [row, performance] : pool.performances)
        EXPECT_EQ(performance->references, 0) << row;
    EXPECT_EQ(listener.Events(), (std::vector<std::string>{"changed " + std::to_string(fine)}));
    EXPECT_EQ(selection.changes, selectionUnloadedAndRestored);
}

TEST_F(SoundLibraryModelJobsTest, NothingToDoStillRestoresTheSelectionAndSendsNothing)
{
    listener.Clear();
    EXPECT_TRUE(Update(RowIdSet(), true).empty());
    EXPECT_EQ(selection.changes, selectionUnloadedAndRestored);
    EXPECT_EQ(selection.Selected(), selectedRow);
    EXPECT_TRUE(listener.Events().empty());

    // Without a pool installed the rows are passed over.
    const int64_t row = AddPerformance("Live", 1);
    context->SetPerformancePoolSource(nullptr);
    listener.Clear();
    EXPECT_TRUE(Update(RowIdSet(row, row + 1), false).empty());
    EXPECT_TRUE(listener.Events().empty());
}

//==============================================================================
TEST_F(SoundLibraryModelJobsTest, DefaultProductHooksChangeNothingAndReportNothing)
{
    ModelTesting::TestProduct product;
    listener.Clear();
    for (int32_t kind : {0, 1, 2, 7, -1})
    {
        selection.changes.clear();
        progress.events.clear();
        RowIdSet changed(5, 9);
        EXPECT_TRUE(library->PerformSoundConversionTasks(context.get(), changed, kind));
        EXPECT_TRUE(changed.IsEmpty()) << kind;
        EXPECT_EQ(selection.changes, selectionUnloadedAndRestored) << kind;
        EXPECT_TRUE(progress.events.empty()) << "no finalising without changes, kind " << kind;
    }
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
        EXPECT_EQ(progress.events.front(), "Finalizing of 1");
    }
    product.calls.clear();
    RowIdSet changed;
    EXPECT_TRUE(library->PerformSoundConversionTasks(context.get(), changed, 3));
    EXPECT_TRUE(product.calls.empty()) << "an unknown kind runs nothing";

    std::string report;
    EXPECT_TRUE(library->GenerateReport(context.get(), report, 7));
    EXPECT_EQ(report, "report 7");
    EXPECT_EQ(selection.Selected(), selectedRow);
}

TEST_F(SoundLibraryModelJobsTest, JobsWithoutProductOrSelectionStillSucceed)
{
    ASSERT_EQ(ProductBase::GetCurrentProduct(), nullptr);
    RowIdSet changed(1, 2);
    EXPECT_TRUE(library->PerformSoundConversionTasks(context.get(), changed, 0));
    EXPECT_TRUE(changed.IsEmpty());
    std::string report = "stale";
    EXPECT_TRUE(library->GenerateReport(context.get(), report, 0));
    EXPECT_EQ(report, "");

    context->SetObjectDirectory(nullptr);
    selection.changes.clear();
    EXPECT_TRUE(library->GenerateReport(nullptr, report, 0));
    EXPECT_TRUE(Update(RowIdSet(), false).empty());
    EXPECT_TRUE(selection.changes.empty());
}

} // namespace
