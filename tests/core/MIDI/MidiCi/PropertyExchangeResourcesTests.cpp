/*
 * Checks the property exchange resource builders by their exact text output, the program list
 * pager against a real sound library store, and the product's replies through a real device
 * manager. ReadRecordingStore wraps the library's store and records each row read through it, so
 * the pager test can check that no row outside the entries list is read. OwnDevice supplies a
 * fixed identity with two resources and the names that DeviceInfo reports.
 */
#include "MIDI/MidiCi/MidiCiDeviceManager.h"
#include "MIDI/MidiCi/PropertyExchangeResources.h"

#include "../../Database/SoundLibraryTesting.h"
#include "ModelTesting.h"

#include "Object/Product/ProductBase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Corvane;
using namespace Corvane::Midi::MidiCi;

namespace
{

/** The library's own store, writing down the rows read through it. */
class ReadRecordingStore : public DatabaseObjectStore
{
public:
    // Forwards every call to the wrapped store, which must outlive this wrapper; only row reads
    // are recorded.
    explicit ReadRecordingStore(DatabaseObjectStore& real)
        : store(real)
    {
    }

    bool ReadRecordByRowId(int64_t rowId, Record& record) override
    {
        // Recorded before forwarding, so reads of rows that no longer exist are counted too.
        read.push_back(rowId);
        return store.ReadRecordByRowId(rowId, record);
    }
    void FindRowIdForUuid(const Poco::UUID& uuid, int64_t& rowId) override
    {
        store.FindRowIdForUuid(uuid, rowId);
    }
    bool InsertOrReplaceRecord(const Record& record) override { return store.InsertOrReplaceRecord(record); }
    int64_t GetLastInsertRowId() override { return store.GetLastInsertRowId(); }
    Poco::UUID GetUuidForRowId(int64_t rowId) override { return store.GetUuidForRowId(rowId); }
    std::string GetObjectFilePath(const Poco::UUID& uuid) override { return store.GetObjectFilePath(uuid); }
    void AddListener(Listener* listener) override { store.AddListener(listener); }
    void RemoveListener(Listener* listener) override { store.RemoveListener(listener); }
    void NotifySoundsAdded(const RowIdSet& rowIds) override { store.NotifySoundsAdded(rowIds); }
    void NotifySoundsChanged(const RowIdSet& rowIds) override { store.NotifySoundsChanged(rowIds); }

    std::vector<int64_t> read;

private:
    DatabaseObjectStore& store;
};

RemoteDevice OwnDevice()
{
    RemoteDevice device;
    device.identityBlock = {0x7D, 0, 0, 1, 2, 3, 4, 1, 0, 0, 0, 0x0E, 0, 2, 0, 0};
    // The second value decides canSubscribe: ChannelList, with 1, is listed with canSubscribe
    // true.
    device.identity.resources = {{"DeviceInfo", 0}, {"ChannelList", 1}};
    device.identity.manufacturerName = "Maker";
    device.identity.familyName = "Family";
    device.identity.modelName = "Model";
    device.identity.version = "1.0";
    return device;
}

} // namespace

TEST(PropertyExchangeResources, BodiesAreBuiltAsTexts)
{
    const RemoteDevice own = OwnDevice();
    std::vector<SchemaResourceEntry> schemas = {{"X\"Q", "Title", "x-id", 7, 0}, {"Y", "T", "y", 1, 1}};
    struct Case
    {
        std::string built;
        const char* expected;
    };
    // With no plain resources the resource list is "" even when schemas exist, and an empty device
    // gives "" DeviceInfo; quotes and backslashes in channel titles are escaped.
    const Case cases[] = {
        {BuildResourceList(own.identity.resources, {}),
         R"([{"resource":"DeviceInfo"},{"resource":"ChannelList","canSubscribe":true}])"},
        {BuildResourceList({}, schemas), ""},
        {BuildResourceList({{"A", 0}}, schemas),
         R"([{"resource":"A"},{"resource":"X"Q","canSet":"none","canSubscribe":false,"schema": )"
         R"({"title":"Title","type":"object","$ref":"midi+jsonschema://x-id"}},)"
         R"({"resource":"Y","canSet":"partial","canSubscribe":true,"schema": )"
         R"({"title":"T","type":"object","$ref":"midi+jsonschema://y"}}])"},
        {BuildDeviceInfo(own), R"({"manufacturerId":[125,0,0],"manufacturer":"Maker","familyId":[1,2],)"
                               R"("family":"Family","modelId":[3,4],"model":"Model","versionId":[1,0,0,0],)"
                               R"("version":"1.0"})"},
        {BuildDeviceInfo(RemoteDevice::GetEmpty()), ""},
        {BuildChannelList("Main \"A\"", 1, "Pad\\1", 0, 1, 130, "pl\"1", "All \"P\"", {"DeviceInfo", "X\"Y"}),
         R"([{"title":"Main \"A\"","channel":1,"programTitle":"Pad\\1","bankPC":[0,1,130],)"
         R"("links":[{"resource":"ProgramList","resId":"pl"1","title":"All \"P\""},)"
         R"({"resource":"DeviceInfo"},{"resource":"X"Y"}]}])"},
        {FormatByteList(own.identityBlock.data() + 7, 4), "1,0,0,0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.built, c.expected);
    }
}

TEST(PropertyExchangeResources, TheProgramListPagesThroughStoredProgramsWithinTheList)
{
    SoundLibraryTesting::LibraryRoot root;
    SoundLibrary& library = root.Initialized();
    ReadRecordingStore store(library.GetObjectStore());

    std::vector<ProgramListEntry> entries;
    // Ten records P0 to P9, with P3 named with quotes to check escaping; entries hold their row
    // IDs in order.
    for (int i = 0; i < 10; ++i)
    {
        const std::string name = i == 3 ? std::string("Say \"Hi\"") : std::string("P") + std::to_string(i);
        ASSERT_TRUE(store.InsertOrReplaceRecord(
            SoundLibraryTesting::MakeRecord(SoundLibraryTesting::UserUuid(i + 1), name, 4)));
        entries.push_back({store.GetLastInsertRowId()});
    }
    // The tenth entry points at a row with no record, so it is listed with an empty title.
    entries[9].rowId = 100000; // a program whose record is gone

    struct Case
    {
        int32_t count;
        int32_t offset;
        int32_t limit;
        const char* expected;
    };
    // Fields are count, offset, limit; the third bankPC value is the entry's index. {10, 8, 5}
    // lists indices 8 and 9, 9 with an empty title; negative offsets start at 0; a negative or
    // oversized limit runs to the end; count bounds the list, so {3, 1, -1} stops at P2; counts
    // above the list size are cut to it; a zero limit, an offset at or past count, or a negative
    // count give "[]".
    const Case cases[] = {
        {10, 8, 5, R"([{"title":"P8","bankPC":[0,0,8]},{"title":"","bankPC":[0,0,9]}])"},
        {10, 10, 5, "[]"},
        {10, 2, 0, "[]"},
        {10, 2, 2, R"([{"title":"P2","bankPC":[0,0,2]},{"title":"Say \"Hi\"","bankPC":[0,0,3]}])"},
        {10, -1, 1, R"([{"title":"P0","bankPC":[0,0,0]}])"},
        {10, INT32_MIN, 1, R"([{"title":"P0","bankPC":[0,0,0]}])"},
        {10, 11, 1, "[]"},
        {10, INT32_MAX, INT32_MAX, "[]"},
        {10, 8, -1, R"([{"title":"P8","bankPC":[0,0,8]},{"title":"","bankPC":[0,0,9]}])"},
        {10, 8, INT32_MAX, R"([{"title":"P8","bankPC":[0,0,8]},{"title":"","bankPC":[0,0,9]}])"},
        {12, 9, -1, R"([{"title":"","bankPC":[0,0,9]}])"},
        {INT32_MAX, 9, 3, R"([{"title":"","bankPC":[0,0,9]}])"},
        {-4, 0, 3, "[]"},
        {3, 1, -1, R"([{"title":"P1","bankPC":[0,0,1]},{"title":"P2","bankPC":[0,0,2]}])"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.count << " " << c.offset << " " << c.limit);
        store.read.clear();
        EXPECT_EQ(BuildProgramList(entries, c.count, &store, c.offset, c.limit), c.expected);
        // Every row read must be one the entries list names.
        for (const int64_t rowId : store.read)
            EXPECT_NE(std::find_if(entries.begin(), entries.end(),
                                   [rowId](const ProgramListEntry& entry) { return entry.rowId == rowId; }),
                      entries.end());
    }
    // Without a store, entries are still listed but with empty titles.
    EXPECT_EQ(BuildProgramList(entries, 10, nullptr, 0, 1), R"([{"title":"","bankPC":[0,0,0]}])");
}

TEST(PropertyExchangeResources, TheProductRepliesFromTheRealDeviceManager)
{
    std::unique_ptr<EngineContext> context = ModelTesting::MakeEngineContext();
    ModelTesting::TestProduct product;
    // The product answers from the standard resources, which read the device manager the context
    // currently points at.
    product.RegisterPropertyExchangeResources();
    {
        MIDI_CI_DeviceManager manager(context.get());
        // While the manager lives, the context's device source is the manager's own.
        ASSERT_EQ(context->GetMidiCiDeviceSource(), &manager.GetDeviceSource());
        manager.SetIdentity(OwnDevice());
        RemoteDevice requester;
        requester.identityBlock = MakeIdentityBlock(0x41, 0, 0, 0, 0, 4096);
        manager.AddRemoteDevice(0x11, requester);

        std::vector<uint8_t> discovery;
        ASSERT_TRUE(product.BuildDiscoveryReply(context.get(), discovery, 0x11));
        // The reply lacks F0, so the source MUID starts at index 5 and the identity block at 13;
        // 13 + 16 = 29.
        ASSERT_EQ(discovery.size(), 29u);
        EXPECT_EQ(DecodeMuid(discovery.data() + 5), manager.GetMuid());
        EXPECT_TRUE(std::equal(discovery.begin() + 13, discovery.end(), OwnDevice().identityBlock.begin()));

        PropertyExchangeReplies replies;
        for (const auto& [resource, body] :
             {std::pair<std::string, std::string>{"ResourceList",
                                                  BuildResourceList(OwnDevice().identity.resources, {})},
              {"DeviceInfo", BuildDeviceInfo(OwnDevice())}})
        {
            SCOPED_TRACE(resource);
            // Each resource may come in several chunks: only the first is checked for the 200
            // header, every chunk must come from the own MUID, and the joined bodies must equal
            // the builder's output.
            ASSERT_TRUE(product.HandlePropertyExchangeGet({resource, ""}, context.get(), replies, 0x11));
            ASSERT_FALSE(replies.empty());
            EXPECT_EQ(replies[0].header, R"({"status":200})");
            std::string whole;
            for (const PropertyExchangeReply& reply : replies)
            {
                EXPECT_EQ(reply.sourceMuid, static_cast<uint32_t>(manager.GetMuid()));
                whole += reply.body;
            }
            EXPECT_EQ(whole, body);
        }
        // A known MUID gives the requester's identity block, an unknown one an empty Identity.
        EXPECT_EQ(manager.GetDeviceSource().GetRemoteDevice(0x11), requester.identityBlock);
        EXPECT_EQ(manager.GetDeviceSource().GetRemoteDevice(0x80000011u), MidiCiDeviceSource::Identity{});
    }
    // Destroying the manager clears the context's device source.
    EXPECT_EQ(context->GetMidiCiDeviceSource(), nullptr);
}
