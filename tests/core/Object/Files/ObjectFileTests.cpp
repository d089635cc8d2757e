/*
 * Tests how a storable object is written to a file and read back. A written file holds a header
 * naming the payload kinds and a version, then the object's message, any extra payloads, and
 * optionally an ObjectInfo. Each test uses the fixture's temporary folder and a TestNote whose
 * values are set with SetNote and read back as note/velocity text by NoteText. Lower-level tests
 * open a CodedStreamInput to inspect the header alone. The collection fixture writes a
 * multi-payload file by hand with CodedStreamOutput, so that single items can be read back out of
 * it.
 */
#include "ObjectFileTesting.h"

#include "Object/Files/CodedStreamInput.h"

#include <gtest/gtest.h>

using namespace ObjectFileTesting;
namespace fs = std::filesystem;

namespace
{

struct ObjectFileTest : ::testing::Test
{
    TempFolder folder;
    TestNote note{"Note"};
};

} // namespace

TEST_F(ObjectFileTest, AnObjectRoundTripsThroughFilesAndMemoryWithOrWithoutItsInfo)
{
    const std::string plain = folder.File("deep/folder/plain.note");
    const std::string withInfo = folder.File("info.note");
    SetNote(note, 72, 90);
    const auto info = MakeInfo("Lead");
    ASSERT_TRUE(note.WriteToFile(plain, nullptr)) << "missing folders are created";
    ASSERT_TRUE(note.WriteToFile(withInfo, &info));

    TestNote copy("Copy");
    ASSERT_TRUE(copy.ReadFromFile(plain, nullptr));
    EXPECT_EQ(NoteText(copy), "72/90");

    ZelmProtocolMessage::ObjectInfo readInfo;
    // The copy is reset to 1/1 before each read, so a passing check proves the read itself wrote
    // 72/90.
    SetNote(copy, 1, 1);
    ASSERT_TRUE(copy.ReadFromFile(withInfo, &readInfo));
    EXPECT_EQ(NoteText(copy), "72/90");
    EXPECT_EQ(readInfo.name(), "Lead");

    // An ObjectInfo that is not asked for stays unread; one that is asked for must be there, and
    // the object is not touched when it is not.
    SetNote(copy, 1, 1);
    EXPECT_TRUE(copy.ReadFromFile(withInfo, nullptr));
    SetNote(copy, 1, 1);
    EXPECT_FALSE(copy.ReadFromFile(plain, &readInfo));
    EXPECT_EQ(NoteText(copy), "1/1");

    EXPECT_TRUE(copy.ReadFromMemory(ReadFileBytes(withInfo), &readInfo));
    // A buffer holding only four bytes is refused, as is a path that does not exist.
    EXPECT_FALSE(copy.ReadFromMemory("Zelm", nullptr));
    EXPECT_FALSE(copy.ReadFromFile(folder.File("missing"), nullptr));
}

TEST_F(ObjectFileTest, TheHeaderMustNameExactlyThisKindAndVersion)
{
    const std::string path = folder.File("other.kind");
    // The file has the note's message type and kind name, but version 1, and TestNote refuses it.
    ASSERT_TRUE(Corvane::WriteMessageToFile(path, ZelmProtocolMessage::NoteAndVelocity(), "NoteAndVelocity",
                                            1, nullptr, false));
    SetNote(note, 1, 1);
    EXPECT_FALSE(note.ReadFromFile(path, nullptr)) << "no conversion of other storage versions";

    // Version 0 with the kind name Scale is refused as well, even though the message type matches.
    ASSERT_TRUE(Corvane::WriteMessageToFile(path, ZelmProtocolMessage::NoteAndVelocity(), "Scale", 0, nullptr,
                                            false));
    EXPECT_FALSE(note.ReadFromFile(path, nullptr));

    Corvane::CodedStreamInput input;
    Corvane::FileInfo header;
    ASSERT_TRUE(input.Open(path, 0));
    // ReadHeader on its own also refuses the header, and the note keeps the 1/1 set before the
    // first read.
    EXPECT_FALSE(note.ReadHeader(input, header, false));
    EXPECT_EQ(NoteText(note), "1/1");
}

TEST_F(ObjectFileTest, ExtraPayloadsFollowTheObjectAndPrecedeItsInfo)
{
    NoteWithExtra writer("Writer");
    SetNote(writer, 64, 32);
    writer.extra = "extra bytes";
    const auto info = MakeInfo("With extra");
    const std::string path = folder.File("extra.note");
    ASSERT_TRUE(writer.WriteToFile(path, &info));

    Corvane::CodedStreamInput input;
    Corvane::FileInfo header;
    ASSERT_TRUE(input.Open(path, 0));
    NoteWithExtra reader("Reader");
    // With true, ReadHeader reads the header and stops, which the position check below confirms by
    // equalling the header size.
    ASSERT_TRUE(reader.ReadHeader(input, header, true));
    const auto& payloads = header.GetHeader().payload_info();
    ASSERT_EQ(payloads.size(), 3);
    EXPECT_EQ(payloads[0].type(), "NoteAndVelocity");
    EXPECT_EQ(payloads[1].type(), "Extra");
    EXPECT_EQ(payloads[2].type(), "ObjectInfo");
    EXPECT_EQ(input.GetPosition(), Corvane::FileInfo::GetHeaderSize(header.GetHeader())) << "no item read";

    ZelmProtocolMessage::ObjectInfo readInfo;
    // A full read then fills the note, the extra string and the info from the three payloads.
    ASSERT_TRUE(reader.ReadFromFile(path, &readInfo));
    EXPECT_EQ(NoteText(reader), "64/32");
    EXPECT_EQ(reader.extra, "extra bytes");
    EXPECT_EQ(readInfo.name(), "With extra");

    // A class that refuses the extra payload refuses the file before reading anything.
    NoteWithExtra refusing("Refusing");
    // 60/100 below is the value a new note starts with, so the refusing object read nothing at
    // all.
    refusing.acceptExtra = false;
    EXPECT_FALSE(refusing.ReadFromFile(path, nullptr));
    EXPECT_EQ(NoteText(refusing), "60/100");
}

TEST_F(ObjectFileTest, WriteFailuresAreReported)
{
    // /dev/full is missing on some systems, and the test is skipped there.
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    EXPECT_FALSE(note.WriteToFile("/dev/full", nullptr)) << "every write to /dev/full fails";
    EXPECT_FALSE(note.WriteToFile(folder.path.string(), nullptr)) << "a folder cannot be opened as a file";
}

//==============================================================================
namespace
{

/** A collection file of notes 0 to 4 (note i has the note value 60 + i) with their infos, then one
    more note (70) without an info.
*/
struct CollectionFileTest : ObjectFileTest
{
    void SetUp() override
    {
        // The header lists three payloads in file order: five notes, five infos, then one more
        // note. The items are written in that same order, the infos as bare messages, and each
        // count passed to AddPayloadInfo matches the number of items written.
        ZelmProtocolMessage::FileInfo header;
        header.set_zelm_file_version(1);
        Corvane::FileInfo::AddPayloadInfo(header, "NoteAndVelocity", 0, 5);
        Corvane::FileInfo::AddPayloadInfo(header, "ObjectInfo", 0, 5);
        Corvane::FileInfo::AddPayloadInfo(header, "NoteAndVelocity", 0, 1);

        Corvane::CodedStreamOutput output;
        ASSERT_TRUE(output.Open(path, 0, true, false));
        Corvane::FileInfo::WriteHeader(header, output);
        for (int i = 0; i < 5; ++i)
        {
            TestNote item("item");
            SetNote(item, 60 + i, 100);
            item.WriteToStream(output);
        }
        for (int i = 0; i < 5; ++i)
            output.WriteMessage(MakeInfo("Note " + std::to_string(i)));
        TestNote last("last");
        SetNote(last, 70, 100);
        last.WriteToStream(output);
        ASSERT_TRUE(output.Close());
    }

    const std::string path = folder.File("notes.collection");
};

} // namespace

TEST_F(CollectionFileTest, OneObjectAndItsInfoAreReadOutOfACollection)
{
    ZelmProtocolMessage::ObjectInfo info;
    // Payload 0, item 2 is the third note, 62. The ObjectInfo payload right after it supplies the
    // info with the same index, Note 2.
    ASSERT_TRUE(note.ReadFromCollectionFile(path, 0, 2, &info));
    EXPECT_EQ(NoteText(note), "62/100");
    EXPECT_EQ(info.name(), "Note 2");

    ASSERT_TRUE(note.ReadFromCollectionFile(path, 0, 4, nullptr));
    EXPECT_EQ(NoteText(note), "64/100");
    // Payload 2 holds the single note, 70.
    ASSERT_TRUE(note.ReadFromCollectionFile(path, 2, 0, nullptr));
    EXPECT_EQ(NoteText(note), "70/100");

    struct Case
    {
        int32_t payload;
        int32_t item;
        bool withInfo;
        const char* why;
    };
    const Case refused[] = {
        {0, 5, false, "beyond the last item"},      {0, -1, false, "a negative item"},
        {1, 0, false, "a payload of another kind"}, {2, 0, true, "no ObjectInfo payload after it"},
        {3, 0, false, "beyond the last payload"},
    };
    for (const Case& c : refused)
        EXPECT_FALSE(note.ReadFromCollectionFile(path, c.payload, c.item, c.withInfo ? &info : nullptr))
            << c.why;
    // None of the refused reads changed the note, which still holds 70 from the last successful
    // read.
    EXPECT_FALSE(note.ReadFromCollectionFile(folder.File("missing"), 0, 0, nullptr));
    EXPECT_EQ(NoteText(note), "70/100");
}
