/*
 * Tests that an initialised sound library acts as the global store of database objects. The store
 * instance is the library's own, and its lookups by UUID, row and file path agree with the
 * library's. Its notifications reach library listeners as additions and changes and store
 * listeners as changes only. Deleting the library instance also clears the store instance. A
 * second test checks that a range covering every id reaches a store listener as one range within a
 * time limit.
 */
#include "Database/SoundLibrary/SoundLibraryObjectStore.h"

#include "SoundLibraryTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>

using namespace SoundLibraryTesting;

namespace
{

// Keeps each set of changed rows the store passes to it, in order.
class StoreListener : public DatabaseObjectStore::Listener
{
public:
    void SoundsChanged(const DatabaseObjectStore::RowIdSet& rowIds) override { heard.push_back(rowIds); }
    std::vector<DatabaseObjectStore::RowIdSet> heard;
};

TEST(SoundLibraryObjectStore, TheInitialisedLibraryIsTheStoreOfDatabaseObjects)
{
    LibraryRoot root;
    SoundLibrary& library = root.Initialized();
    DatabaseObjectStore* store = DatabaseObjectStore::GetInstance();
    ASSERT_EQ(store, &library.GetObjectStore());

    Record record = MakeRecord(UserUuid(1), "One", 4);
    ASSERT_TRUE(store->InsertOrReplaceRecord(record));
    const int64_t id = store->GetLastInsertRowId();
    EXPECT_GT(id, 0);
    // Preset to -5 so the check shows that an unknown UUID leaves the output untouched.
    int64_t found = -5;
    store->FindRowIdForUuid(UserUuid(2), found);
    EXPECT_EQ(found, -5);
    store->FindRowIdForUuid(UserUuid(1), found);
    EXPECT_EQ(found, id);
    EXPECT_EQ(store->GetUuidForRowId(id), UserUuid(1));
    Record read;
    ASSERT_TRUE(store->ReadRecordByRowId(id, read));
    EXPECT_EQ(read.info().name(), "One");
    EXPECT_EQ(store->GetObjectFilePath(UserUuid(1)), library.GetObjectFilePath(UserUuid(1)).string());

    RecordingListener libraryListener;
    StoreListener storeListener;
    library.AddListener(&libraryListener);
    store->AddListener(&storeListener);
    store->NotifySoundsAdded(RowIdSet(3, 5));
    store->NotifySoundsChanged(RowIdSet(7, 10));
    library.BroadcastSoundsChanged(RowIdSet(1, 3));
    EXPECT_EQ(libraryListener.Events(),
              (std::vector<std::string>{"added 3,4", "changed 7,8,9", "changed 1,2"}));
    // The store listener hears only the two change notifications; the addition reaches the library
    // listener alone.
    EXPECT_EQ(storeListener.heard, (std::vector<DatabaseObjectStore::RowIdSet>{{7, 10}, {1, 3}}));
    store->RemoveListener(&storeListener);
    library.RemoveListener(&libraryListener);

    // Deleting the library instance clears the store instance with it.
    delete SoundLibrary::GetInstance();
    EXPECT_EQ(DatabaseObjectStore::GetInstance(), nullptr);
}

TEST(SoundLibraryObjectStore, AHugeRangeReachesItsListenersAsRanges)
{
    LibraryRoot root;
    SoundLibrary& library = root.Initialized();
    StoreListener storeListener;
    library.GetObjectStore().AddListener(&storeListener);

    // A client may name every id there is; nothing on the way may walk them one by one.
    auto told = std::async(std::launch::async,
                           [&] { library.BroadcastSoundsChanged(RowIdSet(0, SoundLibraryBase::noRowId)); });
    // On timeout the process aborts, because the future's destructor would otherwise block waiting
    // for the running notification.
    if (told.wait_for(std::chrono::minutes(1)) != std::future_status::ready)
    {
        std::cerr << "the notification walks the ids of the range one by one" << std::endl;
        std::abort();
    }
    EXPECT_EQ(storeListener.heard,
              std::vector<DatabaseObjectStore::RowIdSet>{RowIdSet(0, SoundLibraryBase::noRowId)});
    library.GetObjectStore().RemoveListener(&storeListener);
}

} // namespace
