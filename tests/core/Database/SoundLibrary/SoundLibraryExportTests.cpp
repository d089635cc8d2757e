/*
 * Tests export of library rows to files and to buffers. SoundLibraryExportTest builds an
 * initialized library under a temporary root with an External folder, installs a RecordingProgress
 * whose events read as strings like "Export from Library of 4", and points ExportOptions at
 * External/out; AddStored writes a stored file carrying the record's object info plus its row,
 * AddRow only the row. The tests cover how GetExportedName builds file names, how ExportLibrary
 * places files in collection folders, counts what it wrote, avoids overwriting its own output and
 * leaves no partial file, which destinations it refuses, the object-info-only and minimal-info
 * modes, ExportAll, and ExportToBuffer(s).
 */
#include "Database/SoundLibrary/SoundLibrary.h"

#include "Engine/EngineContext.h"
#include "FileSizeLimit.h"
#include "Object/Files/StoredObjectFile.h"
#include "SoundLibraryTesting.h"

#include "Storage/ObjectInfo.pb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>

using namespace SoundLibraryTesting;
using ObjectTesting::FileSizeLimit;
using ObjectInfo = ZelmProtocolMessage::ObjectInfo;
namespace fs = std::filesystem;

namespace
{

using SoundLibraryTesting::performanceType;
using SoundLibraryTesting::programType;

Record Sound(int n, const std::string& name, int dataType, uint32_t index, const std::string& collection = "",
             const std::string& additionalType = "")
{
    // The UUID comes from n, so each row's stored file has its own path; index numbers the
    // exported name and a non-empty collection becomes a subfolder, as the tests below show.
    Record record = MakeRecord(UserUuid(n), name, dataType);
    record.mutable_info()->set_index_in_collection(index);
    record.mutable_info()->set_collection_name(collection);
    if (!additionalType.empty())
        record.mutable_info()->add_additional_type(additionalType);
    return record;
}

/** The names of the regular files below a folder, relative to it, in order. */
std::vector<std::string> FilesBelow(const fs::path& folder)
{
    std::vector<std::string> names;
    // A folder that was never created lists as empty rather than throwing.
    if (!fs::exists(folder))
        return names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            names.push_back(fs::relative(entry.path(), folder).string());
    // Sorted so comparisons don't depend on directory order; byte order puts "003_..." before
    // "007_..." before "Factory Set A/...".
    std::sort(names.begin(), names.end());
    return names;
}

/** "YYYYMMDD_hhmmss". */
bool IsDateAndTime(const std::string& name)
{
    const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    // Eight digits, an underscore, then six digits; any other length fails.
    return name.size() == 15 && name[8] == '_' && std::all_of(name.begin(), name.begin() + 8, digit) &&
           std::all_of(name.begin() + 9, name.end(), digit);
}

ObjectInfo InfoOfFile(const fs::path& path)
{
    ObjectInfo info;
    EXPECT_TRUE(ReadObjectInfoFromFile(path.string(), info)) << path;
    return info;
}

class SoundLibraryExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        library = &root.Initialized();
        // External must exist, while out below it is left for the export to create.
        fs::create_directories(External());
        library->SetProgressItemSource(&progress);
        // The same engine context feeds the export options and RecordingProgress.
        options.engineContext = context.get();
        options.folder = External() / "out";
    }

    // Detaches the progress source before the fixture's progress member is destroyed.
    void TearDown() override { library->SetProgressItemSource(nullptr); }

    fs::path External() const { return root.folder.path / "External"; }

    /** Adds a row with a stored file whose item is the payload and whose object info is the record's. */
    int64_t AddStored(const Record& record, const std::string& payload)
    {
        Poco::UUID uuid;
        // The stored path is derived from the record's UUID bytes, so the file and the row belong
        // to the same sound.
        Uuid::FromBytes(record.info().uuid(), uuid);
        EXPECT_TRUE(WriteBlobToFile(library->GetObjectFilePath(uuid).string(), payload, "Blob", 0,
                                    &record.info(), true));
        return AddRow(record);
    }

    int64_t AddRow(const Record& record) { return library->GetDatabase()->InsertOrReplaceRecord(record); }

    std::string StoredPayload(const fs::path& path)
    {
        std::string bytes;
        EXPECT_TRUE(ReadBlobFromFile(path.string(), bytes, "Blob", 0, nullptr)) << path;
        return bytes;
    }

    int32_t Export(const RowIdSet& rows, bool expected = true)
    {
        // Returns the count ExportLibrary leaves in number, starting from 0, after checking the
        // return value against expected.
        int32_t number = 0;
        EXPECT_EQ(library->ExportLibrary(rows, options, number, false), expected);
        return number;
    }

    LibraryRoot root;
    SoundLibrary* library = nullptr;
    std::unique_ptr<EngineContext> context =
        std::make_unique<EngineContext>(0, "", 0, 0, 0.0, 0, false, false);
    RecordingProgress progress{context.get()};
    SoundLibrary::ExportOptions options;
};

//==============================================================================
TEST(SoundLibraryExportNames, NumberNameAndAdditionalTypeMadeFileSafe)
{
    struct Case
    {
        const char* name;
        std::string objectName;
        int64_t number;
        std::string additionalType;
        std::string expected;
    };
    // Worked example: "Lead 1.2" with 7 gives "007_Lead 12", the number padded to three digits,
    // the dot dropped and the inner space kept; 200 x's are cut to 128, and "../../etc/passwd"
    // loses its dots and slashes so the name cannot lead out of the folder.
    const std::vector<Case> cases = {
        {"three digits at least", "Lead 1.2", 7, "", "007_Lead 12"},
        {"longer numbers kept", "Pad", 1234, "", "1234_Pad"},
        {"zero", "Pad", 0, "", "000_Pad"},
        {"characters removed", "a\"#@,;:<>*^|?\\/.b\r\nc", 12, "", "012_abc"},
        {"trailing white space removed", "Bass \t ", 1, "", "001_Bass"},
        {"additional type without spaces", "Kit", 3, "Split Kit\t2.0", "003_Kit_SplitKit20"},
        {"cut to 128 characters", std::string(200, 'x'), 5, "", "005_" + std::string(128, 'x')},
        {"climbing names go flat", "../../etc/passwd", 9, "", "009_etcpasswd"},
    };
    for (const Case& c : cases)
    {
        ObjectInfo info;
        info.set_name(c.objectName);
        // Only the first additional type is appended: "Split Kit\t2.0" loses space, tab and dot to
        // give "_SplitKit20", and "Second" never appears.
        if (!c.additionalType.empty())
        {
            info.add_additional_type(c.additionalType);
            info.add_additional_type("Second");
        }
        EXPECT_EQ(SoundLibrary::GetExportedName(info, c.number), c.expected) << c.name;
    }
}

TEST_F(SoundLibraryExportTest, RowsGoIntoCollectionFoldersUnderTheirReadableNames)
{
    const int64_t lead = AddStored(Sound(1, "Lead 1.2", programType, 7), "lead");
    AddStored(Sound(2, "Big Stage", performanceType, 1234, "Factory: Set A"), "stage");
    AddRow(Sound(3, "No file", programType, 2));
    // Type 12's extension comes from GetFileExtension, and "Split Kit" is appended without its
    // space.
    const int64_t kit = AddStored(Sound(4, "Kit", 12, 3, "", "Split Kit"), "kit");
    RowIdSet rows;
    rows.AddRange(lead, kit + 1);

    EXPECT_EQ(Export(rows), 3) << "the row without a stored file is not counted";

    const fs::path out = External() / "out";
    // "Factory: Set A" becomes the folder "Factory Set A", losing the colon; rows without a
    // collection go straight into out.
    EXPECT_EQ(FilesBelow(out),
              (std::vector<std::string>{"003_Kit_SplitKit" + SoundLibrary::GetFileExtension(12),
                                        "007_Lead 12.program", "Factory Set A/1234_Big Stage.performance"}));
    EXPECT_EQ(StoredPayload(out / "007_Lead 12.program"), "lead");
    EXPECT_EQ(StoredPayload(out / "Factory Set A" / "1234_Big Stage.performance"), "stage");
    EXPECT_EQ(InfoOfFile(out / "007_Lead 12.program").index_in_collection(), 7u) << "full object info kept";

    // Progress counts all four rows, the fileless one included, and the item is deleted at the
    // end.
    EXPECT_EQ(progress.events.front(), "Export from Library of 4");
    EXPECT_EQ(std::count(progress.events.begin(), progress.events.end(), "Export from Library +1"), 4);
    EXPECT_EQ(progress.events.back(), "Export from Library deleted");
    EXPECT_TRUE(progress.unlocked.empty());
}

TEST_F(SoundLibraryExportTest, SameNamesNeverOverwriteWhatThisExportWrote)
{
    const int64_t first = AddStored(Sound(1, "Same", programType, 1), "first");
    AddStored(Sound(2, "Same", programType, 1), "second");
    // "Same." loses its dot and so collides with "Same" as well, taking "(3)".
    AddStored(Sound(3, "Same.", programType, 1), "third");
    // Another type has another extension, so its "001_Same" does not collide.
    const int64_t other = AddStored(Sound(4, "Same", performanceType, 1), "other type");
    // A file left by an earlier export is replaced, as before.
    const fs::path out = External() / "out";
    fs::create_directories(out);
    ObjectTesting::WriteFileBytes((out / "001_Same.program").string(), "stale");

    // number starts at 5 and the four files written bring it to 9.
    int32_t number = 5;
    ASSERT_TRUE(library->ExportLibrary(RowIdSet(first, other + 1), options, number, false));
    EXPECT_EQ(number, 9) << "the count grows by the files written";

    EXPECT_EQ(FilesBelow(out), (std::vector<std::string>{"001_Same (2).program", "001_Same (3).program",
                                                         "001_Same.performance", "001_Same.program"}));
    EXPECT_EQ(StoredPayload(out / "001_Same.program"), "first");
    EXPECT_EQ(StoredPayload(out / "001_Same (2).program"), "second");
    EXPECT_EQ(StoredPayload(out / "001_Same (3).program"), "third");
    EXPECT_EQ(StoredPayload(out / "001_Same.performance"), "other type");

    // A second export of the same rows replaces its own earlier files rather than adding more.
    EXPECT_EQ(Export(RowIdSet(first, other + 1)), 4);
    EXPECT_EQ(FilesBelow(out).size(), 4u);
}

TEST_F(SoundLibraryExportTest, FailedWritesAreNotCountedAndTheExportGoesOn)
{
    const int64_t blocked = AddStored(Sound(1, "Blocked", programType, 1), "blocked");
    const int64_t fine = AddStored(Sound(2, "Fine", programType, 2), "fine");
    // A folder stands where the first file would go.
    fs::create_directories(External() / "out" / "001_Blocked.program");

    int32_t number = 0;
    // The blocked row is skipped and not counted; the call still returns true because one file was
    // written.
    EXPECT_TRUE(library->ExportLibrary(RowIdSet(blocked, fine + 1), options, number, false));
    EXPECT_EQ(number, 1);
    EXPECT_EQ(StoredPayload(External() / "out" / "002_Fine.program"), "fine");

    // Nothing written: false.
    number = 0;
    EXPECT_FALSE(library->ExportLibrary(RowIdSet(blocked, blocked + 1), options, number, false));
    // An empty row set also writes nothing and returns false.
    EXPECT_FALSE(library->ExportLibrary(RowIdSet(), options, number, false));
    EXPECT_EQ(number, 0);
}

TEST_F(SoundLibraryExportTest, ACopyThatFailsPartWayLeavesNoPartialFile)
{
    // Three chunks of the copy; the medium takes a little more than one.
    const int64_t row = AddStored(Sound(1, "Big", programType, 1), std::string(300000, 'p'));
    const fs::path out = External() / "out";
    const fs::path target = out / "001_Big.program";
    struct Case
    {
        const char* name;
        bool minimalObjectInfo;
        const char* earlier; // a file of that name from an earlier export, or none
    };
    const Case cases[] = {
        {"copied whole", false, nullptr},
        {"rewritten with the minimal object info", true, nullptr},
        {"over an earlier file", false, "earlier"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty out folder, with the earlier file present only where the
        // case asks for it.
        fs::remove_all(out);
        fs::create_directories(out);
        if (c.earlier != nullptr)
            ObjectTesting::WriteFileBytes(target.string(), c.earlier);
        options.minimalObjectInfo = c.minimalObjectInfo;

        testing::internal::CaptureStderr();
        {
            // The size limit applies only inside this block; the 300000-byte payload cannot fit
            // under 200000.
            FileSizeLimit limit(200000);
            EXPECT_EQ(Export(RowIdSet(row, row + 1), false), 0);
        }
        const std::string reported = testing::internal::GetCapturedStderr();

        // The failure is reported on standard error naming the target, and either no file is left
        // or the earlier file still holds its old bytes.
        EXPECT_NE(reported.find("cannot write " + target.string()), std::string::npos) << reported;
        if (c.earlier == nullptr)
            EXPECT_TRUE(FilesBelow(out).empty());
        else
            EXPECT_EQ(ObjectTesting::ReadFileBytes(target.string()), c.earlier);
    }

    // With room, the same export goes through.
    options.minimalObjectInfo = false;
    // Without the limit one file is written, holding the whole payload and nothing else beside it
    // in out.
    EXPECT_EQ(Export(RowIdSet(row, row + 1)), 1);
    EXPECT_EQ(StoredPayload(target), std::string(300000, 'p'));
    EXPECT_EQ(FilesBelow(out), std::vector<std::string>{"001_Big.program"});
}

TEST_F(SoundLibraryExportTest, AFolderlessPathExportsIntoADatedFolderUnderExternalExport)
{
    const int64_t row = AddStored(Sound(1, "Pad", programType, 1), "pad");
    // Both an empty path and a bare name without a folder go to External/Export under a
    // date-and-time folder; "single" is never created under External.
    for (const fs::path& folder : {fs::path(), fs::path("single")})
    {
        options.folder = folder;
        EXPECT_EQ(Export(RowIdSet(row, row + 1)), 1) << folder;
    }
    std::vector<std::string> folders;
    // Every folder under Export must be named as IsDateAndTime expects and hold the exported file.
    for (const auto& entry : fs::directory_iterator(External() / "Export"))
    {
        EXPECT_TRUE(IsDateAndTime(entry.path().filename().string())) << entry.path();
        EXPECT_TRUE(fs::exists(entry.path() / "001_Pad.program"));
        folders.push_back(entry.path().string());
    }
    // Both exports may share one folder when they ran within the same second.
    EXPECT_GE(folders.size(), 1u);
    EXPECT_LE(folders.size(), 2u);
    EXPECT_FALSE(fs::exists(External() / "single"));
}

TEST_F(SoundLibraryExportTest, ObjectInfoOnlyNeedsNoStoredFile)
{
    Record record = Sound(1, "Info", programType, 4, "Col");
    record.mutable_info()->set_rating(3);
    record.mutable_info()->add_tag("warm");
    const int64_t row = AddRow(record);
    // With writeObjectInfoOnly the row's info is written as an ".ObjectInfo" file in the
    // collection folder, so no stored file is needed.
    options.writeObjectInfoOnly = true;

    EXPECT_EQ(Export(RowIdSet(row, row + 1)), 1);

    const fs::path file = External() / "out" / "Col" / "004_Info.ObjectInfo";
    ObjectInfo info;
    ASSERT_TRUE(ReadMessageFromFile(file.string(), info, "ObjectInfo", 0, nullptr));
    // The written message equals the row's info byte for byte, rating and tag included.
    EXPECT_EQ(info.SerializeAsString(), record.info().SerializeAsString());
}

TEST_F(SoundLibraryExportTest, MinimalObjectInfoKeepsFourFieldsInTheCopyOnly)
{
    Record record = Sound(1, "Mini", programType, 8, "Col");
    record.mutable_info()->set_rating(4);
    record.mutable_info()->set_author("someone");
    record.mutable_info()->add_tag("t");
    const int64_t row = AddStored(record, "payload");
    options.minimalObjectInfo = true;

    EXPECT_EQ(Export(RowIdSet(row, row + 1)), 1);

    const fs::path copy = External() / "out" / "Col" / "008_Mini.program";
    EXPECT_EQ(StoredPayload(copy), "payload");
    // The copy's info keeps only uuid, name, collection name and index, while the stored file's
    // own info still has the author.
    ObjectInfo expected;
    expected.set_uuid(record.info().uuid());
    expected.set_name("Mini");
    expected.set_collection_name("Col");
    expected.set_index_in_collection(8);
    EXPECT_EQ(InfoOfFile(copy).SerializeAsString(), expected.SerializeAsString());
    EXPECT_EQ(InfoOfFile(library->GetObjectFilePath(UserUuid(1))).author(), "someone");
}

TEST_F(SoundLibraryExportTest, ExportAllTakesEveryTypeButSamplesAndMultisamples)
{
    // Twenty rows of types 0 to 19, each indexed by its type, so type 19 exports as "019_T19" plus
    // its extension.
    for (int type = 0; type <= 19; ++type)
    {
        std::string name = "T";
        name += std::to_string(type);
        AddStored(Sound(type + 1, name, type, static_cast<uint32_t>(type)), std::to_string(type));
    }
    options.folder = External() / "all";

    int32_t number = 0;
    EXPECT_TRUE(library->ExportAll(options, number));

    // Types 0, 1 and 2 are left out, so 17 of the 20 are written, all under a "Library" subfolder.
    EXPECT_EQ(number, 17);
    const std::vector<std::string> files = FilesBelow(External() / "all" / "Library");
    EXPECT_EQ(files.size(), 17u);
    for (int type : {0, 1, 2})
        EXPECT_FALSE(fs::exists(External() / "all" / "Library" /
                                ("00" + std::to_string(type) + "_T" + std::to_string(type) +
                                 SoundLibrary::GetFileExtension(type))))
            << type;
    EXPECT_TRUE(
        fs::exists(External() / "all" / "Library" / ("019_T19" + SoundLibrary::GetFileExtension(19))));

    EXPECT_EQ(progress.events.front(), "Export All of 2");
    // The outer item steps once after the nested library export is deleted and once after a nested
    // one-step finalizing item; every item is deleted at the end.
    const std::vector<std::string> tail(progress.events.end() - 7, progress.events.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"Export from Library deleted", "Export All +1",
                                              "Finalizing of 1", "Finalizing =1", "Finalizing deleted",
                                              "Export All +1", "Export All deleted"}));
    EXPECT_TRUE(progress.unlocked.empty());
}

//==============================================================================
struct RefusedCase
{
    // Becomes the instantiated test's name suffix.
    const char* name;
    // Builds the destination from the temporary root.
    std::function<fs::path(const fs::path& root)> folder;
};

class SoundLibraryExportRefusalTest : public SoundLibraryExportTest,
                                      public ::testing::WithParamInterface<RefusedCase>
{
};

TEST_P(SoundLibraryExportRefusalTest, DestinationsOutsideTheAllowedRootsAreRefused)
{
    const fs::path top = root.folder.path;
    fs::create_directories(top / "elsewhere");
    // External/link points at the elsewhere folder outside External, for the link case.
    fs::create_directory_symlink(top / "elsewhere", External() / "link");
    const int64_t row = AddStored(Sound(1, "Pad", programType, 1), "pad");
    options.folder = GetParam().folder(top);

    int32_t number = 0;
    // Every refused destination returns false with nothing counted, and nothing is written in
    // elsewhere, in Internal/out or at out beside the root.
    EXPECT_FALSE(library->ExportLibrary(RowIdSet(row, row + 1), options, number, false));
    EXPECT_EQ(number, 0);
    EXPECT_TRUE(FilesBelow(top / "elsewhere").empty());
    EXPECT_TRUE(FilesBelow(top / "Internal" / "out").empty());
    EXPECT_FALSE(fs::exists(top / "out"));
}

// Each case reaches outside the allowed places: directly, into Internal, by ".." steps that leave
// External or enter Internal, through a link, or by a relative climb.
INSTANTIATE_TEST_SUITE_P(
    Folders, SoundLibraryExportRefusalTest,
    ::testing::Values(
        RefusedCase{"OutsideTheRoot", [](const fs::path& top) { return top / "elsewhere" / "x"; }},
        RefusedCase{"TheInternalFolder", [](const fs::path& top) { return top / "Internal" / "out"; }},
        RefusedCase{"ClimbingOutOfExternal",
                    [](const fs::path& top) { return top / "External" / "a" / ".." / ".." / "out"; }},
        RefusedCase{"ClimbingIntoInternal",
                    [](const fs::path& top) { return top / "External" / ".." / "Internal" / "out"; }},
        RefusedCase{"ALinkPointingOut",
                    [](const fs::path& top) { return top / "External" / "link" / "sub"; }},
        RefusedCase{"ARelativeClimb", [](const fs::path&) { return fs::path("../../out"); }}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(SoundLibraryExportTest, RemovableMediaAndPathsFromTheRootAreAllowed)
{
    const fs::path media = root.folder.path / "media" / "stick";
    fs::create_directories(media);
    // Registering the media folder allows destinations below it; the list is reset at the end
    // because the FileSystem instance outlives this test.
    FileSystem::GetInstance()->SetRemovableMediaFolders({media});
    const int64_t row = AddStored(Sound(1, "Pad", programType, 1), "pad");

    options.folder = media / "sounds";
    EXPECT_EQ(Export(RowIdSet(row, row + 1)), 1);
    EXPECT_EQ(StoredPayload(media / "sounds" / "001_Pad.program"), "pad");

    // A relative destination resolves against the root folder, so "External/relative" lands inside
    // External.
    options.folder = "External/relative";
    EXPECT_EQ(Export(RowIdSet(row, row + 1)), 1);
    EXPECT_EQ(StoredPayload(External() / "relative" / "001_Pad.program"), "pad");
    FileSystem::GetInstance()->SetRemovableMediaFolders({});
}

TEST_F(SoundLibraryExportTest, LinksInsideTheDestinationNeverLeadAWriteOut)
{
    const fs::path top = root.folder.path;
    fs::create_directories(top / "elsewhere");
    ObjectTesting::WriteFileBytes((top / "elsewhere" / "victim").string(), "untouched");
    const fs::path out = External() / "out";
    fs::create_directories(out);
    // A collection folder and an exported name that are links to outside.
    fs::create_directory_symlink(top / "elsewhere", out / "Col");
    fs::create_symlink(top / "elsewhere" / "victim", out / "001_Linked.program");
    const int64_t inCollection = AddStored(Sound(1, "Pad", programType, 1, "Col"), "pad");
    AddStored(Sound(2, "Linked", programType, 1), "linked");
    const int64_t fine = AddStored(Sound(3, "Fine", programType, 2), "fine");

    int32_t number = 0;
    // Neither link is written through: the rows whose destination is a link are not counted, so
    // number is 1 for Fine alone and the call succeeds.
    EXPECT_TRUE(library->ExportLibrary(RowIdSet(inCollection, fine + 1), options, number, false));
    EXPECT_EQ(number, 1);
    EXPECT_EQ(ObjectTesting::ReadFileBytes((top / "elsewhere" / "victim").string()), "untouched");
    EXPECT_EQ(FilesBelow(top / "elsewhere"), std::vector<std::string>{"victim"});
    EXPECT_EQ(StoredPayload(out / "002_Fine.program"), "fine");
}

//==============================================================================
TEST_F(SoundLibraryExportTest, BuffersCarryTheStoredFileWithTheRatingLeftOutWhenAsked)
{
    Record record = Sound(1, "Rated", programType, 1);
    record.mutable_info()->set_rating(3);
    const int64_t rated = AddStored(record, "rated");
    const int64_t unrated = AddStored(Sound(2, "Unrated", programType, 2), "unrated");
    const fs::path stored = library->GetObjectFilePath(UserUuid(1));
    const std::string storedBytes = ObjectTesting::ReadFileBytes(stored.string());

    std::string buffer;
    ASSERT_TRUE(library->ExportToBuffer(rated, buffer, false));
    // Without dropping the rating, the buffer is the stored file byte for byte.
    EXPECT_EQ(buffer, storedBytes);

    // With true the rating is zeroed in the buffer only; the name survives and the stored file
    // keeps its bytes.
    ASSERT_TRUE(library->ExportToBuffer(rated, buffer, true));
    ObjectInfo info;
    ASSERT_TRUE(ReadObjectInfoFromMemory(buffer, info));
    EXPECT_EQ(info.rating(), 0u);
    EXPECT_EQ(info.name(), "Rated");
    std::string payload;
    EXPECT_TRUE(ReadBlobFromFile(stored.string(), payload, "Blob", 0, nullptr));
    EXPECT_EQ(ObjectTesting::ReadFileBytes(stored.string()), storedBytes)
        << "the stored file keeps its rating";

    // An unrated row's buffer equals its stored file even when asked to drop the rating.
    ASSERT_TRUE(library->ExportToBuffer(unrated, buffer, true));
    EXPECT_EQ(buffer, ObjectTesting::ReadFileBytes(library->GetObjectFilePath(UserUuid(2)).string()));

    // A missing row, and a row without its stored file.
    const int64_t fileless = AddRow(Sound(3, "No file", programType, 3));
    // A missing row, a row without a file and noRowId all return false.
    EXPECT_FALSE(library->ExportToBuffer(999, buffer, false));
    EXPECT_FALSE(library->ExportToBuffer(fileless, buffer, true));
    EXPECT_FALSE(library->ExportToBuffer(SoundLibraryBase::noRowId, buffer, false));
}

TEST_F(SoundLibraryExportTest, BuffersStopAtTheFirstFailure)
{
    const int64_t first = AddStored(Sound(1, "A", programType, 1), "a");
    const int64_t second = AddStored(Sound(2, "B", programType, 2), "b");

    std::vector<std::string> buffers = {"old", "old", "old", "old"};
    // buffers is resized to the number of rows, dropping the extra "old" entries, and filled in
    // the order asked, so buffers[0] holds the second row's file.
    EXPECT_TRUE(library->ExportToBuffers({second, first}, buffers, false, 1));
    ASSERT_EQ(buffers.size(), 2u);
    EXPECT_EQ(buffers[0], ObjectTesting::ReadFileBytes(library->GetObjectFilePath(UserUuid(2)).string()));

    buffers = {"old", "old", "old", "old"};
    // Row 999 fails the call: entries before it are filled, and it and everything after it are
    // left empty.
    EXPECT_FALSE(library->ExportToBuffers({first, 999, second}, buffers, false, 1));
    ASSERT_EQ(buffers.size(), 3u);
    EXPECT_FALSE(buffers[0].empty());
    EXPECT_TRUE(buffers[1].empty());
    EXPECT_TRUE(buffers[2].empty()) << "nothing after the failure";

    // An empty list succeeds and empties buffers.
    EXPECT_TRUE(library->ExportToBuffers({}, buffers, true, 1));
    EXPECT_TRUE(buffers.empty());
}

} // namespace
