// File-system messages: folder trees, file pieces and sizes.

#include "WireBytes.h"

#include "API/Message/FileSystemMessages.pb.h"

#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/util/message_differencer.h>

#include <gtest/gtest.h>

#include <limits>

using namespace ZelmProtocolMessage;
using SchemaTest::Bytes;
using SchemaTest::Wire;
using FileNode = GetFileListResponse::FileNode;

namespace
{

// Appends a node to the given repeated field and returns it, so the caller can add children under
// it. The node belongs to the repeated field.
FileNode* AddNode(google::protobuf::RepeatedPtrField<FileNode>* nodes, const std::string& name, bool isFolder,
                  std::int64_t size)
{
    FileNode* node = nodes->Add();
    node->set_name(name);
    node->set_is_folder(isFolder);
    node->set_size_bytes(size);
    return node;
}

// Builds a single chain depth levels deep, where each folder is the only child of the one above
// and is named after it plus "/d": depth 3 gives /d, /d/d and /d/d/d. The loop starts at 1 because
// the top node is the first level.
GetFileListResponse ChainOfFolders(int depth)
{
    GetFileListResponse response;
    FileNode* node = AddNode(response.mutable_file_node(), "/d", true, 0);
    for (int i = 1; i < depth; ++i)
        node = AddNode(node->mutable_child_node(), node->name() + "/d", true, 0);
    return response;
}

} // namespace

TEST(GetFileListResponse, FolderTreeKeepsItsShape)
{
    GetFileListResponse response;
    FileNode* samples = AddNode(response.mutable_file_node(), "/Internal/Samples", true, 4096);
    AddNode(samples->mutable_child_node(), "/Internal/Samples/a.wav", false, 1234);
    AddNode(samples->mutable_child_node(), "/Internal/Samples/Empty", true, 4096);
    AddNode(response.mutable_file_node(), "/Internal/Corvane.preferences", false, 77);

    GetFileListResponse parsed;
    ASSERT_TRUE(parsed.ParseFromString(Wire(response)));
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(parsed, response));
    ASSERT_EQ(parsed.file_node_size(), 2);
    ASSERT_EQ(parsed.file_node(0).child_node_size(), 2);
    EXPECT_EQ(parsed.file_node(0).child_node(0).size_bytes(), 1234);
    EXPECT_FALSE(parsed.file_node(0).child_node(0).is_folder());
    // An empty folder is a folder node without children.
    EXPECT_TRUE(parsed.file_node(0).child_node(1).is_folder());
    EXPECT_EQ(parsed.file_node(0).child_node(1).child_node_size(), 0);
    EXPECT_EQ(parsed.file_node(1).name(), "/Internal/Corvane.preferences");
}

TEST(GetFileListResponse, TreeDeeperThanTheParserRecursionLimitDoesNotParse)
{
    // Each level adds one nested message, so 90 levels parse under protobuf's default recursion
    // limit of 100 while 150 levels exceed it. The non-empty wire shows that serialising
    // succeeded, so the failure comes from parsing.
    GetFileListResponse shallow = ChainOfFolders(90);
    GetFileListResponse parsed;
    EXPECT_TRUE(parsed.ParseFromString(Wire(shallow)));

    GetFileListResponse deep = ChainOfFolders(150);
    const std::string wire = Wire(deep);
    EXPECT_FALSE(wire.empty());
    EXPECT_FALSE(parsed.ParseFromString(wire));
}

TEST(FileSystemMessages, SizesAreSignedForNodesAndUnsignedForCounts)
{
    FileNode node;
    node.set_size_bytes(-1);
    // size_bytes is int64 at field 4 (tag 0x20), and a negative int64 varint is sign-extended to
    // 64 bits, so -1 takes ten bytes.
    EXPECT_EQ(Wire(node), Bytes({0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}));

    // The uint64 fields carry the full unsigned range, and the maximum round-trips unchanged.
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    GetFolderSizeResponse folder;
    folder.set_used_bytes(largest);
    GetFolderSizeResponse parsedFolder;
    ASSERT_TRUE(parsedFolder.ParseFromString(Wire(folder)));
    EXPECT_EQ(parsedFolder.used_bytes(), largest);

    GetAvailableUserStorageSpaceResponse space;
    space.set_available_space_bytes(std::uint64_t{1} << 40);
    GetAvailableUserStorageSpaceResponse parsedSpace;
    ASSERT_TRUE(parsedSpace.ParseFromString(Wire(space)));
    EXPECT_EQ(parsedSpace.available_space_bytes(), std::uint64_t{1} << 40);
}

TEST(FileSystemMessages, ContentsAreBytesAndPathsAreUtf8)
{
    // Silences protobuf's error log for the UTF-8 failures this test provokes.
    const google::protobuf::LogSilencer expectedParseErrors;
    const std::string bad = Bytes({0xC3, 0x28});

    WriteFileRequest write;
    // 0x1A is field 3, buffer, a bytes field, which takes the bytes as they are. 0x0A is field 1,
    // file_path, and 0x22 is field 4; both are strings, so the parse rejects the same bytes.
    ASSERT_TRUE(write.ParseFromString(Bytes({0x1A, 0x02}) + bad));
    EXPECT_EQ(write.buffer(), bad);
    EXPECT_FALSE(write.ParseFromString(Bytes({0x0A, 0x02}) + bad));
    EXPECT_FALSE(write.ParseFromString(Bytes({0x22, 0x02}) + bad)); // override text

    ReadFileResponse read;
    ASSERT_TRUE(read.ParseFromString(Bytes({0x12, 0x02}) + bad));
    EXPECT_EQ(read.buffer(), bad);

    SetCalibrationDataRequest calibration;
    ASSERT_TRUE(calibration.ParseFromString(Bytes({0x0A, 0x02}) + bad));

    StartSystemUpdateResponse update;
    // Field 2 here is result_string, a string, so the same two bytes fail to parse.
    EXPECT_FALSE(update.ParseFromString(Bytes({0x12, 0x02}) + bad));
}

TEST(FileSystemMessages, OneRootPathPairServesBothRootRpcs)
{
    GetRootPathResponse response;
    response.set_root_path("/home/zelm/Corvane");
    GetRootPathResponse parsed;
    ASSERT_TRUE(parsed.ParseFromString(Wire(response)));
    EXPECT_EQ(parsed.root_path(), "/home/zelm/Corvane");
    // An empty proto3 message serialises to no bytes at all.
    EXPECT_EQ(Wire(GetRootPathRequest()), "");
}
