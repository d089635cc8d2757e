/*
 * Tests SoundLibraryBase's static lookups between data types, content kinds, origins and their
 * names, and its listener list while broadcasts are running. It also tests the convenience
 * overloads that turn single ids, vectors and sets into calls on the main virtual operations.
 * CallRecordingLibrary overrides those operations to log the arguments it receives, and
 * RemovingListener changes the listener list while a broadcast is going on.
 */
#include "Database/SoundLibrary/SoundLibraryBase.h"

#include "SoundLibraryTesting.h"

#include <gtest/gtest.h>

using Corvane::SoundLibraryBase;

namespace
{

// Out-of-range data types, including negative ones, get the default extension. Type names must
// match exactly, with case and without trailing spaces, otherwise the result is 0. Two names share
// data type 9.
TEST(SoundLibraryBaseTest, DataTypeExtensionsAndStoredTypeNames)
{
    EXPECT_EQ(SoundLibraryBase::GetFileExtension(0), ".corvane");
    EXPECT_EQ(SoundLibraryBase::GetFileExtension(20), ".corvane");
    EXPECT_EQ(SoundLibraryBase::GetFileExtension(-1), ".corvane");
    EXPECT_EQ(SoundLibraryBase::GetFileExtension(7), ".xvdpianotype");
    EXPECT_EQ(SoundLibraryBase::GetFileExtension(19), ".wavetable");
    EXPECT_EQ(SoundLibraryBase::GetDataTypeFromTypeName("Scale"), 8);
    EXPECT_EQ(SoundLibraryBase::GetDataTypeFromTypeName("scale"), 0);
    EXPECT_EQ(SoundLibraryBase::GetDataTypeFromTypeName("WaveSequencer"), 9);
    EXPECT_EQ(SoundLibraryBase::GetDataTypeFromTypeName("RhythmicStepGenerator"), 9);
    EXPECT_EQ(SoundLibraryBase::GetDataTypeFromTypeName(""), 0);
    EXPECT_EQ(SoundLibraryBase::GetDataTypeFromTypeName("Program "), 0);
}

// Kinds 1 to 4 share the group name "Sample". Unknown kinds and origins read as "Unknown", and an
// origin name that does not match exactly gives 255.
TEST(SoundLibraryBaseTest, ContentKindsAndOrigins)
{
    for (int kind = 1; kind <= 4; ++kind)
        EXPECT_EQ(SoundLibraryBase::GetContentKindGroupName(kind), "Sample");
    EXPECT_EQ(SoundLibraryBase::GetContentKindName(2), "MultiSample");
    EXPECT_EQ(SoundLibraryBase::GetContentKindName(7), "VoiceModel");
    EXPECT_EQ(SoundLibraryBase::GetContentKindName(0), "Unknown");
    EXPECT_EQ(SoundLibraryBase::GetContentKindGroupName(9), "Unknown");
    EXPECT_EQ(SoundLibraryBase::GetOriginName(1), "Quem");
    EXPECT_EQ(SoundLibraryBase::GetOriginName(0x1A), "Unknown");
    EXPECT_EQ(SoundLibraryBase::GetOriginFromName("User"), 2);
    EXPECT_EQ(SoundLibraryBase::GetOriginFromName("user"), 255);
}

} // namespace

//==============================================================================
namespace
{

using namespace SoundLibraryTesting;

/** A library that writes down how the convenience forms call the operations. */
class CallRecordingLibrary : public SoundLibrary
{
public:
    // Logs the row ids and only the number of columns, which is enough to tell the single-row form
    // from the noRowId form.
    bool UpdateMetadata(const RowIdSet& rowIds, const std::set<int32_t>& columns, const Record&) override
    {
        calls.push_back("update " + Ids(rowIds) + " columns " + std::to_string(columns.size()));
        return true;
    }
    // Logs the ids in the order received and the batch size, so the test can check what the set
    // form passes on.
    bool DuplicateSounds(const std::vector<int64_t>& rowIds, const DuplicateOptions&, DuplicateResult&,
                         int32_t batchSize) override
    {
        std::string text;
        for (const int64_t id : rowIds)
            text += std::to_string(id) + " ";
        calls.push_back("duplicate " + text + "batch " + std::to_string(batchSize));
        return true;
    }
    bool ReadMultipleRecords(const RowIdSet& rowIds, RecordList&) override
    {
        calls.push_back("read " + Ids(rowIds));
        return true;
    }
    // Answers each UUID with `answers` copies of 42, so GetRowIdForUuid can be given exactly one
    // match or more than one.
    bool GetRowIdsForUuids(const std::vector<Poco::UUID>& uuids, std::vector<int64_t>& rowIds) override
    {
        rowIds.assign(uuids.size() * static_cast<size_t>(answers), 42);
        return true;
    }

    using SoundLibraryBase::DuplicateSounds;
    using SoundLibraryBase::ReadMultipleRecords;
    using SoundLibraryBase::UpdateMetadata;

    std::vector<std::string> calls;
    // With 1, each UUID gets one row id; the test sets 2 to check that GetRowIdForUuid refuses
    // more than one.
    int answers = 1;
};

/** Removes another listener, or itself, when it hears SoundsAdded. */
class RemovingListener : public RecordingListener
{
public:
    // The listener to remove may be the new object itself, whose address exists before its
    // construction ends.
    RemovingListener(SoundLibraryBase& libraryToWatch, SoundLibraryBase::Listener* listenerToRemove)
        : library(libraryToWatch)
        , victim(listenerToRemove)
    {
    }

    // The event is recorded before the removal, so even a listener that removes itself keeps a
    // record of the broadcast that removed it.
    void SoundsAdded(SoundLibraryBase* from, const RowIdSet& ids) override
    {
        RecordingListener::SoundsAdded(from, ids);
        library.RemoveListener(victim);
    }

private:
    SoundLibraryBase& library;
    SoundLibraryBase::Listener* victim;
};

} // namespace

// `first` removes `later` before its turn comes, and `later` then never hears the broadcast.
// `selfRemoving` hears this one broadcast and none afterwards, while `first` stays until it is
// removed at the end.
TEST(SoundLibraryBaseListeners, ListenerRemovedDuringABroadcastIsNotCalledAfterwards)
{
    SoundLibrary library;
    RecordingListener later;
    RemovingListener first(library, &later);
    RemovingListener selfRemoving(library, &selfRemoving);
    library.AddListener(&first);
    library.AddListener(&selfRemoving);
    library.AddListener(&later);
    library.AddListener(&later); // twice, heard once

    // A RowIdSet range leaves out its end, so (3, 5) holds 3 and 4.
    library.BroadcastSoundsAdded(RowIdSet(3, 5));
    EXPECT_EQ(first.Events(), (std::vector<std::string>{"added 3,4"}));
    EXPECT_EQ(selfRemoving.Events(), (std::vector<std::string>{"added 3,4"}));
    EXPECT_TRUE(later.Events().empty());

    library.BroadcastSoundsChanged(RowIdSet(7, 8));
    EXPECT_EQ(first.Events().back(), "changed 7");
    EXPECT_EQ(selfRemoving.Events().size(), 1u);
    library.RemoveListener(&first);
}

// The listener lives longer than the library, so the library's destruction is heard as the final
// "deleted" event.
TEST(SoundLibraryBaseListeners, EveryNotificationReachesItsOperation)
{
    RecordingListener listener;
    {
        SoundLibrary library;
        library.AddListener(&listener);
        library.BroadcastSampleCollectionAdded({{FactoryUuid(0, 1, 1, -1), "One"}});
        library.BroadcastSampleCollectionRemoved({{FactoryUuid(0, 1, 1, -1), "One"}});
        library.BroadcastSoundsAdded(RowIdSet(1, 2));
        library.BroadcastSoundsRemoved(RowIdSet(2, 3));
        // An empty set of changes sends nothing, since only one "changed" event appears.
        library.NotifySoundsChanged(RowIdSet());
        library.NotifySoundsChanged(RowIdSet(3, 4));
        // The flag picks between an info-only change ("info") and a change to the whole file
        // ("whole").
        library.BroadcastSoundFileChanged(4, true);
        library.BroadcastSoundFileChanged(5, false);
    }
    EXPECT_EQ(listener.Events(),
              (std::vector<std::string>{"collection added One", "collection removed One", "added 1",
                                        "removed 2", "changed 3", "file 4 info", "file 5 whole", "deleted"}));
}

// Setting the value a collection already has, or setting one that was never registered, succeeds
// without any event. Only a real change to a known collection is broadcast, and no collection is
// added on the way.
TEST(SoundLibraryBaseListeners, PreloadOfTheBaseChangesOnlyKnownCollectionsThatDiffer)
{
    LibraryRoot root;
    SoundLibrary& library = root.Initialized();
    RecordingListener listener;
    library.AddListener(&listener);
    const Poco::UUID known = FactoryUuid(0, 1, 3, -1);
    library.RegisterCollection(known, false);

    EXPECT_TRUE(library.SoundLibraryBase::SetSampleCollectionPreload(known, false));
    EXPECT_TRUE(library.SoundLibraryBase::SetSampleCollectionPreload(FactoryUuid(0, 1, 4, -1), true));
    EXPECT_TRUE(listener.Events().empty());
    EXPECT_TRUE(library.SoundLibraryBase::SetSampleCollectionPreload(known, true));
    EXPECT_EQ(listener.Events(), (std::vector<std::string>{"preload on"}));
    EXPECT_EQ(library.GetSampleCollections().size(), 1u);
    library.RemoveListener(&listener);
}

// A single row id becomes a one-row set, and noRowId becomes an empty one. The set {2, 3, 8} is
// passed in order with a batch size of 1. A vector is sorted and loses noRowId before the read,
// giving 1, 2, 5.
TEST(SoundLibraryBaseConvenience, FormsCallTheOperations)
{
    CallRecordingLibrary library;
    const Record example;
    EXPECT_TRUE(library.UpdateMetadata(int64_t{7}, {3}, example));
    EXPECT_TRUE(library.UpdateMetadata(SoundLibraryBase::noRowId, {3, 4}, example));
    SoundLibraryBase::DuplicateResult result;
    RowIdSet set(2, 4);
    set.AddRange(8, 9);
    EXPECT_TRUE(library.DuplicateSounds(set, {}, result));
    SoundLibraryBase::RecordList records;
    EXPECT_TRUE(
        library.ReadMultipleRecords(std::vector<int64_t>{5, SoundLibraryBase::noRowId, 1, 2}, records));
    EXPECT_EQ(library.calls, (std::vector<std::string>{"update 7 columns 1", "update  columns 2",
                                                       "duplicate 2 3 8 batch 1", "read 1,2,5"}));

    // One match writes 42 into rowId. With two matches the call fails and leaves rowId at the 5 it
    // had before.
    int64_t rowId = 5;
    EXPECT_TRUE(library.GetRowIdForUuid(UserUuid(1), rowId));
    EXPECT_EQ(rowId, 42);
    library.answers = 2;
    rowId = 5;
    EXPECT_FALSE(library.GetRowIdForUuid(UserUuid(1), rowId));
    EXPECT_EQ(rowId, 5);
}
