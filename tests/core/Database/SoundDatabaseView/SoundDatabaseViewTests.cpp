/*
 * Runs SoundDatabaseView against a real library database set up by the fixture. Records go in
 * through Add, views come from the library's CreateView or the constructor, and SqlTrace shows
 * which statements a step ran. The tests cover reading pages by row id, out-of-range reads, search
 * and sort, quoting and NUL bytes in texts, and column and sort-key limits. They also cover
 * statements the database refuses, views made while another thread imports, change broadcasts, a
 * view that follows a sound list object, and the page cache. ListNode and SoundListNode form the
 * sound list tree, whose "Items" child holds one row id per item.
 */
#include "Database/SoundDatabaseView/SoundDatabaseView.h"

#include "DatabaseTesting.h"
#include "SoundLibraryTesting.h"
#include "TestObject.h"

#include "Object/Files/StoredObjectFile.h"
#include "Parameter/Value.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <stdexcept>
#include <thread>

using namespace SoundLibraryTesting;
using DatabaseTesting::SqlTrace;
using IndexSet = SoundDatabaseViewBase::IndexSet;
using RecordList = SoundDatabaseViewBase::RecordList;
using ObjectInfo = SoundLibraryBase::ObjectInfo;

namespace
{

/** A sound list: a node with an "Items" child whose children hold row ids. */
class ListNode : public ObjectTesting::TestObject
{
public:
    using TestObject::TestObject;

    void AddItem(int64_t rowId)
    {
        // Stores the row id as the new item's value, then announces the child at the last index;
        // that announcement reaches the view as one update per added item.
        TestObject& item = AddChild("Item");
        Value nodeValue;
        nodeValue.SetInt64(rowId);
        item.StoreValue(nodeValue);
        NotifyChildAdded(GetNumChildren() - 1, 1);
    }
};

/** The sound list object: its "Items" child is a ListNode that the test may delete. */
class SoundListNode : public ObjectTesting::TestObject
{
public:
    explicit SoundListNode(ObjectTesting::TestTree& testTree)
        : TestObject(testTree, "List")
        , items(std::make_unique<ListNode>(testTree, "Items"))
    {
    }

    Object* FindChild(const char* childName) override
    {
        // Only "Items" is found, and once items is reset even that gives nullptr, which the view
        // treats as a list without items.
        return std::string(childName) == "Items" ? items.get() : nullptr;
    }

    std::unique_ptr<ListNode> items;
};

class CountingViewListener : public SoundDatabaseViewBase::Listener
{
public:
    void ViewUpdated(SoundDatabaseViewBase*) override { ++updates; }
    int updates = 0;
};

std::vector<std::string> Names(const RecordList& records)
{
    std::vector<std::string> names;
    for (const Record& record : records)
        names.push_back(record.info().name());
    return names;
}

class SoundDatabaseViewTest : public ::testing::Test
{
protected:
    // Each test starts from the library that root initializes.
    void SetUp() override { library = &root.Initialized(); }

    int64_t Add(int n, const std::string& name, int dataType, const std::string& tags = "")
    {
        // Inserts a record with user uuid n, the name and data type, and at most one tag; the
        // returned row id is what the tests compare against.
        Record record = MakeRecord(UserUuid(n), name, dataType);
        if (!tags.empty())
            record.mutable_info()->add_tag(tags);
        return library->GetDatabase()->InsertOrReplaceRecord(record);
    }

    std::unique_ptr<SoundDatabaseViewBase> Search(const std::string& tag)
    {
        SoundLibraryBase::SearchCondition search;
        // One tag group holding one tag, with default read columns and sort.
        search.add_tag_group()->add_tag(tag);
        return library->CreateView({}, {}, search);
    }

    LibraryRoot root;
    SoundLibrary* library = nullptr;
    ObjectTesting::TestTree tree;
};

TEST_F(SoundDatabaseViewTest, WholeTableInRowIdOrderReadsPagesByRowId)
{
    // Inserted as "c", then "a", then "b"; with no conditions the view keeps that row-id order.
    const int64_t a = Add(1, "c", 4);
    const int64_t b = Add(2, "a", 4);
    Add(3, "b", 5);
    auto view = library->CreateView();
    ASSERT_EQ(view->CountResults(), 3);
    EXPECT_EQ(view->GetRowIDOfIndex(0), a);

    // The trace starts after the count, so only the page read is recorded.
    SqlTrace trace(*library->GetDatabase()->GetSession());
    RecordList records;
    view->ReadRecords(records, 2, 0);
    EXPECT_EQ(Names(records), (std::vector<std::string>{"c", "a"}));
    // With no sort, a page is read by an IN list of its row ids and no ORDER BY.
    EXPECT_EQ(trace.Statements(),
              (std::vector<std::string>{"SELECT * FROM SoundDatabase WHERE rowid IN (" + std::to_string(a) +
                                        "," + std::to_string(b) + ")"}));
}

TEST_F(SoundDatabaseViewTest, ReadsNothingOutsideTheView)
{
    Add(1, "a", 4);
    Add(2, "b", 4);
    auto view = library->CreateView();
    ASSERT_EQ(view->CountResults(), 2);
    SqlTrace trace(*library->GetDatabase()->GetSession());
    // Pairs are limit then offset: zero limit, offset at the end, past the end, negative offset,
    // and negative limit.
    const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {5, 2}, {5, 7}, {5, -1}, {-3, 0}};
    for (const auto& [limit, offset] : cases)
    {
        RecordList records;
        MakeRecord(UserUuid(9), "stale", 4);
        *records.Add() = MakeRecord(UserUuid(9), "stale", 4);
        view->ReadRecords(records, limit, offset);
        EXPECT_TRUE(records.empty()) << limit << " at " << offset;
    }
    // None of these reads reached the database.
    EXPECT_TRUE(trace.Statements().empty());
    EXPECT_EQ(view->GetRowIDOfIndex(-1), 0);
    EXPECT_EQ(view->GetRowIDOfIndex(2), 0);
    EXPECT_EQ(view->GetRowIDOfIndex(std::numeric_limits<int32_t>::max()), 0);
    EXPECT_EQ(view->GetIndexOfRowID(99), -1);
}

TEST_F(SoundDatabaseViewTest, SearchAndSortSelectAndOrderTheRows)
{
    Add(1, "Bright", 4);
    Add(2, "alpha", 4);
    Add(3, "Charlie", 5);
    Add(4, "beta", 4);
    SoundLibraryBase::SearchCondition search;
    // Only rows of the program data type remain: "Bright", "alpha" and "beta"; "Charlie" has
    // another type.
    search.add_data_type(ZelmProtocolMessage::SoundDatabase::DATA_TYPE_PROGRAM);
    SoundLibraryBase::SortCondition sort;
    sort.add_sort_key_order()->set_key(SoundLibraryBase::SortCondition::KEY_NAME);
    auto view = library->CreateView({3}, sort, search);

    RecordList records;
    view->ReadRecords(records, 10, 0);
    // The name sort ignores case, putting "alpha" and "beta" before "Bright".
    EXPECT_EQ(Names(records), (std::vector<std::string>{"alpha", "beta", "Bright"}));
    // Only the read column came back.
    EXPECT_TRUE(records.Get(0).info().uuid().empty());

    RecordList page;
    view->ReadRecords(page, 2, 1);
    EXPECT_EQ(Names(page), (std::vector<std::string>{"beta", "Bright"}));

    IndexSet indexes;
    // Row ids 1 to 4: rows 2, 4 and 1 sit at indexes 0 to 2, and row 3 is filtered out, giving 0
    // up to 3.
    view->GetIndexOfRowIDs(RowIdSet(1, 5), indexes);
    EXPECT_EQ(indexes, IndexSet(0, 3));
    // A caller's set of any size costs only the view's length.
    IndexSet everywhere;
    view->GetIndexOfRowIDs(RowIdSet(-(int64_t{1} << 62), int64_t{1} << 62), everywhere);
    EXPECT_EQ(everywhere, IndexSet(0, 3));
    std::vector<int64_t> ids{7};
    // Row ids are appended after the 7 already there; indexes 1 and 2 give 4 and 1, and indexes
    // past the end add nothing.
    view->GetRowIDVectorOfIndexes(IndexSet(1, 9), ids);
    EXPECT_EQ(ids, (std::vector<int64_t>{7, 4, 1}));
    RowIdSet all;
    view->GetAllRowIDs(all);
    // The set lists the ids in ascending order, not in view order.
    EXPECT_EQ(Ids(all), "1,2,4");
}

TEST_F(SoundDatabaseViewTest, TagsWithQuotesMatchOnlyTheirRows)
{
    Add(1, "quoted", 4, "it's");
    Add(2, "plain", 4, "its");
    Add(3, "other", 4, "x");
    // The tag with an apostrophe and the plain one each match only their own row.
    EXPECT_EQ(Search("it's")->CountResults(), 1);
    EXPECT_EQ(Search("its")->CountResults(), 1);
    // Text that would end the literal and add a condition is only a value that no row carries.
    EXPECT_EQ(Search("x;%' OR '1'='1")->CountResults(), 0);
    EXPECT_EQ(Search("' ; DROP TABLE SoundDatabase; --")->CountResults(), 0);
    // All three rows are still there after the hostile searches.
    EXPECT_EQ(library->GetDatabase()->CountRows(), 3u);
}

TEST_F(SoundDatabaseViewTest, ColumnsOutsideTheTableAreRefused)
{
    Add(1, "a", 4);
    // Column 29 and column -1 lie outside the table, so no view is made.
    EXPECT_EQ(library->CreateView({3, 29}, {}, {}), nullptr);
    EXPECT_EQ(library->CreateView({-1}, {}, {}), nullptr);
    auto view = library->CreateView({3}, {}, {});
    ASSERT_NE(view, nullptr);
    // A refused change keeps the columns the view had, and the view still reads with them.
    EXPECT_FALSE(view->SetReadColumns({3, 1000}));
    EXPECT_EQ(view->GetReadColumns(), (std::vector<int32_t>{3}));
    RecordList records;
    view->ReadRecords(records, 1, 0);
    EXPECT_EQ(Names(records), (std::vector<std::string>{"a"}));
    EXPECT_TRUE(view->SetReadColumns({9, 3}));
}

TEST_F(SoundDatabaseViewTest, NulBytesInSearchTextsAreBoundOrRefused)
{
    // One row holds the text with its NUL in every text column, the other what a text cut at the NUL
    // would match.
    const std::string whole("a\0b", 3);
    const auto fill = [](Record record, const std::string& text)
    {
        ObjectInfo& info = *record.mutable_info();
        info.add_genre(text);
        info.add_instrument_main_category(text);
        info.add_instrument_sub_category(text);
        info.add_tag(text);
        info.add_additional_type(text);
        info.set_collection_name(text);
        info.set_product(text);
        return record;
    };
    const int64_t withNul =
        library->GetDatabase()->InsertOrReplaceRecord(fill(MakeRecord(UserUuid(1), whole, 4), whole));
    library->GetDatabase()->InsertOrReplaceRecord(fill(MakeRecord(UserUuid(2), "a", 4), "a"));

    using Search = SoundLibraryBase::SearchCondition;
    struct Case
    {
        const char* text;
        std::function<void(Search&)> set;
        bool matchedWhole; // compared as a whole text; otherwise a pattern, refused
    };
    const Case cases[] = {
        {"genre", [&](Search& s) { s.set_genre(whole); }, false},
        {"instrument category", [&](Search& s) { s.add_instrument()->set_main_category(whole); }, false},
        {"instrument sub-category", [&](Search& s) { s.add_instrument()->set_sub_category(whole); }, false},
        {"tag", [&](Search& s) { s.add_tag_group()->add_tag(whole); }, false},
        {"keyword", [&](Search& s) { s.set_keyword(whole); }, false},
        {"keyword",
         [&](Search& s)
         {
             s.set_keyword(whole);
             s.set_column_to_search(ZelmProtocolMessage::SoundDatabase::COLUMN_NAME);
             s.set_keyword_search_option(Search::KEYWORD_SEARCH_OPTION_MATCHES_EXACTLY);
         },
         false},
        {"additional type", [&](Search& s) { s.add_additional_type(whole); }, false},
        {"excluded additional type", [&](Search& s) { s.add_exclude_additional_type(whole); }, false},
        {"collection name", [&](Search& s) { s.add_collection_name(whole); }, true},
        {"product", [&](Search& s) { s.set_product(whole); }, true},
    };
    auto existing = library->CreateView();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        Search search;
        c.set(search);
        // GetRefusal gives the reason as text without making a view; here an empty text goes with
        // a view that was made.
        const std::string refusal = SoundDatabaseViewBase::GetRefusal({}, {}, search);
        auto view = library->CreateView({}, {}, search);
        if (c.matchedWhole)
        {
            EXPECT_EQ(refusal, "");
            ASSERT_NE(view, nullptr);
            ASSERT_EQ(view->CountResults(), 1);
            EXPECT_EQ(view->GetRowIDOfIndex(0), withNul);
            // The existing view accepts the same condition and counts only the row holding the
            // NUL.
            EXPECT_TRUE(existing->SetSearchCondition(search));
            EXPECT_EQ(existing->CountResults(), 1);
        }
        else
        {
            EXPECT_EQ(refusal, "The " + std::string(c.text) +
                                   " of a search holds a NUL byte, which a search pattern cannot match.");
            EXPECT_EQ(view, nullptr);
            // Resetting to an empty condition first means the count of 2 below shows that the
            // refused condition left that one in place.
            EXPECT_TRUE(existing->SetSearchCondition({}));
            EXPECT_FALSE(existing->SetSearchCondition(search));
            EXPECT_EQ(existing->CountResults(), 2) << "the view keeps the condition it had";
        }
    }
}

TEST_F(SoundDatabaseViewTest, ViewsBeyondTheColumnAndSortKeyLimitsAreRefused)
{
    Add(1, "a", 4);
    // Each sort key of this kind orders by two columns: the most keys give 1,001 ORDER BY terms.
    const auto sortBy = [](size_t keys)
    {
        SoundLibraryBase::SortCondition sort;
        for (size_t i = 0; i < keys; ++i)
            sort.add_sort_key_order()->set_key(SoundLibraryBase::SortCondition::KEY_INSTRUMENT_CATEGORY);
        return sort;
    };
    const std::vector<int32_t> tooManyColumns(2001, 3); // repeats count
    EXPECT_EQ(library->CreateView(tooManyColumns, {}, {}), nullptr);
    EXPECT_EQ(SoundDatabaseViewBase::GetRefusal(tooManyColumns, {}, {}),
              "A view reads at most 1000 columns, not 2001.");
    EXPECT_EQ(library->CreateView({}, sortBy(1000), {}), nullptr);
    EXPECT_EQ(SoundDatabaseViewBase::GetRefusal({}, sortBy(1000), {}),
              "A view sorts by at most 500 keys, not 1000.");
    // The constructor throws std::invalid_argument where CreateView returns nullptr.
    EXPECT_THROW(SoundDatabaseView(*library->GetDatabase(), nullptr, tooManyColumns, {}, {}),
                 std::invalid_argument);

    // At the limits a view reads and sorts as any other.
    const std::vector<int32_t> mostColumns(SoundDatabaseViewBase::maxReadColumns, 3);
    auto view = library->CreateView(mostColumns, sortBy(SoundDatabaseViewBase::maxSortKeys), {});
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->CountResults(), 1);
    RecordList records;
    view->ReadRecords(records, 1, 0);
    EXPECT_EQ(Names(records), std::vector<std::string>{"a"});

    // Refused setters leave the 1000 columns and 500 keys of the view in place.
    EXPECT_FALSE(view->SetReadColumns(tooManyColumns));
    EXPECT_FALSE(view->SetSortCondition(sortBy(1000)));
    EXPECT_EQ(view->GetReadColumns(), mostColumns);
    EXPECT_EQ(view->GetSortCondition().sort_key_order_size(), 500);
}

TEST_F(SoundDatabaseViewTest, AStatementTheDatabaseRefusesFailsTheOperationAndTheNextOneTriesAgain)
{
    Add(1, "a", 4, "x");
    // So many alternatives that the database refuses the expression as too deep.
    SoundLibraryBase::SearchCondition deep;
    auto* group = deep.add_tag_group();
    // 1200 tag alternatives in one group build one deep OR expression.
    for (int i = 0; i < 1200; ++i)
    {
        std::string tag = "t";
        tag += std::to_string(i);
        group->add_tag(tag);
    }
    auto view = library->CreateView({}, {}, deep);
    ASSERT_NE(view, nullptr);

    // Failures write to stderr, which is captured so the message can be checked.
    testing::internal::CaptureStderr();
    // A failed count gives -1, and every lookup after it answers empty: no records, index -1, row
    // id 0, empty sets.
    EXPECT_EQ(view->CountResults(), -1);
    RecordList records;
    view->ReadRecords(records, 10, 0);
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(view->GetIndexOfRowID(1), -1);
    EXPECT_EQ(view->GetRowIDOfIndex(0), 0);
    RowIdSet all;
    view->GetAllRowIDs(all);
    EXPECT_TRUE(all.IsEmpty());
    std::vector<int64_t> ids;
    view->GetRowIDVectorOfIndexes(IndexSet(0, 1), ids);
    EXPECT_TRUE(ids.empty());
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("Sound library: CountResults failed: "), std::string::npos) << errors;

    SoundLibraryBase::SearchCondition plain;
    plain.add_tag_group()->add_tag("x");
    // A condition the database accepts makes the view work again, so the failure does not stick.
    EXPECT_TRUE(view->SetSearchCondition(plain));
    EXPECT_EQ(view->CountResults(), 1);
}

TEST_F(SoundDatabaseViewTest, ViewsMadeAndDestroyedPerSearchWhileImportsAnnounce)
{
    // Every import tells every view; a view destroyed meanwhile must not be told any more.
    std::atomic<bool> stop{false};
    std::atomic<int> imported{0};
    std::thread importer(
        [&]
        {
            SoundLibraryBase::ImportOptions options;
            // Each pass imports a sound with a new uuid and the tag "t"; only successful imports
            // are counted.
            for (int n = 1; !stop; ++n)
            {
                ObjectInfo info;
                Uuid::ToBytes(UserUuid(n), *info.mutable_uuid());
                info.set_name("Sound " + std::to_string(n));
                info.add_tag("t");
                std::string image;
                WriteBlobToMemory(image, "payload", "Program", 0, &info);
                SoundLibraryBase::ImportResult result;
                if (library->ImportFromBuffer(image, options, result))
                    ++imported;
            }
        });
    RunOrAbortOnHang("searching during imports",
                     [&]
                     {
                         // At least 300 views are made, and more until 20 imports have happened,
                         // so the views overlap the imports.
                         for (int i = 0; i < 300 || imported < 20; ++i)
                         {
                             // Every other search matches no row; the listener is removed and the
                             // view destroyed at the end of each pass.
                             auto view = Search(i % 2 == 0 ? "t" : "none");
                             CountingViewListener listener;
                             view->AddListener(&listener);
                             EXPECT_GE(view->CountResults(), 0);
                             RecordList records;
                             view->ReadRecords(records, 5, 0);
                             view->RemoveListener(&listener);
                         }
                     });
    stop = true;
    importer.join();
    auto all = library->CreateView();
    // Each successful import added one row, so the whole table counts as many rows as there were
    // imports.
    EXPECT_EQ(all->CountResults(), imported.load());
}

TEST_F(SoundDatabaseViewTest, LibraryChangesMakeTheTableStale)
{
    Add(1, "a", 4);
    auto view = library->CreateView();
    CountingViewListener listener;
    view->AddListener(&listener);
    ASSERT_EQ(view->CountResults(), 1);

    Add(2, "b", 4);
    // Inserting through the database does not tell the view, so it still gives the count it kept.
    EXPECT_EQ(view->CountResults(), 1); // not told yet
    library->BroadcastSoundsAdded(RowIdSet(2, 3));
    EXPECT_EQ(listener.updates, 1);
    EXPECT_EQ(view->CountResults(), 2);
    library->BroadcastSoundsRemoved(RowIdSet(2, 3));
    library->BroadcastSoundsChanged(RowIdSet(1, 2));
    // The removed and changed broadcasts each bring one more update.
    EXPECT_EQ(listener.updates, 3);
    view->RemoveListener(&listener);
}

TEST_F(SoundDatabaseViewTest, SoundListViewFollowsItsItems)
{
    const int64_t a = Add(1, "a", 4);
    const int64_t b = Add(2, "b", 4);
    SoundListNode list(tree);
    ListNode& items = *list.items;
    SoundDatabaseView view(*library->GetDatabase(), &list, {}, {}, {});
    CountingViewListener listener;
    view.AddListener(&listener);

    items.AddItem(b);
    items.AddItem(a);
    items.AddItem(b);
    // Row b appears twice and 99 names no row; the list keeps both.
    items.AddItem(99); // a row that is not there
    EXPECT_EQ(listener.updates, 4);
    EXPECT_EQ(view.GetSoundListObject(), &list);
    // The count is the item count, duplicates and the missing row included.
    EXPECT_EQ(view.CountResults(), 4);
    EXPECT_EQ(view.GetIndexOfRowID(b), 0);
    IndexSet firsts;
    view.GetIndexOfRowIDs(RowIdSet(a, b + 1), firsts);
    // These are the first indexes of a and b: b at 0 and a at 1; the second b, at 2, is not taken.
    EXPECT_EQ(firsts, IndexSet(0, 2));

    RecordList records;
    view.ReadRecords(records, 10, 1);
    // From index 1: a, then b, then an empty record where row 99 is missing.
    EXPECT_EQ(Names(records), (std::vector<std::string>{"a", "b", ""}));

    // Added rows are not in the list; a table view would tell.
    library->BroadcastSoundsAdded(RowIdSet(a, a + 1));
    EXPECT_EQ(listener.updates, 4);
    library->BroadcastSoundsChanged(RowIdSet(a, a + 1));
    EXPECT_EQ(listener.updates, 5);

    // A changed item value shows at once.
    Value value;
    value.SetInt64(a);
    // Item 0 held b; setting it to a notifies the view once.
    items.GetChild(0)->SetValue(value, ServerObject::directChangeMode);
    EXPECT_EQ(listener.updates, 6);
    EXPECT_EQ(view.GetRowIDOfIndex(0), a);

    // Without its items the view is a table view of its conditions.
    list.items.reset();
    // With no conditions, the table holds both rows.
    EXPECT_EQ(view.CountResults(), 2);
    view.RemoveListener(&listener);
}

TEST_F(SoundDatabaseViewTest, PageCacheLoadsAPageAndItsNeighbours)
{
    for (int i = 1; i <= 10; ++i)
        Add(i, "n" + std::to_string(i), 4);
    auto view = library->CreateView();
    // Pages of two records and five pages: all ten records fit, as pages 0 to 4.
    SoundDatabaseViewBase::Cache* cache = view->CreateCache(2, 5);
    ASSERT_EQ(cache->GetCount(), 10);

    SqlTrace trace(*library->GetDatabase()->GetSession());
    const auto reads = [&trace]
    {
        const size_t count = trace.StatementsStartingWith("SELECT * FROM").size();
        trace.Clear();
        return count;
    };
    Record record;
    ASSERT_TRUE(cache->GetRecord(4, record));
    EXPECT_EQ(record.info().name(), "n5");
    EXPECT_EQ(reads(), 3u); // pages 2, 1 and 3
    // Index 2 is on page 1, already loaded, so only its missing neighbour page 0 is read.
    ASSERT_TRUE(cache->GetRecord(2, record));
    EXPECT_EQ(reads(), 1u); // page 0
    ASSERT_TRUE(cache->GetRecord(7, record));
    EXPECT_EQ(record.info().name(), "n8");
    EXPECT_EQ(reads(), 1u); // page 4; there is no page 5
    // Page 4 and its neighbour page 3 are both loaded, so nothing is read.
    ASSERT_TRUE(cache->GetRecord(9, record));
    EXPECT_EQ(reads(), 0u);
    EXPECT_FALSE(cache->GetRecord(10, record));
    EXPECT_FALSE(cache->GetRecord(-1, record));

    // Fewer pages than a request and its neighbours: the oldest make room, never the one asked for.
    view->CreateCache(2, 2);
    ASSERT_TRUE(cache->GetRecord(8, record));
    EXPECT_EQ(reads(), 2u);
    // Two reads bring in page 0 and its neighbour page 1, and the older pages make room.
    ASSERT_TRUE(cache->GetRecord(0, record));
    EXPECT_EQ(record.info().name(), "n1");
    EXPECT_EQ(reads(), 2u);
    EXPECT_EQ(cache->GetNumLoadedPages(), 2);
    // Back to three pages before the sort check.
    view->CreateCache(2, 3);

    SoundLibraryBase::SortCondition sort;
    sort.add_sort_key_order()->set_key(SoundLibraryBase::SortCondition::KEY_NAME);
    // A new sort keeps the cache object and its sizes but empties its pages.
    view->SetSortCondition(sort);
    EXPECT_EQ(view->GetCache(), cache);
    EXPECT_EQ(cache->GetNumLoadedPages(), 0);
    EXPECT_EQ(cache->GetPageSize(), 2);
    EXPECT_EQ(cache->GetPageCount(), 3);
    ASSERT_TRUE(cache->GetRecord(1, record));
    // Sorted by name, "n10" comes right after "n1", so index 1 holds it.
    EXPECT_EQ(record.info().name(), "n10");

    library->BroadcastSoundsChanged(RowIdSet(1, 2));
    EXPECT_EQ(cache->GetNumLoadedPages(), 0);
    // CreateCache hands back the same cache with the new page size.
    EXPECT_EQ(view->CreateCache(4, 1), cache);
    EXPECT_EQ(cache->GetPageSize(), 4);
}

TEST_F(SoundDatabaseViewTest, ViewOutlivingItsLibraryLosesItsCache)
{
    Add(1, "a", 4);
    auto view = library->CreateView();
    view->CreateCache(2, 2);
    // Deleting the library takes the view's cache away, while the view itself survives.
    delete SoundLibrary::GetInstance();
    EXPECT_EQ(view->GetCache(), nullptr);
    library = &root.Initialized();
    // Once a library is back, the view can make a cache again.
    EXPECT_NE(view->CreateCache(2, 2), nullptr);
}

} // namespace
