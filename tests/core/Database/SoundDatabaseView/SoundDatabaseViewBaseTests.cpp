/*
 * Tests the shared behaviour of SoundDatabaseViewBase through FakeView, a view over a plain vector
 * of row ids that records each count and page read as text. The cache tests read records through
 * NameAt and then compare the recorded calls, so each expected list shows which pages a lookup
 * loaded and in what order. Other tests cover the set lookups the base builds from FakeView's
 * single-row lookups, and the dropping of pages and count on change, sort and update. The last
 * test has listeners that change the listener list from inside their callback.
 */
#include "Database/SoundDatabaseView/SoundDatabaseViewBase.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

using Corvane::SoundDatabaseViewBase;
using IndexSet = SoundDatabaseViewBase::IndexSet;
using RowIdSet = SoundDatabaseViewBase::RowIdSet;
using Record = SoundDatabaseViewBase::Record;
using RecordList = SoundDatabaseViewBase::RecordList;

namespace
{

/** A view over a fixed list of row ids that writes down every count and page read. Record i is
    named "r" + its row id.
*/
class FakeView : public SoundDatabaseViewBase
{
public:
    explicit FakeView(std::vector<int64_t> ids)
        : rowIds(std::move(ids))
    {
    }

    Corvane::Object* GetSoundListObject() override { return nullptr; }

    int32_t CountResults() override
    {
        // Each call is recorded, so a count the cache answers from what it kept leaves no "count"
        // entry.
        calls.push_back("count");
        return static_cast<int32_t>(rowIds.size());
    }

    void ReadRecords(RecordList& records, int32_t limit, int32_t offset) override
    {
        // The entry reads "read offset+limit", for example "read 4+2" for the page starting at
        // index 4 with two slots.
        calls.push_back("read " + std::to_string(offset) + "+" + std::to_string(limit));
        // Clearing first means a short or empty page never leaves earlier records behind.
        records.Clear();
        // A negative offset reads nothing, and the end of rowIds cuts the last page short: offset
        // 4 with limit 2 over five ids yields only "r14".
        for (int32_t i = offset; i >= 0 && i < offset + limit && i < static_cast<int32_t>(rowIds.size()); ++i)
        {
            std::string name = "r";
            name += std::to_string(rowIds[static_cast<size_t>(i)]);
            records.Add()->mutable_info()->set_name(name);
        }
    }

    int32_t GetIndexOfRowID(int64_t rowId) override
    {
        // Linear search returning the first matching index, or -1 when the id is absent.
        for (size_t i = 0; i < rowIds.size(); ++i)
            if (rowIds[i] == rowId)
                return static_cast<int32_t>(i);
        return -1;
    }

    void GetRowIDVectorOfIndexes(const IndexSet& indexes, std::vector<int64_t>& out) override
    {
        indexes.ForEach(
            [&](int32_t i)
            {
                // Indexes outside the vector are skipped rather than reported.
                if (i >= 0 && i < static_cast<int32_t>(rowIds.size()))
                    out.push_back(rowIds[static_cast<size_t>(i)]);
            });
    }

    void GetRowIDsOfIndexes(const IndexSet& indexes, RowIdSet& out) override
    {
        std::vector<int64_t> ids;
        // Goes through the vector form, so both forms skip the same out-of-range indexes.
        GetRowIDVectorOfIndexes(indexes, ids);
        for (const int64_t id : ids)
            out.Add(id);
    }

    Corvane::SoundLibraryBase* GetSoundLibrary() override { return nullptr; }

    void SortConditionChanged() override
    {
        Cache* pages = GetCache();
        // Records how many pages were still loaded when the hook ran, or -1 when the view has no
        // cache; the field keeps -2 until the hook runs.
        pagesWhenSortHookRan = pages != nullptr ? pages->GetNumLoadedPages() : -1;
    }

    /** The calls since the last look, then forgets them. */
    std::vector<std::string> Calls()
    {
        std::vector<std::string> seen;
        seen.swap(calls);
        return seen;
    }

    std::vector<int64_t> rowIds;
    std::vector<std::string> calls;
    int32_t pagesWhenSortHookRan = -2;
};

using Calls = std::vector<std::string>;

std::string NameAt(SoundDatabaseViewBase::Cache& cache, int32_t index)
{
    Record record;
    // A record that the cache cannot supply shows as "none".
    return cache.GetRecord(index, record) ? record.info().name() : "none";
}

TEST(SoundDatabaseViewBaseTest, TheCachePagesInARecordWithItsNeighboursAndNothingPastTheEnd)
{
    FakeView view({10, 11, 12, 13, 14});
    // Two records per page and room for three pages, so all three pages of five records fit at
    // once.
    SoundDatabaseViewBase::Cache& cache = *view.CreateCache(2, 3);

    EXPECT_EQ(NameAt(cache, 4), "r14");
    // One count; page 2 holds the fifth record alone, page 1 is its neighbour, there is no page 3.
    EXPECT_EQ(view.Calls(), (Calls{"count", "read 4+2", "read 2+2"}));
    EXPECT_EQ(NameAt(cache, 5), "none");
    EXPECT_EQ(NameAt(cache, -1), "none");
    EXPECT_EQ(view.Calls(), Calls{});
    // Index 3 is on page 1, already loaded, yet asking for it still loads its missing neighbour
    // page 0.
    EXPECT_EQ(NameAt(cache, 3), "r13");
    EXPECT_EQ(view.Calls(), (Calls{"read 0+2"}));
    EXPECT_EQ(cache.GetCount(), 5);
    EXPECT_EQ(view.Calls(), Calls{});
}

TEST(SoundDatabaseViewBaseTest, WithTwoSlotsTheRequestedPageSurvivesBothNeighbours)
{
    FakeView view({1, 2, 3, 4, 5, 6, 7, 8});
    // Pages of two records over eight records make pages 0 to 3, but only two of them fit.
    SoundDatabaseViewBase::Cache& cache = *view.CreateCache(2, 2);
    EXPECT_EQ(NameAt(cache, 4), "r5");
    // Page 1 was read and then gave way to page 3, while the requested page 2 stayed.
    EXPECT_EQ(view.Calls(), (Calls{"count", "read 4+2", "read 2+2", "read 6+2"}));
    EXPECT_EQ(cache.GetNumLoadedPages(), 2);
    // Page 2 is still there; its neighbours take turns in the other slot.
    EXPECT_EQ(NameAt(cache, 5), "r6");
    EXPECT_EQ(view.Calls(), (Calls{"read 2+2", "read 6+2"}));
}

TEST(SoundDatabaseViewBaseTest, ChangedSoundsAndNewSettingsDropEveryPageAndTheCount)
{
    FakeView view({1, 2, 3, 4});
    SoundDatabaseViewBase::Cache& cache = *view.CreateCache(2, 3);
    EXPECT_EQ(NameAt(cache, 0), "r1");
    view.Calls();

    // What the library tells its listeners.
    view.rowIds = {9, 1, 2, 3, 4};
    // RowIdSet(9, 10) holds row id 9 alone; the change drops the kept count, so the next lookup
    // counts again.
    cache.SoundsChanged(nullptr, RowIdSet(9, 10));
    EXPECT_EQ(NameAt(cache, 0), "r9");
    EXPECT_EQ(view.Calls(), (Calls{"count", "read 0+2", "read 2+2"}));

    ASSERT_GT(cache.GetNumLoadedPages(), 0);
    // An empty sort condition is accepted and again drops the pages and the count, as the new
    // count call below shows.
    EXPECT_TRUE(view.SetSortCondition({}));
    EXPECT_EQ(view.pagesWhenSortHookRan, 0) << "the pages go before the hook runs";
    EXPECT_EQ(NameAt(cache, 4), "r4");
    EXPECT_EQ(view.Calls(), (Calls{"count", "read 4+2", "read 2+2"}));

    view.NotifyViewUpdated();
    EXPECT_EQ(cache.GetNumLoadedPages(), 0);
}

TEST(SoundDatabaseViewBaseTest, SetFormsTranslateThroughTheSingleForms)
{
    // FakeView gives only single-row lookups, so the set results come from the base class.
    FakeView view({7, 8, 9, 10, 11, 12});
    IndexSet indexes;
    RowIdSet wanted;
    wanted.Add(10);
    wanted.Add(11);
    wanted.Add(99);
    view.GetIndexOfRowIDs(wanted, indexes);
    // Row ids 10 and 11 sit at indexes 3 and 4, which merge into the range 3 up to 5; 99 has no
    // index and adds nothing.
    EXPECT_EQ(indexes, IndexSet(3, 5)) << "adjacent indexes merge";

    EXPECT_EQ(view.GetRowIDOfIndex(2), 9);
    // Indexes outside the view give row id 0, including the largest int32 value.
    EXPECT_EQ(view.GetRowIDOfIndex(6), 0);
    EXPECT_EQ(view.GetRowIDOfIndex(-1), 0);
    EXPECT_EQ(view.GetRowIDOfIndex(std::numeric_limits<int32_t>::max()), 0);

    RowIdSet all;
    view.GetAllRowIDs(all);
    // The six ids 7 to 12 form the half-open range 7 up to 13.
    EXPECT_EQ(all, RowIdSet(7, 13));
    FakeView empty({});
    RowIdSet none;
    empty.GetAllRowIDs(none);
    EXPECT_TRUE(none.IsEmpty());
}

/** A listener that runs an action from inside its callback. */
class ActingListener : public SoundDatabaseViewBase::Listener
{
public:
    void ViewUpdated(SoundDatabaseViewBase*) override
    {
        // The count rises before the action, so a listener that removes itself is still counted
        // for that call.
        ++calls;
        if (action)
            action();
    }
    int calls = 0;
    std::function<void()> action;
};

TEST(SoundDatabaseViewBaseTest, ListenersMayRemoveThemselvesAndAddOthersFromTheirCallback)
{
    FakeView view({});
    ActingListener leaving;
    ActingListener added;
    ActingListener adder;
    leaving.action = [&] { view.RemoveListener(&leaving); };
    adder.action = [&]
    {
        view.AddListener(&added);
        // Clearing the action makes the adder add only once.
        adder.action = nullptr;
    };
    view.AddListener(&leaving);
    view.AddListener(&adder);

    view.NotifyViewUpdated();
    EXPECT_EQ(leaving.calls, 1);
    EXPECT_EQ(adder.calls, 1);
    EXPECT_EQ(added.calls, 0) << "added during the walk: heard from the next one on";

    view.NotifyViewUpdated();
    EXPECT_EQ(leaving.calls, 1);
    EXPECT_EQ(adder.calls, 2);
    EXPECT_EQ(added.calls, 1);
    // The listeners are declared after the view and so destroyed before it; removing them leaves
    // the view holding no pointer to them.
    view.RemoveListener(&adder);
    view.RemoveListener(&added);
}

} // namespace
