/*
 * Tests the legacy multisample reference, which is a 16-byte id whose last byte is 2 × first
 * argument + second, plus a separate index, and how references sort. It also tests the remap
 * table's Assign and Contains, and the file WriteLegacyRemapTable writes. That file is a 4-byte
 * little-endian length followed by the entries in ascending index order. A golden file pins the
 * exact bytes.
 */
#include "Sample/Legacy/Remap/LegacyRemapTable.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

using namespace Corvane;
using ObjectTesting::ReadFileBytes;
using ObjectTesting::TempFolder;

namespace
{
// Reads groups of two hex digits and a separator, three characters per byte.
std::string Hex(const std::string& text)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 3)
        bytes.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

TEST(LegacyMultiSampleReference, HoldsTagKindAndBank)
{
    // The last id byte is 2 × 3 + 1 = 7; the index 9 is held apart from the id.
    const auto stereo = MakeLegacyMultiSampleReference(3, 1, 9);
    const std::array<uint8_t, 16> expected = {'Z', 'E', 'L', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 'M', 'S', 0, 7};
    EXPECT_EQ(stereo.id, expected);
    EXPECT_EQ(stereo.index, 9);
    EXPECT_EQ(MakeLegacyMultiSampleReference(0, 0, 0).id[15], 0);
    // The byte wraps: 2 × 200 + 1 = 401, masked to 145.
    EXPECT_EQ(MakeLegacyMultiSampleReference(200, 1, 0).id[15], (2 * 200 + 1) & 0xFF);
}

TEST(LegacyMultiSampleReference, OrdersByIdThenSignedIndex)
{
    // Ids compare first, so a smaller id wins whatever the index. Equal ids compare by signed
    // index, so −1 sorts before 0.
    EXPECT_TRUE(MakeLegacyMultiSampleReference(1, 0, 5) < MakeLegacyMultiSampleReference(1, 1, 0));
    EXPECT_TRUE(MakeLegacyMultiSampleReference(1, 0, -1) < MakeLegacyMultiSampleReference(1, 0, 0));
    EXPECT_FALSE(MakeLegacyMultiSampleReference(100, 0, 0) < MakeLegacyMultiSampleReference(0, 0, 0));
}

TEST(LegacyRemapTable, AssigningTwiceKeepsTheSecondValue)
{
    LegacyRemapTable table;
    table.Assign(2, 0, 4, SampleObjectId::MakeMultiSampleId(0, 1, 1), 1);
    // The same three-part key replaces the entry rather than adding one.
    table.Assign(2, 0, 4, SampleObjectId::MakeMultiSampleId(0, 1, 2), 2);
    ASSERT_EQ(table.GetEntries().size(), 1u);
    EXPECT_EQ(table.GetEntries().begin()->second.multiSample, SampleObjectId::MakeMultiSampleId(0, 1, 2));
    EXPECT_EQ(table.GetEntries().begin()->second.channelSelect, 2);
    EXPECT_TRUE(table.Contains(2, 0, 4));
    EXPECT_FALSE(table.Contains(2, 1, 4));
}

TEST(LegacyRemapTable, GoldenFile)
{
    TempFolder folder;
    LegacyRemapTable table;
    table.Assign(3, 0, 5, SampleObjectId::MakeMultiSampleId(0, 0x8002, 5), 2);
    // Assigned after index 5 but written first, because entries are in ascending index order.
    table.Assign(3, 0, 1, SampleObjectId::MakeMultiSampleId(0, 0x8002, 7), 1);
    // The nested folders do not exist yet; the write still has to succeed.
    const std::string path = folder.File("Deep/Folder/bank.MultiSampleRemapTable");
    ASSERT_TRUE(WriteLegacyRemapTable(table, path));

    // Length 92, then two entries in ascending index order.
    const std::string expected =
        Hex("5c 00 00 00 "
            "0a 2c 0a 14 0a 10 5a 45 4c 4d 00 00 00 00 00 00 00 00 4d 53 00 06 10 01 "
            "12 14 0a 10 5a 65 6c 6d 00 00 00 00 00 02 02 80 07 00 00 00 10 01 "
            "0a 2c 0a 14 0a 10 5a 45 4c 4d 00 00 00 00 00 00 00 00 4d 53 00 06 10 05 "
            "12 14 0a 10 5a 65 6c 6d 00 00 00 00 00 02 02 80 05 00 00 00 10 02 ");
    // 0x5c = 92 is two entries of 46 bytes each.
    EXPECT_EQ(ReadFileBytes(path), expected);
}

TEST(LegacyRemapTable, EmptyTableIsAZeroLength)
{
    TempFolder folder;
    // An empty table writes only its zero length.
    ASSERT_TRUE(WriteLegacyRemapTable(LegacyRemapTable(), folder.File("empty")));
    EXPECT_EQ(ReadFileBytes(folder.File("empty")), std::string(4, '\0'));
}

TEST(LegacyRemapTable, UnopenableFileWritesNothing)
{
    TempFolder folder;
    ObjectTesting::WriteFileBytes(folder.File("plain"), "x");
    // "plain" is a file, so a path beneath it cannot be opened and false comes back.
    EXPECT_FALSE(WriteLegacyRemapTable(LegacyRemapTable(), folder.File("plain/table")));
}
} // namespace
