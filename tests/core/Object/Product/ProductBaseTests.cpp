/*
 * Tests ProductBase through TestProduct subclasses. It covers the current-product pointer and its
 * release, the default answers, which MIDI messages an inactive performance takes, and the
 * sample-data preload with its progress. It also covers storage space and calibration data reached
 * through FileSystem, MIDI-CI discovery and property-exchange replies, the identity reply body,
 * carrying the damper over, and bank list stamping. The collaborators are fakes plugged into an
 * EngineContext (sample banks, a MIDI-CI device, system preferences) that return fixed values and
 * record what they are asked. Each test that plugs a source in unplugs it before the source goes
 * out of scope.
 */
#include "ModelTesting.h"
#include "TempFolder.h"

#include "Bank/Performance/Performance.h"
#include "Database/SoundList.pb.h"
#include "Engine/Engine.h"
#include "Object/Files/FileSystem.h"
#include "Object/Product/MidiCiDeviceSource.h"
#include "Object/Product/MidiInterceptor.h"
#include "Object/Product/PerformanceSource.h"
#include "Object/Product/ProductBase.h"
#include "Object/Product/ProductService.h"
#include "Object/Product/SampleBankPreloadSource.h"
#include "Object/Product/SystemPreferencesSource.h"
#include "Object/Progress/ProgressManager.h"
#include "Parameter/Objects/ProgressItem.h"
#include "TestObject.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

using namespace Corvane;
using ModelTesting::RecordingPerformance;
using ModelTesting::TestProduct;
namespace fs = std::filesystem;

namespace
{

constexpr int64_t mebibyte = 1024 * 1024;

/** A product whose calibration store the test can break. */
class CalibratedProduct : public TestProduct
{
public:
    // Returns whatever the last write stored, and reports success through readable. throws lets a
    // test check that the exception does not escape FileSystem.
    bool ReadCalibrationData(ObjectTree*, std::string& bytes) override
    {
        if (throws)
            throw std::runtime_error("no calibration memory");
        bytes = stored;
        return readable;
    }

    bool WriteCalibrationData(ObjectTree*, const std::string& bytes) override
    {
        if (throws)
            throw std::runtime_error("no calibration memory");
        stored = bytes;
        return true;
    }

    std::string stored;
    bool readable = true;
    bool throws = false;
};

/** Sample banks that record what the preload asked of them. */
class RecordingBanks : public SampleBankPreloadSource
{
public:
    explicit RecordingBanks(EngineContext& engineContext)
        : context(engineContext)
    {
    }

    // 200,000,000 bytes to preload. The estimate and progress total checked below are this plus 15
    // MiB that the product adds.
    int64_t GetPreloadPcmSize(ObjectTree*) override { return 2 * 100'000'000; }
    int32_t GetPcmFileCount() override { return 3; }

    // Records whether the progress item is the ProgressManager's only child and carries the
    // expected name, records its total, and adds 100,000,000 of progress. It can raise the cancel
    // flag, which acts as a cancel arriving in the middle of this step.
    void PreloadBanks(GlobalProgressItem* progress, const std::atomic<bool>&) override
    {
        ++preloads;
        // The item is listed under "Progress" while the preload runs.
        ProgressManager* manager = context.GetProgressManager();
        listedWhileLoading = manager->GetNumChildren() == 1 && manager->GetChild(0) == progress &&
                             std::string(progress->GetName()) == "Loading Sound Data";
        totalSeen = progress->GetTotal();
        progress->AddProgress(100'000'000);
        if (cancelDuringPreload != nullptr)
            cancelDuringPreload->store(true);
    }

    // Adds amountPerFile for each of the three files and records the progress done. The test
    // expects 100,000,000 + 15 MiB, which makes amountPerFile 5 MiB.
    void OpenAllPcmFiles(GlobalProgressItem* progress, int32_t amountPerFile,
                         const std::atomic<bool>&) override
    {
        ++opens;
        for (int i = 0; i < GetPcmFileCount(); ++i)
            progress->AddProgress(amountPerFile);
        doneSeen = progress->GetDone();
    }

    EngineContext& context;
    int preloads = 0;
    int opens = 0;
    bool listedWhileLoading = false;
    int32_t totalSeen = 0;
    int32_t doneSeen = 0;
    std::atomic<bool>* cancelDuringPreload = nullptr;
};

/** A MIDI-CI device with a fixed identity, a known requester and bodies the test chooses. */
class FakeMidiCiDevice : public MidiCiDeviceSource
{
public:
    uint32_t GetOwnMuid() override { return ownMuid; }
    Identity GetOwnIdentity() override { return ownIdentity; }
    // A known requester gets requesterMaxSysEx spread over identity bytes 12 to 15, seven bits
    // each, lowest first: 512 gives 0, 4, 0, 0. Any other MUID gets all zeros, which reads as a
    // maximum of 0.
    Identity GetRemoteDevice(uint32_t muid) override
    {
        Identity identity{};
        if (muid == knownRequester)
            for (int i = 0; i < 4; ++i)
                identity[static_cast<size_t>(12 + i)] =
                    static_cast<uint8_t>((requesterMaxSysEx >> (7 * i)) & 0x7F);
        return identity;
    }
    std::string BuildResourceList() override { return resourceList; }
    std::string BuildDeviceInfo() override { return deviceInfo; }

    uint32_t ownMuid = 0x0123456;
    Identity ownIdentity{0x7D, 0, 0, 1, 2, 3, 4, 1, 0, 0, 0, 0x0E, 0x00, 0x02, 0, 0};
    uint32_t knownRequester = 0x11;
    int32_t requesterMaxSysEx = 512;
    std::string resourceList = "[{\"resource\":\"DeviceInfo\"}]";
    std::string deviceInfo;
};

struct ProductBaseTest : ::testing::Test
{
    // The device is a member, so the destructor unplugs it from the context before it goes.
    ProductBaseTest() { context->SetMidiCiDeviceSource(&device); }
    ~ProductBaseTest() override { context->SetMidiCiDeviceSource(nullptr); }

    std::unique_ptr<EngineContext> context = ModelTesting::MakeEngineContext();
    FakeMidiCiDevice device;
    CalibratedProduct product;
};

// Joins the bodies of all chunks, so a test can check that splitting lost or reordered nothing.
std::string Concatenated(const PropertyExchangeReplies& replies)
{
    std::string body;
    for (const auto& reply : replies)
        body += reply.body;
    return body;
}

} // namespace

//==============================================================================
TEST(ProductBaseIdentity, TheNewestProductIsCurrentUntilItGoes)
{
    // No product exists outside a test, so the pointer starts null.
    EXPECT_EQ(ProductBase::GetCurrentProduct(), nullptr);
    {
        TestProduct first;
        EXPECT_EQ(ProductBase::GetCurrentProduct(), &first);
        {
            // Each new product becomes current in place of the older one.
            TestProduct second;
            EXPECT_EQ(ProductBase::GetCurrentProduct(), &second);
        }
        EXPECT_EQ(ProductBase::GetCurrentProduct(), nullptr) << "the destructor clears the pointer";
    }
    EXPECT_EQ(ProductBase::GetCurrentProduct(), nullptr);
}

TEST(ProductBaseIdentity, EveryQuestionHasItsDefault)
{
    TestProduct product;
    EXPECT_EQ(product.GetProductNameCode(), "Test Product");
    EXPECT_EQ(product.GetProductVersion(), "unknown");
    EXPECT_FALSE(product.SupportsVectorEnvelope());
    EXPECT_FALSE(product.SupportsPhysicsModulator());
    EXPECT_FALSE(product.SupportsHalfDamper());
    EXPECT_TRUE(product.HasConvertPositionSetting());
    EXPECT_FALSE(product.IsDateTimeValid(nullptr));
    EXPECT_EQ(product.GetUndoBudget(), 1000);
    EXPECT_EQ(product.GetMaxPooledPerformances(), 0);
    EXPECT_TRUE(product.AllowsSampleBankData());
    EXPECT_FALSE(product.HasFilterCutoffMacroTarget());
    EXPECT_FALSE(product.HasPitchLfoIntensityMacroTarget());
    EXPECT_FALSE(product.IsParameterSmoothingEnabled());
    EXPECT_TRUE(product.UsesPreferencesFile());
    EXPECT_EQ(product.GetCiCategorySupported(), 0);
    EXPECT_EQ(product.GetMaxSysExSize(), 128);
    EXPECT_EQ(product.GetAdditionalPreloadAmount(nullptr), 0);
    EXPECT_EQ(product.GetJsonSchema("anything"), "");
    EXPECT_TRUE(product.GetResourceHandlers().empty());

    // The two differ only in byte 4: 1 passes the format check and 2 does not.
    const uint8_t playable[] = {0, 0, 0, 0, 1, 0};
    const uint8_t unplayable[] = {0, 0, 0, 0, 2, 0};
    EXPECT_TRUE(product.CheckSampleFormat(playable));
    EXPECT_FALSE(product.CheckSampleFormat(unplayable));

    uint8_t block[512];
    std::fill(std::begin(block), std::end(block), uint8_t{0xAB});
    // ClearBlock512 zeroes all 512 bytes and returns 0.0.
    EXPECT_EQ(ClearBlock512(block), 0.0);
    EXPECT_TRUE(std::all_of(std::begin(block), std::end(block), [](uint8_t byte) { return byte == 0; }));
}

TEST(ProductBaseIdentity, AnInactivePerformanceTakesReleasesPitchBendAndPedalsOnly)
{
    struct Case
    {
        uint8_t status, data1, data2;
        bool accepted;
    };
    // In MIDI terms, note-offs on any channel and note-ons with velocity 0 pass, as do pitch bend
    // and controllers 64, 66, 120 and 123. Controllers 1 and 65, note-ons with velocity, program
    // change, key and channel pressure and clock are refused.
    const Case cases[] = {
        {0x80, 60, 64, true}, {0x8F, 60, 0, true},    {0x93, 60, 0, true},   {0x90, 60, 1, false},
        {0xE0, 0, 64, true},  {0xEF, 127, 127, true}, {0xB0, 64, 127, true}, {0xB0, 66, 0, true},
        {0xB5, 120, 0, true}, {0xB0, 123, 0, true},   {0xB0, 1, 64, false},  {0xB0, 65, 0, false},
        {0xC0, 5, 0, false},  {0xA0, 60, 10, false},  {0xD0, 10, 0, false},  {0xF8, 0, 0, false},
    };
    TestProduct product;
    for (const Case& c : cases)
        EXPECT_EQ(product.AcceptsMessageWhileInactive(c.status, c.data1, c.data2), c.accepted)
            << std::hex << int(c.status) << " " << std::dec << int(c.data1) << " " << int(c.data2);
}

//==============================================================================
TEST_F(ProductBaseTest, PreloadLoadsTheSampleDataOnceUntilItIsMarkedUnloaded)
{
    RecordingBanks banks(*context);
    context->SetSampleBankPreloadSource(&banks);

    // The banks' 200,000,000 bytes plus the product's own 15 MiB.
    EXPECT_EQ(product.GetPreloadMemoryEstimate(context.get()), 200'000'000 + 15 * mebibyte);

    std::atomic<bool> cancel{false};
    // Preloads the banks and then opens the PCM files, under one progress item whose total is the
    // estimate; the item is removed when the preload ends.
    product.PreloadData(context.get(), cancel);
    EXPECT_EQ(banks.preloads, 1);
    EXPECT_EQ(banks.opens, 1);
    EXPECT_TRUE(banks.listedWhileLoading);
    EXPECT_EQ(banks.totalSeen, 200'000'000 + 15 * mebibyte);
    EXPECT_EQ(banks.doneSeen, 100'000'000 + 15 * mebibyte) << "the progress unit is the byte";
    EXPECT_EQ(context->GetProgressManager()->GetNumChildren(), 0) << "the item goes with the preload";
    EXPECT_TRUE(product.IsDataLoaded());

    // The data is marked loaded, so a repeat call does nothing until MarkDataUnloaded.
    product.PreloadData(context.get(), cancel);
    EXPECT_EQ(banks.preloads, 1) << "loaded once";

    product.MarkDataUnloaded();
    EXPECT_FALSE(product.IsDataLoaded());
    product.PreloadData(context.get(), cancel);
    EXPECT_EQ(banks.preloads, 2);

    context->SetSampleBankPreloadSource(nullptr);
}

TEST_F(ProductBaseTest, ACancelledPreloadStopsBetweenSteps)
{
    RecordingBanks banks(*context);
    context->SetSampleBankPreloadSource(&banks);

    std::atomic<bool> cancel{true};
    // A cancel raised before the start stops the preload before the banks are asked, and the data
    // stays unloaded.
    product.PreloadData(context.get(), cancel);
    EXPECT_EQ(banks.preloads, 0);
    EXPECT_FALSE(product.IsDataLoaded());

    cancel.store(false);
    banks.cancelDuringPreload = &cancel;
    // This time the cancel arrives during PreloadBanks. Opening the files is skipped, yet the data
    // counts as loaded and the progress item is still removed.
    product.PreloadData(context.get(), cancel);
    EXPECT_EQ(banks.preloads, 1);
    EXPECT_EQ(banks.opens, 0) << "the files are not opened after a cancel";
    EXPECT_TRUE(product.IsDataLoaded()) << "marked loaded even when cancelled part way";
    EXPECT_EQ(context->GetProgressManager()->GetNumChildren(), 0);

    context->SetSampleBankPreloadSource(nullptr);
}

//==============================================================================
TEST(ProductBaseStorage, TheReserveOf100MiBIsKeptBack)
{
    // Available bytes minus 100 MiB, never below zero: 100 MiB + 1 gives 1, and 1 GiB gives 1 GiB
    // − 100 MiB.
    const std::pair<uint64_t, uint64_t> cases[] = {
        {0, 0},
        {100 * mebibyte - 1, 0},
        {100 * mebibyte, 0},
        {100 * mebibyte + 1, 1},
        {uint64_t{1} << 30, (uint64_t{1} << 30) - 100 * mebibyte},
    };
    for (const auto& [available, expected] : cases)
        EXPECT_EQ(ProductBase::SubtractStorageReserve(available), expected) << available;
}

TEST(ProductBaseStorage, FreeSpaceIsThatOfTheInternalFolderAndZeroWithoutIt)
{
    ObjectTesting::TempFolder folder;
    FileSystem* fileSystem = FileSystem::GetInstance();
    // Sets up storage under the temporary folder. The product's free space is measured on its
    // "Internal" folder there, as the removal below shows.
    ASSERT_TRUE(fileSystem->Initialize(folder.path / "storage", false));
    TestProduct product;

    const uint64_t before = ProductBase::SubtractStorageReserve(fs::space(folder.path).available);
    const uint64_t reported = product.GetAvailableUserStorageSpace();
    const uint64_t after = ProductBase::SubtractStorageReserve(fs::space(folder.path).available);
    // Other programs write meanwhile: the figure lies within what the volume had around the call.
    const uint64_t slack = 64 * mebibyte;
    // Both bounds allow 64 MiB either way, since free space on the volume can change between the
    // three readings.
    EXPECT_LE(reported, std::max(before, after) + slack);
    EXPECT_GE(reported + slack, std::min(before, after));

    uint64_t viaFileSystem = 0;
    ASSERT_TRUE(fileSystem->GetAvailableUserStorageSpace(viaFileSystem));
    EXPECT_LE(viaFileSystem, std::max(before, after) + slack);

    // With no Internal folder, or a file in its place, the product reports 0. FileSystem also
    // gives 0 yet still returns true.
    fs::remove_all(folder.path / "storage" / "Internal");
    EXPECT_EQ(product.GetAvailableUserStorageSpace(), 0u) << "missing folder";
    ObjectTesting::WriteFileBytes((folder.path / "storage" / "Internal").string(), "not a folder");
    EXPECT_EQ(product.GetAvailableUserStorageSpace(), 0u) << "a file in its place";
    EXPECT_TRUE(fileSystem->GetAvailableUserStorageSpace(viaFileSystem));
    EXPECT_EQ(viaFileSystem, 0u);
}

TEST(ProductBaseStorage, TheFileSystemHandsCalibrationDataToTheProduct)
{
    FileSystem* fileSystem = FileSystem::GetInstance();
    std::string bytes = "left alone";
    // With no current product both calls fail, and the out parameter keeps its value.
    EXPECT_FALSE(fileSystem->GetCalibrationData(nullptr, bytes)) << "no product";
    EXPECT_FALSE(fileSystem->SetCalibrationData(nullptr, "x"));
    EXPECT_EQ(bytes, "left alone");

    CalibratedProduct product;
    // Bytes with an embedded zero go through whole, as a three-byte std::string.
    EXPECT_TRUE(fileSystem->SetCalibrationData(nullptr, std::string("\x01\x00\x02", 3)));
    ASSERT_TRUE(fileSystem->GetCalibrationData(nullptr, bytes));
    EXPECT_EQ(bytes, std::string("\x01\x00\x02", 3));

    product.readable = false;
    // A read that returns false fails even though bytes were stored. A throwing store makes both
    // calls return false instead of passing the exception on.
    EXPECT_FALSE(fileSystem->GetCalibrationData(nullptr, bytes)) << "a failed read is not a success";
    product.throws = true;
    EXPECT_FALSE(fileSystem->GetCalibrationData(nullptr, bytes));
    EXPECT_FALSE(fileSystem->SetCalibrationData(nullptr, "y"));
}

//==============================================================================
TEST_F(ProductBaseTest, DiscoveryReplyCarriesBothMuidsAndTheOwnIdentity)
{
    std::vector<uint8_t> reply;
    ASSERT_TRUE(product.BuildDiscoveryReply(context.get(), reply, 0xFFFFFFFF));
    // 5 leading bytes, two MUIDs of four seven-bit bytes each, then the device's 16 identity bytes
    // unchanged: 5 + 4 + 4 + 16 = 29.
    const std::vector<uint8_t> expected{
        0x7E, 0x7F, 0x0D, 0x71, 0x01, 0x56, 0x68, 0x48, 0x00, // 0x0123456 in 7-bit groups
        0x7F, 0x7F, 0x7F, 0x7F,                               // limited to 0x0FFFFFFF
        0x7D, 0,    0,    1,    2,    3,    4,    1,    0,    0, 0, 0x0E, 0x00, 0x02, 0, 0};
    EXPECT_EQ(reply, expected);
    EXPECT_EQ(reply.size(), 29u);
}

TEST_F(ProductBaseTest, PropertyExchangeGetsGoThroughTheRegisteredHandlers)
{
    // Begins with three entries, so the checks show that even a GET that is not handled leaves the
    // list empty.
    PropertyExchangeReplies replies(3);
    EXPECT_FALSE(product.HandlePropertyExchangeGet({"ResourceList", ""}, context.get(), replies, 0x11))
        << "nothing registered yet";
    EXPECT_TRUE(replies.empty());

    // Registers five handlers. ChannelList and ProgramList are handled but send nothing, and an
    // unknown resource returns false.
    product.RegisterPropertyExchangeResources();
    EXPECT_EQ(product.GetResourceHandlers().size(), 5u);

    EXPECT_TRUE(product.HandlePropertyExchangeGet({"ChannelList", ""}, context.get(), replies, 0x11));
    EXPECT_TRUE(replies.empty());
    EXPECT_TRUE(product.HandlePropertyExchangeGet({"ProgramList", ""}, context.get(), replies, 0x11));
    EXPECT_TRUE(replies.empty());
    EXPECT_FALSE(product.HandlePropertyExchangeGet({"X-Unknown", ""}, context.get(), replies, 0x11));
}

TEST_F(ProductBaseTest, EachResourceRepliesWithItsHeaderAndBody)
{
    product.RegisterPropertyExchangeResources();
    device.deviceInfo = "{\"manufacturerId\":[125,0,0]}";

    struct Case
    {
        const char* resource;
        std::string header;
        std::string body;
    };
    // Each reply goes from the device's own MUID to the requester 0x11. JSONSchema for an id the
    // product has no schema for answers 404 with an empty body.
    const Case cases[] = {
        {"ResourceList", "{\"status\":200}", device.resourceList},
        {"DeviceInfo", "{\"status\":200}", device.deviceInfo},
        {"JSONSchema", "{\"status\":404}", ""},
    };
    for (const Case& c : cases)
    {
        PropertyExchangeReplies replies;
        ASSERT_TRUE(product.HandlePropertyExchangeGet({c.resource, "schema"}, context.get(), replies, 0x11));
        ASSERT_EQ(replies.size(), 1u) << c.resource;
        EXPECT_EQ(replies[0].header, c.header) << c.resource;
        EXPECT_EQ(replies[0].body, c.body) << c.resource;
        EXPECT_EQ(replies[0].sourceMuid, device.ownMuid);
        EXPECT_EQ(replies[0].destinationMuid, 0x11u);
    }

    // The bytes of one reply as the responder sends it (request 3, chunk 1 of 1).
    PropertyExchangeReplies replies;
    device.resourceList = "[]";
    ASSERT_TRUE(product.HandlePropertyExchangeGet({"ResourceList", ""}, context.get(), replies, 0x11));
    // 16 + 14 + 8 = 38 bytes. That is the header, the 2-byte body and replyOverhead, so
    // replyOverhead is 22, the figure behind the chunk sizes below.
    std::vector<uint8_t> expected{0x7E, 0x7F, 0x0D, 0x35, 0x01, 0x56, 0x68, 0x48,
                                  0x00, 0x11, 0x00, 0x00, 0x00, 0x03, 14,   0x00};
    const std::string header = "{\"status\":200}";
    expected.insert(expected.end(), header.begin(), header.end());
    expected.insert(expected.end(), {0x01, 0x00, 0x01, 0x00, 0x02, 0x00, '[', ']'});
    EXPECT_EQ(replies[0].ToBytes(3, 1, 1), expected);
    EXPECT_EQ(expected.size(), header.size() + 2 + ProductBase::replyOverhead);
}

TEST_F(ProductBaseTest, AJsonSchemaOfTheProductIsSentWithStatus200)
{
    class SchemaProduct : public TestProduct
    {
    public:
        std::string GetJsonSchema(const std::string& resourceId) override
        {
            // Only "lfo" has a schema; any other id returns empty, which the handler answers with
            // 404.
            return resourceId == "lfo" ? "{\"type\":\"object\"}" : "";
        }
    };
    SchemaProduct schemaProduct;
    schemaProduct.RegisterPropertyExchangeResources();
    PropertyExchangeReplies replies;
    ASSERT_TRUE(schemaProduct.HandlePropertyExchangeGet({"JSONSchema", "lfo"}, context.get(), replies, 0x11));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].header, "{\"status\":200}");
    EXPECT_EQ(replies[0].body, "{\"type\":\"object\"}");
}

TEST_F(ProductBaseTest, ALongBodyIsSplitToFitTheSmallerMaximum)
{
    product.RegisterPropertyExchangeResources();
    // A repeating a-to-z pattern, so that the concatenation check catches dropped or reordered
    // chunks.
    device.deviceInfo = std::string(300, 'd');
    for (size_t i = 0; i < device.deviceInfo.size(); ++i)
        device.deviceInfo[i] = static_cast<char>('a' + i % 26);

    PropertyExchangeReplies replies;
    ASSERT_TRUE(product.HandlePropertyExchangeGet({"DeviceInfo", ""}, context.get(), replies, 0x11));
    // The first chunk carries the 14-byte header: 128 − (14 + 22) − 5 = 87 bytes of body. Later
    // chunks carry 128 − 22 − 5 = 101. So 87 + 101 + 101 + 11 = 300 fills four replies.
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_EQ(replies[0].header, "{\"status\":200}");
    EXPECT_EQ(replies[0].body.size(), 128u - (14 + 22) - 5);
    for (size_t i = 1; i < replies.size(); ++i)
    {
        EXPECT_TRUE(replies[i].header.empty());
        EXPECT_LE(replies[i].body.size(), 101u);
    }
    EXPECT_EQ(replies[1].body.size(), 101u);
    EXPECT_EQ(Concatenated(replies), device.deviceInfo);
    for (const auto& reply : replies)
        EXPECT_LE(reply.ToBytes(0, 4, 1).size() + 2, 128u) << "with F0 and F7 it fits the maximum";
}

TEST_F(ProductBaseTest, AnUnknownRequesterOrATinyMaximumStillGetsTheWholeBody)
{
    product.RegisterPropertyExchangeResources();
    device.deviceInfo = "0123456789";

    // Unknown: its advertised maximum is 0.
    PropertyExchangeReplies replies;
    // A maximum of 0 leaves no room for any body, yet each chunk still carries one byte, so 10
    // bytes take 10 replies.
    ASSERT_TRUE(product.HandlePropertyExchangeGet({"DeviceInfo", ""}, context.get(), replies, 0x55));
    ASSERT_EQ(replies.size(), 10u) << "one byte per message, the smallest legal chunk";
    EXPECT_EQ(Concatenated(replies), device.deviceInfo);

    // With a maximum of 30, the first chunk has no room beside its header and gets the one-byte
    // minimum. Later chunks get 30 − 27 = 3, so 1 + 3 + 3 + 3.
    device.requesterMaxSysEx = 30;
    ASSERT_TRUE(product.HandlePropertyExchangeGet({"DeviceInfo", ""}, context.get(), replies, 0x11));
    EXPECT_EQ(Concatenated(replies), device.deviceInfo);
    EXPECT_EQ(replies[0].body.size(), 1u);
    EXPECT_EQ(replies[1].body.size(), 3u) << "30 - 27";

    device.deviceInfo.clear();
    ASSERT_TRUE(product.HandlePropertyExchangeGet({"DeviceInfo", ""}, context.get(), replies, 0x55));
    ASSERT_EQ(replies.size(), 1u) << "an empty body still sends its header";
    EXPECT_EQ(replies[0].header, "{\"status\":200}");
}

//==============================================================================
namespace
{

class FixedPreferences : public SystemPreferencesSource
{
public:
    int32_t GetGlobalMidiChannel() override { return channel; }
    int64_t GetLastSelectedPerformance() override { return lastSelected; }

    int32_t channel = 0;
    int64_t lastSelected = 0;
};

class CodedProduct : public TestProduct
{
public:
    int32_t GetDeviceFamilyCode() const override { return family; }
    int32_t GetDeviceModelCode() const override { return model; }
    void BankListEntryStamped(ZelmProtocolMessage::SoundListBundle_Item& entry) override
    {
        stamped.push_back(entry.info().name());
    }

    int32_t family = 0;
    int32_t model = 0;
    std::vector<std::string> stamped;
};

} // namespace

TEST(ProductBaseMidi, IdentityReplyBodyCarriesTheChannelTheMakerAndLimitedCodes)
{
    struct Case
    {
        const char* name;
        bool withPreferences;
        int32_t channel, family, model;
        std::vector<uint8_t> expected;
    };
    // Family and model are each sent as two seven-bit bytes, low first: 0x1234 gives 0x34, 0x24.
    // Codes above 14 bits become 0x7F, 0x7F and negative codes become 0. The channel byte is the
    // global channel limited to 0 to 15, or 0 without preferences.
    const std::vector<Case> cases = {
        {"no preferences", false, 9, 0x1234, 5, {0x7E, 0, 6, 2, 0x7D, 0x34, 0x24, 5, 0, 0, 0, 0, 0}},
        {"channel 5", true, 5, 0x1234, 5, {0x7E, 5, 6, 2, 0x7D, 0x34, 0x24, 5, 0, 0, 0, 0, 0}},
        {"codes above 14 bits",
         true,
         0,
         0x7FFFF,
         0x4000,
         {0x7E, 0, 6, 2, 0x7D, 0x7F, 0x7F, 0x7F, 0x7F, 0, 0, 0, 0}},
        {"negative codes", true, 0, -1, -300, {0x7E, 0, 6, 2, 0x7D, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"channel out of range", true, 40, 0, 0, {0x7E, 15, 6, 2, 0x7D, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"negative channel", true, -3, 0, 0, {0x7E, 0, 6, 2, 0x7D, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    auto context = ModelTesting::MakeEngineContext();
    for (const Case& c : cases)
    {
        FixedPreferences preferences;
        preferences.channel = c.channel;
        context->SetSystemPreferencesSource(c.withPreferences ? &preferences : nullptr);
        CodedProduct product;
        product.family = c.family;
        product.model = c.model;
        // Starts non-empty to show that the body replaces the vector's contents rather than adding
        // to them.
        std::vector<uint8_t> reply{1, 2, 3};
        product.BuildIdentityReplyBody(reply, context.get());
        EXPECT_EQ(reply, c.expected) << c.name;
    }
    context->SetSystemPreferencesSource(nullptr);
}

TEST(ProductBaseMidi, TheDamperIsCarriedOverOnTheGlobalChannel)
{
    auto context = ModelTesting::MakeEngineContext();
    FixedPreferences preferences;
    preferences.channel = 3;
    context->SetSystemPreferencesSource(&preferences);
    TestProduct product;

    RecordingPerformance held(context.get(), 127), next(context.get());
    // Sends held's damper value to next as controller 64 on the global channel: channel 3 gives
    // status 0xB3.
    product.CarryOverDamper(&held, &next);
    ASSERT_EQ(next.received.size(), 1u);
    EXPECT_EQ(next.received[0], (std::vector<uint8_t>{0xB3, 64, 127}));

    // The value stays a data byte; a missing side does nothing.
    RecordingPerformance odd(context.get(), 0x1C0);
    // 0x1C0 keeps only its low seven bits, 0x40.
    product.CarryOverDamper(&odd, &next);
    EXPECT_EQ(next.received.back(), (std::vector<uint8_t>{0xB3, 64, 0x40}));
    // With either side null nothing is sent, so next still has two messages.
    product.CarryOverDamper(nullptr, &next);
    product.CarryOverDamper(&held, nullptr);
    EXPECT_EQ(next.received.size(), 2u);

    // Without preferences (or an engine) the first channel is used.
    context->SetSystemPreferencesSource(nullptr);
    RecordingPerformance detached(nullptr);
    // A performance with no engine context also falls back to channel 0, status 0xB0.
    product.CarryOverDamper(&held, &detached);
    EXPECT_EQ(detached.received.back(), (std::vector<uint8_t>{0xB0, 64, 127}));
}

TEST(ProductBaseMidi, TheDamperIsCarriedOverBetweenRealPerformances)
{
    auto context = ModelTesting::MakeEngineContext();
    FixedPreferences preferences;
    preferences.channel = 3;
    context->SetSystemPreferencesSource(&preferences);
    TestProduct product;
    Performance held(context.get()), next(context.get());

    const uint8_t down[] = {0xB3, 64, 127};
    held.HandleMidiMessage(down, sizeof(down));
    ASSERT_EQ(held.GetDamperValue(), 127);
    ASSERT_EQ(next.GetDamperValue(), 0);
    // With real performances, the value that held received is applied to next, both pedal down and
    // pedal up.
    product.CarryOverDamper(&held, &next);
    EXPECT_EQ(next.GetDamperValue(), 127);
    EXPECT_TRUE(next.GetLiveChannelValues().IsDamperDown()) << "the new performance holds its notes";

    // A pedal let go meanwhile is carried over as well.
    const uint8_t up[] = {0xB3, 64, 0};
    held.HandleMidiMessage(up, sizeof(up));
    product.CarryOverDamper(&held, &next);
    EXPECT_EQ(next.GetDamperValue(), 0);
    EXPECT_FALSE(next.GetLiveChannelValues().IsDamperDown());
    context->SetSystemPreferencesSource(nullptr);
}

TEST(ProductBaseMidi, TheLastSelectedPerformanceIsRecalledIntoTheServersSelection)
{
    auto context = ModelTesting::MakeEngineContext();
    TestProduct product;
    ModelTesting::SelectionDirectory<> directory;
    FixedPreferences preferences;
    // Wider than 32 bits, to show that the value is kept at full 64-bit width.
    preferences.lastSelected = 0x100000002;
    // The root's own preferences stand aside.
    context->SetSystemPreferencesSource(nullptr);

    // Nothing to read from or write to yet: nothing happens.
    product.RecallLastSelectedPerformance(context.get());
    product.RecallLastSelectedPerformance(nullptr);
    context->SetObjectDirectory(&directory);
    product.RecallLastSelectedPerformance(context.get());
    EXPECT_EQ(directory.selectionObject.GetValue().GetKind(), Value::Null);

    context->SetSystemPreferencesSource(&preferences);
    product.RecallLastSelectedPerformance(context.get());
    EXPECT_EQ(directory.selectionObject.GetValue().GetKind(), Value::Int64);
    EXPECT_EQ(directory.selectionObject.GetValue().GetInt64(), 0x100000002);

    context->SetSystemPreferencesSource(nullptr);
    context->SetObjectDirectory(nullptr);
}

TEST(ProductBaseIdentity, BankListEntriesAreStampedWithTheProductAndTheirPosition)
{
    CodedProduct product;
    ZelmProtocolMessage::SoundListBundle list;
    auto* performance = list.add_item();
    performance->mutable_info()->set_name("first");
    performance->mutable_performance();
    list.add_item()->mutable_program(); // no object info yet
    auto* second = list.add_item();
    second->mutable_info()->set_name("second");
    second->mutable_info()->set_product("old");
    second->mutable_performance();

    // Entries without info get info added, so every entry ends with the product name and its
    // index, and "old" is overwritten. The hook is called for the two named entries.
    product.StampBankListEntries("Stamp", list);
    for (int i = 0; i < list.item_size(); ++i)
    {
        ASSERT_TRUE(list.item(i).has_info()) << i;
        EXPECT_EQ(list.item(i).info().product(), "Stamp") << i;
        EXPECT_EQ(list.item(i).info().index_in_collection(), static_cast<uint32_t>(i)) << i;
    }
    EXPECT_EQ(product.stamped, (std::vector<std::string>{"first", "second"}));
}

TEST(ProductBaseIdentity, HooksAndFactoriesDefaultToNothing)
{
    auto context = ModelTesting::MakeEngineContext();
    TestProduct product;
    // The default factories return null, and the default hooks send the performance nothing.
    EXPECT_EQ(product.CreateMidiInterceptor(context.get()), nullptr);
    EXPECT_EQ(product.CreateProductService(nullptr), nullptr);
    RecordingPerformance performance(context.get());
    product.PerformanceReloadRequested(&performance);
    product.EngineStarting(context->GetEngine());
    EXPECT_TRUE(performance.received.empty());
}

TEST(ProductBaseIdentity, TheEngineTellsTheProductItStarts)
{
    class StartWatcher : public TestProduct
    {
    public:
        void EngineRootCreated(ObjectTree* tree) override { created = tree; }
        void EngineStarting(Engine* engine) override { started = engine; }
        ObjectTree* created = nullptr;
        Engine* started = nullptr;
    };
    StartWatcher product;
    auto context = ModelTesting::MakeEngineContext();
    // Creating the context alone calls both hooks on the current product, passing the new root and
    // its engine.
    EXPECT_EQ(product.created, context.get());
    EXPECT_EQ(product.started, context->GetEngine());
}

TEST(ProductBaseIdentity, TheLastReleaseDeletesTheCurrentProduct)
{
    bool deleted = false;
    class CountedProduct : public TestProduct
    {
    public:
        explicit CountedProduct(bool& flag)
            : deletedFlag(flag)
        {
        }
        ~CountedProduct() override { deletedFlag = true; }
        bool& deletedFlag;
    };
    // Created with new and not deleted here; the release below deletes the current product.
    new CountedProduct(deleted);
    ProductBase::ReleaseInstance();
    EXPECT_TRUE(deleted);
    EXPECT_EQ(ProductBase::GetCurrentProduct(), nullptr);
    // More releases than uses change nothing.
    ProductBase::ReleaseInstance();
    EXPECT_EQ(ProductBase::GetCurrentProduct(), nullptr);
}
