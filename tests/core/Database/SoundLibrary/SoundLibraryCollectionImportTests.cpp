/*
 * Tests how SoundLibrary imports collection files and PCM sample banks into a fresh library that
 * has an engine connected. Collection images are built in memory from payloads. Each payload is a
 * type name, a declared count and serialized items, written after a stored-file header and then
 * read back by ImportCollectionFile, ImportFolder or AutoImport. The fixture sends each import
 * through a new ImportContext that carries the shared options and result, keeps the rows that
 * import reports as added, and reads the database back as "name@item" strings. The bank fixture
 * builds on it with bank files written through SampleTesting, and checks both the rows and what
 * the engine's bank manager holds.
 */
#include "Database/SoundLibrary/SoundLibrary.h"

#include "../../Sample/SampleBankGenerator.h"
#include "Database/SoundDatabase.pb.h"
#include "Engine/EngineContext.h"
#include "ModelTesting.h"
#include "Object/Files/CodedStreamOutput.h"
#include "Object/Files/CollectionFileCacheManager.h"
#include "Object/Files/FileInfo.h"
#include "Object/Files/StoredObjectFile.h"
#include "Sample/Bank/SampleBase.h"
#include "Sample/Bank/SampleDataSourceBase.h"
#include "Sample/Bank/SampleStartCache.h"
#include "Sample/SampleBankManager.h"
#include "Sample/SampleServices.h"
#include "SoundLibraryTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <fstream>
#include <thread>

using namespace SoundLibraryTesting;

namespace
{

using SoundLibraryTesting::programType;
constexpr int multiSampleType = ZelmProtocolMessage::SoundDatabase::DATA_TYPE_MULTISAMPLE;

/** One payload of a collection file: its type, the count its header declares and its items. */
struct Payload
{
    std::string type;
    // The count written to the header. It can differ from items.size(), so tests can declare more,
    // fewer or negative counts than the blobs actually written.
    int32_t declared;
    std::vector<std::string> items;
};

// Builds a payload whose declared count matches its items; three items give a declared count of 3.
Payload Items(const std::string& type, std::vector<std::string> items)
{
    const auto count = static_cast<int32_t>(items.size());
    return {type, count, std::move(items)};
}

// Serializes only the info message of a record built by MakeRecord, which is what an ObjectInfo
// payload item holds in these tests.
std::string InfoItem(const Poco::UUID& uuid, const std::string& name)
{
    return MakeRecord(uuid, name, 0).info().SerializeAsString();
}

// Writes a header listing each payload's type and declared count, then every payload's items as
// blobs in payload order. Write failures become test failures rather than return values, so the
// caller always gets back whatever bytes were written.
std::string CollectionImage(const std::vector<Payload>& payloads)
{
    ZelmProtocolMessage::FileInfo header;
    header.set_zelm_file_version(1);
    for (const Payload& payload : payloads)
        FileInfo::AddPayloadInfo(header, payload.type, 0, payload.declared);
    std::ostringstream stream;
    CodedStreamOutput output;
    output.AttachStream(&stream);
    EXPECT_TRUE(FileInfo::WriteHeader(header, output));
    for (const Payload& payload : payloads)
        for (const std::string& item : payload.items)
            EXPECT_TRUE(output.WriteBlob(item));
    EXPECT_TRUE(output.Close());
    return stream.str();
}

/** A library with an engine connected to it, whose bank manager and progress the imports use. */
class SoundLibraryCollectionImportTest : public ::testing::Test
{
protected:
    // The engine has to exist before progress and options point at it. The progress source and
    // listener are attached before any test imports.
    void SetUp() override
    {
        library = &root.Initialized();
        engine = std::make_unique<EngineContext>(0, "", 0, 0, 0.0, 0, false, false);
        progress.context = engine.get();
        library->SetProgressItemSource(&progress);
        library->AddListener(&listener);
        options.engineContext = engine.get();
    }

    // Detaches in reverse order to SetUp, so that once the engine is reset the library, which root
    // keeps alive after the fixture's later members, holds no pointers to them.
    void TearDown() override
    {
        library->RemoveListener(&listener);
        library->WithdrawProgressItemSource(&progress);
        engine.reset();
    }

    // Item UUIDs share the collection's first three FactoryUuid arguments and differ only in the
    // last, which the collection sets to -1.
    Poco::UUID Item(int32_t number) const { return FactoryUuid(0, 6, 3, number); }

    // Places the image at the path the library keeps for the collection and replaces any earlier
    // version, so imports read the file from the library's own place.
    std::filesystem::path WriteCollectionFile(const std::string& image)
    {
        const auto path = library->GetObjectFilePath(collection);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << image;
        return path;
    }

    // Each call builds a new context but reuses the fixture's options and result object. Only the
    // added rows of the last import are kept.
    bool ImportCollection(const std::string& image)
    {
        SoundLibrary::ImportContext context{options, result, {}, {}};
        const bool imported = library->ImportCollectionFile(WriteCollectionFile(image), collection, context);
        added = context.addedRows;
        return imported;
    }

    /** "name@item" of every row, in row order, with the data type when it is not a program. */
    std::vector<std::string> Rows()
    {
        std::vector<std::string> rows;
        RowIdSet ids;
        library->GetDatabase()->GetRowIds(ids);
        ids.ForEach(
            [&](int64_t id)
            {
                Record record;
                library->ReadRecordByRowId(id, record);
                // Reads UUID bytes 12 and 13 as a little-endian 16-bit item number; bytes 0x02 and
                // 0x00 give "@2". The resize to 16 keeps a short UUID from being read past its
                // end.
                std::string bytes = record.info().uuid();
                bytes.resize(16);
                std::string row =
                    record.info().name() + "@" +
                    std::to_string(static_cast<uint8_t>(bytes[12]) | (static_cast<uint8_t>(bytes[13]) << 8));
                // Program rows are left unmarked so that most expectations stay short.
                if (record.data_type() != programType)
                    row += " type " + std::to_string(record.data_type());
                rows.push_back(row);
            });
        return rows;
    }

    LibraryRoot root;
    SoundLibrary* library = nullptr;
    std::unique_ptr<EngineContext> engine;
    RecordingProgress progress{nullptr};
    RecordingListener listener;
    SoundLibraryBase::ImportOptions options;
    SoundLibraryBase::ImportResult result;
    RowIdSet added;
    // The last argument of -1 sets the collection apart from the item UUIDs that Item() builds.
    const Poco::UUID collection = FactoryUuid(0, 6, 3, -1);
};

} // namespace

TEST_F(SoundLibraryCollectionImportTest, RowsComePairByPairUntilTheCountsDiffer)
{
    // The first Program/ObjectInfo pair declares 3 and 3 and yields three rows. The Performance
    // payload declares 2 and its ObjectInfo declares 1, so the import stops there and the song
    // item adds nothing.
    const std::string image = CollectionImage({
        Items("Program", {"p0", "p1", "p2"}),
        Items("ObjectInfo", {InfoItem(Item(0), "Bass"), InfoItem(Item(1), "Lead"), InfoItem(Item(2), "Pad")}),
        Items("Performance", {"f0", "f1"}),
        Items("ObjectInfo", {InfoItem(FactoryUuid(0, 5, 3, 0), "Song")}),
    });

    ASSERT_TRUE(ImportCollection(image));

    EXPECT_EQ(Rows(), (std::vector<std::string>{"Bass@0", "Lead@1", "Pad@2"}));
    EXPECT_EQ(result.recordsImported, 3);
    // Row ids 1 to 3 follow insertion order into the empty database.
    EXPECT_EQ(Ids(added), "1,2,3");
    Record record;
    ASSERT_TRUE(library->ReadRecordByRowId(1, record));
    // Rows record only the file name of the placed collection file, not its full path.
    EXPECT_EQ(record.info().original_file_path(), library->GetObjectFilePath(collection).filename().string());
    // Progress opens with the total of 3, advances once per row and is deleted at the end, and
    // nothing is left locked.
    EXPECT_EQ(progress.events, (std::vector<std::string>{"Importing Programs of 3", "Importing Programs +1",
                                                         "Importing Programs +1", "Importing Programs +1",
                                                         "Importing Programs deleted"}));
    EXPECT_TRUE(progress.unlocked.empty());
    EXPECT_TRUE(listener.Events().empty()) << "the import announces its rows once it is committed";

    // Without an engine there is no progress, and the rows are the same.
    options.engineContext = nullptr;
    // Clearing the events lets the check below show that the second import of the same collection
    // reports no progress at all.
    progress.events.clear();
    ASSERT_TRUE(ImportCollection(image));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Bass@0", "Lead@1", "Pad@2"}));
    EXPECT_TRUE(progress.events.empty());
}

TEST_F(SoundLibraryCollectionImportTest, ReimportingReplacesEveryRowOfTheCollection)
{
    // A row of another collection, inserted first, so it stays row one and has to survive every
    // reimport.
    library->GetDatabase()->InsertOrReplaceRecord(MakeRecord(FactoryUuid(0, 6, 4, 1), "Other", programType));
    ASSERT_TRUE(ImportCollection(CollectionImage({
        Items("Program", {"p0", "p1", "p2"}),
        Items("ObjectInfo", {InfoItem(Item(0), "Bass"), InfoItem(Item(1), "Lead"), InfoItem(Item(2), "Pad")}),
    })));

    // The new version drops item 1 and moves every item to another offset.
    ASSERT_TRUE(ImportCollection(CollectionImage({
        Items("Program", {"program zero", "program two"}),
        Items("ObjectInfo", {InfoItem(Item(0), "Bass II"), InfoItem(Item(2), "Pad II")}),
    })));

    // Item 1 is gone and the others carry their new names, so reimporting replaced the
    // collection's rows instead of matching them by offset.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Other@1", "Bass II@0", "Pad II@2"}));

    // Imported from elsewhere, the next version leaves no stale index of the library's own file.
    const std::string placed = library->GetObjectFilePath(collection).string();
    CollectionFileCacheManager& cache = *CollectionFileCacheManager::GetInstance();
    // The earlier imports read the placed file, so the cache holds its index before this import.
    ASSERT_NE(cache.GetIndex(placed), nullptr);
    const auto source = root.folder.path / "incoming";
    std::ofstream(source, std::ios::binary) << CollectionImage({
        Items("Program", {"p0"}),
        Items("ObjectInfo", {InfoItem(Item(0), "Bass III")}),
    });
    SoundLibrary::ImportContext context{options, result, {}, {}};
    // The file read lies outside the library, yet the import replaces the collection kept at the
    // placed path, and that path's index must not survive.
    ASSERT_TRUE(library->ImportCollectionFile(source, collection, context));
    EXPECT_FALSE(cache.IsCached(placed));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Other@1", "Bass III@0"}));
    // These imports are never committed, so the listener must hear no removal of the replaced
    // rows.
    for (const std::string& event : listener.Events())
        EXPECT_EQ(event.rfind("removed", 0), std::string::npos) << event;
}

TEST_F(SoundLibraryCollectionImportTest, AReplacedVersionsRowsAreHeardOfAsRemovedOnceCommitted)
{
    const auto folder = root.folder.path / "External" / "in";
    std::filesystem::create_directories(folder);
    // Always writes the same file name, so the second version takes the first one's place in the
    // folder walk.
    const auto write = [&](const std::string& image)
    { std::ofstream(folder / collection.toString(), std::ios::binary | std::ios::trunc) << image; };
    options.path = folder;
    write(CollectionImage({
        Items("Program", {"p0", "p1", "p2"}),
        Items("ObjectInfo", {InfoItem(Item(0), "Bass"), InfoItem(Item(1), "Lead"), InfoItem(Item(2), "Pad")}),
    }));
    // A folder import commits by itself, so this first version's rows 1 to 3 are in place
    // afterwards.
    ASSERT_TRUE(library->ImportFolder(options, result));
    write(CollectionImage({
        Items("Program", {"p0", "p2"}),
        Items("ObjectInfo", {InfoItem(Item(0), "Bass II"), InfoItem(Item(2), "Pad II")}),
    }));
    // Only events of the second version are checked below.
    listener.Clear();
    CommitWatcher watcher(DatabaseFileOf(*library));
    library->AddListener(&watcher);

    // A commit that fails takes the removal back with it, and nobody hears of it.
    {
        FailingLibraryCommits failing(*library);
        // FailingLibraryCommits lasts only for this block, so the retry below commits normally.
        EXPECT_FALSE(library->ImportFolder(options, result));
    }
    EXPECT_TRUE(watcher.seen.empty());
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Bass@0", "Lead@1", "Pad@2"}));

    ASSERT_TRUE(library->ImportFolder(options, result));
    library->RemoveListener(&watcher);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Bass II@0", "Pad II@2"}));
    // Another connection counts the new version's two rows when the three earlier ones are told gone.
    EXPECT_EQ(watcher.seen, (std::vector<std::string>{"removed 2", "added 2"}));
    // Rows 4 and 5 are new ids, because replaced rows are deleted and inserted again rather than
    // updated.
    EXPECT_EQ(listener.Events(), (std::vector<std::string>{"removed 1,2,3", "added 4,5"}));
}

TEST_F(SoundLibraryCollectionImportTest, AnImportAndALoaderReadOneCollectionFileAtOnce)
{
    std::vector<std::string> notes;
    std::vector<std::string> infos;
    // Five notes, 60 to 64, each paired with an info named after its index, so item 2 reads back
    // as note 62 and "Note 2".
    for (int32_t i = 0; i < 5; ++i)
    {
        ModelTesting::TestNote note("note");
        note.note.SetValue(Value(60 + i), ServerObject::directChangeMode);
        ZelmProtocolMessage::NoteAndVelocity message;
        note.WriteToMessage(message);
        notes.push_back(message.SerializeAsString());
        infos.push_back(InfoItem(Item(i), "Note " + std::to_string(i)));
    }
    const std::string path =
        WriteCollectionFile(CollectionImage({Items("NoteAndVelocity", notes), Items("ObjectInfo", infos)}))
            .string();

    // The loader reads items through the collection-file cache while the import evicts and rebuilds
    // the file's index.
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread loader(
        [&]
        {
            ModelTesting::TestNote note("note");
            while (!stop.load())
            {
                ZelmProtocolMessage::ObjectInfo info;
                // A read counts only when it returns item 2's note and its name together.
                if (note.ReadFromCollectionFile(path, 0, 2, &info) && note.note.GetValue().ToInt() == 62 &&
                    info.name() == "Note 2")
                    ++reads;
            }
        });
    bool imported = true;
    // Runs at least 40 imports and keeps going until the loader has read once. It stops early if
    // an import fails and at 100000 rounds at most, so the test cannot hang.
    for (int round = 0; imported && (round < 40 || reads.load() == 0) && round < 100000; ++round)
    {
        SoundLibrary::ImportContext context{options, result, {}, {}};
        imported = library->ImportCollectionFile(path, collection, context);
    }
    EXPECT_TRUE(imported);
    // Stops and joins the loader so that it never reads after the fixture tears down.
    stop = true;
    loader.join();
    EXPECT_GT(reads.load(), 0);
}

TEST_F(SoundLibraryCollectionImportTest, AnItemThatDoesNotReadIsPassedOver)
{
    // The middle ObjectInfo item is not a valid message. Its row is skipped, while items 0 and 2
    // still import and the count shows two.
    ASSERT_TRUE(ImportCollection(CollectionImage({
        Items("Program", {"p0", "p1", "p2"}),
        Items("ObjectInfo", {InfoItem(Item(0), "Bass"), "\xff\xff\xff", InfoItem(Item(2), "Pad")}),
    })));

    EXPECT_EQ(Rows(), (std::vector<std::string>{"Bass@0", "Pad@2"}));
    EXPECT_EQ(result.recordsImported, 2);
}

TEST_F(SoundLibraryCollectionImportTest, HostileCollectionFiles)
{
    const std::string good = CollectionImage({
        Items("Program", {"p0", "p1"}),
        Items("ObjectInfo", {InfoItem(Item(0), "Bass"), InfoItem(Item(1), "Lead")}),
    });
    // Its header declares five items, but only one blob follows.
    Payload overstated = Items("ObjectInfo", {InfoItem(Item(0), "Bass")});
    overstated.declared = 5;
    struct Case
    {
        const char* name;
        std::string image;
        bool imported;
        std::vector<std::string> rows; // the earlier row "Kept@9" stays when the file is refused
    };
    // A file that is accepted replaces the collection's rows, so even "Kept@9" goes when no rows
    // come in. A refused file leaves the database as it was.
    const Case cases[] = {
        {"cut inside the last item", good.substr(0, good.size() - 3), false, {"Kept@9"}},
        {"cut inside the header", good.substr(0, 10), false, {"Kept@9"}},
        {"not a stored file", "just some text", false, {"Kept@9"}},
        {"more items declared than present",
         CollectionImage({Items("Program", {"p0"}), overstated}),
         false,
         {"Kept@9"}},
        {"a count beyond any file",
         CollectionImage(
             {{"Program", INT_MAX, {"p0"}}, {"ObjectInfo", INT_MAX, {InfoItem(Item(0), "Bass")}}}),
         false,
         {"Kept@9"}},
        {"negative counts", CollectionImage({{"Program", -1, {}}, {"ObjectInfo", -1, {}}}), true, {}},
        {"pairs whose counts differ",
         CollectionImage({Items("Program", {"p0", "p1"}), Items("ObjectInfo", {InfoItem(Item(0), "Bass")})}),
         true,
         {}},
        {"a lone payload", CollectionImage({Items("Program", {"p0"})}), true, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case starts from the single row Item(9), which belongs to the imported collection.
        library->DeleteAllSoundsForType({programType});
        library->GetDatabase()->InsertOrReplaceRecord(MakeRecord(Item(9), "Kept", programType));
        EXPECT_EQ(ImportCollection(c.image), c.imported);
        EXPECT_EQ(Rows(), c.rows);
    }

    SoundLibrary::ImportContext context{options, result, {}, {}};
    // A path that does not exist is refused too.
    EXPECT_FALSE(library->ImportCollectionFile(root.folder.path / "missing", collection, context));
}

//==============================================================================
namespace
{

// Adds bank files to the collection fixture. It imports them through ImportPcmBankFile and opens
// the placed banks, and it keeps both the added and the removed rows of the last import.
class SoundLibraryBankImportTest : public SoundLibraryCollectionImportTest
{
protected:
    /** A bank file of two multisamples; a user bank's multisamples carry UUIDs of their own. */
    std::filesystem::path WriteBank(const char* origin, uint16_t number, const std::string& name)
    {
        SampleTesting::BankDescription bank;
        bank.bankNumber = number;
        bank.origin = std::string(origin);
        bank.name = name;
        bank.samples[0].frames = 3000;
        bank.multiSamples.resize(2);
        bank.multiSamples[0].name = "Piano";
        bank.multiSamples[0].origin = std::string("Maker A");
        bank.multiSamples[0].labels = {"Keys", "Acoustic"};
        bank.multiSamples[1].name = "Strings";
        bank.multiSamples[1].labels = {"Orchestral"};
        // Only a user bank gives its multisamples the own UUIDs ownA and ownB; other origins leave
        // them unset.
        if (std::string(origin) == "User")
        {
            bank.multiSamples[0].uuid = ownA;
            bank.multiSamples[1].uuid = ownB;
        }
        // One folder per origin and number, so banks written by the same test do not overwrite
        // each other.
        const auto folder = root.folder.path / "banks" / (std::string(origin) + std::to_string(number));
        return SampleTesting::WritePlainBank(folder, bank, {SampleTesting::MakePattern(6064, number)});
    }

    bool ImportBank(const std::filesystem::path& file)
    {
        SoundLibrary::ImportContext context{options, result, {}, {}};
        const bool imported = library->ImportPcmBankFile(file, context);
        library->OpenPlacedBanks(context); // as a committed import does
        added = context.addedRows;
        removed = context.removedRows;
        return imported;
    }

    RowIdSet removed;

    /** A bank opened as the legacy upload opens one it registers itself. */
    std::unique_ptr<SampleBankBase> OpenForRegistration(const std::filesystem::path& file)
    {
        // Opened through the engine's bank manager but not imported, so no rows exist for it yet.
        std::unique_ptr<SampleBankBase> bank =
            SampleBankManagerOf(engine.get())->OpenBankFileForImport(file.string());
        EXPECT_NE(bank, nullptr);
        return bank;
    }

    // Reads every row, in row-id order, as a full record for checks on info fields that Rows()
    // does not show.
    std::vector<Record> Records()
    {
        std::vector<Record> records;
        RowIdSet ids;
        library->GetDatabase()->GetRowIds(ids);
        ids.ForEach(
            [&](int64_t id)
            {
                records.emplace_back();
                library->ReadRecordByRowId(id, records.back());
            });
        return records;
    }

    static std::vector<std::string> List(const google::protobuf::RepeatedPtrField<std::string>& items)
    {
        return {items.begin(), items.end()};
    }

    // Sixteen-byte strings used as the user multisamples' UUIDs. SampleObjectId::FromBytes turns
    // ownB into an id that the manager finds the bank under.
    const std::string ownA = "0123456789abcdef";
    const std::string ownB = "fedcba9876543210";
};

} // namespace

TEST_F(SoundLibraryBankImportTest, AUserBanksRowsCarryTheTagAndTheirPlaceInTheBank)
{
    ASSERT_TRUE(ImportBank(WriteBank("User", 8, "My Bank")));

    const auto records = Records();
    ASSERT_EQ(records.size(), 2u);
    const std::string own[] = {ownA, ownB};
    const std::string names[] = {"Piano", "Strings"};
    // Piano's author comes from the origin it sets; Strings sets no origin and gets the author
    // listed second.
    const std::string authors[] = {"Maker A", "Zelm"};
    for (uint32_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        const auto& info = records[i].info();
        EXPECT_EQ(records[i].data_type(), multiSampleType);
        EXPECT_EQ(info.uuid(), own[i]);
        EXPECT_EQ(info.name(), names[i]);
        EXPECT_EQ(info.author(), authors[i]);
        EXPECT_EQ(info.collection_name(), "My Bank");
        EXPECT_EQ(info.index_in_collection(), i);
        EXPECT_EQ(List(info.tag()), std::vector<std::string>{"UserBank"});
        // Each row points back to its place, multisample i of bank 8 under first argument 2, while
        // its own UUID is ownA or ownB.
        EXPECT_EQ(List(info.reference_uuid()),
                  std::vector<std::string>{SampleObjectId::MakeMultiSampleId(2, 8, i).ToByteString()});
    }
    EXPECT_EQ(List(records[0].info().instrument_main_category()),
              (std::vector<std::string>{"Keys", "Acoustic"}));
    EXPECT_EQ(List(records[1].info().instrument_main_category()), std::vector<std::string>{"Orchestral"});
    EXPECT_EQ(Ids(added), "1,2");

    // The manager owns the bank now; the rows find it through their reference.
    SampleBankManager& banks = *SampleBankManagerOf(engine.get());
    SampleBankBase* bank = banks.FindBank(SampleObjectId::MakeBankId(2, 8));
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->GetName(), "My Bank");
    SampleObjectId ownId;
    ASSERT_TRUE(SampleObjectId::FromBytes(ownB, ownId));
    // The bank is also found by a multisample's own UUID.
    EXPECT_EQ(banks.FindBank(ownId), bank);
}

TEST_F(SoundLibraryBankImportTest, AFactoryBanksRowsCarryNeitherTagNorReference)
{
    ASSERT_TRUE(ImportBank(WriteBank("Zelm", 7, "Factory")));

    const auto records = Records();
    ASSERT_EQ(records.size(), 2u);
    for (uint32_t i = 0; i < 2; ++i)
    {
        // With no own UUIDs, a factory bank's rows take their id from the bank number and index;
        // Strings gets MakeMultiSampleId(0, 7, 1).
        EXPECT_EQ(records[i].info().uuid(), SampleObjectId::MakeMultiSampleId(0, 7, i).ToByteString());
        EXPECT_EQ(records[i].info().tag_size(), 0);
        EXPECT_EQ(records[i].info().reference_uuid_size(), 0);
    }
}

TEST_F(SoundLibraryBankImportTest, ReimportingABankReplacesItsRows)
{
    const auto file = WriteBank("Zelm", 7, "Factory");
    ASSERT_TRUE(ImportBank(file));
    // A row shaped like multisample 5 of bank 7, which the file does not hold. The reimport has to
    // remove it along with the two real rows.
    library->GetDatabase()->InsertOrReplaceRecord(
        MakeRecord(UuidFromBytes(SampleObjectId::MakeMultiSampleId(0, 7, 5).ToByteString()), "Gone", 2));
    listener.Clear();

    ASSERT_TRUE(ImportBank(file));

    // Rows 1 to 3 are removed, only two come back, and the manager still holds one bank rather
    // than a second copy.
    EXPECT_EQ(Ids(removed), "1,2,3");
    EXPECT_TRUE(listener.Events().empty()) << "the import announces its rows once it is committed";
    EXPECT_EQ(Records().size(), 2u);
    EXPECT_EQ(SampleBankManagerOf(engine.get())->GetNumBanks(), 1);
}

TEST_F(SoundLibraryBankImportTest, RefusedBankFiles)
{
    const auto file = WriteBank("Zelm", 7, "Factory");
    // A file that starts like a bank but holds nothing more.
    std::ofstream(root.folder.path / "not a bank", std::ios::binary) << "ZBnk but nothing more";
    const int banksBefore = SampleBankManagerOf(engine.get())->GetNumBanks();

    EXPECT_FALSE(ImportBank(root.folder.path / "not a bank"));
    EXPECT_FALSE(ImportBank(root.folder.path / "missing"));
    options.engineContext = nullptr;
    EXPECT_FALSE(ImportBank(file)) << "without an engine there is no bank manager to hand it to";

    EXPECT_TRUE(Records().empty());
    // Refused imports hand no bank to the manager.
    EXPECT_EQ(SampleBankManagerOf(engine.get())->GetNumBanks(), banksBefore);
}

TEST_F(SoundLibraryBankImportTest, ABankRegisteredOnItsOwnAnnouncesItsRowsOnceCommitted)
{
    std::unique_ptr<SampleBankBase> bank = OpenForRegistration(WriteBank("User", 8, "Uploaded"));
    ASSERT_NE(bank, nullptr);

    // Registration commits by itself, so the listener hears of the rows at once, unlike with
    // ImportBank.
    EXPECT_TRUE(library->RegisterBankMultiSamples(*bank));

    EXPECT_EQ(listener.Events(), (std::vector<std::string>{"added 1,2"}));
    EXPECT_EQ(Records().size(), 2u);
}

TEST_F(SoundLibraryBankImportTest, ARegisteredBanksEarlierRowsAreHeardOfOnceTheyAreGone)
{
    std::unique_ptr<SampleBankBase> bank = OpenForRegistration(WriteBank("Zelm", 7, "Factory"));
    ASSERT_NE(bank, nullptr);
    ASSERT_TRUE(library->RegisterBankMultiSamples(*bank));
    library->GetDatabase()->InsertOrReplaceRecord(
        MakeRecord(UuidFromBytes(SampleObjectId::MakeMultiSampleId(0, 7, 5).ToByteString()), "Gone", 2));
    CommitWatcher watcher(DatabaseFileOf(*library));
    library->AddListener(&watcher);

    EXPECT_TRUE(library->RegisterBankMultiSamples(*bank));
    // Before the commit another connection would count the three earlier rows.
    EXPECT_EQ(watcher.seen, (std::vector<std::string>{"removed 2", "added 2"}));

    // A commit that fails announces nothing, and the rows stay as they were.
    {
        FailingLibraryCommits failing(*library);
        // With the commit failing, the call answers false and the watcher records nothing beyond
        // its two earlier entries.
        EXPECT_FALSE(library->RegisterBankMultiSamples(*bank));
    }
    library->RemoveListener(&watcher);
    EXPECT_EQ(watcher.seen.size(), 2u);
    EXPECT_EQ(Records().size(), 2u);
}

TEST_F(SoundLibraryBankImportTest, ABankThatAutoImportMovedPlaysFromItsNewPlace)
{
    SampleTesting::BankDescription description;
    description.bankNumber = 9;
    description.name = "Inbox";
    description.samples[0].frames = 3000;
    const std::string pcm = SampleTesting::MakePattern(6064, 9);
    const auto inbox = library->GetAutoImportFolder();
    // Written into the auto-import folder, from which AutoImport moves the bank into the library.
    SampleTesting::WritePlainBank(inbox, description, {pcm});
    // The PCM files name themselves in their object info, as the library's own do.
    for (const uint32_t index : {0u, SampleObjectId::precacheFileIndex})
    {
        const SampleObjectId id = SampleObjectId::MakePcmFileId(0, 9, index);
        ZelmProtocolMessage::ObjectInfo info;
        info.set_uuid(id.ToByteString());
        ASSERT_TRUE(UpdateObjectInfoInFile((inbox / id.ToString()).string(), info));
    }

    ASSERT_TRUE(library->AutoImport(engine.get(), false));
    // The inbox is gone once the bank has moved.
    ASSERT_FALSE(std::filesystem::exists(inbox));

    SampleBankBase* bank = SampleBankManagerOf(engine.get())->FindBank(SampleObjectId::MakeBankId(0, 9));
    ASSERT_NE(bank, nullptr);
    const auto placed =
        library->GetObjectFilePath(SoundLibrarySampleBankServices::ToUuid(SampleObjectId::MakeBankId(0, 9)));
    EXPECT_TRUE(std::filesystem::is_regular_file(placed));
    // The open bank's PCM file sits beside the placed bank file, so it was reopened from the new
    // place and not from the inbox.
    EXPECT_EQ(std::filesystem::path(bank->GetPcmFilePath(0)).parent_path(), placed.parent_path());

    // The first bytes of the sample, read as a voice's start cache reads them.
    SampleStartCache cache(*bank->GetSample(0)->GetDataSource(), 0, 99);
    cache.Reload();
    ASSERT_EQ(cache.GetLoadStatus(), PoolObject::Loaded);
    const auto [data, count] = cache.GetData(0);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(count)),
              pcm.substr(0, 100));
}

TEST_F(SoundLibraryBankImportTest, AFolderImportTakesCollectionFilesAndBanksWhole)
{
    const auto folder = root.folder.path / "External" / "in";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / collection.toString(), std::ios::binary) << CollectionImage({
        Items("Program", {"p0", "p1"}),
        Items("ObjectInfo", {InfoItem(Item(0), "Bass"), InfoItem(Item(1), "Lead")}),
    });
    const auto bankFile = WriteBank("Zelm", 7, "Factory");
    // A copy of the bank sits beside the collection file in the folder that is walked.
    std::filesystem::copy_file(bankFile, folder / bankFile.filename());
    options.path = folder;

    ASSERT_TRUE(library->ImportFolder(options, result));

    std::vector<std::string> rows = Rows();
    std::sort(rows.begin(), rows.end()); // in the walk's order
    EXPECT_EQ(rows, (std::vector<std::string>{"Bass@0", "Lead@1", "Piano@0 type 2", "Strings@1 type 2"}));
    EXPECT_EQ(listener.Events().back(), "added 1,2,3,4") << "announced once the walk is committed";
    EXPECT_TRUE(std::filesystem::is_regular_file(library->GetObjectFilePath(collection)));
    EXPECT_NE(SampleBankManagerOf(engine.get())->FindBank(SampleObjectId::MakeBankId(0, 7)), nullptr);
}
