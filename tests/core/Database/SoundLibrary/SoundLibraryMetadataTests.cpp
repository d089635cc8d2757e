/*
 * Checks how SoundLibrary keeps the same metadata in three places: a database row, the ObjectInfo
 * header of each stored object file, and the name inside the stored message. The fixture gets an
 * initialized library from LibraryRoot and registers a RecordingListener, so every test can
 * compare announced events as well as stored state. Helpers write program files whose ObjectInfo
 * equals the row, then compare rows, stored headers, inner message names, raw file bytes and
 * ".bak" backups. Parameterized suites run renames over every renamable data type, files that must
 * stay untouched, each failing step of a file save, and malformed ObjectInfo files handed to the
 * importer.
 */
#include "Database/SoundLibrary/SoundLibrary.h"

#include "Bank/PCM/MultiSampleSet.pb.h"
#include "Bank/Performance.pb.h"
#include "Bank/Program.pb.h"
#include "Bank/Scale.pb.h"
#include "Database/SoundDatabase.pb.h"
#include "Database/SoundList.pb.h"
#include "Engine/EngineContext.h"
#include "ObjectFileTesting.h"
#include "SoundLibraryTesting.h"
#include "SubRate/Components/Modulator/MultiLaneStepSequencer/MultiLaneStepSequencer.pb.h"
#include "SubRate/Components/Modulator/OrbikPhysics/OrbikPhysics.pb.h"
#include "SubRate/Components/Modulator/StepSequencer/StepSequencer.pb.h"
#include "SubRate/Components/Modulator/VectorEG/ClassicVectorEG.pb.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGenerator.pb.h"
#include "SubRate/Components/WaveSequencer/WaveSequencer.pb.h"
#include "SubRate/Fx/Effect.pb.h"

#include <Poco/Data/Session.h>
#include <gtest/gtest.h>

#include <functional>

using namespace SoundLibraryTesting;
using ObjectFileTesting::FailingFileOperations;
using ObjectTesting::ReadFileBytes;
using ObjectTesting::WriteFileBytes;
using ZelmProtocolMessage::SoundDatabase::Column;
using ObjectInfo = ZelmProtocolMessage::ObjectInfo;

namespace
{

using SoundLibraryTesting::performanceType;
using SoundLibraryTesting::programType;
// Data type the piano tests use; its stored file holds an opaque blob written with
// WriteBlobToFile, so there is no message name to rename.
constexpr int pianoType = 7;

// Copies the repeated tag field into a vector so gtest can compare order and duplicates directly
// and print both sides on failure.
std::vector<std::string> TagsOf(const ObjectInfo& info)
{
    return {info.tag().begin(), info.tag().end()};
}

// Reads only the ObjectInfo header of a stored file. A failed read records a non-fatal failure
// naming the path and returns a default ObjectInfo, so the caller's comparisons still run and fail
// visibly.
ObjectInfo StoredInfo(const std::filesystem::path& path)
{
    ObjectInfo info;
    EXPECT_TRUE(ReadObjectInfoFromFile(path.string(), info)) << path;
    return info;
}

/** The name inside a stored message, or "(unreadable)" when the file is not that message's current form. */
template <typename Message> std::string StoredName(const std::filesystem::path& path, int32_t version)
{
    Message message;
    ObjectInfo info;
    // The read checks the descriptor's type name and this exact version, so a file of another type
    // or version yields the sentinel instead of a name; no real name in these tests equals it.
    if (!ReadMessageFromFile(path.string(), message, Message::descriptor()->name(), version, &info))
        return "(unreadable)";
    // Reflection reads the field called "name", which lets one template serve every message type
    // in the rename table; each of those messages must have a string field with that name.
    return message.GetReflection()->GetString(message, Message::descriptor()->FindFieldByName("name"));
}

// Writes a message with only its name set, together with the given version and ObjectInfo, and
// returns whether the write succeeded.
template <typename Message>
bool WriteStored(const std::filesystem::path& path, const std::string& name, int32_t version,
                 const ObjectInfo& info)
{
    Message message;
    message.GetReflection()->SetString(&message, Message::descriptor()->FindFieldByName("name"), name);
    return WriteMessageToFile(path.string(), message, Message::descriptor()->name(), version, &info, true);
}

// Shared fixture. SetUp must run before any helper because every helper goes through the library
// pointer; TearDown unregisters the listener before the fixture's members are destroyed.
class SoundLibraryMetadataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        library = &root.Initialized();
        library->AddListener(&listener);
    }

    void TearDown() override { library->RemoveListener(&listener); }

    /** A sound with a row and a stored program file whose ObjectInfo equals the row's. */
    int64_t AddProgram(int n, const std::string& name, const std::vector<std::string>& tags = {})
    {
        // The record gets UserUuid(n), so its file path is PathOf(n); any tags are added to the
        // row's ObjectInfo before the file is written, so the file's header matches the row.
        Record record = MakeRecord(UserUuid(n), name, programType);
        for (const std::string& tag : tags)
            record.mutable_info()->add_tag(tag);
        // The inner name "inside <name>" differs on purpose from the ObjectInfo name, so later
        // checks can tell whether an operation changed the message, the header, or both. Program
        // files are written at version 2.
        EXPECT_TRUE(WriteStored<ZelmProtocolMessage::Program>(PathOf(n), "inside " + name, 2, record.info()));
        // Returns the row id, which the tests pass to Set() and Row().
        return library->GetDatabase()->InsertOrReplaceRecord(record);
    }

    int64_t AddRow(const Record& record) { return library->GetDatabase()->InsertOrReplaceRecord(record); }

    // The path comes only from the UUID, so it is valid whether or not a row or file exists for n.
    std::filesystem::path PathOf(int n) { return library->GetObjectFilePath(UserUuid(n)); }

    Record Row(int64_t id)
    {
        Record record;
        // A missing row records a non-fatal failure and returns an empty record, so field checks
        // then fail against defaults.
        EXPECT_TRUE(library->ReadRecordByRowId(id, record)) << id;
        return record;
    }

    // Reads the raw Tag column text, bypassing record parsing, so tests can see the stored form:
    // each tag followed by a semicolon, for example tags a and A give "a;A;". An empty result
    // becomes "(no row)".
    std::string TagColumn(int64_t id)
    {
        std::vector<std::string> texts;
        library->GetDatabase()->GetSession()->QueryStrings(
            "SELECT Tag FROM SoundDatabase WHERE ID=" + std::to_string(id), texts);
        return texts.empty() ? std::string("(no row)") : texts.front();
    }

    // Each id becomes a half-open range [id, id+1); for example Set({3, 5}) holds ranges [3,4) and
    // [5,6), and nothing in between.
    static RowIdSet Set(std::initializer_list<int64_t> ids)
    {
        RowIdSet set;
        for (const int64_t id : ids)
            set.AddRange(id, id + 1);
        return set;
    }

    // Build the event strings compared against listener.Events(): one for a set of changed rows,
    // and one for a row whose stored file's ObjectInfo changed.
    static std::string Changed(const RowIdSet& set) { return "changed " + Ids(set); }
    static std::string FileInfoChanged(int64_t id) { return "file " + std::to_string(id) + " info"; }

    // Owns the folder and the initialized library; library points into it and stays valid only
    // while root lives.
    LibraryRoot root;
    SoundLibrary* library = nullptr;
    RecordingListener listener;
};

//==============================================================================
// The name inside stored objects.

struct RenameCase
{
    // Becomes the gtest instance name through the name generator of the instantiation.
    std::string label;
    // Passed to RenameStoredObject; it must be a data type for which the rename writes the
    // message.
    int dataType;
    // Writes a stored file of one message type at a fixed version; Renames binds both closures to
    // the same type and version.
    std::function<bool(const std::filesystem::path&, const std::string&, const ObjectInfo&)> write;
    std::function<std::string(const std::filesystem::path&)> name;
};

// Both lambdas capture the same version by value. If the reader used another version, StoredName
// would return "(unreadable)" and the test would fail.
template <typename Message> RenameCase Renames(const std::string& label, int dataType, int32_t version)
{
    return {label, dataType,
            [version](const std::filesystem::path& path, const std::string& name, const ObjectInfo& info)
            { return WriteStored<Message>(path, name, version, info); },
            [version](const std::filesystem::path& path) { return StoredName<Message>(path, version); }};
}

class RenameStoredObjectTest : public SoundLibraryMetadataTest,
                               public ::testing::WithParamInterface<RenameCase>
{
};

// Renames a stored file and checks that only the inner message name changes, while the ObjectInfo
// header's name and tags stay as written.
TEST_P(RenameStoredObjectTest, SetsTheNameInsideAndKeepsTheObjectInfo)
{
    const RenameCase& kind = GetParam();
    const std::filesystem::path path = PathOf(1);
    // The header name deliberately differs from both "old" and "new", so a rename that wrote into
    // the header would be caught.
    ObjectInfo info = ObjectFileTesting::MakeInfo("info name");
    info.add_tag("kept");
    ASSERT_TRUE(kind.write(path, "old", info));

    // The return value must be true for every renamable type; the failure tests expect false only
    // when the save itself fails.
    EXPECT_TRUE(library->RenameStoredObject(kind.dataType, path, "new"));

    EXPECT_EQ(kind.name(path), "new");
    const ObjectInfo after = StoredInfo(path);
    EXPECT_EQ(after.name(), "info name");
    EXPECT_EQ(TagsOf(after), std::vector<std::string>{"kept"});
    // Safe save keeps the previous file beside the new one.
    EXPECT_EQ(kind.name(path.string() + ".bak"), "old");
}

namespace Message = ZelmProtocolMessage;

// Each entry pairs a message type with the data type number and version under which
// RenameStoredObject accepts it; a file of the right type at another version counts as not
// renamable (see OlderPerformance below). The name generator makes each label part of the test
// name.
INSTANTIATE_TEST_SUITE_P(
    DataTypes, RenameStoredObjectTest,
    ::testing::Values(Renames<Message::MultiSampleSet>("MultiSampleSet", 3, 1),
                      Renames<Message::Program>("Program", 4, 2),
                      Renames<Message::Performance>("Performance", 5, 2),
                      Renames<Message::Scale>("Scale", 8, 0),
                      Renames<Message::WaveSequencer>("WaveSequencer", 9, 0),
                      Renames<Message::StepSequencer>("StepSequencer", 10, 0),
                      Renames<Message::ClassicVectorEG>("ClassicVectorEG", 11, 0),
                      Renames<Message::Effect>("Effect", 12, 0),
                      Renames<Message::RhythmicStepGeneratorMasterControl>("MasterControl", 13, 0),
                      Renames<Message::TimingLane>("TimingLane", 14, 0),
                      Renames<Message::RhythmicStepGeneratorLane>("ValueLane", 15, 0),
                      Renames<Message::SoundList>("SoundList", 16, 0),
                      Renames<Message::MultiLaneStepSequencer>("MultiLaneStepSequencer", 17, 0),
                      Renames<Message::OrbikPhysics>("OrbikPhysics", 18, 0)),
    [](const ::testing::TestParamInfo<RenameCase>& testInfo) { return testInfo.param.label; });

/** A file that is not what the data type asks for stays byte for byte as it was. */
struct UntouchedCase
{
    // Becomes the gtest instance name.
    std::string label;
    // The data type passed to RenameStoredObject, independent of what the file holds.
    int dataType;
    std::function<std::string()> image; // the file's bytes; empty: no file at all
};

// Serializes a message into memory in the stored file format, with an optional ObjectInfo header,
// so cases can cut or alter the bytes before writing them.
std::string ImageOf(const google::protobuf::MessageLite& message, const std::string& type, int32_t version,
                    const ObjectInfo* info)
{
    std::string image;
    EXPECT_TRUE(WriteMessageToMemory(image, message, type, version, info));
    return image;
}

// A complete version-2 program image named "old" with a header; most untouched cases damage it or
// pair it with a data type that rename leaves alone.
std::string ProgramImage()
{
    Message::Program message;
    message.set_name("old");
    const ObjectInfo info = ObjectFileTesting::MakeInfo("info");
    return ImageOf(message, "Program", 2, &info);
}

class RenameUntouchedTest : public SoundLibraryMetadataTest,
                            public ::testing::WithParamInterface<UntouchedCase>
{
};

// The rename must report success yet write nothing: the file's bytes stay identical, and no backup
// is created, which shows that no save was attempted.
TEST_P(RenameUntouchedTest, LeavesTheFileAsItWas)
{
    const UntouchedCase& kind = GetParam();
    const std::filesystem::path path = PathOf(1);
    const std::string image = kind.image();
    // An empty image means the case wants no file at all, so nothing is written.
    if (!image.empty())
        WriteFileBytes(path.string(), image);

    // Leaving a file alone is not an error, so the result is true even for garbage or absent
    // files.
    EXPECT_TRUE(library->RenameStoredObject(kind.dataType, path, "new"));

    // A missing file must not be created by the rename.
    if (image.empty())
        EXPECT_FALSE(std::filesystem::exists(path));
    else
        EXPECT_EQ(ReadFileBytes(path.string()), image);
    // The backup only appears when a save happens, so its absence proves the file was not
    // rewritten.
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".bak"));
}

// Covers damaged images (cut short, header only, all 0xFF bytes, a name longer than the bytes
// left), a Performance at version 1 where rename expects version 2, a Program file under the
// SoundList data type, a Program without header, and data types outside the rename table,
// including negative and far out-of-range numbers.
INSTANTIATE_TEST_SUITE_P(
    Files, RenameUntouchedTest,
    ::testing::Values(UntouchedCase{"NoFile", programType, [] { return std::string(); }},
                      UntouchedCase{"Truncated", programType,
                                    [] { return ProgramImage().substr(0, ProgramImage().size() - 7); }},
                      UntouchedCase{"HeaderOnly", programType, [] { return ProgramImage().substr(0, 12); }},
                      UntouchedCase{"Garbage", programType, [] { return std::string(300, '\xFF'); }},
                      UntouchedCase{"OlderPerformance", performanceType,
                                    []
                                    {
                                        // Version 1 differs from the version 2 that the rename
                                        // table gives Performance, so the file reads as an older
                                        // form.
                                        Message::Performance message;
                                        message.set_name("old");
                                        const ObjectInfo objectInfo;
                                        return ImageOf(message, "Performance", 1, &objectInfo);
                                    }},
                      UntouchedCase{"ProgramFileOfASoundList", 16, [] { return ProgramImage(); }},
                      UntouchedCase{"WithoutObjectInfo", programType,
                                    []
                                    {
                                        Message::Program message;
                                        message.set_name("old");
                                        // A null header pointer writes the message with no
                                        // ObjectInfo, which rename must leave alone.
                                        return ImageOf(message, "Program", 2, nullptr);
                                    }},
                      UntouchedCase{"NameClaimsMoreThanTheFile", programType,
                                    []
                                    {
                                        // The item's length claims bytes that the file lacks.
                                        Message::Program message;
                                        // A 200-byte name makes the length prefix claim 200 bytes;
                                        // cutting 150 bytes from the image leaves fewer than the
                                        // prefix promises.
                                        message.set_name(std::string(200, 'n'));
                                        const ObjectInfo objectInfo;
                                        std::string big = ImageOf(message, "Program", 2, &objectInfo);
                                        return big.substr(0, big.size() - 150);
                                    }},
                      UntouchedCase{"PianoType", pianoType, [] { return ProgramImage(); }},
                      UntouchedCase{"ArpeggioPattern", 6, [] { return ProgramImage(); }},
                      UntouchedCase{"MultiSample", 2, [] { return ProgramImage(); }},
                      UntouchedCase{"Unknown", 0, [] { return ProgramImage(); }},
                      UntouchedCase{"WaveTable", 19, [] { return ProgramImage(); }},
                      UntouchedCase{"OutOfRange", 1000, [] { return ProgramImage(); }},
                      UntouchedCase{"Negative", -4, [] { return ProgramImage(); }}),
    [](const ::testing::TestParamInfo<UntouchedCase>& testInfo) { return testInfo.param.label; });

// The old name is 1 MiB (1<<20 = 1048576 bytes) and the new one 2 MiB (2<<20 = 2097152 bytes); the
// read-back must equal the whole new name, so nothing is cut at any buffer size.
TEST_F(SoundLibraryMetadataTest, OversizedNamesAreRewrittenWhole)
{
    const std::filesystem::path path = PathOf(1);
    ASSERT_TRUE(WriteStored<Message::Program>(path, std::string(1 << 20, 'o'), 2, ObjectInfo()));
    const std::string longName(2 << 20, 'n');
    EXPECT_TRUE(library->RenameStoredObject(programType, path, longName));
    EXPECT_EQ(StoredName<Message::Program>(path, 2), longName);
}

//==============================================================================
// Metadata.

TEST_F(SoundLibraryMetadataTest, ANewNameReachesTheRowTheObjectInfoAndTheMessage)
{
    // Each row gets its file via AddProgram, so rows and files both start out matching.
    const int64_t first = AddProgram(1, "one");
    const int64_t second = AddProgram(2, "two");
    Record example;
    example.mutable_info()->set_name("renamed");

    // Only the listed columns are taken from the example record; everything else in it is empty
    // and must not be copied.
    EXPECT_TRUE(library->UpdateMetadata(Set({first, second}), {Column::COLUMN_NAME}, example));

    // The name reaches all three places for both sounds, replacing the inner "inside one" and
    // "inside two" as well.
    for (const auto& [id, n] : {std::pair{first, 1}, std::pair{second, 2}})
    {
        EXPECT_EQ(Row(id).info().name(), "renamed");
        EXPECT_EQ(StoredInfo(PathOf(n)).name(), "renamed");
        EXPECT_EQ(StoredName<Message::Program>(PathOf(n), 2), "renamed");
    }
    // One event names the whole set, followed by one file event per row in id order.
    EXPECT_EQ(listener.Events(), (std::vector<std::string>{Changed(Set({first, second})),
                                                           FileInfoChanged(first), FileInfoChanged(second)}));
}

// A piano sound stores a blob, so a rename may change only the row and the ObjectInfo header; the
// blob bytes must come back unchanged.
TEST_F(SoundLibraryMetadataTest, APianoTypeKeepsItsMessageWhenRenamed)
{
    Record record = MakeRecord(UserUuid(1), "piano", pianoType);
    const std::string payload = "piano bytes";
    // The blob carries the row's ObjectInfo as its header, so the file starts in step with the
    // row.
    ASSERT_TRUE(WriteBlobToFile(PathOf(1).string(), payload, "XvdPianoType", 0, &record.info(), true));
    const int64_t id = AddRow(record);
    Record example;
    example.mutable_info()->set_name("grand");

    EXPECT_TRUE(library->UpdateMetadata(Set({id}), {Column::COLUMN_NAME}, example));

    EXPECT_EQ(Row(id).info().name(), "grand");
    std::string bytes;
    ObjectInfo info;
    ASSERT_TRUE(ReadBlobFromFile(PathOf(1).string(), bytes, "XvdPianoType", 0, &info));
    EXPECT_EQ(bytes, payload);
    EXPECT_EQ(info.name(), "grand");
}

// With no columns, nothing from the example is applied, even though it carries another UUID and
// name, yet each file is still rewritten with its own header and a backup appears.
TEST_F(SoundLibraryMetadataTest, AnEmptyColumnSetRewritesEachObjectInfoWithItsOwnContent)
{
    const int64_t id = AddProgram(1, "one", {"t"});
    const ObjectInfo before = StoredInfo(PathOf(1));
    Record example = MakeRecord(UserUuid(9), "other", programType);

    EXPECT_TRUE(library->UpdateMetadata(Set({id}), {}, example));

    EXPECT_EQ(Row(id).info().name(), "one");
    // Comparing serialized bytes checks that the rewrite reproduces the header exactly, not just
    // its name.
    EXPECT_EQ(StoredInfo(PathOf(1)).SerializeAsString(), before.SerializeAsString());
    EXPECT_TRUE(std::filesystem::exists(PathOf(1).string() + ".bak"));
    EXPECT_EQ(listener.Events(), (std::vector<std::string>{Changed(Set({id})), FileInfoChanged(id)}));
}

// 4278190080 is 0xFF000000, above the largest 32-bit signed value 2147483647, so both the Color
// column and the stored header must keep it without a sign change.
TEST_F(SoundLibraryMetadataTest, AColourReachesTheColumnAndTheStoredFile)
{
    const int64_t id = AddProgram(1, "one");
    Record example;
    example.mutable_info()->set_color_ahsv(4278190080u);

    EXPECT_TRUE(library->UpdateMetadata(Set({id}), {Column::COLUMN_COLOR}, example));

    int64_t color = 0;
    library->GetDatabase()->GetSession()->QueryInt64(
        "SELECT Color FROM SoundDatabase WHERE ID=" + std::to_string(id), color);
    EXPECT_EQ(color, 4278190080);
    EXPECT_EQ(StoredInfo(PathOf(1)).color_ahsv(), 4278190080u);
}

// Product version fields are written only into the file. After a rating update and a tag change
// they must still be there, so both rewrites keep header fields that have no column in the row.
TEST_F(SoundLibraryMetadataTest, FieldsWithoutAColumnStayInTheStoredFile)
{
    const int64_t id = AddProgram(1, "one");
    ObjectInfo stored = StoredInfo(PathOf(1));
    stored.set_product_version_major(3);
    stored.set_product_version_patch(7);
    ASSERT_TRUE(UpdateObjectInfoInFile(PathOf(1).string(), stored));
    Record example;
    example.mutable_info()->set_rating(5);

    EXPECT_TRUE(library->UpdateMetadata(Set({id}), {Column::COLUMN_RATING}, example));
    EXPECT_TRUE(library->AddTag(Set({id}), {"t"}));

    const ObjectInfo after = StoredInfo(PathOf(1));
    EXPECT_EQ(after.rating(), 5u);
    EXPECT_EQ(TagsOf(after), std::vector<std::string>{"t"});
    EXPECT_EQ(after.product_version_major(), 3u);
    EXPECT_EQ(after.product_version_patch(), 7u);
}

// The first sound's file is deleted before the update. The call returns false, yet both rows take
// the new rating and the second file is updated; the deleted file is not created again.
TEST_F(SoundLibraryMetadataTest, AFileThatCannotBeUpdatedMakesTheUpdateFail)
{
    const int64_t missing = AddProgram(1, "gone");
    const int64_t kept = AddProgram(2, "two");
    std::filesystem::remove(PathOf(1));
    Record example;
    example.mutable_info()->set_rating(3);

    EXPECT_FALSE(library->UpdateMetadata(Set({missing, kept}), {Column::COLUMN_RATING}, example));

    EXPECT_EQ(Row(missing).info().rating(), 3u);
    EXPECT_EQ(Row(kept).info().rating(), 3u);
    EXPECT_EQ(StoredInfo(PathOf(2)).rating(), 3u);
    EXPECT_FALSE(std::filesystem::exists(PathOf(1)));
    // Only the file that changed is announced.
    EXPECT_EQ(listener.Events(),
              (std::vector<std::string>{Changed(Set({missing, kept})), FileInfoChanged(kept)}));
}

// A failed sync leaves the file byte for byte as before. The row change is still announced, but no
// file event follows because the file did not change.
TEST_F(SoundLibraryMetadataTest, AFailedSafeSaveMakesTheUpdateFailAndKeepsTheFile)
{
    const int64_t id = AddProgram(1, "one");
    const std::string before = ReadFileBytes(PathOf(1).string());
    Record example;
    example.mutable_info()->set_name("new");
    {
        // The failure injection lasts only for this scope, so the checks after it read files
        // normally.
        FailingFileOperations failing(FailingFileOperations::Step::sync);
        EXPECT_FALSE(library->UpdateMetadata(Set({id}), {Column::COLUMN_NAME}, example));
    }
    EXPECT_EQ(ReadFileBytes(PathOf(1).string()), before);
    EXPECT_EQ(listener.Events(), (std::vector<std::string>{Changed(Set({id}))}));
}

// Name and rating change in one call. The backup equals the original file, which shows the inner
// name and the header were written in a single save rather than two in a row.
TEST_F(SoundLibraryMetadataTest, ARenameIsOneSaveWhoseBackupIsTheFileBefore)
{
    const int64_t id = AddProgram(1, "one", {"t"});
    const std::string before = ReadFileBytes(PathOf(1).string());
    Record example;
    example.mutable_info()->set_name("two");
    example.mutable_info()->set_rating(5);

    EXPECT_TRUE(library->UpdateMetadata(Set({id}), {Column::COLUMN_NAME, Column::COLUMN_RATING}, example));

    EXPECT_EQ(ReadFileBytes(PathOf(1).string() + ".bak"), before) << "nothing in between";
    EXPECT_EQ(StoredName<Message::Program>(PathOf(1), 2), "two");
    const ObjectInfo after = StoredInfo(PathOf(1));
    EXPECT_EQ(after.name(), "two");
    EXPECT_EQ(after.rating(), 5u);
    EXPECT_EQ(TagsOf(after), std::vector<std::string>{"t"});
    EXPECT_EQ(listener.Events(), (std::vector<std::string>{Changed(Set({id})), FileInfoChanged(id)}));
}

// A UUID change is accepted only for a single row whose own UUID it already is. Two distinct rows,
// a range that covers both, or another row's UUID are refused, and nothing changes.
TEST_F(SoundLibraryMetadataTest, AUuidIsGivenToOneRowThatNoOtherRowHolds)
{
    const int64_t first = AddProgram(1, "one");
    const int64_t second = AddProgram(2, "two");
    struct Case
    {
        const char* name;
        RowIdSet rows;
        // The number passed to UserUuid.
        int uuid; // of UserUuid
        bool accepted;
    };
    // The accepted case must stay last: it renames the first row, and a rejected case after it
    // would then find "renamed" instead of "one".
    const Case cases[] = {
        {"the UUID of another row", Set({second}), 1, false},
        {"one UUID for two rows", Set({first, second}), 9, false},
        {"one UUID for a range holding two rows", RowIdSet(0, SoundLibraryBase::noRowId), 9, false},
        {"a row's own UUID", Set({first}), 1, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Clearing the events first makes each case's emptiness check cover only that case.
        listener.Clear();
        // The files are snapshotted per case so each refusal is compared with the state just
        // before it.
        const std::string firstFile = ReadFileBytes(PathOf(1).string());
        const std::string secondFile = ReadFileBytes(PathOf(2).string());
        Record example;
        Uuid::ToBytes(UserUuid(c.uuid), *example.mutable_info()->mutable_uuid());
        example.mutable_info()->set_name("renamed");

        EXPECT_EQ(library->UpdateMetadata(c.rows, {Column::COLUMN_UUID, Column::COLUMN_NAME}, example),
                  c.accepted);
        // For the accepted case only the return value is checked.
        if (c.accepted)
            continue;
        EXPECT_EQ(Row(first).info().uuid(), MakeRecord(UserUuid(1), "", programType).info().uuid());
        EXPECT_EQ(Row(second).info().uuid(), MakeRecord(UserUuid(2), "", programType).info().uuid());
        EXPECT_EQ(Row(first).info().name(), "one");
        EXPECT_EQ(Row(second).info().name(), "two");
        EXPECT_EQ(ReadFileBytes(PathOf(1).string()), firstFile);
        EXPECT_EQ(ReadFileBytes(PathOf(2).string()), secondFile);
        EXPECT_TRUE(listener.Events().empty());
    }
}

// While commits fail, each of the four operations must return false, announce nothing, and leave
// the row and its file as they were; DeleteSound must not remove the file of a row that survives.
TEST_F(SoundLibraryMetadataTest, AFailedCommitReachesTheCallerAndNobodyHearsOfIt)
{
    const int64_t id = AddProgram(1, "one", {"old"});
    const std::string file = ReadFileBytes(PathOf(1).string());
    Record example;
    example.mutable_info()->set_rating(4);
    struct Case
    {
        const char* name;
        std::function<bool()> run;
    };
    const Case cases[] = {
        {"UpdateMetadata",
         [&] { return library->UpdateMetadata(Set({id}), {Column::COLUMN_RATING}, example); }},
        {"AddTag", [&] { return library->AddTag(Set({id}), {"new"}); }},
        {"RemoveTag", [&] { return library->RemoveTag(Set({id}), {"old"}); }},
        {"DeleteSound", [&] { return library->DeleteSound(Set({id})); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        {
            // The failure injection lasts for one call; since nothing changes, every case starts
            // from the same row and file.
            FailingLibraryCommits failing(*library);
            EXPECT_FALSE(c.run());
        }
        EXPECT_TRUE(listener.Events().empty());
        const Record row = Row(id);
        EXPECT_EQ(row.info().rating(), 0u);
        EXPECT_EQ(TagsOf(row.info()), std::vector<std::string>{"old"});
        EXPECT_EQ(ReadFileBytes(PathOf(1).string()), file) << "a sound whose row stays keeps its file";
    }
}

// A data type 1 row has no stored file. Rating and tag changes touch only the row, succeed, and
// never create a file.
TEST_F(SoundLibraryMetadataTest, SamplesHaveNoFileToUpdate)
{
    const int64_t id = AddRow(MakeRecord(UserUuid(1), "sample", 1));
    Record example;
    example.mutable_info()->set_rating(2);
    EXPECT_TRUE(library->UpdateMetadata(Set({id}), {Column::COLUMN_RATING}, example));
    EXPECT_TRUE(library->AddTag(Set({id}), {"t"}));
    EXPECT_EQ(Row(id).info().rating(), 2u);
    EXPECT_EQ(TagsOf(Row(id).info()), std::vector<std::string>{"t"});
    EXPECT_FALSE(std::filesystem::exists(PathOf(1)));
}

TEST_F(SoundLibraryMetadataTest, AColumnOutsideTheTableIsRefused)
{
    const int64_t id = AddProgram(1, "one");
    const std::string before = ReadFileBytes(PathOf(1).string());
    Record example;
    example.mutable_info()->set_name("new");
    // Each of these column numbers makes the whole call fail, including the valid name column
    // listed beside it, so the column check comes before any change.
    for (const int32_t column : {29, -1, 1000})
    {
        EXPECT_FALSE(library->UpdateMetadata(Set({id}), {Column::COLUMN_NAME, column}, example)) << column;
        EXPECT_EQ(Row(id).info().name(), "one");
        EXPECT_EQ(ReadFileBytes(PathOf(1).string()), before);
    }
    EXPECT_TRUE(listener.Events().empty());
}

// A range from 0 to noRowId must visit only rows that exist, so the update finishes and changes
// just the one sound.
TEST_F(SoundLibraryMetadataTest, AHugeRangeOfIdsVisitsOnlyTheRowsThatExist)
{
    const int64_t id = AddProgram(1, "one");
    Record example;
    example.mutable_info()->set_rating(4);
    RowIdSet everything(0, SoundLibraryBase::noRowId);
    EXPECT_TRUE(library->UpdateMetadata(everything, {Column::COLUMN_RATING}, example));
    // AddTag announces only a row change and no file event, while UpdateMetadata announces both;
    // the expected events below reflect that difference.
    EXPECT_TRUE(library->AddTag(everything, {"all"}));
    EXPECT_EQ(StoredInfo(PathOf(1)).rating(), 4u);
    EXPECT_EQ(TagsOf(StoredInfo(PathOf(1))), std::vector<std::string>{"all"});
    EXPECT_EQ(TagsOf(Row(id).info()), std::vector<std::string>{"all"});
    // Listeners hear of the rows the table can hold, not of the whole range.
    EXPECT_EQ(listener.Events(),
              (std::vector<std::string>{Changed(Set({id})), FileInfoChanged(id), Changed(Set({id}))}));
}

//==============================================================================
// Tags.

TEST_F(SoundLibraryMetadataTest, AddedTagsAreDistinctByTheirBytes)
{
    // "a" given twice is added once, but "A" is kept separately because tags are compared by their
    // bytes with no case folding.
    const int64_t id = AddProgram(1, "one");
    EXPECT_TRUE(library->AddTag(Set({id}), {"a", "a", "A"}));
    const std::vector<std::string> expected{"a", "A"};
    EXPECT_EQ(TagsOf(Row(id).info()), expected);
    // The column stores each tag followed by a semicolon.
    EXPECT_EQ(TagColumn(id), "a;A;");
    EXPECT_EQ(TagsOf(StoredInfo(PathOf(1))), expected);
    // Adding tags announces the rows only; there is no file event.
    EXPECT_EQ(listener.Events(), (std::vector<std::string>{Changed(Set({id}))}));
}

TEST_F(SoundLibraryMetadataTest, RemovingATagRemovesEveryOccurrence)
{
    // Removing "a" removes both copies but keeps " a", whose leading space makes its bytes differ;
    // the remaining tags keep their order.
    const int64_t id = AddProgram(1, "one", {"a", "b", "a", " a"});
    EXPECT_TRUE(library->RemoveTag(Set({id}), {"a"}));
    const std::vector<std::string> expected{"b", " a"};
    EXPECT_EQ(TagsOf(Row(id).info()), expected);
    EXPECT_EQ(TagsOf(StoredInfo(PathOf(1))), expected);
}

// Even when no tag matches, the file is rewritten, shown by the new backup, and the row is
// announced.
TEST_F(SoundLibraryMetadataTest, RemovingAnAbsentTagStillRewritesAndTells)
{
    const int64_t id = AddProgram(1, "one", {"b"});
    EXPECT_TRUE(library->RemoveTag(Set({id}), {"a"}));
    EXPECT_EQ(TagsOf(StoredInfo(PathOf(1))), std::vector<std::string>{"b"});
    EXPECT_TRUE(std::filesystem::exists(PathOf(1).string() + ".bak"));
    EXPECT_EQ(listener.Events(), (std::vector<std::string>{Changed(Set({id}))}));
}

// The deleted row's id is skipped, and its file, which DeleteRow leaves in place, gets no tag; the
// event still names the whole set that was passed in, including the deleted id.
TEST_F(SoundLibraryMetadataTest, TagsSkipMissingRowsAndNameTheWholeSet)
{
    const int64_t first = AddProgram(1, "one");
    const int64_t gone = AddProgram(2, "gone");
    const int64_t last = AddProgram(3, "three");
    library->GetDatabase()->DeleteRow(gone);
    const RowIdSet ids = Set({first, gone, last});
    EXPECT_TRUE(library->AddTag(ids, {"t"}));
    EXPECT_EQ(TagsOf(StoredInfo(PathOf(1))), std::vector<std::string>{"t"});
    EXPECT_EQ(TagsOf(StoredInfo(PathOf(3))), std::vector<std::string>{"t"});
    EXPECT_TRUE(TagsOf(StoredInfo(PathOf(2))).empty());
    EXPECT_EQ(library->GetDatabase()->CountRows(), 2u);
    EXPECT_EQ(listener.Events(), (std::vector<std::string>{Changed(ids)}));
}

// The column joins tags with semicolons, so a tag that contains one would read back as two. All
// four ways of adding tags refuse it and change nothing.
TEST_F(SoundLibraryMetadataTest, ATagHoldingASemicolonIsRefusedRatherThanSplit)
{
    const int64_t id = AddProgram(1, "one", {"kept"});
    const std::string before = ReadFileBytes(PathOf(1).string());
    Record example;
    example.mutable_info()->add_tag("a;b");
    ObjectInfo info = StoredInfo(PathOf(1));
    info.add_tag("a;b");
    // Output argument that UpdateObjectInfo requires; its value is not checked here.
    int64_t updatedRow = 0;

    EXPECT_FALSE(library->AddTag(Set({id}), {"a;b"}));
    EXPECT_FALSE(library->AddTag(Set({id}), {"fine", ";"}));
    EXPECT_FALSE(library->UpdateMetadata(Set({id}), {Column::COLUMN_TAG}, example));
    EXPECT_FALSE(library->UpdateObjectInfo(info, updatedRow));

    EXPECT_EQ(TagsOf(Row(id).info()), std::vector<std::string>{"kept"});
    EXPECT_EQ(TagColumn(id), "kept;");
    EXPECT_EQ(ReadFileBytes(PathOf(1).string()), before);
    EXPECT_TRUE(listener.Events().empty());

    // Removing one cannot split anything.
    EXPECT_TRUE(library->RemoveTag(Set({id}), {"a;b"}));
}

/** Tells whether the tags were committed by the time the listener ran. */
class CommitCheckingListener : public SoundLibraryBase::Listener
{
public:
    // Keeps the database file path so each notification can open its own connection.
    explicit CommitCheckingListener(const std::filesystem::path& databaseFile)
        : file(databaseFile)
    {
    }

    // Opens a fresh SQLite session on each change notice; if the notice came before the commit,
    // this connection would still see the old Tag value.
    void SoundsChanged(SoundLibraryBase*, const SoundLibraryBase::RowIdSet&) override
    {
        // A connection of its own sees only what was committed.
        Poco::Data::Session session("SQLite", file.string());
        // With a single row in the table, seen ends up holding that row's Tag text.
        session << "SELECT Tag FROM SoundDatabase", Poco::Data::Keywords::into(seen),
            Poco::Data::Keywords::now;
    }

    std::filesystem::path file;
    std::string seen;
};

TEST_F(SoundLibraryMetadataTest, ListenersHearOfTagsOnceTheyAreCommitted)
{
    AddProgram(1, "one");
    // The database file inside the library's database folder, which the listener opens directly.
    CommitCheckingListener checking(library->GetDatabaseFolder() / "corvane.db");
    library->AddListener(&checking);
    // RowIdSet(1, 2) holds only id 1, the id the test expects the first inserted row to get.
    EXPECT_TRUE(library->AddTag(RowIdSet(1, 2), {"t"}));
    library->RemoveListener(&checking);
    EXPECT_EQ(checking.seen, "t;");
}

// One file holds bytes that are not a stored object. AddTag returns false and leaves those bytes
// alone, but still tags the other sound's file.
TEST_F(SoundLibraryMetadataTest, ATagFileThatCannotBeWrittenMakesTheChangeFail)
{
    const int64_t broken = AddProgram(1, "one");
    const int64_t fine = AddProgram(2, "two");
    WriteFileBytes(PathOf(1).string(), "not a stored object");

    EXPECT_FALSE(library->AddTag(Set({broken, fine}), {"t"}));
    EXPECT_EQ(ReadFileBytes(PathOf(1).string()), "not a stored object");
    EXPECT_EQ(TagsOf(StoredInfo(PathOf(2))), std::vector<std::string>{"t"});

    // A second failure, this time in the sync step, must also leave the file unchanged and make
    // RemoveTag return false.
    const std::string before = ReadFileBytes(PathOf(2).string());
    {
        FailingFileOperations failing(FailingFileOperations::Step::sync);
        EXPECT_FALSE(library->RemoveTag(Set({fine}), {"t"}));
    }
    EXPECT_EQ(ReadFileBytes(PathOf(2).string()), before);
}

TEST_F(SoundLibraryMetadataTest, TheStoredFileCarriesWhatARebuildNeeds)
{
    // A rebuild reads each stored file's ObjectInfo: after these changes it must equal the row.
    const int64_t id = AddProgram(1, "one", {"old"});
    // Every column written here has a header counterpart, so after the tag changes the header must
    // match the row exactly.
    Record example;
    example.mutable_info()->set_name("two");
    example.mutable_info()->set_color_ahsv(0x12345678u);
    example.mutable_info()->set_rating(4);
    example.mutable_info()->add_genre("Ambient");
    ASSERT_TRUE(library->UpdateMetadata(
        Set({id}), {Column::COLUMN_NAME, Column::COLUMN_COLOR, Column::COLUMN_RATING, Column::COLUMN_GENRE},
        example));
    ASSERT_TRUE(library->AddTag(Set({id}), {"new"}));
    ASSERT_TRUE(library->RemoveTag(Set({id}), {"old"}));

    // Equality of the serialized bytes means a rebuild from the file would reproduce the row.
    EXPECT_EQ(StoredInfo(PathOf(1)).SerializeAsString(), Row(id).info().SerializeAsString());
    EXPECT_EQ(TagsOf(StoredInfo(PathOf(1))), std::vector<std::string>{"new"});
}

//==============================================================================
// Every step of the safe save that can fail.

struct FailingStep
{
    // Becomes the gtest instance name.
    std::string label;
    // The step of the save that FailingFileOperations makes fail.
    FailingFileOperations::Step step;
    // Passed to FailingFileOperations as given.
    bool canExchange;
};

class SoundLibraryRewriteFailureTest : public SoundLibraryMetadataTest,
                                       public ::testing::WithParamInterface<FailingStep>
{
};

// Under each injected failure, all four rewriting operations must return false and the stored file
// must keep its original bytes.
TEST_P(SoundLibraryRewriteFailureTest, EveryRewriteReportsTheFailureAndKeepsTheFile)
{
    const int64_t id = AddProgram(1, "one", {"t"});
    const std::string before = ReadFileBytes(PathOf(1).string());
    Record example;
    example.mutable_info()->set_name("new");
    {
        // The injection covers all four calls, so each one meets the same failing step.
        FailingFileOperations failing(GetParam().step, GetParam().canExchange);
        EXPECT_FALSE(library->UpdateMetadata(Set({id}), {Column::COLUMN_NAME}, example));
        EXPECT_FALSE(library->AddTag(Set({id}), {"u"}));
        EXPECT_FALSE(library->RemoveTag(Set({id}), {"t"}));
        EXPECT_FALSE(library->RenameStoredObject(programType, PathOf(1), "new"));
    }
    // The row may change even though the file fails; only the file bytes are checked here.
    EXPECT_EQ(ReadFileBytes(PathOf(1).string()), before);
}

// The copy-to-backup and rename-into-place steps are paired with canExchange false, the other
// steps with true.
INSTANTIATE_TEST_SUITE_P(
    Steps, SoundLibraryRewriteFailureTest,
    ::testing::Values(FailingStep{"Sync", FailingFileOperations::Step::sync, true},
                      FailingStep{"Exchange", FailingFileOperations::Step::exchange, true},
                      FailingStep{"RenameToBackup", FailingFileOperations::Step::renameToBackup, true},
                      FailingStep{"CopyToBackup", FailingFileOperations::Step::copyToBackup, false},
                      FailingStep{"RenameIntoPlace", FailingFileOperations::Step::renameIntoPlace, false}),
    [](const ::testing::TestParamInfo<FailingStep>& testInfo) { return testInfo.param.label; });

//==============================================================================
// ObjectInfo files.

class ImportObjectInfoFileTest : public SoundLibraryMetadataTest
{
protected:
    // Writes a bare ObjectInfo message with no header of its own into an import folder; type and
    // version can be changed to build files of the wrong kind.
    std::filesystem::path InfoFile(const ObjectInfo& info, const std::string& type = "ObjectInfo",
                                   int32_t version = 0)
    {
        const std::filesystem::path path = root.folder.path / "import" / "info.objectinfo";
        EXPECT_TRUE(WriteMessageToFile(path.string(), info, type, version, nullptr, true));
        return path;
    }

    // The UUID of UserUuid(n) points the info at the sound AddProgram(n) created; the tag
    // "imported" shows whether the row and the header were replaced.
    static ObjectInfo InfoFor(int n, const std::string& name)
    {
        ObjectInfo info = ObjectFileTesting::MakeInfo(name);
        Uuid::ToBytes(UserUuid(n), *info.mutable_uuid());
        info.add_tag("imported");
        return info;
    }

    // The context is built from the fixture's options and result plus two empty collections.
    // Changed rows and announced file ids are copied out before the context goes out of scope, so
    // tests can read them afterwards.
    bool Import(const std::filesystem::path& file)
    {
        SoundLibrary::ImportContext context{options, result, {}, {}};
        const bool applied = library->ImportObjectInfoFile(file, context);
        changed = context.changedRows;
        infoFiles = context.objectInfoFiles;
        return applied;
    }

    SoundLibraryBase::ImportOptions options;
    SoundLibraryBase::ImportResult result;
    RowIdSet changed;
    std::vector<int64_t> infoFiles; // announced by the import once it is committed
};

// The row's info is replaced as a whole and keeps its data type; the stored header is replaced
// too, but the inner message name stays "inside one". Exactly one row remains, so the import
// replaced the row instead of adding one. The row id is returned in the context's file list and
// nothing is broadcast yet.
TEST_F(ImportObjectInfoFileTest, ReplacesTheRowAndTheStoredObjectInfo)
{
    const int64_t id = AddProgram(1, "one");
    const ObjectInfo info = InfoFor(1, "from file");

    EXPECT_TRUE(Import(InfoFile(info)));

    EXPECT_EQ(result.objectInfosUpdated, 1);
    EXPECT_EQ(Ids(changed), std::to_string(id));
    const Record row = Row(id);
    EXPECT_EQ(row.info().SerializeAsString(), info.SerializeAsString());
    EXPECT_EQ(row.data_type(), programType);
    EXPECT_EQ(StoredInfo(PathOf(1)).SerializeAsString(), info.SerializeAsString());
    EXPECT_EQ(StoredName<Message::Program>(PathOf(1), 2), "inside one");
    EXPECT_EQ(library->GetDatabase()->CountRows(), 1u);
    EXPECT_EQ(infoFiles, std::vector<int64_t>{id});
    EXPECT_TRUE(listener.Events().empty());
}

// The import still succeeds: the row keeps only the tag without a semicolon, the file keeps both,
// and the refused tag is reported in quotes on stderr.
TEST_F(ImportObjectInfoFileTest, ATagHoldingASemicolonStaysInTheFileAndOutOfTheRow)
{
    const int64_t id = AddProgram(1, "one");
    ObjectInfo info = InfoFor(1, "from file");
    info.add_tag("a;b");

    // Captures stderr so the report about the refused tag can be checked.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(Import(InfoFile(info)));
    const std::string reported = testing::internal::GetCapturedStderr();

    EXPECT_EQ(TagsOf(Row(id).info()), std::vector<std::string>{"imported"});
    EXPECT_EQ(TagColumn(id), "imported;");
    EXPECT_EQ(TagsOf(StoredInfo(PathOf(1))), (std::vector<std::string>{"imported", "a;b"}));
    EXPECT_NE(reported.find("\"a;b\""), std::string::npos) << reported;
}

// An info whose UUID matches no row still counts as one processed info, but the call returns false
// and changes neither rows nor files.
TEST_F(ImportObjectInfoFileTest, AnUnknownUuidIsCountedAndChangesNothing)
{
    const int64_t id = AddProgram(1, "one");
    const std::string before = ReadFileBytes(PathOf(1).string());
    EXPECT_FALSE(Import(InfoFile(InfoFor(2, "stranger"))));
    EXPECT_EQ(result.objectInfosUpdated, 1);
    EXPECT_TRUE(changed.IsEmpty());
    EXPECT_EQ(Row(id).info().name(), "one");
    EXPECT_EQ(ReadFileBytes(PathOf(1).string()), before);
    EXPECT_TRUE(listener.Events().empty());
}

// A data type 2 row has no stored file, so only the row is replaced and reported as changed; no
// file is created.
TEST_F(ImportObjectInfoFileTest, AMultiSampleHasOnlyItsRowReplaced)
{
    const int64_t id = AddRow(MakeRecord(UserUuid(1), "multi", 2));
    EXPECT_TRUE(Import(InfoFile(InfoFor(1, "renamed multi"))));
    EXPECT_EQ(Row(id).info().name(), "renamed multi");
    EXPECT_EQ(Ids(changed), std::to_string(id));
    EXPECT_FALSE(std::filesystem::exists(PathOf(1)));
    EXPECT_TRUE(listener.Events().empty());
}

// With dryRun set, the import counts the info and returns true but changes no row or file and
// reports no changed rows.
TEST_F(ImportObjectInfoFileTest, ADryRunOnlyCounts)
{
    const int64_t id = AddProgram(1, "one");
    const std::string before = ReadFileBytes(PathOf(1).string());
    options.dryRun = true;
    EXPECT_TRUE(Import(InfoFile(InfoFor(1, "dry"))));
    EXPECT_EQ(result.objectInfosUpdated, 1);
    EXPECT_TRUE(changed.IsEmpty());
    EXPECT_EQ(Row(id).info().name(), "one");
    EXPECT_EQ(ReadFileBytes(PathOf(1).string()), before);
}

// The row is replaced and reported before the file is written, so a failed sync leaves the new row
// name beside the old file bytes, and the call returns false.
TEST_F(ImportObjectInfoFileTest, AStoredFileThatCannotBeWrittenFailsAfterTheRow)
{
    const int64_t id = AddProgram(1, "one");
    const std::string before = ReadFileBytes(PathOf(1).string());
    {
        FailingFileOperations failing(FailingFileOperations::Step::sync);
        EXPECT_FALSE(Import(InfoFile(InfoFor(1, "new"))));
    }
    EXPECT_EQ(result.objectInfosUpdated, 1);
    EXPECT_EQ(Ids(changed), std::to_string(id));
    EXPECT_EQ(Row(id).info().name(), "new");
    EXPECT_EQ(ReadFileBytes(PathOf(1).string()), before);
    EXPECT_TRUE(listener.Events().empty());
}

// Setting an engine context makes ImportFile broadcast file changes; the listener records whether
// the current thread held the edit lock at that moment.
TEST_F(ImportObjectInfoFileTest, TheBroadcastRunsUnderTheEditLock)
{
    EngineContext& context = root.Engine();
    options.engineContext = &context;
    struct LockChecking : SoundLibraryBase::Listener
    {
        void SoundFileChanged(SoundLibraryBase*, int64_t, bool) override
        {
            // Overwritten on each notice, so the final value reflects the last broadcast.
            locked = engine->IsEditLockedByCurrentThread();
        }
        EngineContext* engine = nullptr;
        bool locked = false;
    } checking;
    checking.engine = &context;
    library->AddListener(&checking);
    AddProgram(1, "one");
    // Told by the import that took the file in, once it is committed.
    const std::filesystem::path file = root.folder.path / "External" / "info.objectinfo";
    // The file is written into the External folder and imported through options.path by the full
    // ImportFile.
    EXPECT_TRUE(WriteMessageToFile(file.string(), InfoFor(1, "locked"), "ObjectInfo", 0, nullptr, true));
    options.path = file;
    EXPECT_TRUE(library->ImportFile(options, result));
    library->RemoveListener(&checking);
    EXPECT_TRUE(checking.locked);
}

struct HostileInfoFile
{
    // Becomes the gtest instance name.
    std::string label;
    std::function<std::string(const ObjectInfo&)> image; // from a valid ObjectInfo of the stored sound
};

class ImportObjectInfoHostileTest : public ImportObjectInfoFileTest,
                                    public ::testing::WithParamInterface<HostileInfoFile>
{
};

// Every damaged or mismatched file is refused before it is counted, unlike an unknown UUID, which
// is counted; the row and the stored file stay unchanged.
TEST_P(ImportObjectInfoHostileTest, IsRefusedWithoutCounting)
{
    const int64_t id = AddProgram(1, "one");
    const std::string before = ReadFileBytes(PathOf(1).string());
    const std::filesystem::path path = root.folder.path / "import" / "hostile.objectinfo";
    WriteFileBytes(path.string(), GetParam().image(InfoFor(1, "hostile")));

    EXPECT_FALSE(Import(path));

    EXPECT_EQ(result.objectInfosUpdated, 0);
    EXPECT_TRUE(changed.IsEmpty());
    EXPECT_EQ(Row(id).info().name(), "one");
    EXPECT_EQ(ReadFileBytes(PathOf(1).string()), before);
}

// A bare ObjectInfo image with no header; type and version default to what the importer accepts.
std::string InfoImage(const ObjectInfo& info, const std::string& type = "ObjectInfo", int32_t version = 0)
{
    return ImageOf(info, type, version, nullptr);
}

// Covers an empty file, 64 bytes of 0x80, a valid image minus its last 3 bytes, the wrong type
// name, version 1 instead of 0, a UUID of 16 zero bytes, no UUID, a 5-byte UUID, a UUID followed
// by 65536 extra bytes, and a 4096-byte name cut by 2048 bytes.
INSTANTIATE_TEST_SUITE_P(
    Files, ImportObjectInfoHostileTest,
    ::testing::Values(HostileInfoFile{"Empty", [](const ObjectInfo&) { return std::string(); }},
                      HostileInfoFile{"Garbage", [](const ObjectInfo&) { return std::string(64, '\x80'); }},
                      HostileInfoFile{"Truncated",
                                      [](const ObjectInfo& objectInfo)
                                      {
                                          const std::string image = InfoImage(objectInfo);
                                          return image.substr(0, image.size() - 3);
                                      }},
                      HostileInfoFile{"OfAnotherType", [](const ObjectInfo& objectInfo)
                                      { return InfoImage(objectInfo, "Program"); }},
                      HostileInfoFile{"OfAnotherVersion", [](const ObjectInfo& objectInfo)
                                      { return InfoImage(objectInfo, "ObjectInfo", 1); }},
                      HostileInfoFile{"NilUuid",
                                      [](ObjectInfo objectInfo)
                                      {
                                          // Sixteen zero bytes make a nil UUID, which must not be
                                          // matched to any row.
                                          objectInfo.set_uuid(std::string(16, '\0'));
                                          return InfoImage(objectInfo);
                                      }},
                      HostileInfoFile{"NoUuid",
                                      [](ObjectInfo objectInfo)
                                      {
                                          objectInfo.clear_uuid();
                                          return InfoImage(objectInfo);
                                      }},
                      HostileInfoFile{"ShortUuid",
                                      [](ObjectInfo objectInfo)
                                      {
                                          // Keeps only the first 5 bytes of the valid UUID.
                                          objectInfo.set_uuid(objectInfo.uuid().substr(0, 5));
                                          return InfoImage(objectInfo);
                                      }},
                      HostileInfoFile{"OversizedUuid",
                                      [](ObjectInfo objectInfo)
                                      {
                                          // Appends 1<<16 = 65536 bytes to an otherwise valid
                                          // UUID.
                                          objectInfo.set_uuid(objectInfo.uuid() + std::string(1 << 16, 'x'));
                                          return InfoImage(objectInfo);
                                      }},
                      HostileInfoFile{"NameClaimsMoreThanTheFile",
                                      [](ObjectInfo objectInfo)
                                      {
                                          objectInfo.set_name(std::string(4096, 'n'));
                                          const std::string image = InfoImage(objectInfo);
                                          // Removes 2048 bytes from the end, so the name's length
                                          // prefix claims more bytes than the file holds.
                                          return image.substr(0, image.size() - 2048);
                                      }}),
    [](const ::testing::TestParamInfo<HostileInfoFile>& testInfo) { return testInfo.param.label; });

// A path with no file is refused and not counted.
TEST_F(ImportObjectInfoFileTest, AMissingFileIsRefused)
{
    EXPECT_FALSE(Import(root.folder.path / "nowhere.objectinfo"));
    EXPECT_EQ(result.objectInfosUpdated, 0);
}

// CopyObjectIdentity takes UUID, name, collection name and collection index from the source, but
// keeps the destination's own rating and tags.
TEST(SoundLibraryObjectIdentityTest, CopiesOnlyTheIdentityFields)
{
    ObjectInfo source = ObjectFileTesting::MakeInfo("source");
    source.set_uuid(std::string(16, 's'));
    source.set_collection_name("collection");
    source.set_index_in_collection(7);
    source.set_rating(1);
    ObjectInfo destination = ObjectFileTesting::MakeInfo("destination");
    destination.set_uuid(std::string(16, 'd'));
    destination.set_rating(5);
    destination.add_tag("mine");

    SoundLibrary::CopyObjectIdentity(source, destination);

    EXPECT_EQ(destination.uuid(), source.uuid());
    EXPECT_EQ(destination.name(), "source");
    EXPECT_EQ(destination.collection_name(), "collection");
    EXPECT_EQ(destination.index_in_collection(), 7u);
    EXPECT_EQ(destination.rating(), 5u);
    EXPECT_EQ(TagsOf(destination), std::vector<std::string>{"mine"});
}

} // namespace
