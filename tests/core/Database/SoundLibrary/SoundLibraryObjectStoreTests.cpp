#include "Database/SoundLibrary/SoundLibraryObjectStore.h"

#include "SoundLibraryTesting.h"

#include <gtest/gtest.h>

using namespace SoundLibraryTesting;

namespace
{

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
    store->NotifySoundsAdded({3, 4, SoundLibraryBase::noRowId});
    store->NotifySoundsChanged({9, 7});
    library.BroadcastSoundsChanged(RowIdSet(1, 3));
    EXPECT_EQ(libraryListener.Events(),
              (std::vector<std::string>{"added 3,4", "changed 7,9", "changed 1,2"}));
    EXPECT_EQ(storeListener.heard, (std::vector<DatabaseObjectStore::RowIdSet>{{7, 9}, {1, 2}}));
    store->RemoveListener(&storeListener);
    library.RemoveListener(&libraryListener);

    delete SoundLibrary::GetInstance();
    EXPECT_EQ(DatabaseObjectStore::GetInstance(), nullptr);
}

} // namespace
